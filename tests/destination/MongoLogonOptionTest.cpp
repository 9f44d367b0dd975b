// The MongoDB logon settings without a server: the session-file section, the recent-connection
// store, the command line with both families of names, the shown command-line text, validation,
// connection names and the reading of connection strings.
#include "destination/UMongoLogonClasses.h"
#include "destination/UMongoLogonOption.h"
#include "mongo/UMongoConnection.h"
#include "platform/USettingsStore.h"
#include "sourcedb/UPasswordCrypt.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <tuple>

namespace corvessa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TMongoLogonOption FullOption() {
    TMongoLogonOption option;
    option.Host = "db.example.org";
    option.Port = 27018;
    option.Database = "shop";
    option.Username = "clerk";
    option.Password = "pa\"ss wörd";
    option.SavePassword = true;
    option.AuthDatabase = "admin";
    option.UseTLS = true;
    option.TLSCAFile = "/etc/ssl/our-ca.pem";
    option.TLSAllowInvalidCertificates = true;
    option.ConnectionString = "mongodb://clerk@h1,h2:27019/shop?replicaSet=rs";
    return option;
}

void ExpectSameSettings(const TMongoLogonOption& expected, const TMongoLogonOption& actual) {
    EXPECT_EQ(expected.Host, actual.Host);
    EXPECT_EQ(expected.Port, actual.Port);
    EXPECT_EQ(expected.Database, actual.Database);
    EXPECT_EQ(expected.Username, actual.Username);
    EXPECT_EQ(expected.Password, actual.Password);
    EXPECT_EQ(expected.AuthDatabase, actual.AuthDatabase);
    EXPECT_EQ(expected.UseTLS, actual.UseTLS);
    EXPECT_EQ(expected.TLSCAFile, actual.TLSCAFile);
    EXPECT_EQ(expected.TLSAllowInvalidCertificates, actual.TLSAllowInvalidCertificates);
    EXPECT_EQ(expected.ConnectionString, actual.ConnectionString);
}

TEST(MongoLogonOption, EmptySectionGivesTheDefaults) {
    TempDir dir;
    const std::string file = dir.File("s.uld");
    WriteFile(file, "[Convert]\nConvertType=TableToMongoCollection\n[TargetDB]\n");
    TMongoLogonOption option;
    option.Host = "other";
    option.Username = "someone";
    option.LoadFromIni(file, "TargetDB");
    EXPECT_EQ("localhost", option.Host);
    EXPECT_EQ(27017, option.Port);
    EXPECT_EQ("test", option.Database);
    EXPECT_EQ("", option.Username);
    EXPECT_EQ("", option.Password);
    EXPECT_EQ("", option.AuthDatabase);
    EXPECT_FALSE(option.UseTLS);
    EXPECT_FALSE(option.TLSAllowInvalidCertificates);
    EXPECT_EQ("", option.ConnectionString);
}

TEST(MongoLogonOption, SectionRoundTripKeepsThePasswordEncrypted) {
    TempDir dir;
    const std::string file = dir.File("s.ula");
    const TMongoLogonOption saved = FullOption();
    TMongoLogonOption copy = saved;
    copy.SaveToIni(file, "TargetDB");

    TMongoLogonOption loaded;
    loaded.LoadFromIni(file, "TargetDB");
    ExpectSameSettings(saved, loaded);
    EXPECT_TRUE(loaded.PasswordEncrypted);

    const std::string text = ReadFile(file);
    EXPECT_NE(std::string::npos, text.find("DBType=Mongo"));
    EXPECT_NE(std::string::npos, text.find("Password=" + EncryptPassword(saved.Password)));
    EXPECT_EQ(std::string::npos, text.find("pa\"ss"));
    for (const char* key :
         {"Host=db.example.org", "Port=27018", "Database=shop", "Username=clerk", "AuthDatabase=admin",
          "UseTLS=1", "TLSCAFile=/etc/ssl/our-ca.pem", "TLSAllowInvalidCertificates=1",
          "ConnectionString=mongodb://clerk@h1,h2:27019/shop?replicaSet=rs"})
        EXPECT_NE(std::string::npos, text.find(key)) << key;
}

