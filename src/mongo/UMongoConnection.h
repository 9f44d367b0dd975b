// The process's one connection to the MongoDB server: it opens the wire (to the primary when a
// connection string names several hosts or a replica set), logs on, runs JSON commands and is the
// wire provider of the writers. Also the reader of MongoDB connection strings.
#pragma once

#include "mongo/mongoWire.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

struct TMongoServerAddress {
    std::string Host; // a path for a Unix domain socket
    int Port = 27017; // not used for a Unix domain socket
};

// What a connection string "mongodb://[user[:password]@]host[:port][,host[:port]...][/[database]]
// [?option=value&...]" names. User, password, database and hosts are percent-decoded; a host that
// holds a "/" and ends in ".sock" is the path of a Unix domain socket.
struct TMongoConnectionString {
    std::vector<TMongoServerAddress> Hosts;
    std::string Username;
    std::optional<std::string> Password;
    std::string Database;                                     // empty when not named
    std::string AuthSource;                                   // authSource
    std::string AuthMechanism; // "SCRAM-SHA-1", "SCRAM-SHA-256", "MONGODB-X509" or "PLAIN"; empty: negotiated
    std::optional<bool> Tls;                                  // tls or ssl
    std::string TlsCAFile;                                    // tlsCAFile
    std::string TlsCertificateKeyFile;                        // tlsCertificateKeyFile
    std::optional<std::string> TlsCertificateKeyFilePassword; // tlsCertificateKeyFilePassword
    bool TlsAllowInvalidCertificates = false;                 // tlsAllowInvalidCertificates or tlsInsecure
    std::string ReplicaSet;                                   // replicaSet
    std::optional<bool> DirectConnection;                     // directConnection: only the one host named
    std::optional<bool> RetryWrites;                          // retryWrites (on unless false)
    std::optional<int> ConnectTimeoutMs;                      // connectTimeoutMS
    std::optional<int> SocketTimeoutMs;                       // socketTimeoutMS
    std::string W;                                            // w: a number of servers or a tag ("majority")
    std::optional<bool> Journal;                              // journal
    std::optional<int> WTimeoutMs;                            // wtimeoutMS
    std::string AppName;                                      // appname
    std::vector<std::string> Compressors;                     // compressors known here, in the order given
    std::optional<int> ZlibCompressionLevel;                  // zlibCompressionLevel
    std::vector<std::string> UnknownOptions;                  // names of the options not understood
    // What the user should know but does not stop the connection: options given twice.
    std::vector<std::string> Warnings;

    // Where the user is defined: "$external" for MONGODB-X509; else authSource, else the database
    // named, else "$external" for PLAIN and "admin" for the rest.
    std::string AuthenticationDatabase() const;
};

// The write concern the connection string asks for ({w, j, wtimeout}); null when it names none.
IBSONDocument WriteConcernOf(const TMongoConnectionString& uri);

// Reads a connection string; raises EMongoException "Invalid MongoDB connection string: <reason>"
// (the text itself is not repeated, as it may hold a password), or one naming an authentication
// mechanism other than SCRAM-SHA-1, SCRAM-SHA-256, MONGODB-X509 and PLAIN as not supported.
// Unknown options and compressors are listed as warnings, not applied; w=0 is refused (writes the
// server never acknowledges cannot be counted). Ports, time-outs and the zlib level are plain
// decimal numbers; contradicting TLS options are refused, as is directConnection=true with more
// than one host.
TMongoConnectionString ParseMongoConnectionString(std::string_view text);
// The text without the password of its user part; the decoded password goes to password (when
// given) and nullopt when the text has none. A text that is not a connection string stays as it
// is; one that cannot be read still loses everything that may be its password.
std::string RemoveConnectionStringPassword(const std::string& text, std::optional<std::string>* password);
// The text without the option name (any case; every occurrence); the decoded value of the last
// goes to value, nullopt when the text has none. Other text stays as written.
std::string RemoveConnectionStringOption(const std::string& text, std::string_view name,
                                         std::optional<std::string>* value);
// The host list of a connection string as written ("host1,host2:27018"); "" when it has none.
std::string ConnectionStringHosts(const std::string& text);

class TMongoConnection : public IMongoWireProvider {
public:
    TMongoConnection() = default;
    ~TMongoConnection() override;
    TMongoConnection(const TMongoConnection&) = delete;
    TMongoConnection& operator=(const TMongoConnection&) = delete;

    std::unique_ptr<TMongoWire> Wire; // none until the first Connect
    std::string Host = "localhost";
    int Port = 27017;
    std::string Database = "test"; // the database every command and collection refers to
    std::string Username;
    std::string Password;      // plain
    std::string AuthDatabase;  // empty: Database
    std::string AuthMechanism; // "SCRAM-SHA-1" or "SCRAM-SHA-256"; empty: negotiated with the server
    TTlsSettings Tls;
    std::string ConnectionString; // in place of Host and Port when set; its values win

    // Replaces the wire by a new one and connects it (a failure leaves the new wire unconnected);
    // logs on when user name and password are both set (a refused logon leaves no wire and raises
    // a plain Exception with the reason). With a connection string the settings it names are
    // taken into the fields first; of several hosts, or of a replica set, the primary is chosen
    // (see ConnectToPrimary), and when that server fails later the wire finds the primary again.
    void Connect();
    // Logs off (where the server still has logout) and frees the wire.
    void Disconnect();
    // There is a wire and it answers a ping.
    bool IsConnected();
    // Runs the command written as JSON (unquoted keys allowed) and returns the reply as JSON text;
    // raises EMongoCommandError unless the reply's "ok" is 1.
    std::string RunCommand(const std::string& commandJson);
    std::string GetBuildInfo();
    // The wire; raises EMongoNotConnected "MongoWire: not connected" without one.
    TMongoWire& RequireWire();

    TMongoWire* CurrentWire() override { return Wire.get(); }

private:
    // Where the server to write to is looked for.
    struct TDiscovery {
        std::vector<TMongoServerAddress> Seeds;
        std::vector<TMongoServerAddress> Members; // learnt from the members' hello replies
        std::string ReplicaSet;                   // named, or learnt from the first member found
        bool Direct = false;
    };

    // Connects the wire to the server that takes writes. Directly: the one host named (of the
    // replica set named, if one is). One host without a replica set name: that host, unless it is
    // a replica set member that does not take writes. Otherwise the hosts named and the members
    // learnt in turn (avoid last): a host of another set is ignored, a secondary leads to the
    // primary it names and to the members it lists, and the first writable primary or router is
    // taken. Returns whether the deployment has other servers to turn to (a replica set, several
    // routers).
    bool ConnectToPrimary(TMongoWire& wire, const std::string& avoid);
    // After the server of the wire failed: ConnectToPrimary, over again while the replica set
    // elects a new primary (for as long as server selection waits), and says in the log where the
    // writes go now.
    void Rediscover(TMongoWire& wire);

    TDiscovery Discovery_;
};

} // namespace corvessa
