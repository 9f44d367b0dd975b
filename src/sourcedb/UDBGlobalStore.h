// The process-wide reference to the source database's object factory (owned by the
// application object).
#pragma once

namespace corvessa {

class TDBObjectFactory;

TDBObjectFactory* GetDBObjectFactory();
void SetDBObjectFactory(TDBObjectFactory* factory);

} // namespace corvessa
