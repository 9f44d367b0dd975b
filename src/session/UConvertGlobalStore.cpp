// The process-wide session object factory.
#include "session/UConvertGlobalStore.h"

#include <memory>

namespace corvessa {

namespace {
TConvertSessionObjectFactory* Published = nullptr;
const TConvertTypeOptions* Current = nullptr;
} // namespace

TConvertSessionObjectFactory& GetSessionObjectFactory() {
    if (Published != nullptr) return *Published;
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

} // namespace corvessa
