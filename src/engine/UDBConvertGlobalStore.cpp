#include "engine/UDBConvertGlobalStore.h"

namespace corvessa {

namespace {
TDBConvertObjectFactory* DBConvertObjectFactory = nullptr;
} // namespace

TDBConvertObjectFactory* GetDBConvertObjectFactory() {
    return DBConvertObjectFactory;
}

void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory) {
    DBConvertObjectFactory = factory;
}

} // namespace corvessa
