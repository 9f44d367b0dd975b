// Watch mode against a live writer: a writer process inserts, updates and deletes thousands of rows
// of a WAL database in small transactions while the built program watches it (watch=1) into
// FerretDB; once the writer has stopped and the watch has caught up (the change table empty), the
// watch is stopped with SIGTERM and ends with status 0, and the collection holds exactly the
// table's rows. The same when the watch is killed (SIGKILL) in the middle of a pass and started
// again. A SIGTERM that comes while a pass runs ends the watch once that pass applied and recorded
// its changes.
#include "base/UFileUtils.h"
#include "mongo/CuttingRelay.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UAppSettings.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <thread>

namespace corvessa::test {
namespace {

using namespace std::chrono_literals;

constexpr int InitialRows = 300;
constexpr int WriterChanges = 3000;
constexpr int ChangesPerTransaction = 10;

// A row as the test compares it: name and quantity.
using TRows = std::map<int64_t, std::pair<std::string, int64_t>>;

// Runs in a child process: WriterChanges inserts, updates and deletes of random rows, in
// transactions of ChangesPerTransaction, each commit followed by a short pause. Exits 0 when all
// went in.
[[noreturn]] void RunWriter(const std::string& database, unsigned seed) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) _exit(10);
    sqlite3_busy_timeout(db, 30000);
    std::mt19937 random(seed);
    int64_t nextId = InitialRows + 1;
    const auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(11);
    };
    for (int done = 0; done < WriterChanges;) {
        exec("BEGIN IMMEDIATE");
        for (int change = 0; change < ChangesPerTransaction; ++change, ++done) {
            const int kind = static_cast<int>(random() % 10);
            const int64_t id = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(nextId));
            if (kind < 4)
                exec("INSERT INTO items VALUES (" + std::to_string(nextId++) + ", 'new " + std::to_string(done) +
                     "', " + std::to_string(done) + ")");
            else if (kind < 8)
                exec("UPDATE items SET qty = qty + 1, name = 'changed " + std::to_string(done) + "' WHERE id = " +
                     std::to_string(id));
            else
                exec("DELETE FROM items WHERE id = " + std::to_string(id));
        }
        exec("COMMIT");
        std::this_thread::sleep_for(1ms);
    }
    sqlite3_close(db);
    _exit(0);
}

class WatchTest : public ::testing::Test {
protected:
    WatchTest() : Source("live.db") {
        Source.Exec("PRAGMA journal_mode=WAL; CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(InitialRows) + ") INSERT INTO items SELECT i, printf('item %03d', i), i FROM n;");
        Source.Close();
        WriteFile(Config, "[Sync]\nPollSeconds=1\n");
        // A many-tables session: its item map keeps state from a pass's run that a second pass of the
        // same watch must not take for a changed session.
        WriteFile(Session, "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                           "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=items\n"
                           "IncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=-1;items;items\n"
                           "LoadRowsType=All\nIdFromPrimaryKey=1\nSyncCapture=Triggers\n");
        const ProcessResult setup = RunUnattended(Parameters(MongoTestServer().Port, "sync_setup=1"));
        EXPECT_EQ(setup.ExitStatus, 0) << setup.Output;
    }
    ~WatchTest() override { DeleteFile(Config); }

    std::vector<std::string> Parameters(int port, const std::string& mode) const {
        return {"session=" + Session,
                "logfile=" + Run.File("watch.log"),
                "sqlite_database=" + Source.Path(),
                "mongo_host=127.0.0.1",
                "mongo_port=" + std::to_string(port),
                "mongo_database=" + Database,
                mode};
    }
    std::vector<std::string> WatchCommand(int port) const {
        std::vector<std::string> command = Parameters(port, "watch=1");
        command.insert(command.begin(), CORVESSA_BINARY);
        return command;
    }

