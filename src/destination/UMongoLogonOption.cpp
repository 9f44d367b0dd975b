// The MongoDB logon settings in their three stores and on the connection.
#include "destination/UMongoLogonOption.h"

#include "base/UStrUtils.h"
#include "mongo/UMongoConnection.h"
#include "platform/UAppSettings.h"
#include "platform/USettingsStore.h"
#include "sourcedb/UPasswordCrypt.h"

namespace corvessa {

namespace {

// The value of "mongo_<prefixed>" when given and not empty, else that of the plain name; trimmed.
std::string CmdLineValue(const TNameValueList& params, const std::string& plain,
                         const std::string& prefixed) {
    // Trimming comes before the empty test, so a prefixed value of only spaces falls back to the
    // plain name. For example, mongo_host="  " with Host="db1" gives "db1".
    const std::string value = Trim(NameValue(params, "mongo_" + prefixed));
    return value.empty() ? Trim(NameValue(params, plain)) : value;
}

// A Boolean parameter: true, false, 1 or 0 (any case); absent or empty is false.
bool CmdLineBool(const TNameValueList& params, const std::string& plain, const std::string& prefixed) {
    const std::string value = CmdLineValue(params, plain, prefixed);
    // Only these four spellings pass, compared without case for the words. Any other text, such as
    // "yes", raises EConvertError before StrToBoolDef sees it. An empty value passes the check and
    // converts to the default, false.
    if (!value.empty() && !SameText(value, "true") && !SameText(value, "false") && value != "1" &&
        value != "0")
        throw EConvertError("'" + value + "' is not a valid boolean value");
    return StrToBoolDef(value, false);
}

// A port written in plain decimal digits ("0x6989", "$6989" and "+27017" are typing errors).
int PortFromText(const std::string& text) {
    // The limit of five characters keeps std::stoi within int range. The digit-only test rejects
    // signs, "$" and "0x", because their characters are not digits.
    const bool digits =
        !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    // Non-digit text becomes -1, so it hits the same error as an out-of-range number. For example,
    // "65536" passes the digit test but fails 65536 > 65535.
    const int port = digits ? std::stoi(text) : -1;
    if (port < 0 || port > 65535) throw EConvertError("'" + text + "' is not a valid integer value");
    return port;
}

void AppendPair(std::string& text, const char* name, const std::string& value) {
    // Each pair begins with a space, so the whole text starts with one, e.g. ' mongo_host="h"'.
    text += std::string(" ") + name + "=\"" + value + "\"";
}

} // namespace

std::string TMongoLogonOption::GetListKey() const {
    return std::string(CompanyRegistryKey) + "MongoList";
}

// A connection string that is not blank is the only thing checked, and Host is then ignored. Its
// parse error text becomes ErrorMessage. Without one, a Host of only spaces fails.
bool TMongoLogonOption::Validate() {
    if (!Trim(ConnectionString).empty()) {
        try {
            ParseMongoConnectionString(Trim(ConnectionString));
        } catch (const Exception& error) {
            ErrorMessage = error.Message();
            return false;
        }
        return true;
    }
    if (Trim(Host).empty()) {
        ErrorMessage = "Please enter Host (hostname or ip).";
        return false;
    }
    return true;
}

// Each field is overwritten only when its password is found in the string, so a string without
// passwords leaves Password and TLSKeyPassword as they were. A second call finds nothing more to
// take, so callers may call it repeatedly.
void TMongoLogonOption::TakeConnectionStringPassword() {
    std::optional<std::string> password;
    ConnectionString = RemoveConnectionStringPassword(ConnectionString, &password);
    if (password) Password = *password;
    std::optional<std::string> keyPassword;
    ConnectionString =
        RemoveConnectionStringOption(ConnectionString, "tlsCertificateKeyFilePassword", &keyPassword);
    if (keyPassword) TLSKeyPassword = *keyPassword;
}

void TMongoLogonOption::LoadFromRegistry(const std::string& entryName) {
    TLogonOption::LoadFromRegistry(entryName);
    const std::string key = EntryKey(entryName);
    Host = ReadRegText(key, "Host");
    Port = StrToIntDef(ReadRegText(key, "Port"), 27017);
    Database = ReadRegText(key, "Database");
    Username = ReadRegText(key, "Username");
    AuthDatabase = ReadRegText(key, "AuthDatabase");
    UseTLS = ReadRegBool(key, "UseTLS", false);
    TLSCAFile = ReadRegText(key, "TLSCAFile");
    TLSAllowInvalidCertificates = ReadRegBool(key, "TLSAllowInvalidCertificates", false);
    TLSKeyPassword = LoadStoredPassword(ReadRegText(key, "TLSCertificateKeyFilePassword"), true);
    ConnectionString = ReadRegText(key, "ConnectionString");
    // This runs after the base class load. A password found in the stored connection string
    // therefore replaces the Password loaded by TLogonOption.
    TakeConnectionStringPassword();
}

void TMongoLogonOption::SaveToRegistry(const std::string& entryName) {
    // Taking the passwords first means the base class saves a Password that includes one written
    // in the connection string. The ConnectionString stored below then carries no password.
    TakeConnectionStringPassword();
    TLogonOption::SaveToRegistry(entryName);
    const std::string key = EntryKey(entryName);
    TSettingsStore::WriteValue(key, "Host", Host);
    TSettingsStore::WriteValue(key, "Port", std::to_string(Port));
    TSettingsStore::WriteValue(key, "Database", Database);
    TSettingsStore::WriteValue(key, "Username", Username);
    TSettingsStore::WriteValue(key, "AuthDatabase", AuthDatabase);
    WriteRegBool(key, "UseTLS", UseTLS);
    TSettingsStore::WriteValue(key, "TLSCAFile", TLSCAFile);
    WriteRegBool(key, "TLSAllowInvalidCertificates", TLSAllowInvalidCertificates);
    // The key password is written empty when passwords are not saved or there is none. That
    // replaces any encrypted value stored under this entry earlier.
    TSettingsStore::WriteValue(key, "TLSCertificateKeyFilePassword",
                               SavePassword && !TLSKeyPassword.empty() ? EncryptPassword(TLSKeyPassword)
                                                                       : "");
    TSettingsStore::WriteValue(key, "ConnectionString", ConnectionString);
}

void TMongoLogonOption::ReadIni(const TIniFile& ini, const std::string& section) {
    TLogonOption::ReadIni(ini, section);
    // These defaults match the ones LoadFromCmdLine applies to missing values: localhost, 27017
    // and test.
    Host = ini.ReadString(section, "Host", "localhost");
    Port = ini.ReadInteger(section, "Port", 27017);
    Database = ini.ReadString(section, "Database", "test");
    Username = ini.ReadString(section, "Username", "");
    AuthDatabase = ini.ReadString(section, "AuthDatabase", "");
    UseTLS = ini.ReadBool(section, "UseTLS", false);
    TLSCAFile = ini.ReadString(section, "TLSCAFile", "");
    TLSAllowInvalidCertificates = ini.ReadBool(section, "TLSAllowInvalidCertificates", false);
    TLSKeyPassword = LoadStoredPassword(ini.ReadString(section, "TLSCertificateKeyFilePassword", ""), true);
    ConnectionString = ini.ReadString(section, "ConnectionString", "");
    TakeConnectionStringPassword();
}

void TMongoLogonOption::WriteIni(TIniFile& ini, const std::string& section) const {
    // A password written into the connection string is saved encrypted, like the separate one.
    TMongoLogonOption stored = *this;
    // The method is const, so the passwords are taken out on a copy. Plain fields are written from
    // *this, and the password-related ones from the copy. Unlike SaveToRegistry, an empty key
    // password leaves the key unwritten.
    stored.TakeConnectionStringPassword();
    stored.TLogonOption::WriteIni(ini, section);
    ini.WriteString(section, "DBType", "Mongo");
    ini.WriteString(section, "Host", Host);
    ini.WriteInteger(section, "Port", Port);
    ini.WriteString(section, "Database", Database);
    ini.WriteString(section, "Username", Username);
    ini.WriteString(section, "AuthDatabase", AuthDatabase);
    ini.WriteBool(section, "UseTLS", UseTLS);
    ini.WriteString(section, "TLSCAFile", TLSCAFile);
    ini.WriteBool(section, "TLSAllowInvalidCertificates", TLSAllowInvalidCertificates);
    if (!stored.TLSKeyPassword.empty())
        ini.WriteString(section, "TLSCertificateKeyFilePassword", EncryptPassword(stored.TLSKeyPassword));
    ini.WriteString(section, "ConnectionString", stored.ConnectionString);
}

void TMongoLogonOption::LoadFromCmdLine(const TNameValueList& params) {
    // Values not given take the defaults of a session-file section.
    Host = CmdLineValue(params, "Host", "host");
    if (Host.empty()) Host = "localhost";
    const std::string port = CmdLineValue(params, "Port", "port");
    // A missing port gives 27017. Any port text that is given must pass PortFromText, which throws
    // EConvertError otherwise.
    Port = port.empty() ? 27017 : PortFromText(port);
    Database = CmdLineValue(params, "Database", "database");
    if (Database.empty()) Database = "test";
    Username = CmdLineValue(params, "Username", "username");
    // The password here is plain text, while TLSKeyPassword is not read from the command line. It
    // keeps its earlier value unless the connection string carries one.
    Password = CmdLineValue(params, "Password", "password");
    AuthDatabase = CmdLineValue(params, "AuthDatabase", "auth_database");
    UseTLS = CmdLineBool(params, "TLS", "tls");
    TLSCAFile = CmdLineValue(params, "TLSCAFile", "tls_ca_file");
    TLSAllowInvalidCertificates =
        CmdLineBool(params, "TLSAllowInvalidCertificates", "tls_allow_invalid_certificates");
    ConnectionString = CmdLineValue(params, "ConnectionString", "connection_string");
    TakeConnectionStringPassword();
}

std::string TMongoLogonOption::GetCmdLineText() const {
    TMongoLogonOption shown = *this;
    // The copy lets the mask reflect a password found in either Password or the connection string.
    // It also makes the connection string shown here the one with its passwords removed.
    shown.TakeConnectionStringPassword();
    std::string text;
    AppendPair(text, "mongo_username", Username);
    AppendPair(text, "mongo_password", shown.Password.empty() ? "" : "******");
    AppendPair(text, "mongo_host", Host);
    AppendPair(text, "mongo_database", Database);
    // Port, like user, host and database, is always shown. The newer settings below appear only
    // when set.
    AppendPair(text, "mongo_port", std::to_string(Port));
    if (!AuthDatabase.empty()) AppendPair(text, "mongo_auth_database", AuthDatabase);
    if (UseTLS) AppendPair(text, "mongo_tls", "true");
    if (!TLSCAFile.empty()) AppendPair(text, "mongo_tls_ca_file", TLSCAFile);
    if (TLSAllowInvalidCertificates) AppendPair(text, "mongo_tls_allow_invalid_certificates", "true");
    if (!shown.ConnectionString.empty()) AppendPair(text, "mongo_connection_string", shown.ConnectionString);
    return text;
}

void TMongoLogonOption::ApplyToConnection(TMongoConnection& connection) const {
    connection.Host = Host;
    connection.Port = Port;
    connection.Database = Database;
    connection.Username = Username;
    connection.Password = Password;
    connection.AuthDatabase = AuthDatabase;
    // Clearing these on every apply keeps values left from an earlier connection string from
    // reaching a connection that no longer names them. This matters because the same connection
    // object is reused.
    connection.AuthMechanism.clear(); // only a connection string names one
    connection.Tls.Enabled = UseTLS;
    connection.Tls.CAFile = TLSCAFile;
    connection.Tls.AllowInvalidCertificates = TLSAllowInvalidCertificates;
    connection.Tls.CertificateKeyFile.clear(); // only a connection string names a client certificate
    connection.Tls.CertificateKeyFilePassword = TLSKeyPassword;
    connection.ConnectionString = ConnectionString;
}

std::string TMongoLogonOption::GetConnectionName(const TMongoConnection& connection) const {
    // The name is built from the connection's fields, not the option's. For example, user "u",
    // host "h", port 27017 and database "test" with no connection string give "u@h:27017:test".
    // When the connection string yields hosts text, that text replaces "h:27017". An empty user
    // gives a leading "@".
    const std::string hosts = ConnectionStringHosts(Trim(connection.ConnectionString));
    return connection.Username + "@" +
           (hosts.empty() ? connection.Host + ":" + std::to_string(connection.Port) : hosts) + ":" +
           connection.Database;
}

} // namespace corvessa
