// Finds or starts the FerretDB test servers through scripts/test-server.sh, and runs mock servers
// as child processes.
#include "support/MongoTestServer.h"

#include "mongo/bsonDoc.h"
#include "mongo/mongoAuth3.h"
#include "mongo/mongoWire.h"
#include "mongo/simpleSock.h"
#include "support/TestFolders.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace corvessa::test {

namespace {

const std::string Script = std::string(CORVESSA_SOURCE_DIR) + "/scripts/test-server.sh";
constexpr const char* OwnAdminUser = "corvessa-admin";
constexpr const char* OwnAdminPassword = "corvessa-secret";
constexpr const char* OwnAdminDatabase = "admin";

struct TScriptResult {
    int ExitStatus = -1;
    std::string Output;
};

// Runs the test-server script. Its pipe is not inherited by anything but the script itself, so
// the server it leaves running cannot hold our end of the output open.
TScriptResult RunScript(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    TScriptResult result;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(output[0], buffer, sizeof buffer)) != 0) {
        if (count > 0) result.Output.append(buffer, size_t(count));
        else if (errno != EINTR) break;
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Tests run with HOME pointed elsewhere: the server binary is in the real user's cache.
std::map<std::string, std::string> ScriptEnvironment() {
    std::map<std::string, std::string> environment;
    if (!std::getenv("CORVESSA_CACHE"))
        if (const passwd* user = ::getpwuid(::getuid()))
            environment["CORVESSA_CACHE"] = std::string(user->pw_dir) + "/.cache/corvessa";
    return environment;
}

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
    const std::string port = ReadFile(folder + "/port");
    server.Port = std::atoi(port.c_str());
    if (server.Port <= 0) return false;
    const std::string auth = ReadFile(folder + "/auth");
    if (!auth.empty()) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = auth.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(auth.substr(start, end - start));
        if (lines.size() < 3) return false;
        server.AdminUser = lines[0];
        server.AdminPassword = lines[1];
        server.AdminDatabase = lines[2];
    }
    return Answers(server);
}

std::string MakeServerFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvessa-mongo-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Servers this test program started itself; stopped when the program ends.
class TOwnServers {
public:
    ~TOwnServers() {
        for (const std::string& folder : Started_) RunScript({"/bin/sh", Script, "stop", folder}, ScriptEnvironment());
        if (!Root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Root_, ignored);
        }
    }

    TMongoTestServer Start(const std::string& name, bool withAuth) {
        if (Root_.empty()) Root_ = MakeServerFolder();
        const std::string folder = Root_ + "/" + name;
        std::vector<std::string> arguments = {"/bin/sh", Script, "start", folder};
        if (withAuth) arguments.insert(arguments.end(), {"--auth", OwnAdminUser, OwnAdminPassword, OwnAdminDatabase});
        arguments.insert(arguments.end(), {"--owner", std::to_string(::getpid())});
        const TScriptResult result = RunScript(arguments, ScriptEnvironment());
        if (result.ExitStatus != 0)
            throw std::runtime_error("Cannot start the FerretDB test server: " + result.Output);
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

TMongoTestServer FindOrStart(const std::string& name, bool withAuth) {
    if (const char* shared = std::getenv("CORVESSA_TEST_SERVERS"); shared && *shared) {
        TMongoTestServer server;
        if (ReadServerFolder(std::string(shared) + "/" + name, server)) return server;
    }
    return OwnServers().Start(name, withAuth);
}

} // namespace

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
    std::vector<std::string> arguments = {"/bin/sh", Script, "start", Folder_ + "/server"};
    arguments.insert(arguments.end(), Options_.begin(), Options_.end());
    arguments.insert(arguments.end(), {"--owner", std::to_string(::getpid())});
    const TScriptResult result = RunScript(arguments, ScriptEnvironment());
    Port_ = std::atoi(ReadFile(Folder_ + "/server/port").c_str());
    TlsPort_ = std::atoi(ReadFile(Folder_ + "/server/tls-port").c_str());
    if (result.ExitStatus != 0 || Port_ <= 0) throw std::runtime_error("Cannot start a FerretDB test server: " + result.Output);
}

void TOwnFerretDB::Kill() {
    const std::string pidFile = Folder_ + "/server/pid";
    const pid_t pid = std::atoi(ReadFile(pidFile).c_str());
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) throw std::runtime_error("No FerretDB test server to kill in " + Folder_);
    while (::kill(pid, 0) == 0) ::usleep(10000);
    std::filesystem::remove(pidFile);
}

TOwnFerretDB::~TOwnFerretDB() {
    RunScript({"/bin/sh", Script, "stop", Folder_ + "/server"}, ScriptEnvironment());
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
}

const TMongoTestServer& MongoTestServer() {
    static const TMongoTestServer server = FindOrStart("plain", false);
    return server;
}

const TMongoTestServer& MongoTestServerWithAuth() {
    static const TMongoTestServer server = FindOrStart("auth", true);
    return server;
}

void CreateTestUser(const std::string& database, const std::string& name, const std::string& password,
                    const std::vector<std::string>& mechanisms) {
    IBSONDocument command = BuildBSON({"createUser", name, "pwd", password});
    command->Set_Item("roles", Variant(TVarArray::Create(varVariant, 0)));
    if (!mechanisms.empty()) {
        TVarArray list = TVarArray::Create(varVariant, mechanisms.size());
        for (size_t i = 0; i < mechanisms.size(); ++i) list.Items[i] = Variant(mechanisms[i]);
        command->Set_Item("mechanisms", Variant(std::move(list)));
    }
    const TMongoTestServer& server = MongoTestServerWithAuth();
    TMongoWire wire(database);
    wire.Connect(server.Host, server.Port);
    Authenticate(wire, server.AdminUser, server.AdminPassword, server.AdminDatabase);
    wire.Command(command);
}

std::string UniqueDatabaseName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

TMockServerProcess::TMockServerProcess(const std::vector<std::string>& arguments) {
    int output[2], input[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Pid_ = ::fork();
    if (Pid_ < 0) throw std::runtime_error("fork failed");
    if (Pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    Input_ = input[1];
    std::string line;
    char c;
    while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(output[0]);
    Port_ = std::atoi(line.c_str());
    if (Port_ <= 0) {
        Stop();
        throw std::runtime_error("The mock server did not start: " + arguments.back());
    }
}

TMockServerProcess::~TMockServerProcess() {
    Stop();
}

void TMockServerProcess::Stop() {
    if (Input_ >= 0) {
        ::close(Input_); // the mock ends when its input closes
        Input_ = -1;
    }
    if (Pid_ > 0) {
        int status = 0;
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
                Pid_ = -1;
                return;
            }
            ::usleep(100000);
        }
        ::kill(Pid_, SIGKILL);
        ::waitpid(Pid_, &status, 0);
        Pid_ = -1;
    }
}

std::vector<std::string> LegacyMockCommand() {
    return {"/usr/bin/python3", std::string(CORVESSA_SOURCE_DIR) + "/tests/mongo/mock/legacy_server.py"};
}

} // namespace corvessa::test
