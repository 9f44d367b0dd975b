// The factory of the database conversion side: readers bound to the source connection and the
// date-format parser of the source's provider.
#pragma once

#include "engine/UDBReader.h"

#include <memory>
#include <string>

namespace corvessa {

class TDBConvertObjectFactory {
public:
    explicit TDBConvertObjectFactory(TSqliteConnection* connection = nullptr) : Connection(connection) {}
    virtual ~TDBConvertObjectFactory() = default;
    TSqliteConnection* Connection; // the source connection, not owned

    // A TUniDBReader on the connection.
    virtual std::unique_ptr<TUniDBReader> CreateDataReader();
    // The provider's date-format parser by composed class name ("<N>DateFormatParser").
    virtual std::unique_ptr<TObject> CreateDateFormatParser(const std::string& providerName);
};

} // namespace corvessa
