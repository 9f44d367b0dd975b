/*
 * Keeps the object factory in a TThreadOverridable, read through Get and set either for the whole
 * process or for the calling thread.
 */
#include "sourcedb/UDBGlobalStore.h"

#include "base/UThreadOverridable.h"

namespace corvessa {

namespace {
TThreadOverridable<TDBObjectFactory> Factory;
} // namespace

TDBObjectFactory* GetDBObjectFactory() {
    return Factory.Get();
}

void SetDBObjectFactory(TDBObjectFactory* factory) {
    Factory.SetForProcess(factory);
}

void SetThreadDBObjectFactory(TDBObjectFactory* factory) {
    Factory.SetForThread(factory);
}

} // namespace corvessa
