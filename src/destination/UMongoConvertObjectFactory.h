// The factory of the MongoDB conversion side: writers bound to the process's one MongoDB
// connection, and the lookups the destination options make on the connected database.
#pragma once

#include "destination/UMongoWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

// What the destination options ask of the connected database.
class IMongoDestDictionary {
public:
    virtual ~IMongoDestDictionary() = default;
    virtual std::string GetDatabaseName() = 0;
    // The collections of the database.
    virtual std::vector<std::string> GetCollectionNames() = 0;
    // The top-level field names of the collection's first document (none for an empty collection).
    virtual std::vector<std::string> GetFieldNames(const std::string& collection) = 0;
};

class TMongoConvertObjectFactory {
public:
    explicit TMongoConvertObjectFactory(IMongoWireProvider* connection = nullptr,
                                        IMongoDestDictionary* dictionary = nullptr)
        : Connection_(connection), Dictionary_(dictionary) {}
    virtual ~TMongoConvertObjectFactory() = default;

    void SetConnection(IMongoWireProvider* connection) { Connection_ = connection; }
    IMongoWireProvider* Connection() const { return Connection_; }
    void SetDictionary(IMongoDestDictionary* dictionary) { Dictionary_ = dictionary; }
    // The dictionary; raises "MongoDB is not connected" when there is none.
    IMongoDestDictionary& Dictionary() const;
    bool HasDictionary() const { return Dictionary_ != nullptr; }
    // Documents per insert command of the writers made from now on (TMongoWriter::SetBatchSize).
    void SetInsertBatchSize(int size) { InsertBatchSize_ = size; }
    void SetUpdateBatchSize(int size) { UpdateBatchSize_ = size; }
    // Whether the writers made from now on read date texts without an offset as local time
    // (TMongoWriter::SetLocalTime).
    void SetLocalTime(bool localTime) { LocalTime_ = localTime; }

    // A new writer bound to the factory's connection (the caller owns it).
    virtual std::unique_ptr<TMongoWriter> CreateDataWriter();

private:
    IMongoWireProvider* Connection_;    // not owned
    IMongoDestDictionary* Dictionary_; // not owned
    int InsertBatchSize_ = 1000;
    int UpdateBatchSize_ = 90;
    bool LocalTime_ = false;
};

} // namespace corvessa
