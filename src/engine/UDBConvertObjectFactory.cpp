#include "engine/UDBConvertObjectFactory.h"

#include "sourcedb/UDBUtils.h"

namespace corvessa {

std::unique_ptr<TUniDBReader> TDBConvertObjectFactory::CreateDataReader() {
    if (!Connection) throw Exception("The database conversion factory has no connection.");
    auto reader = std::make_unique<TUniDBReader>();
    reader->SetConnection(Connection);
    int rows = TDBReadSettings::ReadBuffer;
    if (rows <= 0 || rows > 65535) rows = 50;
    reader->SetFetchRows(rows);
    return reader;
}

std::unique_ptr<TObject> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& providerName) {
    return TRttiUtil::CreateObject(ComposeClassName(NormalizeDBType(providerName), "DateFormatParser"));
}

} // namespace corvessa
