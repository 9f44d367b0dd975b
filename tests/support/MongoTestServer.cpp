// Finds or starts the FerretDB test servers through scripts/test-server.sh.
#include "support/MongoTestServer.h"

#include "mongo/bsonDoc.h"
#include "mongo/mongoAuth3.h"
#include "mongo/mongoWire.h"
#include "mongo/simpleSock.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace corvessa::test {

namespace {

// Absolute path of the script in the source tree; every start and stop below runs it through
// /bin/sh.
const std::string Script = std::string(CORVESSA_SOURCE_DIR) + "/scripts/test-server.sh";
// Passed to --auth only when this program starts its own server with authentication; a shared
// server's credentials come from its auth file instead.
constexpr const char* OwnAdminUser = "corvessa-admin";
constexpr const char* OwnAdminPassword = "corvessa-secret";
constexpr const char* OwnAdminDatabase = "admin";

// Tests run with HOME pointed elsewhere: the server binary is in the real user's cache.
std::map<std::string, std::string> ScriptEnvironment() {
    // The map stays empty when CORVESSA_CACHE is already set (the child inherits it) or getpwuid
    // finds no entry; getpwuid reads the account's home, not HOME.
    std::map<std::string, std::string> environment;
    if (!std::getenv("CORVESSA_CACHE"))
        if (const passwd* user = ::getpwuid(::getuid()))
            environment["CORVESSA_CACHE"] = std::string(user->pw_dir) + "/.cache/corvessa";
    return environment;
}

// A server counts as alive when a TCP connect succeeds within 2000 ms; nothing is exchanged, and
// only ETcpSocketError means false.
bool Answers(const TMongoTestServer& server) {
    try {
        TTcpSocket socket;
        socket.ConnectTimeoutMs = 2000;
        socket.Connect(server.Host, server.Port);
        return true;
    } catch (const ETcpSocketError&) {
        return false;
    }
}

// Reads a server's folder as the script leaves it: DIR/port, and DIR/auth (user, password,
// database, one per line) for a server with authentication.
bool ReadServerFolder(const std::string& folder, TMongoTestServer& server) {
    // A missing port file reads as "", atoi gives 0 and the folder is rejected.
    const std::string port = ReadFile(folder + "/port");
    server.Port = std::atoi(port.c_str());
    if (server.Port <= 0) return false;
    // A missing auth file also reads as "", leaving the admin fields empty: a server without
    // authentication.
    const std::string auth = ReadFile(folder + "/auth");
    if (!auth.empty()) {
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits on newlines only, dropping text after the last one, so "u\np\nadmin" gives two
        // lines and is rejected; the third line needs its own newline.
        for (size_t end; (end = auth.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(auth.substr(start, end - start));
        if (lines.size() < 3) return false;
        server.AdminUser = lines[0];
        server.AdminPassword = lines[1];
        server.AdminDatabase = lines[2];
    }
    // Readable files may remain from a server that has gone; only one that answers is used.
    return Answers(server);
}

// mkdtemp replaces the XXXXXX in place, so the returned string is the created folder's path.
std::string MakeServerFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvessa-mongo-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Servers this test program started itself; stopped when the program ends.
class TOwnServers {
public:
    // As a function-local static this runs at normal program exit: each started server is stopped
    // through the script, then the root with all server folders is removed, errors ignored.
    ~TOwnServers() {
        for (const std::string& folder : Started_)
            RunProgram({"/bin/sh", Script, "stop", folder}, ScriptEnvironment());
        if (!Root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Root_, ignored);
        }
    }

    // The root folder is made on the first start; each server gets Root_/name, and --owner passes
    // this process's ID to the script.
    TMongoTestServer Start(const std::string& name, bool withAuth) {
        if (Root_.empty()) Root_ = MakeServerFolder();
        const std::string folder = Root_ + "/" + name;
        std::vector<std::string> arguments = {"/bin/sh", Script, "start", folder};
        if (withAuth) arguments.insert(arguments.end(), {"--auth", OwnAdminUser, OwnAdminPassword, OwnAdminDatabase});
        arguments.insert(arguments.end(), {"--owner", std::to_string(::getpid())});
        const ProcessResult result = RunProgram(arguments, ScriptEnvironment());
        if (result.ExitStatus != 0)
            throw std::runtime_error("Cannot start the FerretDB test server: " + result.Output);
        // Recorded before the answer check, so a server that started but does not answer is still
        // stopped at exit.
        Started_.push_back(folder);
        TMongoTestServer server;
        if (!ReadServerFolder(folder, server))
            throw std::runtime_error("The FerretDB test server started but does not answer: " + result.Output);
        return server;
    }

private:
    std::string Root_;
    std::vector<std::string> Started_;
};

TOwnServers& OwnServers() {
    static TOwnServers servers;
    return servers;
}

// With CORVESSA_TEST_SERVERS=/s and name "auth", /s/auth is used when its server answers;
// otherwise, or when the variable is unset or empty, this program starts its own.
TMongoTestServer FindOrStart(const std::string& name, bool withAuth) {
    if (const char* shared = std::getenv("CORVESSA_TEST_SERVERS"); shared && *shared) {
        TMongoTestServer server;
        if (ReadServerFolder(std::string(shared) + "/" + name, server)) return server;
    }
    return OwnServers().Start(name, withAuth);
}

} // namespace

// Folder_ is made before the body; if Start throws, the destructor never runs, so the catch
// removes the folder itself and rethrows.
TOwnFerretDB::TOwnFerretDB(const std::vector<std::string>& options) : Folder_(MakeServerFolder()), Options_(options) {
    try {
        Start();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder_, ignored);
        throw;
    }
}

