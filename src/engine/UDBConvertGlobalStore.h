// The process-wide reference to the database conversion factory (owned by the application
// object).
#pragma once

namespace corvessa {

class TDBConvertObjectFactory;

TDBConvertObjectFactory* GetDBConvertObjectFactory();
void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory);
// The calling thread's own factory in place of the process's (null: the process's again); each
// connection of a run on several connections sets its own on its thread.
void SetThreadDBConvertObjectFactory(TDBConvertObjectFactory* factory);

} // namespace corvessa
