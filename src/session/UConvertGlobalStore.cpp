// The process-wide session object factory and session manager.
#include "session/UConvertGlobalStore.h"

#include <memory>

namespace corvessa {

namespace {
// Not owned. While it is nullptr, GetSessionObjectFactory falls back to the built-in factory, so
// setting nullptr again undoes a publish.
TConvertSessionObjectFactory* Published = nullptr;
const TConvertTypeOptions* Current = nullptr;
TSessionManager* Manager = nullptr;
} // namespace

TConvertSessionObjectFactory& GetSessionObjectFactory() {
    if (Published != nullptr) return *Published;
    // A function-local static, built by the first call that finds no published factory and reused
    // by every later such call.
    static TPellwickSessionObjectFactory builtIn;
    return builtIn;
}

void SetSessionObjectFactory(TConvertSessionObjectFactory* factory) {
    Published = factory;
}

const TConvertTypeOptions* CurrentConvertTypeOptions() {
    return Current;
}

void SetCurrentConvertTypeOptions(const TConvertTypeOptions* options) {
    Current = options;
}

TSessionManager* PublishedSessionManager() {
    return Manager;
}

void SetPublishedSessionManager(TSessionManager* manager) {
    Manager = manager;
}

} // namespace corvessa
