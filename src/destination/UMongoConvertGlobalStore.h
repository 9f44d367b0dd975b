// The process-wide reference to the MongoDB conversion factory (owned by the application object).
#pragma once

namespace corvessa {

class TMongoConvertObjectFactory;

TMongoConvertObjectFactory* GetMongoConvertObjectFactory();
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);
// The calling thread's own factory in place of the process's (null: the process's again); each
// connection of a run on several connections sets its own on its thread.
void SetThreadMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);
// The factory; raises when the application has set none.
TMongoConvertObjectFactory& MongoConvertObjectFactory();

} // namespace corvessa
