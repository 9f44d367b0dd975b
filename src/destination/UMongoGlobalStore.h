// The process-wide reference to the MongoDB object factory (owned by the application object).
#pragma once

namespace corvessa {

class TMongoObjectFactory;

TMongoObjectFactory* GetMongoObjectFactory();
void SetMongoObjectFactory(TMongoObjectFactory* factory);
// The calling thread's own factory in place of the process's (null: the process's again); each
// connection of a run on several connections sets its own on its thread.
void SetThreadMongoObjectFactory(TMongoObjectFactory* factory);

} // namespace corvessa
