// The process-wide reference to the database conversion factory (owned by the application
// object).
#pragma once

namespace corvessa {

class TDBConvertObjectFactory;

TDBConvertObjectFactory* GetDBConvertObjectFactory();
void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory);

} // namespace corvessa
