// The process-wide MongoDB object factory reference.
#include "destination/UMongoGlobalStore.h"

#include "base/UThreadOverridable.h"

namespace corvessa {

namespace {
// The same process-wide holder with per-thread overrides, for the MongoDB object factory.
TThreadOverridable<TMongoObjectFactory> Factory;
} // namespace

TMongoObjectFactory* GetMongoObjectFactory() {
    return Factory.Get();
}

void SetMongoObjectFactory(TMongoObjectFactory* factory) {
    Factory.SetForProcess(factory);
}

// Passing null for a thread makes it use the process's factory again.
void SetThreadMongoObjectFactory(TMongoObjectFactory* factory) {
    Factory.SetForThread(factory);
}

} // namespace corvessa
