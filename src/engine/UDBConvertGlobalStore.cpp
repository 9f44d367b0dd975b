/*
 * Holds the database conversion factory in one TThreadOverridable, so a thread can set its own in
 * place of the process's; the getter returns whichever applies to the calling thread.
 */
#include "engine/UDBConvertGlobalStore.h"

#include "base/UThreadOverridable.h"

namespace corvessa {

namespace {
TThreadOverridable<TDBConvertObjectFactory> Factory;
} // namespace

TDBConvertObjectFactory* GetDBConvertObjectFactory() {
    return Factory.Get();
}

void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory) {
    Factory.SetForProcess(factory);
}

void SetThreadDBConvertObjectFactory(TDBConvertObjectFactory* factory) {
    Factory.SetForThread(factory);
}

} // namespace corvessa
