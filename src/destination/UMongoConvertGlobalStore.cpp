// The process-wide reference to the MongoDB conversion factory.
#include "destination/UMongoConvertGlobalStore.h"

#include "base/UExceptions.h"
#include "base/UThreadOverridable.h"

namespace corvessa {

namespace {
// One holder serves the whole process, and a thread can override it with SetForThread.
TThreadOverridable<TMongoConvertObjectFactory> Factory;
} // namespace

TMongoConvertObjectFactory* GetMongoConvertObjectFactory() { return Factory.Get(); }

void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { Factory.SetForProcess(factory); }

// Throws instead of returning null, for callers that cannot go on without a factory.
TMongoConvertObjectFactory& MongoConvertObjectFactory() {
    TMongoConvertObjectFactory* factory = GetMongoConvertObjectFactory();
    if (factory == nullptr) throw Exception("The MongoDB conversion factory is not set up.");
    return *factory;
}

void SetThreadMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) {
    Factory.SetForThread(factory);
}

} // namespace corvessa