TEST(MongoLogonOption, PasswordInAConnectionStringIsStoredEncryptedNotInTheString) {
    TempDir dir;
    const std::string file = dir.File("s.uld");
    TMongoLogonOption option;
    option.ConnectionString = "mongodb://clerk:s%40cret@h1:27017/shop";
    option.SaveToIni(file, "TargetDB");
    EXPECT_EQ("mongodb://clerk:s%40cret@h1:27017/shop", option.ConnectionString); // the object keeps its text
    const std::string text = ReadFile(file);
    EXPECT_EQ(std::string::npos, text.find("s%40cret"));
    EXPECT_EQ(std::string::npos, text.find("s@cret"));
    EXPECT_NE(std::string::npos, text.find("ConnectionString=mongodb://clerk@h1:27017/shop"));

    TMongoLogonOption loaded;
    loaded.LoadFromIni(file, "TargetDB");
    EXPECT_EQ("s@cret", loaded.Password);
    EXPECT_EQ("mongodb://clerk@h1:27017/shop", loaded.ConnectionString);

    // A session file written by hand with the password in the string: it is taken out on reading.
    WriteFile(file, "[TargetDB]\nConnectionString=mongodb://u:p%3Aw@h/db\n");
    loaded.LoadFromIni(file, "TargetDB");
    EXPECT_EQ("p:w", loaded.Password);
    EXPECT_EQ("mongodb://u@h/db", loaded.ConnectionString);
}

TEST(MongoLogonOption, ClientKeyPasswordIsKeptEncryptedOutsideTheString) {
    TempDir dir;
    const std::string file = dir.File("s.uld");
    TMongoLogonOption option;
    option.ConnectionString = "mongodb://h1/shop?tls=true&tlsCertificateKeyFile=/k/"
                              "client.pem&tlsCertificateKeyFilePassword=k%26ey&appname=x";
    option.SavePassword = true;
    option.SaveToIni(file, "TargetDB");
    const std::string text = ReadFile(file);
    EXPECT_EQ(std::string::npos, text.find("k%26ey"));
    EXPECT_EQ(std::string::npos, text.find("k&ey"));
    EXPECT_NE(
        std::string::npos,
        text.find(
            "ConnectionString=mongodb://h1/shop?tls=true&tlsCertificateKeyFile=/k/client.pem&appname=x"));
    EXPECT_NE(std::string::npos, text.find("TLSCertificateKeyFilePassword=" + EncryptPassword("k&ey")));

    TMongoLogonOption loaded;
    loaded.LoadFromIni(file, "TargetDB");
    EXPECT_EQ("k&ey", loaded.TLSKeyPassword);
    TMongoConnection connection;
    loaded.ApplyToConnection(connection);
    EXPECT_EQ("k&ey", connection.Tls.CertificateKeyFilePassword);
    EXPECT_EQ(std::string::npos, loaded.GetCmdLineText().find("k&ey"));

    loaded.SaveToRegistry("keyed");
    EXPECT_EQ(std::string::npos, ReadFile(TSettingsStore::FileName()).find("k&ey"));
    TMongoLogonOption recent;
    recent.LoadFromRegistry("keyed");
    EXPECT_EQ("k&ey", recent.TLSKeyPassword);

    // The only option of a string leaves no "?" behind.
    std::optional<std::string> value;
    EXPECT_EQ("mongodb://h/db", RemoveConnectionStringOption("mongodb://h/db?TLSCertificateKeyFilePassword=p",
                                                             "tlsCertificateKeyFilePassword", &value));
    EXPECT_EQ("p", value.value_or(""));
}

