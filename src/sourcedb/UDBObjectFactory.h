// The composition root of the source database: the logon with its one connection, the
// dictionary and the SQL executor, and the creators of every per-type class by composed name.
#pragma once

#include "sourcedb/UDBDictionary.h"
#include "sourcedb/UDBHelper.h"
#include "sourcedb/UDBLogon.h"
#include "sourcedb/USqlExecutor.h"

#include <memory>
#include <string>

namespace corvessa {

class TDBObjectFactory {
public:
    explicit TDBObjectFactory(const std::string& typeName);
    virtual ~TDBObjectFactory();

    virtual std::string GetDBType() const { return TypeName_; }
    virtual TDBDictionary& GetDBDictionary() { return *Dictionary_; }
    virtual TDBLogon& GetDBLogon() { return *Logon_; }
    virtual TSqlExecutor& GetSqlExecutor() { return *Executor_; }
    TSqliteConnection& GetConnection() { return Logon_->Connection(); }

    // Creators by composed class name; a class of the wrong base fails with the cast error.
    static std::unique_ptr<TSqliteConnection> CreateConnection(const std::string& typeName);
    static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& typeName);
    static std::unique_ptr<TDBLogonOption> CreateLogonOption(const std::string& typeName);
    static std::unique_ptr<TDBLogon> CreateDBLogon(const std::string& typeName);
    // The dictionary of the connection's provider, bound to it.
    static std::unique_ptr<TDBDictionary> CreateDBDictionary(TSqliteConnection& connection);
    static std::unique_ptr<TSqlExecutor> CreateSqlExecutor(TSqliteConnection& connection);

private:
    std::string TypeName_;
    std::unique_ptr<TDBLogon> Logon_;
    std::unique_ptr<TDBDictionary> Dictionary_;
    std::unique_ptr<TSqlExecutor> Executor_;
};

} // namespace corvessa
