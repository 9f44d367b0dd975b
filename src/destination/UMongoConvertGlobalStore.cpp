// The process-wide reference to the MongoDB conversion factory.
#include "destination/UMongoConvertGlobalStore.h"

#include "base/UExceptions.h"

namespace corvessa {

namespace {
TMongoConvertObjectFactory* Factory = nullptr;
thread_local TMongoConvertObjectFactory* ThreadMongoConvertObjectFactory = nullptr;
}

TMongoConvertObjectFactory* GetMongoConvertObjectFactory() { return ThreadMongoConvertObjectFactory != nullptr ? ThreadMongoConvertObjectFactory : Factory; }

void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { Factory = factory; }

TMongoConvertObjectFactory& MongoConvertObjectFactory() {
    TMongoConvertObjectFactory* factory = GetMongoConvertObjectFactory();
    if (factory == nullptr) throw Exception("The MongoDB conversion factory is not set up.");
    return *factory;
}

void SetThreadMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) {
    ThreadMongoConvertObjectFactory = factory;
}

} // namespace corvessa