TEST(MongoLogonOption, RecentConnectionStoreRoundTrip) {
    TMongoLogonOption saved = FullOption();
    saved.SaveToRegistry("clerk@db.example.org:27018:shop");
    TMongoLogonOption loaded;
    loaded.LoadFromRegistry("clerk@db.example.org:27018:shop");
    ExpectSameSettings(saved, loaded);
    EXPECT_EQ("Software\\Quelvara\\MongoList", loaded.GetListKey());
    const std::vector<std::string> recent = loaded.GetRecentList();
    EXPECT_NE(std::find(recent.begin(), recent.end(), "clerk@db.example.org:27018:shop"), recent.end());
    EXPECT_EQ(std::string::npos, ReadFile(TSettingsStore::FileName()).find("pa\"ss"));

    // Without "Save Password" the store keeps no password at all.
    TMongoLogonOption unsaved = FullOption();
    unsaved.SavePassword = false;
    unsaved.SaveToRegistry("nosave");
    TMongoLogonOption reloaded;
    reloaded.LoadFromRegistry("nosave");
    EXPECT_EQ("", reloaded.Password);
    EXPECT_EQ("shop", reloaded.Database);

    // An entry missing its values reads them as empty text.
    TSettingsStore::WriteValue("Software\\Quelvara\\MongoList\\bare", "Save Password", "0");
    TMongoLogonOption bare;
    bare.LoadFromRegistry("bare");
    EXPECT_EQ("", bare.Host);
    EXPECT_EQ("", bare.Database);
    EXPECT_EQ(27017, bare.Port);
}

TEST(MongoLogonOption, CommandLineNames) {
    struct Case {
        std::string Name;
        TNameValueList Params;
        std::string Host, Database, Username, Password, AuthDatabase, ConnectionString;
        int Port;
        bool Tls;
    };
    const std::vector<Case> cases = {
        {"names of the logon",
         {{"HOST", " h1 "}, {"port", "27018"}, {"Database", "d1"}, {"username", "u1"}, {"Password", " p 1 "}},
         "h1",
         "d1",
         "u1",
         "p 1",
         "",
         "",
         27018,
         false},
        {"names of the shown text",
         {{"mongo_host", "h2"},
          {"mongo_port", "27019"},
          {"mongo_database", "d2"},
          {"mongo_username", "u2"},
          {"mongo_password", "p2"},
          {"mongo_auth_database", "admin"},
          {"mongo_tls", "true"},
          {"mongo_tls_ca_file", "/ca.pem"}},
         "h2",
         "d2",
         "u2",
         "p2",
         "admin",
         "",
         27019,
         true},
        {"the prefixed name wins over the plain one",
         {{"database", "source.db"},
          {"password", "sqlitepw"},
          {"mongo_database", "d3"},
          {"mongo_password", "p3"},
          {"Host", "h3"}},
         "h3",
         "d3",
         "",
         "p3",
         "",
         "",
         27017,
         false},
        {"plain names of the newer settings",
         {{"AuthDatabase", "users"}, {"TLS", "1"}, {"TLSCAFile", "/x.pem"}, {"Database", "d4"}},
         "localhost",
         "d4",
         "",
         "",
         "users",
         "",
         27017,
         true},
        {"nothing given: the section defaults",
         {{"session", "a.uld"}},
         "localhost",
         "test",
         "",
         "",
         "",
         "",
         27017,
         false},
        {"connection string with its password taken out",
         {{"mongo_connection_string", "mongodb://u5:secret%21@h5,h6/d5?authSource=admin&tls=true"}},
         "localhost",
         "test",
         "",
         "secret!",
         "",
         "mongodb://u5@h5,h6/d5?authSource=admin&tls=true",
         27017,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMongoLogonOption option;
        option.LoadFromCmdLine(c.Params);
        EXPECT_EQ(c.Host, option.Host);
        EXPECT_EQ(c.Port, option.Port);
        EXPECT_EQ(c.Database, option.Database);
        EXPECT_EQ(c.Username, option.Username);
        EXPECT_EQ(c.Password, option.Password);
        EXPECT_EQ(c.AuthDatabase, option.AuthDatabase);
        EXPECT_EQ(c.Tls, option.UseTLS);
        EXPECT_EQ(c.ConnectionString, option.ConnectionString);
    }
}

TEST(MongoLogonOption, CommandLineValuesThatCannotBeRead) {
    for (const TNameValueList& params :
         std::vector<TNameValueList>{{{"Port", "27o17"}},
                                     {{"mongo_port", "99999"}},
                                     {{"mongo_tls", "perhaps"}},
                                     {{"mongo_tls_allow_invalid_certificates", "perhaps"}},
                                     {{"Port", "0x6989"}},
                                     {{"mongo_port", "$6989"}},
                                     {{"Port", "+27017"}},
                                     {{"Port", "-1"}}}) {
        TMongoLogonOption option;
        EXPECT_THROW(option.LoadFromCmdLine(params), EConvertError) << params.front().second;
    }
    TMongoLogonOption option;
    try {
        option.LoadFromCmdLine({{"Port", "abc"}});
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_EQ("'abc' is not a valid integer value", error.Message());
    }
}

TEST(MongoLogonOption, ShownCommandLineTextMasksThePassword) {
    TMongoLogonOption option;
    option.Host = "localhost";
    option.Port = 27017;
    option.Database = "test";
    option.Username = "admin";
    option.Password = "******secret\"";
    EXPECT_EQ(" mongo_username=\"admin\" mongo_password=\"******\" mongo_host=\"localhost\" "
              "mongo_database=\"test\" "
              "mongo_port=\"27017\"",
              option.GetCmdLineText());

    const TMongoLogonOption full = FullOption();
    const std::string text = full.GetCmdLineText();
    EXPECT_EQ(std::string::npos, text.find("pa\"ss"));
    EXPECT_NE(
        std::string::npos,
        text.find(
            " mongo_auth_database=\"admin\" mongo_tls=\"true\" mongo_tls_ca_file=\"/etc/ssl/our-ca.pem\" "
            "mongo_tls_allow_invalid_certificates=\"true\" "
            "mongo_connection_string=\"mongodb://clerk@h1,h2:27019/shop?replicaSet=rs\""));

    // A password inside the connection string is masked as well: it is not shown at all.
    TMongoLogonOption inString;
    inString.ConnectionString = "mongodb://u:topsecret@h/db";
    const std::string shown = inString.GetCmdLineText();
    EXPECT_EQ(std::string::npos, shown.find("topsecret"));
    EXPECT_NE(std::string::npos, shown.find("mongo_password=\"******\""));

    // The shown names read back through the command line.
    TMongoLogonOption parsed;
    TNameValueList params;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"mongo_username", "clerk"},
                                                          {"mongo_host", "db.example.org"},
                                                          {"mongo_database", "shop"},
                                                          {"mongo_port", "27018"},
                                                          {"mongo_auth_database", "admin"},
                                                          {"mongo_tls", "true"},
                                                          {"mongo_tls_allow_invalid_certificates", "1"}})
        params.emplace_back(name, value);
    parsed.LoadFromCmdLine(params);
    EXPECT_EQ(
        " mongo_username=\"clerk\" mongo_password=\"\" mongo_host=\"db.example.org\" mongo_database=\"shop\" "
        "mongo_port=\"27018\" mongo_auth_database=\"admin\" mongo_tls=\"true\" "
        "mongo_tls_allow_invalid_certificates=\"true\"",
        parsed.GetCmdLineText());
}

