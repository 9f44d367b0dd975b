// The process-wide reference to the MongoDB object factory (owned by the application object).
#pragma once

namespace corvessa {

class TMongoObjectFactory;

TMongoObjectFactory* GetMongoObjectFactory();
void SetMongoObjectFactory(TMongoObjectFactory* factory);

} // namespace corvessa