void TOwnFerretDB::Start() {
    // Options_ follow the folder verbatim, and --owner comes last.
    std::vector<std::string> arguments = {"/bin/sh", Script, "start", Folder_ + "/server"};
    arguments.insert(arguments.end(), Options_.begin(), Options_.end());
    arguments.insert(arguments.end(), {"--owner", std::to_string(::getpid())});
    const ProcessResult result = RunProgram(arguments, ScriptEnvironment());
    // The ports are read even when the script failed; a missing tls-port file gives 0. Restart
    // reads them again.
    Port_ = std::atoi(ReadFile(Folder_ + "/server/port").c_str());
    TlsPort_ = std::atoi(ReadFile(Folder_ + "/server/tls-port").c_str());
    // Checked after reading, so both a failed exit and a missing or zero port count as failure.
    if (result.ExitStatus != 0 || Port_ <= 0) throw std::runtime_error("Cannot start a FerretDB test server: " + result.Output);
}

void TOwnFerretDB::Kill() {
    const std::string pidFile = Folder_ + "/server/pid";
    const pid_t pid = std::atoi(ReadFile(pidFile).c_str());
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) throw std::runtime_error("No FerretDB test server to kill in " + Folder_);
    while (::kill(pid, 0) == 0) ::usleep(10000);
    // With the pid file gone a second Kill reads 0 and throws instead of signalling an old ID.
    std::filesystem::remove(pidFile);
}

TOwnFerretDB::~TOwnFerretDB() {
    // Stops the server, then removes the whole folder, ignoring errors.
    RunProgram({"/bin/sh", Script, "stop", Folder_ + "/server"}, ScriptEnvironment());
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
}

const TMongoTestServer& MongoTestServer() {
    // Initialized once on first call; later calls return the same server.
    static const TMongoTestServer server = FindOrStart("plain", false);
    return server;
}

const TMongoTestServer& MongoTestServerWithAuth() {
    static const TMongoTestServer server = FindOrStart("auth", true);
    return server;
}

void CreateTestUser(const std::string& database, const std::string& name, const std::string& password,
                    const std::vector<std::string>& mechanisms) {
    // roles is always an empty array; mechanisms is added only when given, so the server chooses
    // otherwise.
    IBSONDocument command = BuildBSON({"createUser", name, "pwd", password});
    command->Set_Item("roles", Variant(TVarArray::Create(varVariant, 0)));
    if (!mechanisms.empty()) {
        TVarArray list = TVarArray::Create(varVariant, mechanisms.size());
        for (size_t i = 0; i < mechanisms.size(); ++i) list.Items[i] = Variant(mechanisms[i]);
        command->Set_Item("mechanisms", Variant(std::move(list)));
    }
    // The connection is made with the target database's name, while the administrator
    // authenticates against their own database before createUser runs.
    const TMongoTestServer& server = MongoTestServerWithAuth();
    TMongoWire wire(database);
    wire.Connect(server.Host, server.Port);
    Authenticate(wire, server.AdminUser, server.AdminPassword, server.AdminDatabase);
    wire.Command(command);
}

std::string UniqueDatabaseName(const std::string& prefix) {
    // The process ID separates processes and the atomic counter separates calls and threads:
    // prefix "orders" in process 4242 gives "orders_4242_1", then "orders_4242_2".
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

} // namespace corvessa::test