TEST(MongoLogonOption, ValidateAndNames) {
    TMongoLogonOption option;
    option.Host = "  ";
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ("Please enter Host (hostname or ip).", option.ErrorMessage);
    option.ConnectionString = "mongodb://h1,h2/db";
    EXPECT_TRUE(option.Validate());
    option.ConnectionString = "postgres://h1/db";
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ("Invalid MongoDB connection string: it must begin with mongodb://", option.ErrorMessage);
    option.ConnectionString.clear();
    option.Host = "localhost";
    EXPECT_TRUE(option.Validate());
    EXPECT_EQ("Mongo", option.GetDBType());

    TMongoConnection connection;
    connection.Username = "admin";
    connection.Host = "localhost";
    connection.Port = 27017;
    connection.Database = "test";
    EXPECT_EQ("admin@localhost:27017:test", option.GetConnectionName(connection));
    connection.ConnectionString = "mongodb://admin@h1:27018,h2/shop";
    connection.Database = "shop";
    EXPECT_EQ("admin@h1:27018,h2:shop", option.GetConnectionName(connection));

    RegisterMongoLogonClasses();
    const std::unique_ptr<TLogonOption> created =
        TRttiUtil::CreateObjectAs<TLogonOption>("UMongoLogonOption.TMongoLogonOption", "TLogonOption");
    EXPECT_EQ("TMongoLogonOption", created->ClassName());
}

