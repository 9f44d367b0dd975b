// Many-table runs on several connections ([MongoDB] Connections), run by the built program against
// FerretDB: every row is stored once, the log holds the very messages of a run on one connection in
// the same order, the bad file is the same; a Replace into a collection two tables share empties it
// once; a stop signal ends every connection's work; a killed run resumes on several connections; a
// large table split over the connections comes out as it does whole.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UAppSettings.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <thread>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

// A many-table session of the tables, each into the collection the map names ("table;collection").
std::string TablesSessionText(const Lines& maps, const std::string& loadType) {
    std::string tables;
    std::string collectionMaps;
    for (const std::string& map : maps) {
        tables += (tables.empty() ? "" : ",") + map.substr(0, map.find(';'));
        collectionMaps += (collectionMaps.empty() ? "-1;" : "|-1;") + map;
    }
    return "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\nDestType=MongoCollectionSet\n"
           "SourceSchema=\nShowViews=0\nSelectedItems=" +
           tables + "\nIncludeAllSourceItems=1\nLoadType=" + loadType + "\nCollectionMaps=" + collectionMaps +
           "\nLoadRowsType=All\n";
}

class SeveralConnections : public ::testing::Test {
protected:
    ~SeveralConnections() override { DeleteFile(Config); }

    // A table of rows with ids 1 to rows and a text of each.
    void AddTable(const std::string& table, int rows) {
        Source.Exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(rows) + ") INSERT INTO " + table + " SELECT i, '" + table +
                    " ' || i FROM n;");
    }

    std::vector<std::string> Parameters(bool resume = false) const {
        std::vector<std::string> parameters = {"session=" + Session, "logfile=" + Log,
                                               "sqlite_database=" + Source.Path(), "mongo_host=127.0.0.1",
                                               "mongo_port=" + std::to_string(MongoTestServer().Port),
                                               "mongo_database=" + Database};
        if (resume) parameters.push_back("resume=1");
        return parameters;
    }

    ProcessResult RunOn(int connections, const std::string& extraConfig = "") {
        WriteFile(Config, "[MongoDB]\nConnections=" + std::to_string(connections) + "\n" + extraConfig);
        DeleteFile(Log);
        return RunUnattended(Parameters());
    }

    TMongoWire& Wire() {
        if (!Wire_) {
            Wire_ = std::make_unique<TMongoWire>(Database);
            Wire_->Connect(MongoTestServer().Host, MongoTestServer().Port);
        }
        return *Wire_;
    }

    void Drop(const std::string& collection) {
        try {
            Wire().Command(BuildBSON({"drop", collection}));
        } catch (const std::exception&) {
            // Not there.
        }
    }

    // How many documents the collection holds of each value of the field.
    std::map<int64_t, int> Stored(const std::string& collection, const std::string& field = "id") {
        std::map<int64_t, int> values;
        TMongoWireQuery cursor(Wire());
        cursor.Query(collection, NewBSON());
        for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON())
            ++values[document->Item(field).AsInt64()];
        return values;
    }

    size_t StoredCount(const std::string& collection) {
        size_t count = 0;
        for (const auto& [value, times] : Stored(collection)) count += static_cast<size_t>(times);
        return count;
    }

    // Every id from 1 to rows is stored exactly once.
    void ExpectEveryRowOnce(const std::string& collection, int rows) {
        const std::map<int64_t, int> ids = Stored(collection);
        EXPECT_EQ(ids.size(), static_cast<size_t>(rows)) << collection;
        for (const auto& [id, times] : ids) EXPECT_EQ(times, 1) << collection << " id " << id;
    }

    TempDir Run;
    SqliteTestDatabase Source{"connections.db"};
    const std::string Config = GetAppDataFolder("Corvessa") + "config.ini";
    const std::string Session = Run.File("tables.ula");
    const std::string Log = Run.File("run.log");
    const std::string Database = UniqueDatabaseName("connections");

private:
    std::unique_ptr<TMongoWire> Wire_;
};

