// The run of a many-table session on several connections, in the process (the threads, the held
// lines and the workers' own connections run under the sanitizers): which items share a
// connection, and a run whose log and collections are those of the run on one connection.
#include "session/SessionRunFixture.h"

#include "app/UWorkerConnections.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "mongo/bsonDoc.h"
#include "reliability/ReliabilityTestSupport.h"
#include "session/UParallelSessionRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

const char* const ShelvesSql =
    "CREATE TABLE books (id INTEGER PRIMARY KEY, title TEXT);"
    "CREATE TABLE maps (id INTEGER PRIMARY KEY, title TEXT);"
    "CREATE TABLE prints (id INTEGER PRIMARY KEY, title TEXT);"
    "CREATE TABLE scores (id INTEGER PRIMARY KEY, title TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
    "INSERT INTO books SELECT i, 'book ' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
    "INSERT INTO maps SELECT 100 + i, 'map ' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
    "INSERT INTO prints SELECT i, 'print ' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
    "INSERT INTO scores SELECT i, 'score ' || i FROM n;";

// A many-table session of the four tables into the collections named (in table order).
std::string ShelvesSession(const Lines& collections) {
    const Lines tables = {"books", "maps", "prints", "scores"};
    std::string maps;
    for (size_t i = 0; i < tables.size(); ++i)
        maps += (maps.empty() ? "-1;" : "|-1;") + tables[i] + ";" + collections[i];
    return "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\nDestType=MongoCollectionSet\n"
           "SourceStoreType=\nLoadRowsType=All\nLoadRows=0\nSkipRows=0\nErrorsToAllow=50\nLogFile=\n"
           "SourceSchema=\nShowViews=0\nSelectedItems=books,maps,prints,scores\nIncludeAllSourceItems=1\n"
           "LoadType=Replace\nCollectionMaps=" +
           maps + "\n";
}

class ParallelSessionRun : public TSessionRunFixture {
protected:
    ParallelSessionRun() : TSessionRunFixture(ShelvesSql, "parallel") {}

    // The run's log messages, on that many connections, splitting tables of more rows than splitOver.
    Lines RunOn(TConvertSession& session, int connections, int splitOver = 0) {
        TConvertSessionExecutor executor;
        executor.Connections = connections;
        executor.SplitTablesOver = splitOver;
        executor.NewWorkerConnections = WorkerConnectionsMaker(DB, MongoFactory, MongoConvert);
        return Run(session, executor);
    }

    // The collection holds the rows, each id once.
    void ExpectEveryIdOnce(const std::string& collection, size_t rows) {
        std::vector<int64_t> ids;
        for (const IBSONDocument& document : Mongo.ReadAll(collection))
            ids.push_back(document->Item("id").AsInt64());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), rows) << collection;
        EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << collection << ": an id stored twice";
    }
};

// Items of one collection (its name in any case) share a connection, in session order; an item
// whose collection is still to be created goes under its table's name.
TEST_F(ParallelSessionRun, ItemsOfOneCollectionShareAConnection) {
    const struct {
        const char* Name;
        Lines Collections;
        std::vector<std::vector<int>> Groups;
    } cases[] = {
        {"every table its own", {"books", "maps", "prints", "scores"}, {{0}, {1}, {2}, {3}}},
        {"first and last into one", {"paper", "maps", "prints", "paper"}, {{0, 3}, {1}, {2}}},
        {"names differing in case", {"Paper", "maps", "paper", "PAPER"}, {{0, 2, 3}, {1}}},
        {"a collection to be created", {"To Be Created", "books", "prints", "scores"}, {{0, 1}, {2}, {3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<TConvertSession> session = Load("shelves.ula", ShelvesSession(c.Collections));
        EXPECT_EQ(TParallelSessionRun::DestinationGroups(*session), c.Groups);
    }
}

// On 3 connections the log holds the messages of the run on one, each item's together and in
// session order, and every row is stored once; two tables share a collection.
TEST_F(ParallelSessionRun, ARunOnThreeConnectionsLogsAsOnOne) {
    const std::unique_ptr<TConvertSession> session =
        Load("shelves.ula", ShelvesSession({"books", "paper", "prints", "paper"}));
    Lines oneConnection;
    for (const int connections : {1, 3}) {
        SCOPED_TRACE("connections: " + std::to_string(connections));
        Lines messages = RunOn(*session, connections);
        const auto notice = std::find(messages.begin(), messages.end(), "[info]\tThe tables are converted on 3 connections");
        ASSERT_EQ(notice != messages.end(), connections == 3) << ReadFile(LogFile());
        if (notice != messages.end()) messages.erase(notice);
        for (std::string& message : messages)
            message = std::regex_replace(message, std::regex(R"(Elapsed: [0-9:.]+)"), "Elapsed: T");
        for (const auto& [collection, rows] : {std::pair<std::string, size_t>{"books", 40}, {"paper", 30}, {"prints", 30}})
            ExpectEveryIdOnce(collection, rows);
        if (connections == 1)
            oneConnection = messages;
        else
            EXPECT_EQ(messages, oneConnection);
    }
}

// Tables of more than 20 rows split into three parts on 3 connections: every row is stored once
// and the totals are those of the run on one connection, each table counted once.
TEST_F(ParallelSessionRun, SplitTablesComeOutAsWhole) {
    const std::unique_ptr<TConvertSession> session =
        Load("shelves.ula", ShelvesSession({"books", "maps", "prints", "scores"}));
    Lines totalsOnOne;
    for (const int connections : {1, 3}) {
        SCOPED_TRACE("connections: " + std::to_string(connections));
        const Lines messages = RunOn(*session, connections, 20);
        const std::string log = ReadFile(LogFile());
        EXPECT_EQ(CountOf(log, "Part 3 of 3 of table"), connections == 3 ? 3u : 0u) << log;
        for (const auto& [collection, rows] :
             {std::pair<std::string, size_t>{"books", 40}, {"maps", 25}, {"prints", 30}, {"scores", 5}})
            ExpectEveryIdOnce(collection, rows);
        const auto totalsAt = std::find_if(messages.begin(), messages.end(), [](const std::string& message) {
            return message.find("Total Convert Records") != std::string::npos;
        });
        const Lines totals(totalsAt, messages.end());
        if (connections == 1)
            totalsOnOne = totals;
        else
            EXPECT_EQ(totals, totalsOnOne);
    }
    EXPECT_NE(std::find(totalsOnOne.begin(), totalsOnOne.end(), "Succeeded 4 tables"), totalsOnOne.end());
}

} // namespace
} // namespace corvessa::test