TEST(MongoLogonOption, ApplyToConnectionCopiesEverySetting) {
    const TMongoLogonOption option = FullOption();
    TMongoConnection connection;
    connection.Tls.AllowInvalidCertificates = false;
    // A client certificate a connection string named before does not stay for the next logon.
    connection.Tls.CertificateKeyFile = "/etc/ssl/earlier-client.pem";
    connection.Tls.CertificateKeyFilePassword = "earlier";
    option.ApplyToConnection(connection);
    EXPECT_EQ("", connection.Tls.CertificateKeyFile);
    EXPECT_EQ("", connection.Tls.CertificateKeyFilePassword);
    EXPECT_EQ("db.example.org", connection.Host);
    EXPECT_EQ(27018, connection.Port);
    EXPECT_EQ("shop", connection.Database);
    EXPECT_EQ("clerk", connection.Username);
    EXPECT_EQ(option.Password, connection.Password);
    EXPECT_EQ("admin", connection.AuthDatabase);
    EXPECT_TRUE(connection.Tls.Enabled);
    EXPECT_EQ("/etc/ssl/our-ca.pem", connection.Tls.CAFile);
    EXPECT_TRUE(connection.Tls.AllowInvalidCertificates);
    EXPECT_EQ(option.ConnectionString, connection.ConnectionString);
}

TEST(MongoConnectionString, ReadsHostsUserDatabaseAndOptions) {
    const TMongoConnectionString uri = ParseMongoConnectionString(
        "mongodb://us%40er:p%3Aw@host1,host2:27018,[::1]:27019/"
        "my%20db?authSource=admin&tls=true&replicaSet=rs"
        "&tlsCAFile=%2Fca.pem&connectTimeoutMS=2500&socketTimeoutMS=0&unknownOption=1");
    ASSERT_EQ(3u, uri.Hosts.size());
    EXPECT_EQ("host1", uri.Hosts[0].Host);
    EXPECT_EQ(27017, uri.Hosts[0].Port);
    EXPECT_EQ("host2", uri.Hosts[1].Host);
    EXPECT_EQ(27018, uri.Hosts[1].Port);
    EXPECT_EQ("::1", uri.Hosts[2].Host);
    EXPECT_EQ(27019, uri.Hosts[2].Port);
    EXPECT_EQ("us@er", uri.Username);
    EXPECT_EQ(std::optional<std::string>("p:w"), uri.Password);
    EXPECT_EQ("my db", uri.Database);
    EXPECT_EQ("admin", uri.AuthSource);
    EXPECT_EQ(std::optional<bool>(true), uri.Tls);
    EXPECT_EQ("/ca.pem", uri.TlsCAFile);
    EXPECT_EQ("rs", uri.ReplicaSet);
    EXPECT_EQ(std::optional<int>(2500), uri.ConnectTimeoutMs);
    EXPECT_EQ(std::optional<int>(0), uri.SocketTimeoutMs);

    const TMongoConnectionString plain = ParseMongoConnectionString("mongodb://localhost");
    ASSERT_EQ(1u, plain.Hosts.size());
    EXPECT_EQ("", plain.Database);
    EXPECT_EQ("", plain.Username);
    EXPECT_FALSE(plain.Password.has_value());
    EXPECT_FALSE(plain.Tls.has_value());
    EXPECT_EQ(std::optional<bool>(false), ParseMongoConnectionString("mongodb://h/?ssl=false").Tls);
}