// Five tables of different sizes, one with a row whose _id repeats an earlier one's (a bad row):
// with 2 and 3 connections the collections, the log's messages (but the line naming the
// connections) and the bad file are those of the run on one connection.
TEST_F(SeveralConnections, RunsComeOutAsOnOneConnection) {
    const std::map<std::string, int> tables = {{"alpha", 120}, {"beta", 7}, {"gamma", 260}, {"delta", 45}};
    for (const auto& [table, rows] : tables) AddTable(table, rows);
    Source.Exec("CREATE TABLE keyed (_id INTEGER, name TEXT);"
                "INSERT INTO keyed VALUES (1, 'one'), (2, 'two'), (2, 'two again'), (3, 'three');");
    Source.Close();
    WriteFile(Session, TablesSessionText({"alpha;alpha", "beta;beta", "keyed;keyed", "gamma;gamma", "delta;delta"},
                                         "Replace"));

    Lines oneConnection;
    Lines badRowsOnOne;
    for (const int connections : {1, 2, 3}) {
        SCOPED_TRACE("Connections=" + std::to_string(connections));
        const ProcessResult result = RunOn(connections, "InsertBatchSize=25\n");
        EXPECT_EQ(result.ExitStatus, 1) << "the bad row makes its item partly converted\n" << result.Output;
        for (const auto& [table, rows] : tables) ExpectEveryRowOnce(table, rows);
        EXPECT_EQ(Stored("keyed", "_id").size(), 3u);
        Lines messages = LogMessages(ReadFile(Log));
        // The one line a run on several connections adds.
        const std::string notice = "[info]\tThe tables are converted on " + std::to_string(connections) + " connections";
        const auto noticeAt = std::find(messages.begin(), messages.end(), notice);
        EXPECT_EQ(noticeAt != messages.end(), connections > 1) << ReadFile(Log);
        if (noticeAt != messages.end()) messages.erase(noticeAt);
        std::smatch badFile;
        ASSERT_TRUE(std::regex_search(result.Output, badFile, std::regex(R"(Please see the Bad File: (.*)\.\r?\n)")))
            << result.Output;
        const Lines badRows = BadFileRows(badFile[1].str());
        DeleteFile(badFile[1].str());
        ASSERT_EQ(badRows.size(), 1u);
        EXPECT_NE(badRows[0].find("two again"), std::string::npos) << badRows[0];
        if (connections == 1) {
            oneConnection = messages;
            badRowsOnOne = badRows;
            EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed (partly) 1 tables"), messages.end())
                << ReadFile(Log);
            continue;
        }
        EXPECT_EQ(messages, oneConnection);
        EXPECT_EQ(badRows, badRowsOnOne);
    }
}

// Two tables into one collection with Replace, among others: the collection is emptied once,
// before either writes, whichever connections the items run on; the second table's rows get keys
// of their own, not those of the first table's rows.
TEST_F(SeveralConnections, AReplaceIntoACollectionTwoTablesShareEmptiesItOnce) {
    AddTable("north", 80);
    AddTable("south", 90);
    AddTable("east", 30);
    AddTable("west", 40);
    Source.Exec("UPDATE south SET id = id + 1000;");
    Source.Close();
    WriteFile(Session,
              TablesSessionText({"north;compass", "east;east", "west;west", "south;compass"}, "Replace"));
    for (const int connections : {1, 2, 3}) {
        SCOPED_TRACE("Connections=" + std::to_string(connections));
        Drop("compass");
        Wire().Command(JsonToBSON(R"({"insert": "compass", "documents": [{"id": -1, "name": "earlier"}]})"));
        const ProcessResult result = RunOn(connections);
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;
        const std::map<int64_t, int> ids = Stored("compass");
        EXPECT_EQ(ids.size(), 170u);
        EXPECT_EQ(ids.count(-1), 0u) << "the earlier document is gone";
        for (const auto& [id, times] : ids) EXPECT_EQ(times, 1) << "id " << id;
        ExpectEveryRowOnce("east", 30);
        ExpectEveryRowOnce("west", 40);
    }
}

// A table of 3,000 rows split over 3 connections ([MongoDB] SplitTablesOver), among two small
// tables, with two rows whose _id repeats the row's before it and a column that takes the name
// "rowid": the collections, the totals and the bad rows are those of the run on one connection, the
// document there before the run is gone, and the table counts as one item.
TEST_F(SeveralConnections, ALargeTableIsSplitOverTheConnections) {
    AddTable("alpha", 120);
    AddTable("beta", 7);
    Source.Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, rowid TEXT, _id INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO big SELECT i, 'r' || (3001 - i), i FROM n;"
                "UPDATE big SET _id = id - 1 WHERE id IN (100, 2900);");
    Source.Close();
    WriteFile(Session, TablesSessionText({"alpha;alpha", "big;big", "beta;beta"}, "Replace"));

    std::string totalsOnOne;
    Lines badRowsOnOne;
    for (const int connections : {1, 3}) {
        SCOPED_TRACE("Connections=" + std::to_string(connections));
        Drop("big");
        Wire().Command(JsonToBSON(R"({"insert": "big", "documents": [{"_id": -1, "id": -1}]})"));
        const ProcessResult result = RunOn(connections, "InsertBatchSize=25\nSplitTablesOver=1000\n");
        EXPECT_EQ(result.ExitStatus, 1) << "the bad rows make the table partly converted\n" << result.Output;
        const std::map<int64_t, int> ids = Stored("big");
        EXPECT_EQ(ids.size(), 2998u);
        EXPECT_EQ(ids.count(-1), 0u) << "the earlier document is gone";
        EXPECT_EQ(ids.count(100) + ids.count(2900), 0u) << "the rows whose _id was taken";
        for (const auto& [id, times] : ids) EXPECT_EQ(times, 1) << "id " << id;
        ExpectEveryRowOnce("alpha", 120);
        ExpectEveryRowOnce("beta", 7);

        const std::string log = ReadFile(Log);
        EXPECT_EQ(CountOf(log, " of table \"big\": the rows of _rowid_"), connections == 1 ? 0u : 3u) << log;
        // The totals: the messages from the first of them on.
        const Lines messages = LogMessages(log);
        const auto totalsAt = std::find_if(messages.begin(), messages.end(), [](const std::string& message) {
            return message.find("Total Convert Records") != std::string::npos;
        });
        ASSERT_NE(totalsAt, messages.end()) << log;
        const Lines totals(totalsAt, messages.end());
        std::smatch badFile;
        ASSERT_TRUE(std::regex_search(result.Output, badFile, std::regex(R"(Please see the Bad File: (.*)\.\r?\n)")))
            << result.Output;
        Lines badRows = BadFileRows(badFile[1].str());
        DeleteFile(badFile[1].str());
        std::sort(badRows.begin(), badRows.end());
        ASSERT_EQ(badRows.size(), 2u) << "one bad file holds the rows of every part";
        EXPECT_FALSE(FileExists(Session + ".checkpoint"));
        if (connections == 1) {
            totalsOnOne = JoinStrings(totals, "\n");
            badRowsOnOne = badRows;
            EXPECT_NE(totalsOnOne.find("Total Convert Records: 3125"), std::string::npos) << totalsOnOne;
            EXPECT_NE(totalsOnOne.find("Failed (partly) 1 tables"), std::string::npos) << totalsOnOne;
            continue;
        }
        EXPECT_EQ(JoinStrings(totals, "\n"), totalsOnOne);
        EXPECT_EQ(badRows, badRowsOnOne);
    }
}

