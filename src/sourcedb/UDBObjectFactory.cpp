/*
 * Builds and owns the source-database objects for one type name. The constructor creates the logon
 * first, then binds the dictionary and the SQL executor to the logon's connection; the destructor
 * releases them in reverse order. The static creators build per-type objects through TRttiUtil by
 * composed class name.
 */
#include "sourcedb/UDBObjectFactory.h"

#include "sourcedb/UDBUtils.h"

namespace corvessa {

TDBObjectFactory::TDBObjectFactory(const std::string& typeName)
    : TypeName_(typeName), Logon_(CreateDBLogon(typeName)) {
    Dictionary_ = CreateDBDictionary(Logon_->Connection());
    Executor_ = CreateSqlExecutor(Logon_->Connection());
}

TDBObjectFactory::~TDBObjectFactory() {
    // The executor and the dictionary hold pointers to the connection owned by Logon_, so they are
    // released before it.
    Executor_.reset();
    Dictionary_.reset();
    Logon_.reset();
}

std::unique_ptr<TSqliteConnection> TDBObjectFactory::CreateConnection(const std::string& typeName) {
    auto connection = std::make_unique<TSqliteConnection>();
    connection->LoginPrompt = false;
    connection->ProviderName = ProviderNameOfDBType(typeName);
    return connection;
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const std::string& typeName) {
    return TRttiUtil::CreateObjectAs<TDBHelper>(ComposeClassName(typeName, "DBHelper"), "TObject");
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateLogonOption(const std::string& typeName) {
    return TRttiUtil::CreateObjectAs<TDBLogonOption>(ComposeClassName(typeName, "DBLogonOption"), "TObject");
}

std::unique_ptr<TDBLogon> TDBObjectFactory::CreateDBLogon(const std::string& typeName) {
    return std::make_unique<TDBLogon>(typeName);
}

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDBDictionary(TSqliteConnection& connection) {
    auto dictionary = TRttiUtil::CreateObjectAs<TDBDictionary>(
        ComposeClassName(NormalizeDBType(connection.ProviderName), "DBDictionary"), "TObject");
    dictionary->SetConnection(&connection);
    return dictionary;
}

std::unique_ptr<TSqlExecutor> TDBObjectFactory::CreateSqlExecutor(TSqliteConnection& connection) {
    return std::make_unique<TUniSqlExecutor>(&connection);
}

} // namespace corvessa
