// The composition root of the MongoDB side: the logon with its one connection, and the dictionary
// bound to that connection.
#pragma once

#include "destination/UMongoDictionary.h"
#include "destination/UMongoLogon.h"

namespace corvessa {

class TMongoObjectFactory {
public:
    TMongoObjectFactory() : Dictionary_(&Logon_.GetConnection()) {}
    virtual ~TMongoObjectFactory() = default;
    TMongoObjectFactory(const TMongoObjectFactory&) = delete;
    TMongoObjectFactory& operator=(const TMongoObjectFactory&) = delete;

    TMongoConnection& GetConnection() { return Logon_.GetConnection(); }
    TMongoDictionary& GetDictionary() { return Dictionary_; }
    TMongoLogon& GetLogon() { return Logon_; }

private:
    TMongoLogon Logon_;
    TMongoDictionary Dictionary_;
};

} // namespace corvessa
