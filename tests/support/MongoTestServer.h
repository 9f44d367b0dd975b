// The MongoDB-compatible test server (FerretDB with its SQLite backend) for tests. Under ctest one server of
// each kind serves the whole run (a CTest fixture starts them and names their folder in
// CORVESSA_TEST_SERVERS); a test program started on its own starts its own servers on first use and stops
// them at exit. Tests share the servers, so each test works in its own database (UniqueDatabaseName).
#pragma once

#include <string>
#include <vector>

namespace corvessa::test {

struct TMongoTestServer {
    std::string Host = "127.0.0.1";
    int Port = 0;
    // Set on the server that requires authentication: its administrator, who may create users.
    std::string AdminUser;
    std::string AdminPassword;
    std::string AdminDatabase;
};

// The server without authentication.
const TMongoTestServer& MongoTestServer();
// The server that requires authentication. FerretDB 1.24 creates users (createUser) with
// SCRAM-SHA-1 and SCRAM-SHA-256 credentials but only with "roles": [] (any other value is "not
// implemented yet"); an authenticated user may then work in every database. User names holding
// "=" or "," cannot log on to it.
const TMongoTestServer& MongoTestServerWithAuth();
// Creates a user of the database on the server that requires authentication, through its
// administrator, with the SCRAM mechanisms given (the server's choice when none are).
void CreateTestUser(const std::string& database, const std::string& name, const std::string& password,
                    const std::vector<std::string>& mechanisms = {});

// A FerretDB instance of the test's own, for set-ups the shared servers lack (TLS, for instance, or
// a server that is killed); stopped when the object goes. The options go to scripts/test-server.sh
// start.
class TOwnFerretDB {
public:
    explicit TOwnFerretDB(const std::vector<std::string>& options = {});
    ~TOwnFerretDB();
    TOwnFerretDB(const TOwnFerretDB&) = delete;
    TOwnFerretDB& operator=(const TOwnFerretDB&) = delete;

    int Port() const { return Port_; }
    int TlsPort() const { return TlsPort_; } // 0 without --tls

    // Kills the server at once (no chance to finish anything) and waits until it has gone.
    void Kill();
    // Starts the server again on its folder, where it finds what the one before had stored; the
    // port may change.
    void Restart() { Start(); }

private:
    void Start();

    std::string Folder_;
    std::vector<std::string> Options_;
    int Port_ = 0;
    int TlsPort_ = 0;
};

// A database name that no other test process or call uses: prefix, process ID and a counter.
std::string UniqueDatabaseName(const std::string& prefix);

} // namespace corvessa::test