TEST(MongoConnectionString, RefusesWhatItCannotRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"localhost:27017", "it must begin with mongodb://"},
        {"mongodb+srv://cluster.example.org/db", "mongodb+srv:// needs DNS service records"},
        {"mongodb:///db", "it names no host"},
        {"mongodb://h:70000/db", "the port of h is not a number from 1 to 65535"},
        {"mongodb://h:/db", "the port of h is not a number from 1 to 65535"},
        {"mongodb://h1,,h2/db", "a host name is empty"},
        {"mongodb://[::1/db", "an IPv6 address lacks its \"]\""},
        {"mongodb://:secret@h/db", "the user name before \"@\" is empty"},
        {"mongodb://u:bad%zzpw@h/db", "bad percent escape in the password"},
        {"mongodb://h/db?tls=yes", "option tls must be true or false, not \"yes\""},
        {"mongodb://h/db?connectTimeoutMS=soon", "option connectTimeoutMS must be a number of milliseconds"},
        {"mongodb://h/db?replicaSet", "option replicaSet has no value"},
        // Leniencies that would hide typing errors.
        {"mongodb://h:0x6989/db", "the port of h is not a number from 1 to 65535"},
        {"mongodb://h:$6989/db", "the port of h is not a number from 1 to 65535"},
        {"mongodb://h:+27017/db", "the port of h is not a number from 1 to 65535"},
        {"mongodb://[::1]:0x10", "the port of ::1 is not a number from 1 to 65535"},
        {"mongodb://h/db?connectTimeoutMS=0x10",
         "option connectTimeoutMS must be a number of milliseconds, not \"0x10\""},
        {"mongodb://h/db?socketTimeoutMS=-2",
         "option socketTimeoutMS must be a number of milliseconds, not \"-2\""},
        {"mongodb://localhost::27017",
         "the host localhost::27017 has more than one \":\" (an IPv6 address goes in brackets)"},
        {"mongodb://::1", "the host ::1 has more than one \":\""},
        {"mongodb://al@ice:secret@h/db", "the user part holds an \"@\" that is not written as %40"},
        {"mongodb://alice:sec:ret@h/db", "the password holds a \":\" that is not written as %3A"},
        {"mongodb://alice/@localhost/db",
         "the database name holds a character that no database name may hold"},
        // Contradicting TLS options.
        {"mongodb://h/?tls=true&ssl=false", "options tls and ssl contradict each other"},
        {"mongodb://h/?ssl=false&tls=true", "options tls and ssl contradict each other"},
        {"mongodb://h/?tlsInsecure=true&tlsAllowInvalidCertificates=true",
         "options tlsInsecure and tlsAllowInvalidCertificates may not be given together"},
        {"mongodb://h/?tlsAllowInvalidHostnames=false&tlsInsecure=false",
         "options tlsInsecure and tlsAllowInvalidHostnames may not be given together"},
        {"mongodb://h/?tlsDisableOCSPEndpointCheck=true&tlsAllowInvalidCertificates=false",
         "options tlsAllowInvalidCertificates and tlsDisableOCSPEndpointCheck may not be given together"},
        {"mongodb://h/?tlsDisableCertificateRevocationCheck=true&tlsDisableOCSPEndpointCheck=true",
         "options tlsDisableOCSPEndpointCheck and tlsDisableCertificateRevocationCheck may not be given "
         "together"},
        // Authentication options.
        {"mongodb://u:secret@h/?authSource=", "option authSource is empty"},
        {"mongodb://u:secret@h/?authMechanism=SCRAM-SHA-512",
         "unknown authentication mechanism \"SCRAM-SHA-512\""},
        {"mongodb://h/?authMechanism=SCRAM-SHA-256",
         "authentication mechanism SCRAM-SHA-256 needs a user name"},
        {"mongodb://u:secret@h/?authMechanism=SCRAM-SHA-1&authMechanismProperties=SERVICE_NAME:x",
         "option authMechanismProperties applies to none of the authentication mechanisms built here"},
        {"mongodb://h/?authMechanism=PLAIN", "authentication mechanism PLAIN needs a user name"},
        {"mongodb://u:secret@h/?authMechanism=MONGODB-X509",
         "authentication mechanism MONGODB-X509 takes no password"},
        {"mongodb://h/?authMechanism=MONGODB-X509&authSource=admin",
         "authentication mechanism MONGODB-X509 logs on to \"$external\", not to authSource admin"},
        // Unix domain sockets, compression and the application name.
        {"mongodb://%2Ftmp%2Fmongodb", "the host /tmp/mongodb holds a \"/\" but does not end in \".sock\""},
        {"mongodb://%2Ftmp%2Fmongodb.sock:27017", "the Unix domain socket /tmp/mongodb.sock takes no port"},
        {"mongodb://h/?compressors=zlib&zlibCompressionLevel=10",
         "option zlibCompressionLevel must be a number from -1 to 9"},
        {"mongodb://h/?zlibCompressionLevel=-2", "option zlibCompressionLevel must be a number from -1 to 9"},
        {"mongodb://h/?appname=" + std::string(129, 'a'), "option appname is longer than 128 bytes"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            ParseMongoConnectionString(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const EMongoException& error) {
            EXPECT_EQ(0u, error.Message().find("Invalid MongoDB connection string: " + reason))
                << text << ": " << error.Message();
            EXPECT_EQ(std::string::npos, error.Message().find("secret")) << text;
        }
    }
}

