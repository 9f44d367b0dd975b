// The process-wide reference to the source database's object factory (owned by the
// application object).
#pragma once

namespace corvessa {

class TDBObjectFactory;

TDBObjectFactory* GetDBObjectFactory();
void SetDBObjectFactory(TDBObjectFactory* factory);
// The calling thread's own factory in place of the process's (null: the process's again); each
// connection of a run on several connections sets its own on its thread.
void SetThreadDBObjectFactory(TDBObjectFactory* factory);

} // namespace corvessa
