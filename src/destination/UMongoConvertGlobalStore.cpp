// The process-wide reference to the MongoDB conversion factory.
#include "destination/UMongoConvertGlobalStore.h"

#include "base/UExceptions.h"

namespace corvessa {

namespace {
TMongoConvertObjectFactory* Factory = nullptr;
}

TMongoConvertObjectFactory* GetMongoConvertObjectFactory() { return Factory; }

void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { Factory = factory; }

TMongoConvertObjectFactory& MongoConvertObjectFactory() {
    if (Factory == nullptr) throw Exception("The MongoDB conversion factory is not set up.");
    return *Factory;
}

} // namespace corvessa