TEST(MongoConnectionString, IPv6AddressWithoutPortTakesTheDefault) {
    for (const char* text : {"mongodb://[::1]", "mongodb://[::1]/db", "mongodb://u:p@[::1]/?tls=false"}) {
        const TMongoConnectionString uri = ParseMongoConnectionString(text);
        ASSERT_EQ(1u, uri.Hosts.size()) << text;
        EXPECT_EQ("::1", uri.Hosts[0].Host) << text;
        EXPECT_EQ(27017, uri.Hosts[0].Port) << text;
    }
}

// The user is looked for where authSource says, else in the database the string names, else in
// "admin" ("$external" for PLAIN), as every MongoDB driver does.
TEST(MongoConnectionString, AuthenticationDatabaseAndMechanism) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"mongodb://u:p@h", "admin", ""},
        {"mongodb://u:p@h/", "admin", ""},
        {"mongodb://u:p@h/shop", "shop", ""},
        {"mongodb://u:p@h/shop?authSource=users", "users", ""},
        {"mongodb://u:p@h/?authMechanism=SCRAM-SHA-1", "admin", "SCRAM-SHA-1"},
        {"mongodb://u:p@h/?authMechanism=scram-sha-256", "admin", "SCRAM-SHA-256"},
        // X.509 users live in "$external" always, LDAP users by default.
        {"mongodb://h/shop?authMechanism=MONGODB-X509", "$external", "MONGODB-X509"},
        {"mongodb://CN%3Dclient%2CO%3DShop@h/?authMechanism=MONGODB-X509&authSource=$external", "$external",
         "MONGODB-X509"},
        {"mongodb://u:p@h/?authMechanism=PLAIN", "$external", "PLAIN"},
        {"mongodb://u:p@h/shop?authMechanism=plain", "shop", "PLAIN"},
        {"mongodb://u:p@h/shop?authMechanism=PLAIN&authSource=ldap", "ldap", "PLAIN"},
    };
    for (const auto& [text, database, mechanism] : cases) {
        const TMongoConnectionString uri = ParseMongoConnectionString(text);
        EXPECT_EQ(database, uri.AuthenticationDatabase()) << text;
        EXPECT_EQ(mechanism, uri.AuthMechanism) << text;
    }
}

// Mechanisms this program does not speak are refused by name, never replaced by SCRAM or by no
// logon at all.
TEST(MongoConnectionString, MechanismsNotBuiltAreRefusedByName) {
    for (const char* mechanism : {"GSSAPI", "MONGODB-AWS", "MONGODB-OIDC", "MONGODB-CR"}) {
        try {
            ParseMongoConnectionString(std::string("mongodb://u:secret@h/?authMechanism=") + mechanism);
            ADD_FAILURE() << mechanism << " was accepted";
        } catch (const EMongoException& error) {
            EXPECT_EQ("The MongoDB authentication mechanism " + std::string(mechanism) +
                          " is not supported; this program logs on with SCRAM-SHA-1, SCRAM-SHA-256, "
                          "MONGODB-X509 or PLAIN",
                      error.Message());
        }
    }
}

TEST(MongoConnectionString, OptionsNotUsedOrGivenTwiceWarn) {
    EXPECT_TRUE(ParseMongoConnectionString("mongodb://h/?replicaSet=rs&tls=true").Warnings.empty());
    const TMongoConnectionString uri =
        ParseMongoConnectionString("mongodb://h/?maxPoolSize=5&replicaSet=a&replicaSet=b");
    EXPECT_EQ((std::vector<std::string>{"maxPoolSize"}), uri.UnknownOptions);
    EXPECT_EQ((std::vector<std::string>{"option replicaSet is given more than once; the last value counts"}),
              uri.Warnings);
    EXPECT_EQ("b", uri.ReplicaSet);
}