    pid_t StartWriter(unsigned seed) {
        const pid_t pid = fork();
        if (pid == 0) RunWriter(Source.Path(), seed);
        return pid;
    }
    static void ExpectWriterDone(pid_t writer) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    // Waits (up to a generous limit, not a speed check) until the watch has applied every change.
    void WaitUntilCaughtUp() {
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        while (PendingChanges() != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the watch did not catch up; its log:\n" << ReadFile(Run.File("watch.log"));
            std::this_thread::sleep_for(200ms);
        }
    }
    int64_t PendingChanges() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Source.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        sqlite3_stmt* count = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM corvessa_changes", -1, &count, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(count), SQLITE_ROW);
        const int64_t pending = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
        return pending;
    }

    TRows TableRows() {
        TRows rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Source.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* row = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT id, name, qty FROM items", -1, &row, nullptr), SQLITE_OK);
        while (sqlite3_step(row) == SQLITE_ROW)
            rows[sqlite3_column_int64(row, 0)] = {reinterpret_cast<const char*>(sqlite3_column_text(row, 1)),
                                                  sqlite3_column_int64(row, 2)};
        sqlite3_finalize(row);
        sqlite3_close(db);
        return rows;
    }
    TRows Documents() {
        TMongoWire wire(Database);
        wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
        TRows documents;
        TMongoWireQuery cursor(wire);
        cursor.Query("items", NewBSON());
        for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON()) {
            const int64_t id = document->Item("_id").AsInt64();
            EXPECT_EQ(documents.count(id), 0u) << "a second document of " << id;
            documents[id] = {document->Item("name").AsString(), document->Item("qty").AsInt64()};
        }
        return documents;
    }

    // Stops the watch as a service manager does and checks that it ended cleanly.
    void StopWatch(TBackgroundProgram& watch) {
        ::kill(watch.Pid(), SIGTERM);
        const int status = watch.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "; output:\n" << ReadFile(Run.File("watch.out"));
    }

    void ExpectCollectionEqualsTable() {
        const TRows rows = TableRows();
        const TRows documents = Documents();
        EXPECT_GT(rows.size(), static_cast<size_t>(InitialRows / 2));
        size_t differing = 0, missing = 0, extra = 0;
        for (const auto& [id, row] : rows) {
            const auto found = documents.find(id);
            if (found == documents.end())
                ++missing;
            else if (found->second != row)
                ++differing;
        }
        for (const auto& [id, document] : documents) extra += rows.count(id) == 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(extra, 0u);
    }

    TempDir Run;
    SqliteTestDatabase Source;
    const std::string Config = GetAppDataFolder("Corvessa") + "config.ini";
    const std::string Session = Run.File("items.ula");
    const std::string Database = UniqueDatabaseName("watch");
};

TEST_F(WatchTest, AWatchUnderALiveWriterEndsWithTheCollectionEqualToTheTable) {
    TBackgroundProgram watch(WatchCommand(MongoTestServer().Port),
                             {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}}, Run.File("watch.out"));
    const pid_t writer = StartWriter(1);
    ExpectWriterDone(writer);
    WaitUntilCaughtUp();
    StopWatch(watch);
    ExpectCollectionEqualsTable();
}

TEST_F(WatchTest, AWatchKilledInTheMiddleOfAPassAndStartedAgainEndsEqualToo) {
    const pid_t writer = StartWriter(2);
    {
        // The watch's connection goes through the relay, which kills it at its third upsert command:
        // after the first load, in a pass applying the writer's changes.
        TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
        const TKilledRun killed =
            RunKilledAt(relay, Parameters(relay.Port(), "watch=1"), KillPointAt("update", 3), Run.File("killed.out"));
        ASSERT_TRUE(killed.Killed) << ReadFile(Run.File("killed.out"));
        ASSERT_TRUE(WIFSIGNALED(killed.Status) && WTERMSIG(killed.Status) == SIGKILL);
    }
    TBackgroundProgram watch(WatchCommand(MongoTestServer().Port),
                             {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}}, Run.File("watch.out"));
    ExpectWriterDone(writer);
    WaitUntilCaughtUp();
    StopWatch(watch);
    ExpectCollectionEqualsTable();
}

TEST_F(WatchTest, ASigtermInTheMiddleOfAPassEndsTheWatchOnceThePassAppliedAndRecordedItsChanges) {
    // The service manager's SIGTERM comes as the first upsert of a pass is sent.
    TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
    std::atomic<pid_t> pid{0};
    std::atomic<bool> signalled{false};
    relay.Watch = [&](const std::string& command, bool replied) {
        if (command != "update" || replied || signalled) return false;
        while (pid == 0) std::this_thread::sleep_for(1ms);
        signalled = true;
        ::kill(pid, SIGTERM);
        return false;
    };
    TBackgroundProgram watch(WatchCommand(relay.Port()), {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}},
                             Run.File("watch.out"));
    pid = watch.Pid();
    // The first pass loads every row (inserts); the changes after it are applied by upserts.
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!FileExists(Session + ".sync")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ReadFile(Run.File("watch.out"));
        std::this_thread::sleep_for(50ms);
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Source.Path().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE items SET qty = qty + 1000", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const int status = watch.Wait();
    ASSERT_TRUE(signalled) << ReadFile(Run.File("watch.out"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(PendingChanges(), 0) << "the pass in flight recorded its position and removed its change rows";
    ExpectCollectionEqualsTable();
}

} // namespace
} // namespace corvessa::test
