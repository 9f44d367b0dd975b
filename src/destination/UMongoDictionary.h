// The names the MongoDB side lists: databases of the server, collections of the connection's
// database and the top-level fields of a collection's first document.
#pragma once

#include "destination/UMongoConvertObjectFactory.h"
#include "mongo/UMongoConnection.h"

#include <string>
#include <vector>

namespace corvessa {

class TMongoDictionary : public IMongoDestDictionary {
public:
    explicit TMongoDictionary(TMongoConnection* connection = nullptr) : Connection_(connection) {}

    void SetConnection(TMongoConnection* connection) { Connection_ = connection; }
    TMongoConnection* Connection() const { return Connection_; }

    // The names of "listDatabases" (run on "admin"), in the server's order.
    std::vector<std::string> GetDatabaseNames();
    // The connection's Database.
    std::string GetDatabaseName() override;
    // Every name of the "listCollections" cursor, further batches included, in the server's
    // order; none when the reply has no cursor.
    std::vector<std::string> GetCollectionNames() override;
    // The top-level keys of the collection's first document (find with limit 1), in stored order.
    // A failure while reading that document is logged at debug level and the names read so far
    // are returned; a failure of the query itself propagates.
    std::vector<std::string> GetFieldNames(const std::string& collection) override;

    // Names per listCollections batch; 0 leaves it to the server.
    int CollectionBatchSize = 0;

private:
    TMongoWire& Wire();

    TMongoConnection* Connection_; // not owned
};

} // namespace corvessa
