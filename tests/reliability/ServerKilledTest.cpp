// A whole run during which the MongoDB server is killed: FerretDB on a state folder of the test's
// own is killed once part of the table has arrived, then started again on the same folder. The
// run ends with a failing status; the log counts exactly the rows the server confirmed, the
// restarted server holds them (plus at most the one batch that was on its way, stored but never
// confirmed), and the bad file holds every failed row from the first unconfirmed one.
#include "base/UFileUtils.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace corvessa::test {
namespace {

constexpr int RowCount = 20000;
constexpr int KillAfter = 2000; // documents the server holds before it is killed

int64_t CountDocuments(TMongoWire& wire, const std::string& collection) {
    const IBSONDocument reply = wire.Command(BuildBSON({"count", collection}));
    const Variant* n = reply->Find("n");
    return n ? n->AsInt64() : 0;
}

// The _id values of the collection in insertion order.
std::vector<int64_t> Ids(TMongoWire& wire, const std::string& collection) {
    std::vector<int64_t> ids;
    TMongoWireQuery cursor(wire);
    cursor.Query(collection, NewBSON());
    for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON())
        ids.push_back(document->Item("_id").AsInt64());
    return ids;
}

TEST(ServerKilled, TheCountsTheServerAndTheBadFileAgreeOnEveryRow) {
    SqliteTestDatabase source("many.db");
    source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(RowCount) + ") INSERT INTO items SELECT i, printf('item %06d ', i) || hex(zeroblob(40)) FROM n;");
    source.Close();
    // Small insert batches, so that the server is killed between batches of a run still going.
    const std::string config = GetAppDataFolder("Corvessa") + "config.ini";
    WriteFile(config, "[MongoDB]\nInsertBatchSize=100\n");

    TempDir run;
    const std::string session = run.File("items.uld");
    WriteFile(session, TableSessionText("items", "_id|name"));
    const std::string log = run.File("run.log");
    const std::string badFile = DocumentsFolder() + "/Corvessa/items_items_bad.csv";
    DeleteFile(badFile);
    const std::string database = UniqueDatabaseName("killed");

    // FerretDB on a folder of the test's own, so that a restart finds what the killed instance stored.
    TOwnFerretDB server;
    ProcessResult result;
    std::thread program([&] {
        result = RunUnattended({"session=" + session, "logfile=" + log, "sqlite_database=" + source.Path(),
                                "mongo_connection_string=mongodb://127.0.0.1:" + std::to_string(server.Port()) + "/" +
                                    database + "?socketTimeoutMS=5000"});
    });
    {
        TMongoWire watcher(database);
        watcher.Connect("127.0.0.1", server.Port());
        int64_t seen = 0;
        for (int polls = 0; polls < 6000 && seen < KillAfter; ++polls) {
            seen = CountDocuments(watcher, "items");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(seen, KillAfter);
        EXPECT_LT(seen, RowCount) << "the run ended before the server could be killed";
    }
    server.Kill();
    program.join();
    DeleteFile(config);

    const std::string logText = ReadFile(log);
    EXPECT_EQ(result.ExitStatus, 1) << result.Output.substr(0, 3000);

    // The log's counts: the rows the server confirmed, and the rows that failed after it went.
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(logText, counts, std::regex(R"(\] (\d+) records    Elapsed: \S+  (\d+) rows can not convert\.)")))
        << logText.substr(logText.size() > 2000 ? logText.size() - 2000 : 0);
    const int64_t confirmed = std::stoll(counts[1].str());
    const int64_t failed = std::stoll(counts[2].str());
    ASSERT_GT(confirmed, 0);
    EXPECT_EQ(failed, 51) << "the run stops once more rows failed than ErrorsToAllow (50) lets through";
    EXPECT_NE(logText.find("Write Data Error, at:  Row " + std::to_string(confirmed + 1) + "\r\n"), std::string::npos);
    EXPECT_NE(logText.find("Maxinum error count (50) exceeded."), std::string::npos);
    const std::string notAttempted = std::to_string(RowCount - confirmed - failed) + " rows not attempted.";
    EXPECT_NE(logText.find("rows can not convert.  " + notAttempted), std::string::npos)
        << "the rows the stop left";
    EXPECT_NE(logText.find("Total Not Attempted Records: " + std::to_string(RowCount - confirmed - failed)),
              std::string::npos);
    EXPECT_NE(logText.find("On record index " + std::to_string(confirmed + failed + 1) + ","), std::string::npos);

    // The restarted server holds every confirmed row, in order, and at most the one batch that was
    // on its way when the server died (stored, but never confirmed).
    server.Restart();
    TMongoWire reader(database);
    reader.Connect("127.0.0.1", server.Port());
    const std::vector<int64_t> stored = Ids(reader, "items");
    EXPECT_GE(int64_t(stored.size()), confirmed);
    EXPECT_LE(int64_t(stored.size()), confirmed + 100);
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], int64_t(i) + 1) << "rows arrive in order";

    // The bad file holds the failed rows, whole and in order, from the first unconfirmed one.
    ASSERT_TRUE(FileExists(badFile));
    const std::vector<std::string> rows = BadFileRows(badFile);
    ASSERT_EQ(int64_t(rows.size()), failed);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string id = std::to_string(confirmed + 1 + int64_t(i));
        char name[32];
        std::snprintf(name, sizeof name, "item %06lld ", static_cast<long long>(confirmed + 1 + int64_t(i)));
        EXPECT_EQ(rows[i], "\"" + id + "\",\"" + name + std::string(80, '0') + "\"") << "bad row " << i;
    }
}

} // namespace
} // namespace corvessa::test
