#include "engine/UDBConvertGlobalStore.h"

namespace corvessa {

namespace {
TDBConvertObjectFactory* DBConvertObjectFactory = nullptr;
thread_local TDBConvertObjectFactory* ThreadDBConvertObjectFactory = nullptr;
} // namespace

TDBConvertObjectFactory* GetDBConvertObjectFactory() {
    return ThreadDBConvertObjectFactory != nullptr ? ThreadDBConvertObjectFactory : DBConvertObjectFactory;
}

void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory) {
    DBConvertObjectFactory = factory;
}

void SetThreadDBConvertObjectFactory(TDBConvertObjectFactory* factory) {
    ThreadDBConvertObjectFactory = factory;
}

} // namespace corvessa
