#include "sourcedb/UDBGlobalStore.h"

namespace corvessa {

namespace {
TDBObjectFactory* DBObjectFactory = nullptr;
} // namespace

TDBObjectFactory* GetDBObjectFactory() {
    return DBObjectFactory;
}

void SetDBObjectFactory(TDBObjectFactory* factory) {
    DBObjectFactory = factory;
}

} // namespace corvessa
