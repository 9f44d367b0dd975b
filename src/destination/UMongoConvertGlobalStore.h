// The process-wide reference to the MongoDB conversion factory (owned by the application object).
#pragma once

namespace corvessa {

class TMongoConvertObjectFactory;

TMongoConvertObjectFactory* GetMongoConvertObjectFactory();
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);
// The factory; raises when the application has set none.
TMongoConvertObjectFactory& MongoConvertObjectFactory();

} // namespace corvessa
