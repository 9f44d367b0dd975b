// The process-wide MongoDB object factory reference.
#include "destination/UMongoGlobalStore.h"

namespace corvessa {

namespace {
TMongoObjectFactory* Factory = nullptr;
thread_local TMongoObjectFactory* ThreadMongoObjectFactory = nullptr;
} // namespace

TMongoObjectFactory* GetMongoObjectFactory() {
    return ThreadMongoObjectFactory != nullptr ? ThreadMongoObjectFactory : Factory;
}

void SetMongoObjectFactory(TMongoObjectFactory* factory) {
    Factory = factory;
}

void SetThreadMongoObjectFactory(TMongoObjectFactory* factory) {
    ThreadMongoObjectFactory = factory;
}

} // namespace corvessa
