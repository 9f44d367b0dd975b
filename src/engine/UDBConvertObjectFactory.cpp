/*
 * Builds readers bound to the factory's connection and date-format parsers by class name.
 * CreateDataReader throws when no connection is set, and the parser's class name is composed from
 * the normalized provider type.
 */
#include "engine/UDBConvertObjectFactory.h"

#include "sourcedb/UDBUtils.h"

namespace corvessa {

std::unique_ptr<TUniDBReader> TDBConvertObjectFactory::CreateDataReader() {
    if (!Connection) throw Exception("The database conversion factory has no connection.");
    auto reader = std::make_unique<TUniDBReader>();
    reader->SetConnection(Connection);
    return reader;
}

std::unique_ptr<TObject> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& providerName) {
    return TRttiUtil::CreateObject(ComposeClassName(NormalizeDBType(providerName), "DateFormatParser"));
}

} // namespace corvessa
