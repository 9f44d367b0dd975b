// Logging on to the real FerretDB test servers from a session-file section, command-line names and
// connection strings, with and without authentication; the failure messages; the primary chosen
// among several hosts; the connection's commands; the dictionary (databases, collections over a
// cursor of many batches, field names) and the object factory that ties them together.
#include "base/ULog.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "mongo/ScriptedPeers.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UMyIniFile.h"
#include "support/MongoTestServer.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace corvessa {
namespace {

using test::CreateTestUser;
using test::MongoTestServer;
using test::MongoTestServerWithAuth;
using test::TempDir;
using test::UniqueDatabaseName;
using test::WriteFile;

// A loopback port on which nothing listens (bound, then released).
int ClosedPort() {
    // Binding with a zero port lets the kernel pick a free ephemeral port, and getsockname reads
    // back which one. Closing the socket leaves that port with no listener, so a connect to it is
    // refused at once instead of waiting.
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // These are EXPECT rather than ASSERT because the function returns a value. A failed bind is
    // recorded, but the port read back is still returned.
    EXPECT_EQ(bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(handle);
    return ntohs(address.sin_port);
}

// Builds the text of a [TargetDB] session section. extra is appended after the Database line, so
// it must bring its own key=value lines, each ending in a newline.
std::string Section(const test::TMongoTestServer& server, const std::string& database,
                    const std::string& extra = "") {
    return "[TargetDB]\nHost=" + server.Host + "\nPort=" + std::to_string(server.Port) +
           "\nDatabase=" + database + "\n" + extra;
}

// Runs the logon and returns the Message of any Exception it throws. A normal return gives "no
// error", so a test that expects a failure compares against a real message. A throw of any other
// type escapes to the test.
std::string LogonFailure(const std::function<void()>& logon) {
    try {
        logon();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "no error";
}

TEST(MongoLogonFerretDB, FromASessionFileSection) {
    TempDir dir;
    const std::string file = dir.File("run.uld");
    const std::string database = UniqueDatabaseName("logon");
    WriteFile(file, Section(MongoTestServer(), database));
    TMongoLogon logon;
    EXPECT_TRUE(logon.LogonByIni(TMyIniFile(file), "TargetDB"));
    EXPECT_TRUE(logon.IsConnected());
    TMongoConnection& connection = logon.GetConnection();
    ASSERT_NE(nullptr, connection.CurrentWire());
    EXPECT_EQ(database, connection.Wire->Database());
    // The connection name is the user name, then "@", then host:port:database. Here there is no
    // Username, so it starts with "@"; compare "clerk@..." in the authenticated test.
    EXPECT_EQ("@" + MongoTestServer().Host + ":" + std::to_string(MongoTestServer().Port) + ":" + database,
              logon.GetConnectionName());

    // GetBuildInfo and RunCommand return JSON text, which nlohmann parses here. Only a nonempty
    // version is checked, because the value depends on the server.
    const nlohmann::json buildInfo = nlohmann::json::parse(connection.GetBuildInfo());
    EXPECT_FALSE(buildInfo.at("version").get<std::string>().empty());
    const nlohmann::json inserted = nlohmann::json::parse(
        connection.RunCommand("{ insert: \"items\", documents: [ { _id: 1, a: \"x\" } ] }"));
    EXPECT_EQ(1, inserted.at("n").get<int>());
    // The two failures have separate types: a command the server rejects gives EMongoCommandError,
    // and text that cannot be parsed gives EJsonDecodeException.
    EXPECT_THROW(connection.RunCommand("{ noSuchCommand: 1 }"), EMongoCommandError);
    EXPECT_THROW(connection.RunCommand("{ insert: "), EJsonDecodeException);

    // The TMongoConnection reference taken earlier stays usable after Disconnect. Its wire becomes
    // null, and commands through it throw the "not connected" message.
    logon.Disconnect();
    EXPECT_FALSE(logon.IsConnected());
    EXPECT_EQ(nullptr, connection.CurrentWire());
    EXPECT_EQ("MongoWire: not connected", LogonFailure([&] { connection.RunCommand("{ ping: 1 }"); }));
}

TEST(MongoLogonFerretDB, FromTheCommandLine) {
    const test::TMongoTestServer& server = MongoTestServer();
    const std::string database = UniqueDatabaseName("logoncmd");
    const std::string port = std::to_string(server.Port);
    // The cases are four spellings of one target: logon keys, mongo_-prefixed keys, a connection
    // string, and a connection string next to an unrelated "database" key. In the last case the
    // path of the string must win over "database".
    const std::vector<std::pair<std::string, TNameValueList>> cases = {
        {"names of the logon",
         {{"session", "x.uld"}, {"Host", server.Host}, {"Port", port}, {"Database", database}}},
        {"names of the shown text",
         {{"mongo_host", server.Host},
          {"mongo_port", port},
          {"mongo_database", database},
          {"mongo_tls", "false"}}},
        {"connection string",
         {{"mongo_connection_string", "mongodb://" + server.Host + ":" + port + "/" + database}}},
        {"connection string and a database of its own",
         {{"database", "source.db"},
          {"ConnectionString", "mongodb://" + server.Host + ":" + port + "/" + database}}},
    };
    for (const auto& [name, params] : cases) {
        // Every case shares the same assertions, so SCOPED_TRACE tags each failure with its case
        // name.
        SCOPED_TRACE(name);
        TMongoLogon logon;
        EXPECT_TRUE(logon.LogonByCmdLine(params));
        // The Database setting is checked on the connection, then again on the wire, where
        // commands actually go.
        EXPECT_EQ(database, logon.GetConnection().Database);
        ASSERT_NE(nullptr, logon.GetConnection().CurrentWire());
        EXPECT_EQ(database, logon.GetConnection().CurrentWire()->Database());
        // Ping makes a round trip to the server, proving the wire is live and not merely created.
        EXPECT_TRUE(logon.GetConnection().CurrentWire()->Ping());
    }
}

TEST(MongoLogonFerretDB, FailureMessagesNameTheDatabaseAndTheCause) {
    // Nothing listens on this port, so every logon below fails quickly and in the same way.
    const int closed = ClosedPort();
    TempDir dir;
    const std::string file = dir.File("run.uld");
    WriteFile(file, "[TargetDB]\nHost=127.0.0.1\nPort=" + std::to_string(closed) + "\nDatabase=shop\n");
    TMongoLogon logon;
    const std::string iniFailure = LogonFailure([&] { logon.LogonByIni(TMyIniFile(file), "TargetDB"); });
    // find returning 0 means the message starts with the prefix. The prefix names the route ("ini"
    // or "cmd") and the database, and the size check below requires a cause after it.
    EXPECT_EQ(0u, iniFailure.find("Can not via ini login database shop. ")) << iniFailure;
    EXPECT_GT(iniFailure.size(), std::string("Can not via ini login database shop. ").size());
    // A failed logon leaves the object disconnected, and the same object is reused for the
    // following cases.
    EXPECT_FALSE(logon.IsConnected());

    const std::string cmdFailure = LogonFailure([&] {
        logon.LogonByCmdLine(
            {{"Host", "127.0.0.1"}, {"Port", std::to_string(closed)}, {"Database", "sales"}});
    });
    EXPECT_EQ(0u, cmdFailure.find("Can not via cmd login database sales. ")) << cmdFailure;

    // A value the command line cannot read is reported as it is, not as a logon failure.
    EXPECT_EQ("'x1' is not a valid integer value",
              LogonFailure([&] { logon.LogonByCmdLine({{"Database", "sales"}, {"Port", "x1"}}); }));
    // So is a connection string that cannot be read, through the logon message.
    EXPECT_EQ("Can not via cmd login database test. Invalid MongoDB connection string: it names no host",
              LogonFailure([&] { logon.LogonByCmdLine({{"mongo_connection_string", "mongodb:///db"}}); }));

    // TLS asked for in the section against a server without it: the handshake fails, nothing goes
    // in clear. (The connection string only shortens the wait for the server's answer.)
    const test::TMongoTestServer& server = MongoTestServer();
    // This section has no Host, Port or Database keys; the connection string supplies them, which
    // is why "shop" appears in the message. The 1500 ms timeouts bound the wait for the failing
    // handshake.
    WriteFile(file, "[TargetDB]\nUseTLS=1\nConnectionString=mongodb://" + server.Host + ":" +
                        std::to_string(server.Port) + "/shop?connectTimeoutMS=1500&socketTimeoutMS=1500\n");
    const std::string tlsFailure = LogonFailure([&] { logon.LogonByIni(TMyIniFile(file), "TargetDB"); });
    // The cause must begin with "TLS handshake", showing that the attempt stopped at the
    // handshake.
    EXPECT_EQ(0u, tlsFailure.find("Can not via ini login database shop. TLS handshake")) << tlsFailure;
    EXPECT_FALSE(logon.IsConnected());
}

TEST(MongoLogonFerretDB, AuthenticatedLogonFromEachStore) {
    const test::TMongoTestServer& server = MongoTestServerWithAuth();
    const std::string database = UniqueDatabaseName("logonauth");
    // CreateTestUser makes the user inside this database, so the same database is where the user
    // must be authenticated.
    CreateTestUser(database, "clerk", "r1ght pass");
    TempDir dir;
    const std::string file = dir.File("run.ula");

    // The section as the batch-file creation writes it: the password encrypted.
    TMongoLogonOption written;
    written.Host = server.Host;
    written.Port = server.Port;
    written.Database = database;
    written.Username = "clerk";
    written.Password = "r1ght pass";
    // SaveToIni writes the stored form, and LogonByIni reads it back. This checks a full round
    // trip, including the password.
    written.SaveToIni(file, "TargetDB");
    {
        TMongoLogon logon;
        EXPECT_TRUE(logon.LogonByIni(TMyIniFile(file), "TargetDB"));
        // The last block shows this server refuses work without a logon, so a successful insert
        // proves that authentication took place.
        EXPECT_NO_THROW(logon.GetConnection().RunCommand("{ insert: \"items\", documents: [ { a: 1 } ] }"));
        EXPECT_EQ("clerk@" + server.Host + ":" + std::to_string(server.Port) + ":" + database,
                  logon.GetConnectionName());
        logon.Disconnect();
    }
    {
        // The user lives in its own database, the work happens in another: authSource says where.
        const std::string other = UniqueDatabaseName("logonother");
        TMongoLogon logon;
        // The string carries only the user name and the password travels separately. The path
        // names the work database, and authSource names the user's database.
        EXPECT_TRUE(logon.LogonByCmdLine({{"mongo_connection_string", "mongodb://clerk@" + server.Host + ":" +
                                                                          std::to_string(server.Port) + "/" +
                                                                          other + "?authSource=" + database},
                                          {"mongo_password", "r1ght pass"}}));
        // The work database comes from the path and the authentication database from authSource;
        // the two are kept apart.
        EXPECT_EQ(other, logon.GetConnection().Database);
        EXPECT_EQ(database, logon.GetConnection().AuthDatabase);
    }
    {
        // The same through the separate authentication-database setting.
        TMongoLogon logon;
        // mongo_auth_database is mixed with plain logon keys, so both naming styles combine in a
        // single call.
        EXPECT_TRUE(logon.LogonByCmdLine({{"Host", server.Host},
                                          {"Port", std::to_string(server.Port)},
                                          {"Database", UniqueDatabaseName("logonother")},
                                          {"Username", "clerk"},
                                          {"Password", "r1ght pass"},
                                          {"mongo_auth_database", database}}));
    }
    {
        // Without a password no logon is tried, and the server refuses the work.
        TMongoLogon logon;
        // With a user but no password the logon still returns true, because only the connect is
        // made.
        EXPECT_TRUE(logon.LogonByCmdLine({{"Host", server.Host},
                                          {"Port", std::to_string(server.Port)},
                                          {"Database", database},
                                          {"Username", "clerk"}}));
        // The refusal shows up only when work is sent, as a command error from the server.
        EXPECT_THROW(logon.GetConnection().RunCommand("{ insert: \"items\", documents: [ { a: 2 } ] }"),
                     EMongoCommandError);
    }
}

// A connection string without a database and without authSource looks for the user in "admin",
// as every MongoDB driver does, while the work goes to the database of the logon settings. A
// mechanism named in the string is the one used; one this program does not speak is refused by name.
TEST(MongoLogonFerretDB, ConnectionStringUserOfAdminAndNamedMechanism) {
    const test::TMongoTestServer& server = MongoTestServerWithAuth();
    const std::string user = UniqueDatabaseName("root");
    // The user lives in admin with SCRAM-SHA-256 credentials only. A unique name keeps repeated
    // runs from meeting a user left by an earlier one.
    CreateTestUser("admin", user, "adm1n pass", {"SCRAM-SHA-256"});
    const std::string shop = UniqueDatabaseName("shop");
    const std::string address = server.Host + ":" + std::to_string(server.Port);
    // There are two rounds: one with no query, one naming the mechanism. Both must log on and be
    // able to write.
    for (const std::string query : {"", "?authMechanism=SCRAM-SHA-256"}) {
        TMongoLogon logon;
        // %20 in the user info decodes to the space in the password. The path after the host is
        // empty, so the work database comes from mongo_database.
        ASSERT_TRUE(logon.LogonByCmdLine({{"mongo_connection_string",
                                           "mongodb://" + user + ":adm1n%20pass@" + address + "/" + query},
                                          {"mongo_database", shop}}))
            << query;
        EXPECT_EQ(shop, logon.GetConnection().Database);
        // The string has neither a database path nor authSource, so AuthDatabase becomes "admin".
        EXPECT_EQ("admin", logon.GetConnection().AuthDatabase);
        EXPECT_NO_THROW(logon.GetConnection().RunCommand("{ insert: \"items\", documents: [ { a: 1 } ] }"));
        // Disconnecting between rounds makes each logon start without a wire.
        logon.Disconnect();
    }
    // The user has SCRAM-SHA-256 credentials only: asking for SCRAM-SHA-1 fails instead of
    // falling back to what the server offers.
    TMongoLogon logon;
    // The same object is reused. The message is compared exactly, so any extra text, such as a
    // retry with another mechanism, would fail the test.
    const std::string sha1 = LogonFailure([&] {
        logon.LogonByCmdLine({{"mongo_connection_string",
                               "mongodb://" + user + ":adm1n%20pass@" + address + "/?authMechanism=SCRAM-SHA-1"},
                              {"mongo_database", shop}});
    });
    // The message quotes the user name but carries nothing of the password.
    EXPECT_EQ("Can not via cmd login database " + shop + ". MongoWire: failed to authenticate as \"" + user + "\"",
              sha1);
    const std::string plain = LogonFailure([&] {
        logon.LogonByCmdLine({{"mongo_connection_string",
                               "mongodb://" + user + ":adm1n%20pass@" + address + "/?authMechanism=PLAIN"},
                              {"mongo_database", shop}});
    });
    // This server keeps its users itself and refuses PLAIN (LDAP) logons.
    EXPECT_EQ("Can not via cmd login database " + shop + ". MongoWire: failed to authenticate as \"" + user +
                  "\"",
              plain);
    // After both refusals nothing is left connected.
    EXPECT_FALSE(logon.IsConnected());
}

// Commands typed with secrets (a new user's password, a logon's proof) are logged with the
// secrets masked; the commands themselves still reach the server with them.
TEST(MongoLogonFerretDB, TypedCommandsLogNoSecrets) {
    // This logs on as the server's admin, so that createUser and updateUser are allowed to run.
    const test::TMongoTestServer& server = MongoTestServerWithAuth();
    const std::string database = UniqueDatabaseName("secrets");
    TMongoLogon logon;
    ASSERT_TRUE(logon.LogonByCmdLine({{"Host", server.Host},
                                      {"Port", std::to_string(server.Port)},
                                      {"Database", database},
                                      {"Username", server.AdminUser},
                                      {"Password", server.AdminPassword},
                                      {"mongo_auth_database", server.AdminDatabase}}));
    TMongoConnection& connection = logon.GetConnection();
    // The log is cleared first, so the searches below see only what these commands wrote.
    TDebugHelper::ClearLog();
    // pwd appears once with unquoted keys and spaces, and on the next line with quoted keys and no
    // spaces. Masking must handle both layouts.
    connection.RunCommand("{ createUser: \"keeper\", pwd: \"Tr0ub4dor&3\", roles: [] }");
    connection.RunCommand("{\"updateUser\": \"keeper\", \"pwd\":\"correct horse\"}");
    // The server may refuse these three commands. Each still carries a secret field (payload, key,
    // "Password") that must be masked in the log whether or not it is refused.
    for (const std::string text :
         {"{ saslStart: 1, mechanism: \"PLAIN\", payload: \"AGbyKJFociNxq9KuXXS6YQdgquWn\" }",
          "{ authenticate: 1, user: \"keeper\", nonce: \"2375531c32080ae8\", key: \"21742f26431831d5cfca035a08c5bdf6\" }",
          "{ createUser: \"other\", \"Password\": \"hunter2\" }"}) {
        try {
            connection.RunCommand(text);
        } catch (const EMongoCommandError&) {
            // Refused by the server; only what was logged counts here.
        }
    }
    const std::string log = TDebugHelper::GetLog();
    // No secret typed above may appear anywhere in the whole log.
    for (const char* secret : {"Tr0ub4dor&3", "correct horse", "AGbyKJFociNxq9KuXXS6YQdgquWn",
                               "21742f26431831d5cfca035a08c5bdf6", "hunter2"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    // The masked form keeps the command's layout and replaces only the value with six asterisks.
    EXPECT_NE(log.find("RunCommand: { createUser: \"keeper\", pwd: \"******\", roles: [] }"), std::string::npos)
        << log;
    // nonce stays readable while key is masked, so masking works field by field, not on the whole
    // command.
    EXPECT_NE(log.find("nonce: \"2375531c32080ae8\", key: \"******\""), std::string::npos) << log;

    // The password went to the server as typed: the new user logs on with it.
    TMongoLogon user;
    // keeper logs on with the password set by updateUser, which proves the unmasked value reached
    // the server.
    EXPECT_TRUE(user.LogonByCmdLine({{"Host", server.Host},
                                     {"Port", std::to_string(server.Port)},
                                     {"Database", database},
                                     {"Username", "keeper"},
                                     {"Password", "correct horse"}}));
}

TEST(MongoLogonFerretDB, WrongPasswordLeavesNoWire) {
    const test::TMongoTestServer& server = MongoTestServerWithAuth();
    const std::string database = UniqueDatabaseName("logonwrong");
    // The user is created with "r1ght", but the section saved below carries "wr0ng".
    CreateTestUser(database, "clerk", "r1ght");
    TempDir dir;
    const std::string file = dir.File("run.uld");
    TMongoLogonOption written;
    written.Host = server.Host;
    written.Port = server.Port;
    written.Database = database;
    written.Username = "clerk";
    written.Password = "wr0ng";
    written.SaveToIni(file, "TargetDB");

    TMongoLogon logon;
    EXPECT_EQ("Can not via ini login database " + database +
                  ". MongoWire: failed to authenticate as \"clerk\"",
              LogonFailure([&] { logon.LogonByIni(TMyIniFile(file), "TargetDB"); }));
    // A failed authentication must leave no wire behind, so later calls get the not-connected
    // message instead of an authentication error.
    EXPECT_EQ(nullptr, logon.GetConnection().CurrentWire());
    EXPECT_FALSE(logon.IsConnected());
    EXPECT_EQ("MongoWire: not connected", LogonFailure([&] { logon.GetConnection().GetBuildInfo(); }));

    const std::string cmdFailure = LogonFailure([&] {
        logon.LogonByCmdLine({{"Host", server.Host},
                              {"Port", std::to_string(server.Port)},
                              {"Database", database},
                              {"Username", "clerk"},
                              {"Password", "wr0ng"}});
    });
    EXPECT_EQ("Can not via cmd login database " + database +
                  ". MongoWire: failed to authenticate as \"clerk\"",
              cmdFailure);
    // The wrong password must not appear in the failure text.
    EXPECT_EQ(std::string::npos, cmdFailure.find("wr0ng"));
}

TEST(MongoLogonFerretDB, SeveralHostsConnectToTheWritablePrimary) {
    const test::TMongoTestServer& server = MongoTestServer();
    const std::string database = UniqueDatabaseName("logonhosts");
    // The first host refuses connections and the second is live. Without a set name, the connect
    // moves past the unreachable host.
    const std::string unreachable = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string live = server.Host + ":" + std::to_string(server.Port);

    TMongoConnection connection;
    connection.ConnectionString = "mongodb://" + unreachable + "," + live + "/" + database;
    connection.Connect();
    ASSERT_NE(nullptr, connection.CurrentWire());
    EXPECT_TRUE(connection.IsConnected());
    connection.RunCommand("{ insert: \"items\", documents: [ { a: 1 } ] }");

    // The test server is no replica set member: naming a set finds no primary, and says why.
    connection.ConnectionString = "mongodb://" + unreachable + "," + live + "/" + database + "?replicaSet=rs";
    // Connect must throw EMongoConnectFailed. The FAIL after it turns an unexpected success into
    // an error.
    try {
        connection.Connect();
        FAIL() << "connected";
    } catch (const EMongoConnectFailed& error) {
        const std::string message = error.Message();
        // The message lists each host, in the order given, with its reason. The unreachable host's
        // reason depends on the system, so only the text up to ": " is checked.
        EXPECT_EQ(0u, message.find("No primary server found for replica set rs (" + unreachable + ": "))
            << message;
        EXPECT_NE(std::string::npos, message.find(live + ": not a member of replica set rs")) << message;
    }
    // The failed Connect also drops the live connection made before it.
    EXPECT_FALSE(connection.IsConnected());
}

// A member of a simulated replica set.
std::unique_ptr<test::TScriptedServer> ReplicaMember(test::TMemberRole role, const std::string& setName,
                                                     const std::string& primary = "") {
    // The scripted server answers as a member with the given role and set name. For a secondary,
    // primary is the address it reports as its primary; empty means it reports none.
    return std::make_unique<test::TScriptedServer>(test::ReplicaSetMember(role, setName, primary));
}

TEST(MongoLogonReplicaSet, WritesGoToThePrimary) {
    using enum test::TMemberRole;
    // stranger is a primary of another set, and orphan is a secondary of "rs" that names no
    // primary.
    const auto primary = ReplicaMember(Primary, "rs");
    const auto secondary = ReplicaMember(Secondary, "rs", primary->Address());
    const auto stranger = ReplicaMember(Primary, "other");
    const auto orphan = ReplicaMember(Secondary, "rs");
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    // The set name and the primary flag are read from the hello reply kept on the wire, so they
    // describe the server finally chosen.
    auto setName = [](TMongoConnection& connection) {
        return VarToStr(connection.CurrentWire()->HelloReply()->Item("setName"));
    };
    auto isPrimary = [](TMongoConnection& connection) {
        return connection.CurrentWire()->HelloReply()->Item("isWritablePrimary").AsBool();
    };

    const std::vector<std::pair<std::string, std::string>> reachPrimary = {
        {"only a secondary given: it names the primary", secondary->Address() + "/db?replicaSet=rs"},
        {"a primary of another set is passed over",
         stranger->Address() + "," + secondary->Address() + "/db?replicaSet=rs"},
        {"an unreachable host is passed over", closed + "," + primary->Address() + "/db?replicaSet=rs"},
        {"several hosts without a set name: the secondary leads to the primary",
         secondary->Address() + "," + closed + "/db"},
        {"one host without a set name: the secondary leads to the primary", secondary->Address() + "/db"},
    };
    // Every case must end on the primary of "rs", whatever host list or query led there.
    for (const auto& [name, hosts] : reachPrimary) {
        SCOPED_TRACE(name);
        TMongoConnection connection;
        connection.ConnectionString = "mongodb://" + hosts;
        connection.Connect();
        EXPECT_TRUE(connection.IsConnected());
        EXPECT_EQ("rs", setName(connection));
        EXPECT_TRUE(isPrimary(connection));
        // The database is taken from the path of the connection string.
        EXPECT_EQ("db", connection.Database);
        // Only the primary of the simulated set answers buildInfo.
        EXPECT_NO_THROW(connection.GetBuildInfo());
    }

    TMongoConnection connection;
    connection.ConnectionString =
        "mongodb://" + orphan->Address() + "," + stranger->Address() + "/db?replicaSet=rs";
    try {
        connection.Connect();
        FAIL() << "connected";
    } catch (const EMongoConnectFailed& error) {
        // The exact message covers both reasons in host order: orphan belongs to "rs" but is not
        // its primary, and stranger belongs to another set.
        EXPECT_EQ("No primary server found for replica set rs (" + orphan->Address() + ": not the primary; " +
                      stranger->Address() + ": not a member of replica set rs)",
                  error.Message());
    }

    // One host without a set name that turns out to be a member of a set leads to its primary;
    // with directConnection=true it is taken as it is.
    connection.ConnectionString = "mongodb://" + orphan->Address() + "/db";
    // Without replicaSet, the one host's hello shows it belongs to "rs", so the connect searches
    // for that set's primary and fails in the same way.
    try {
        connection.Connect();
        FAIL() << "connected";
    } catch (const EMongoConnectFailed& error) {
        EXPECT_EQ("No primary server found for replica set rs (" + orphan->Address() + ": not the primary)",
                  error.Message());
    }
    // directConnection=true keeps the single host as it is, even though it is a secondary.
    connection.ConnectionString = "mongodb://" + orphan->Address() + "/db?directConnection=true";
    connection.Connect();
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_FALSE(isPrimary(connection));
    connection.ConnectionString =
        "mongodb://" + orphan->Address() + "/db?directConnection=true&replicaSet=other";
    // With directConnection, a set name different from the host's own set is refused.
    EXPECT_THROW(connection.Connect(), EMongoConnectFailed);
    connection.ConnectionString =
        "mongodb://" + orphan->Address() + "," + primary->Address() + "/db?directConnection=true";
    // directConnection with two hosts is rejected; only the base EMongoException type is checked.
    EXPECT_THROW(connection.Connect(), EMongoException);
}

// The mechanism a connection string names is used again when the wire connects anew, not
// negotiated afresh: this peer names no mechanisms for the user, so negotiating would fall back to
// SCRAM-SHA-1, which it refuses.
TEST(MongoLogonMechanism, AReconnectLogsOnWithTheNamedMechanism) {
    // TServerFault::None means no fault is injected; only the logon behaviour is changed.
    test::TScriptedServer peer(
        test::FaultyServer(test::TServerFault::None, "", test::TLogonBehaviour::Sha256Unlisted));
    TMongoConnection connection;
    connection.ConnectionString =
        "mongodb://writer:secret@" + peer.Address() + "/db?authMechanism=SCRAM-SHA-256";
    connection.Connect();
    // Reconnect on the wire repeats the logon, so it must not throw. The failing branch is the
    // negotiation that the comment above the test describes.
    EXPECT_NO_THROW(connection.Wire->Reconnect());
    std::vector<std::string> mechanisms;
    // The peer records every request it received. Collecting the mechanism of each saslStart gives
    // one entry per logon: the connect and the reconnect.
    for (const test::TRequest& request : peer.Requests())
        if (request.CommandName() == "saslStart")
            mechanisms.push_back(VarToStr(request.Command->Item("mechanism")));
    EXPECT_EQ(mechanisms, (std::vector<std::string>{"SCRAM-SHA-256", "SCRAM-SHA-256"}));
}

// A server older than 3.0 (simulated) knows only MONGODB-CR; the connection logs on with it and
// logs off again when it disconnects.
TEST(MongoLogonLegacy, ChallengeResponseLogonAndLogout) {
    // The scripted legacy server accepts the user only with the password "pencil".
    test::TScriptedServer server(test::LegacyServer());
    TMongoConnection connection;
    connection.Host = "127.0.0.1";
    connection.Port = server.Port();
    connection.Database = "db";
    connection.Username = "user";
    connection.Password = "wrong";
    // The wrong password gives the same message as modern servers and leaves no wire, as the next
    // line checks.
    EXPECT_EQ("MongoWire: failed to authenticate as \"user\"", LogonFailure([&] { connection.Connect(); }));
    EXPECT_EQ(nullptr, connection.CurrentWire());

    connection.Password = "pencil";
    connection.Connect();
    EXPECT_TRUE(connection.IsConnected());
    // Disconnect must log off before dropping the wire. A separate probe connection then asks the
    // server how many logouts it received.
    connection.Disconnect();
    EXPECT_EQ(nullptr, connection.CurrentWire());
    TMongoWire probe("db");
    probe.Connect("127.0.0.1", server.Port());
    // logoutCount is answered by the scripted server. n is the number of logouts seen, and it must
    // be exactly one.
    EXPECT_EQ(1, probe.Command(BuildBSON({"logoutCount", 1}))->Item("n").AsInt64());
}

TEST(MongoDictionaryMock, ListCollectionsReplyWithoutCursorGivesNoNames) {
    const auto server = ReplicaMember(test::TMemberRole::Primary, "rs");
    TMongoConnection connection;
    connection.Host = "127.0.0.1";
    connection.Port = server->Port();
    connection.Database = "db";
    connection.Connect();
    TMongoDictionary dictionary(&connection);
    // Against this scripted primary, GetCollectionNames returns an empty list rather than
    // throwing.
    EXPECT_TRUE(dictionary.GetCollectionNames().empty());
}

TEST(MongoDictionaryFerretDB, DatabasesCollectionsAndFields) {
    const test::TMongoTestServer& server = MongoTestServer();
    const std::string database = UniqueDatabaseName("dict");
    TMongoObjectFactory factory;
    // SetMongoObjectFactory installs this factory for the whole program, so GetMongoObjectFactory
    // below returns it. It is reset to null at the end, before the local factory is destroyed.
    SetMongoObjectFactory(&factory);
    ASSERT_TRUE(factory.GetLogon().LogonByCmdLine(
        {{"Host", server.Host}, {"Port", std::to_string(server.Port)}, {"Database", database}}));
    TMongoDictionary& dictionary = GetMongoObjectFactory()->GetDictionary();
    // The dictionary works on the factory's own connection object, the same address, not a copy.
    EXPECT_EQ(&factory.GetConnection(), dictionary.Connection());
    EXPECT_EQ(database, dictionary.GetDatabaseName());
    TMongoWire& wire = *factory.GetConnection().CurrentWire();

    EXPECT_TRUE(dictionary.GetCollectionNames().empty());
    std::vector<std::string> expected;
    // The 23 names sort as strings (c0, c1, c10, ...), so both lists are sorted before they are
    // compared.
    for (int i = 0; i < 23; ++i) {
        expected.push_back("c" + std::to_string(i));
        wire.Command(BuildBSON({"create", expected.back()}));
    }
    std::sort(expected.begin(), expected.end());
    // Each batch size must still yield all 23 names. Size 1 takes 23 batches, size 5 takes five
    // batches (5, 5, 5, 5, 3), size 22 leaves one name for a second batch, and 23 fits in one.
    for (int batchSize : {0, 1, 5, 22, 23}) {
        dictionary.CollectionBatchSize = batchSize;
        std::vector<std::string> names = dictionary.GetCollectionNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(expected, names) << "batch size " << batchSize;
    }

    const std::vector<std::string> databases = dictionary.GetDatabaseNames();
    // Other databases may exist on the server, so only the presence of this one is checked.
    EXPECT_NE(std::find(databases.begin(), databases.end(), database), databases.end());

    wire.Insert("people", BuildBSON({"_id", 1, "zeta", "z", "alpha", 2, "mid", "[", "x", 1, "]"}));
    wire.Insert("people", BuildBSON({"_id", 2, "other", 1}));
    // The names come from the first document in its stored order, not sorted. The second
    // document's "other" is absent, and mid's contents add no names.
    EXPECT_EQ((std::vector<std::string>{"_id", "zeta", "alpha", "mid"}), dictionary.GetFieldNames("people"));
    // An empty collection and a collection that does not exist both give an empty list, without
    // throwing.
    EXPECT_TRUE(dictionary.GetFieldNames("c0").empty());
    EXPECT_TRUE(dictionary.GetFieldNames("missing").empty());

    // As the destination options see it.
    IMongoDestDictionary& destDictionary = dictionary;
    EXPECT_EQ(database, destDictionary.GetDatabaseName());
    // 24 is the 23 created collections plus "people", which the insert above created.
    EXPECT_EQ(24u, destDictionary.GetCollectionNames().size());

    factory.GetLogon().Disconnect();
    // After Disconnect, both dictionary queries throw EMongoNotConnected instead of returning
    // empty lists.
    EXPECT_THROW(dictionary.GetCollectionNames(), EMongoNotConnected);
    EXPECT_THROW(dictionary.GetFieldNames("people"), EMongoNotConnected);
    SetMongoObjectFactory(nullptr);
}

} // namespace
} // namespace corvessa