// Four tables of 3,000 rows in batches of 10 on 3 connections, whole or each split into three
// parts (the parameter is SplitTablesOver).
class SeveralConnectionsStopped : public SeveralConnections, public ::testing::WithParamInterface<int> {
protected:
    SeveralConnectionsStopped() {
        for (const std::string& table : Tables) AddTable(table, Rows);
        Source.Close();
        WriteFile(Session, TablesSessionText({"one;one", "two;two", "three;three", "four;four"}, "Replace"));
        WriteFile(Config, "[MongoDB]\nConnections=3\nInsertBatchSize=10\nSplitTablesOver=" +
                              std::to_string(GetParam()) + "\n");
    }

    int SignalMidRun(int signal, bool resume = false) {
        std::vector<std::string> arguments = Parameters(resume);
        arguments.insert(arguments.begin(), CORVESSA_BINARY);
        TBackgroundProgram program(arguments, {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}},
                                   Run.File("signalled.out"));
        // A program that never stores a row is not waited for without end.
        bool started = false;
        for (int poll = 0; !started && poll < 12000; ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const std::string& table : Tables) started = started || StoredCount(table) > 0;
        }
        EXPECT_TRUE(started) << "no row was stored";
        ::kill(program.Pid(), signal);
        return program.Wait();
    }

    const Lines Tables = {"one", "two", "three", "four"};
    static constexpr int Rows = 3000;
};

// SIGINT stops every connection after its batch in flight: the run ends with 130, and what the
// server holds is what the log counts as converted (no connection went on writing).
TEST_P(SeveralConnectionsStopped, AStopSignalStopsEveryConnection) {
    const int status = SignalMidRun(SIGINT);
    const std::string log = ReadFile(Log);
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(Run.File("signalled.out"));
    EXPECT_EQ(WEXITSTATUS(status), 130) << log;
    std::smatch total;
    ASSERT_TRUE(std::regex_search(log, total, std::regex(R"(Total Convert Records: (\d+))"))) << log;
    size_t stored = 0;
    for (const std::string& table : Tables) stored += StoredCount(table);
    EXPECT_EQ(stored, std::stoul(total[1].str())) << log;
    EXPECT_LT(stored, Tables.size() * Rows) << "the run was stopped before its end";
    EXPECT_EQ(CountOf(log, "] Stopped"), 1u) << log;
    EXPECT_TRUE(FileExists(Session + ".checkpoint"));
}

// A run killed on several connections and resumed on several stores every row once.
TEST_P(SeveralConnectionsStopped, AKilledRunResumesOnSeveralConnections) {
    const int status = SignalMidRun(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(Run.File("signalled.out"));
    ASSERT_TRUE(FileExists(Session + ".checkpoint"));
    DeleteFile(Log);
    const ProcessResult resumed = RunUnattended(Parameters(true));
    EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Output;
    EXPECT_NE(resumed.Output.find("Resuming the interrupted run of its checkpoint"), std::string::npos)
        << resumed.Output;
    for (const std::string& table : Tables) ExpectEveryRowOnce(table, Rows);
    EXPECT_FALSE(FileExists(Session + ".checkpoint"));
}

INSTANTIATE_TEST_SUITE_P(WholeOrSplit, SeveralConnectionsStopped, ::testing::Values(0, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Whole") : std::string("Split");
                         });

} // namespace
} // namespace corvessa::test
