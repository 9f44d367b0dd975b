#include "sourcedb/UDBGlobalStore.h"

namespace corvessa {

namespace {
TDBObjectFactory* DBObjectFactory = nullptr;
thread_local TDBObjectFactory* ThreadDBObjectFactory = nullptr;
} // namespace

TDBObjectFactory* GetDBObjectFactory() {
    return ThreadDBObjectFactory != nullptr ? ThreadDBObjectFactory : DBObjectFactory;
}

void SetDBObjectFactory(TDBObjectFactory* factory) {
    DBObjectFactory = factory;
}

void SetThreadDBObjectFactory(TDBObjectFactory* factory) {
    ThreadDBObjectFactory = factory;
}

} // namespace corvessa
