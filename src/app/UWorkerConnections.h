// The connections of a further worker of a run on several connections: a source connection to
// the same SQLite file and a MongoDB connection with the same logon as the run's own, with the
// conversion factories bound to them.
#pragma once

#include "session/UParallelSessionRun.h"

namespace corvessa {

class TDBObjectFactory;
class TMongoObjectFactory;
class TMongoConvertObjectFactory;

// Opens a worker's connections like the run's (whose factories must outlive the maker's use).
TWorkerConnectionsMaker WorkerConnectionsMaker(TDBObjectFactory& runSource, TMongoObjectFactory& runMongo,
                                               TMongoConvertObjectFactory& runMongoConvert);

} // namespace corvessa
