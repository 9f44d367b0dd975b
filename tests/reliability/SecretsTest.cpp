// Passwords never show in clear text: whole unattended runs against the FerretDB server that needs
// authentication, with distinctive passwords given on the command line, in a connection string, in
// the environment and in the session file's logon sections written by the batch-script creator,
// a refused logon, and logons saved in the settings store. After each, every file the run could
// write (logs, bad files, settings, session files and their copies, scripts) and everything it
// printed is searched for the passwords; files that hold a stored password are private.
#include "app/UClassRegistration.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoLogonOption.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "platform/USettingsStore.h"
#include "session/UBatchFile.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace corvessa::test {
namespace {

namespace fs = std::filesystem;

const std::string MongoUser = "reliab_user";
const std::string MongoPassword = "Mq7%reliab#Mongo$Pw";
const std::string SqlitePassword = "Sq7%reliab#Sqlite$Pw";
const std::string WrongPassword = "Wr0ng%reliab#Pw";

// The file's permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// The SQLite file opened as the program's source database while the object lives, as the window
// has it open when it saves a session (with a MongoDB destination, TTestMongoDatabase).
class TOpenSourceDatabase {
public:
    explicit TOpenSourceDatabase(const std::string& fileName) {
        DBFactory_.GetConnection().Database = fileName;
        DBFactory_.GetConnection().Connect();
        SetDBObjectFactory(&DBFactory_);
        SetDBConvertObjectFactory(&ConvertFactory_);
    }
    ~TOpenSourceDatabase() {
        SetDBConvertObjectFactory(nullptr);
        SetDBObjectFactory(nullptr);
    }

private:
    TDBObjectFactory DBFactory_{"Sqlite"};
    TDBConvertObjectFactory ConvertFactory_{&DBFactory_.GetConnection()};
};

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        const ProcessResult made = RunProgram(
            {"/usr/bin/python3", std::string(CORVESSA_SOURCE_DIR) + "/scripts/make-sample-data.py", Dir.File("shop")});
        ASSERT_EQ(made.ExitStatus, 0) << made.Output;
        Database = UniqueDatabaseName("secrets");
        CreateTestUser(Database, MongoUser, MongoPassword);
        Env = {{"HOME", Dir.File("home")},
               {"XDG_CONFIG_HOME", Dir.File("home/.config")},
               {"XDG_DATA_HOME", Dir.File("home/.local/share")},
               {"CORVESSA_SQLITE_PASSWORD", ""},
               {"CORVESSA_MONGO_PASSWORD", ""}};
    }

    std::vector<std::string> ServerParams() const {
        const TMongoTestServer& server = MongoTestServerWithAuth();
        return {"mongo_host=" + server.Host, "mongo_port=" + std::to_string(server.Port),
                "mongo_database=" + Database, "mongo_username=" + MongoUser};
    }

    ProcessResult Run(std::vector<std::string> params, const std::map<std::string, std::string>& extraEnv = {}) {
        params.insert(params.begin(), CORVESSA_BINARY);
        std::map<std::string, std::string> env = Env;
        for (const auto& [name, value] : extraEnv) env[name] = value;
        return RunProgram(params, env);
    }

    // Every regular file under this test's folder and what the program printed hold neither
    // password in clear text; the files looked at are listed on failure.
    void ExpectNoClearPassword(const ProcessResult& result) {
        for (const std::string& password : {MongoPassword, SqlitePassword, WrongPassword})
            EXPECT_EQ(result.Output.find(password), std::string::npos) << "console: " << result.Output;
        std::string seen;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Dir.Path())) {
            if (!entry.is_regular_file() || entry.path().extension() == ".db") continue;
            seen += entry.path().string() + "\n";
            const std::string content = ReadFile(entry.path().string());
            for (const std::string& password : {MongoPassword, SqlitePassword, WrongPassword})
                EXPECT_EQ(content.find(password), std::string::npos) << entry.path().string();
        }
        EXPECT_NE(seen.find(".log"), std::string::npos) << "no log file was written:\n" << seen;
    }

    TempDir Dir;
    std::string Database;
    std::map<std::string, std::string> Env;
};