// Compressors keep the order given (the first the server also takes is used); unknown ones are
// warned about and not offered.
TEST(MongoConnectionString, CompressorsApplicationNameAndClientCertificate) {
    const TMongoConnectionString uri = ParseMongoConnectionString(
        "mongodb://h/?compressors=zstd,lz4,ZLIB,zstd,snappy&zlibCompressionLevel=-1&appname=nightly%20load"
        "&tls=true&tlsCertificateKeyFile=%2Fetc%2Fclient.pem&tlsCertificateKeyFilePassword=k%26y");
    EXPECT_EQ((std::vector<std::string>{"zstd", "zlib", "snappy"}), uri.Compressors);
    EXPECT_EQ(
        (std::vector<std::string>{"compressor \"lz4\" is not known here and is not offered to the server"}),
        uri.Warnings);
    EXPECT_EQ(-1, uri.ZlibCompressionLevel);
    EXPECT_EQ("nightly load", uri.AppName);
    EXPECT_EQ("/etc/client.pem", uri.TlsCertificateKeyFile);
    EXPECT_EQ("k&y", uri.TlsCertificateKeyFilePassword);
    EXPECT_TRUE(uri.UnknownOptions.empty());
}

// A host holding a "/" and ending in ".sock" is a Unix domain socket; a name that only ends in
// ".sock" is a host name.
TEST(MongoConnectionString, UnixDomainSocketHosts) {
    const TMongoConnectionString uri = ParseMongoConnectionString(
        "mongodb://u:p@%2Ftmp%2Fmongodb-27017.sock,mongodb.sock:27018,rel%2FA.SOCK/shop");
    ASSERT_EQ(3u, uri.Hosts.size());
    EXPECT_EQ("/tmp/mongodb-27017.sock", uri.Hosts[0].Host);
    EXPECT_TRUE(IsUnixSocketPath(uri.Hosts[0].Host));
    EXPECT_EQ("mongodb.sock", uri.Hosts[1].Host);
    EXPECT_EQ(27018, uri.Hosts[1].Port);
    EXPECT_FALSE(IsUnixSocketPath(uri.Hosts[1].Host));
    EXPECT_TRUE(IsUnixSocketPath(uri.Hosts[2].Host));
    EXPECT_EQ("shop", uri.Database);
}

TEST(MongoConnectionString, PasswordRemoval) {
    struct Case {
        std::string Text, Without;
        std::optional<std::string> Password;
    };
    const std::vector<Case> cases = {
        {"mongodb://u:p@h/db", "mongodb://u@h/db", "p"},
        {"mongodb://u:p%40%3A%2F@h1,h2:1/db?tls=true", "mongodb://u@h1,h2:1/db?tls=true", "p@:/"},
        {"mongodb://u:@h", "mongodb://u@h", ""},
        {"mongodb://u@h/db", "mongodb://u@h/db", std::nullopt},
        {"mongodb://h/db?x=a:b@c", "mongodb://h/db?x=a:b@c", std::nullopt},
        // Strings that cannot be read lose their password all the same.
        {"mongodb://u:pa/ss@h/db", "mongodb://u@h/db", "pa/ss"},
        {"mongodb://u:pa?ss@h/db?tls=true", "mongodb://u@h/db?tls=true", "pa?ss"},
        {"mongodb://u:p@ss@h", "mongodb://u@h", "p@ss"},
        {"mongodb://u:a:b@h/db", "mongodb://u@h/db", "a:b"},
        {"mongodb://u:p%zz@h:0x10/db", "mongodb://u@h:0x10/db", "p%zz"},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> password = "stale";
        EXPECT_EQ(c.Without, RemoveConnectionStringPassword(c.Text, &password)) << c.Text;
        EXPECT_EQ(c.Password, password) << c.Text;
    }
    EXPECT_EQ("h1,h2:27018", ConnectionStringHosts("mongodb://u@h1,h2:27018/db?tls=true"));
    EXPECT_EQ("", ConnectionStringHosts("h1"));
}

} // namespace
} // namespace corvessa
