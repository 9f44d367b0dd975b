// The process-wide MongoDB object factory reference.
#include "destination/UMongoGlobalStore.h"

namespace corvessa {

namespace {
TMongoObjectFactory* Factory = nullptr;
} // namespace

TMongoObjectFactory* GetMongoObjectFactory() {
    return Factory;
}

void SetMongoObjectFactory(TMongoObjectFactory* factory) {
    Factory = factory;
}

} // namespace corvessa
