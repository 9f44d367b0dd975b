/*
 * Prepares each session-run test: runs the given SQL into the SQLite file, connects the source and
 * the Mongo test server's database, installs the fixture's four object factories globally and adds
 * its appender to the "cmdline" logger; the destructor removes both in reverse. Load writes
 * session text to a file and loads it. Run executes a session with an outputer writing the log
 * file, then returns that log's messages stripped of their bracketed prefix.
 */
#include "session/SessionRunFixture.h"

#include "app/UClassRegistration.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoLogonOption.h"
#include "engine/UDBConvertGlobalStore.h"
#include "session/UConvertOutputer.h"
#include "sourcedb/UDBGlobalStore.h"
#include "support/MongoTestServer.h"

namespace corvessa::test {

void TSessionRunFixture::SetUpTestSuite() { RegisterAllClasses(); }

TSessionRunFixture::TSessionRunFixture(const char* sourceSql, const std::string& mongoDatabase)
    : Mongo(mongoDatabase) {
    Sqlite.Exec(sourceSql);
    Sqlite.Close();
    DB.GetConnection().Database = Sqlite.Path();
    DB.GetConnection().Connect();
    TMongoLogonOption& option = MongoFactory.GetLogon().GetLogonOption();
    option.Host = MongoTestServer().Host;
    option.Port = MongoTestServer().Port;
    option.Database = Mongo.GetDatabaseName();
    option.ApplyToConnection(MongoFactory.GetConnection());
    MongoFactory.GetConnection().Connect();
    SetDBObjectFactory(&DB);
    SetDBConvertObjectFactory(&DBConvert);
    SetMongoObjectFactory(&MongoFactory);
    SetMongoConvertObjectFactory(&MongoConvert);
    LogAppender.SetInfoLevel();
    TLog::GetLogger("cmdline").AddAppender(&LogAppender);
}

TSessionRunFixture::~TSessionRunFixture() {
    TLog::GetLogger("cmdline").RemoveAppender(&LogAppender);
    // Each global factory is cleared before the members it points at are destroyed.
    SetMongoConvertObjectFactory(nullptr);
    SetMongoObjectFactory(nullptr);
    SetDBConvertObjectFactory(nullptr);
    SetDBObjectFactory(nullptr);
}

std::unique_ptr<TConvertSession> TSessionRunFixture::Load(const std::string& name, const std::string& text) {
    WriteFile(Dir.File(name), text);
    return SessionFactory.LoadSession(Dir.File(name));
}

std::vector<std::string> TSessionRunFixture::Run(TConvertSession& session) {
    TConvertSessionExecutor executor;
    return Run(session, executor);
}

std::vector<std::string> TSessionRunFixture::Run(TConvertSession& session, TConvertSessionExecutor& executor) {
    // Deleting the old log first means the messages read back come from this run alone.
    DeleteFile(LogFile());
    TLogConvertOutputer outputer;
    outputer.SetLogFile(LogFile());
    executor.SetSession(&session);
    executor.SetOutputer(&outputer);
    // A failed run is a test failure, yet the messages are still returned for the caller's checks.
    EXPECT_TRUE(executor.Execute());
    std::vector<std::string> messages;
    for (const std::string& line : SplitString(ReadFile(LogFile()), '\n')) {
        // Only lines starting with '[' and holding "] " count; for "[x] 3 records " the message is
        // "3 records".
        const size_t stamp = line.find("] ");
        if (line.empty() || line.front() != '[' || stamp == std::string::npos) continue;
        messages.push_back(Trim(line.substr(stamp + 2)));
    }
    return messages;
}

} // namespace corvessa::test
