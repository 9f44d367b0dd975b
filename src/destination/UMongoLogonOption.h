// The logon settings of the MongoDB server: host and port or a connection string, database, user,
// authentication database and TLS, kept in the recent-connection store, a session-file section
// ("TargetDB") and the command line. Passwords are stored only in their encrypted form.
#pragma once

#include "sourcedb/ULogonOption.h"

#include <string>

namespace corvessa {

class TMongoConnection;

class TMongoLogonOption : public TLogonOption {
    CORVESSA_CLASS(TMongoLogonOption)
public:
    std::string Host = "localhost";
    int Port = 27017;
    std::string Database = "test";
    std::string Username;     // empty: no authentication
    std::string AuthDatabase; // where the user is defined; empty: Database
    bool UseTLS = false;
    std::string TLSCAFile;                    // PEM file of trusted CAs; empty: the system's store
    bool TLSAllowInvalidCertificates = false; // accepts any certificate and host name
    // "mongodb://user@host1,host2/db?authSource=admin&tls=true&replicaSet=rs", in place of Host
    // and Port; the values it names win over the separate ones. It never holds a password: one
    // given in it moves to Password, and the client key's (tlsCertificateKeyFilePassword) to
    // TLSKeyPassword (see TakeConnectionStringPassword).
    std::string ConnectionString;
    // The password of the client certificate's key (plain); stored only encrypted, as
    // "TLSCertificateKeyFilePassword".
    std::string TLSKeyPassword;

    // "Software\Quelvara\MongoList"
    std::string GetListKey() const override;
    // "Please enter Host (hostname or ip)." without host and connection string; a connection
    // string that cannot be read gives its reading error.
    bool Validate() override;
    void LoadFromRegistry(const std::string& entryName) override;
    void SaveToRegistry(const std::string& entryName) override;
    void ReadIni(const TIniFile& ini, const std::string& section) override;
    // Base keys, then "DBType" = "Mongo", "Host", "Port", "Database", "Username" and the keys of
    // the newer settings.
    void WriteIni(TIniFile& ini, const std::string& section) const override;
    std::string GetDBType() const override { return "Mongo"; }
    // Names Host, Port, Database, Username, Password, AuthDatabase, TLS, TLSCAFile and
    // ConnectionString, each also with the prefix "mongo_" in the style of the shown text
    // (mongo_auth_database, mongo_tls, mongo_tls_ca_file, mongo_connection_string); the prefixed
    // name wins. Values are trimmed; host, port and database not given take the section defaults;
    // a port or TLS value that cannot be read raises EConvertError.
    void LoadFromCmdLine(const TNameValueList& params) override;
    // ' mongo_username="u" mongo_password="******" mongo_host="h" mongo_database="d" mongo_port="p"'
    // followed by the newer settings that are set; the password is always masked.
    std::string GetCmdLineText() const override;

    // Moves the passwords written in ConnectionString into Password and TLSKeyPassword and removes
    // them from the text.
    void TakeConnectionStringPassword();
    // Copies every setting, the password included, into the connection.
    void ApplyToConnection(TMongoConnection& connection) const;
    // user@host:port:database (the hosts of the connection string in place of host:port).
    std::string GetConnectionName(const TMongoConnection& connection) const;
};

} // namespace corvessa