TEST_F(Secrets, PasswordsGivenOnTheCommandLineOrInTheEnvironmentStayOutOfEveryFileAndLine) {
    const std::string session = Dir.File("shop/shop-customers.uld");
    std::vector<std::string> params = ServerParams();
    params.insert(params.end(), {"session=" + session, "logfile=" + Dir.File("run.log"),
                                 "sqlite_database=" + Dir.File("shop/shop.db")});

    std::vector<std::string> onCommandLine = params;
    onCommandLine.insert(onCommandLine.end(), {"mongo_password=" + MongoPassword, "sqlite_password=" + SqlitePassword});
    const ProcessResult byParameter = Run(onCommandLine);
    EXPECT_EQ(byParameter.ExitStatus, 0) << byParameter.Output;
    ExpectNoClearPassword(byParameter);

    const ProcessResult byEnvironment =
        Run(params, {{"CORVESSA_MONGO_PASSWORD", MongoPassword}, {"CORVESSA_SQLITE_PASSWORD", SqlitePassword}});
    EXPECT_EQ(byEnvironment.ExitStatus, 0) << byEnvironment.Output;
    ExpectNoClearPassword(byEnvironment);

    // A password inside a connection string.
    const TMongoTestServer& server = MongoTestServerWithAuth();
    const ProcessResult byConnectionString =
        Run({"session=" + session, "logfile=" + Dir.File("run.log"), "sqlite_database=" + Dir.File("shop/shop.db"),
             "mongo_connection_string=mongodb://" + MongoUser + ":" + ReplaceAll(MongoPassword, "%", "%25") + "@" +
                 server.Host + ":" + std::to_string(server.Port) + "/" + Database});
    EXPECT_EQ(byConnectionString.ExitStatus, 0) << byConnectionString.Output;
    ExpectNoClearPassword(byConnectionString);

    // A refused logon reports the refusal, not the password that was tried.
    std::vector<std::string> refused = params;
    refused.push_back("mongo_password=" + WrongPassword);
    const ProcessResult wrong = Run(refused);
    EXPECT_EQ(wrong.ExitStatus, 2) << wrong.Output;
    ExpectNoClearPassword(wrong);
}

TEST_F(Secrets, BatchScriptSessionHoldsThePasswordsEncryptedAndPrivate) {
    RegisterAllClasses();
    const std::string session = Dir.File("shop/shop-all.ula");
    TSqliteDBLogonOption sqlite;
    sqlite.Database = Dir.File("shop/shop.db");
    sqlite.Password = SqlitePassword;
    sqlite.SavePassword = true;
    TMongoLogonOption mongo;
    mongo.Host = MongoTestServerWithAuth().Host;
    mongo.Port = MongoTestServerWithAuth().Port;
    mongo.Database = Database;
    mongo.Username = MongoUser;
    mongo.Password = MongoPassword;
    mongo.SavePassword = true;
    TLogonBatchOptions options(&sqlite, &mongo);
    options.ProgramFile = CORVESSA_BINARY;
    options.SessionFile = session;
    options.LogFile = TBatchOptions::DefaultLogFileFor(session);
    options.BatchFile = TBatchOptions::DefaultBatchFileFor(session);
    ASSERT_TRUE(options.Validate()) << options.ErrorMessage;
    EXPECT_EQ(options.DestOptionText().find(MongoPassword), std::string::npos);
    EXPECT_EQ(options.SourceOptionText().find(SqlitePassword), std::string::npos);
    options.CreateBatchFile();
    EXPECT_EQ(ModeOf(session), 0600u);

    const ProcessResult result = RunProgram({options.BatchFile}, Env);
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    ExpectNoClearPassword(result);

    // Saving the session again keeps its logon sections, and its ".bak" copy is as private.
    TOpenSourceDatabase source(sqlite.Database);
    TTestMongoDatabase destination("secrets");
    TPellwickSessionObjectFactory factory;
    factory.LoadSession(session)->Save(session);
    ASSERT_TRUE(FileExists(session + ".bak"));
    EXPECT_EQ(ModeOf(session), 0600u);
    EXPECT_EQ(ModeOf(session + ".bak"), 0600u);
    const ProcessResult again = RunProgram({options.BatchFile}, Env);
    EXPECT_EQ(again.ExitStatus, 0) << again.Output;
    ExpectNoClearPassword(again);
}

TEST_F(Secrets, LogonsSavedInTheSettingsStoreHoldThePasswordsEncryptedAndPrivate) {
    TSqliteDBLogonOption sqlite;
    sqlite.Database = Dir.File("shop/shop.db");
    sqlite.Password = SqlitePassword;
    sqlite.SavePassword = true;
    sqlite.SaveToRegistry(sqlite.Database);
    TMongoLogonOption mongo;
    mongo.Username = MongoUser;
    mongo.Password = MongoPassword;
    mongo.SavePassword = true;
    mongo.SaveToRegistry("reliab@localhost:27017:test");

    const std::string store = TSettingsStore::FileName();
    const std::string content = ReadFile(store);
    EXPECT_EQ(content.find(SqlitePassword), std::string::npos) << content;
    EXPECT_EQ(content.find(MongoPassword), std::string::npos) << content;
    EXPECT_EQ(ModeOf(store), 0600u);

    TSqliteDBLogonOption sqliteBack;
    sqliteBack.LoadFromRegistry(sqlite.Database);
    EXPECT_EQ(sqliteBack.Password, SqlitePassword);
    TMongoLogonOption mongoBack;
    mongoBack.LoadFromRegistry("reliab@localhost:27017:test");
    EXPECT_EQ(mongoBack.Password, MongoPassword);
}

} // namespace
} // namespace corvessa::test
