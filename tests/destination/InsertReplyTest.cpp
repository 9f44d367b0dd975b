// The writer's insert batches against a scripted server: replies that do not account for every
// document sent fail the rows they leave unconfirmed, the batch goes unordered in one round trip
// while the failures allowed cover it (ordered where the limit could be reached inside it), and
// the connection string's write concern goes with every insert and drop.
#include "destination/ScriptedWriterSupport.h"
#include "destination/UMongoWriter.h"
#include "mongo/ScriptedServer.h"
#include "mongo/UMongoConnection.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa {
namespace {

using namespace test;

IBSONDocument WriteError(int index) {
    // Code 11000 is a duplicate-key error, and the index in errmsg makes each row's message its
    // own.
    return BuildBSON({"index", index, "code", 11000, "errmsg", "E11000 duplicate key " + std::to_string(index)});
}

// A writer of one "_id" column in batches on the wire.
struct TBatchWriter {
    explicit TBatchWriter(TMongoWire& wire, TLoadType loadType = TLoadType::Append) {
        // With Provider holding the wire, a batch size of 1000 lets every row of these tests go
        // out in one batch.
        Provider.Wire = &wire;
        Writer.CollectionName = "rows";
        Writer.LoadType = loadType;
        Writer.SetBatchSize(1000);
        Writer.SetColumns({"_id"});
        Writer.SetConnection(&Provider);
    }
    // Queues the rows and flushes them with the failure budget.
    void Flush(int rows, int budget) {
        // Row i gets the integer id i, so ids run from 0 to rows - 1. Write queues each row, and
        // FlushBatch sends them with the budget, where 0 means no limit.
        for (int i = 0; i < rows; ++i) {
            Writer.BeginRecord();
            const std::string id = std::to_string(i);
            Writer.SetValue(0, TDataValue{TStorageClass::Integer, id, {}});
            Writer.Write();
        }
        Writer.FlushBatch(budget);
    }
    std::vector<int> FailedPositions() const {
        std::vector<int> positions;
        // Positions are the rows' places in the batch, in the writer's order.
        for (const TBatchRowFailure& failure : Writer.BatchFailures()) positions.push_back(failure.Position);
        return positions;
    }

    TWireOf Provider;
    TMongoWriter Writer;
};

TEST(InsertReply, AReplyThatDoesNotAccountForEveryDocumentFailsTheRowsItLeavesUnconfirmed) {
    struct Case {
        std::string Name;
        IBSONDocument Reply;
        int Budget;
        std::string Reason;
    };
    // Each reply contradicts the three documents sent. The last one has budget 2 below 3 rows,
    // which makes the insert ordered, and an ordered insert stops at its first error, so two
    // errors cannot be read.
    const std::vector<Case> cases = {
        {"n below the documents sent", BuildBSON({"ok", 1, "n", 2}), 0,
         "the insert reply accounts for 2 of 3 documents"},
        {"n above the documents sent", BuildBSON({"ok", 1, "n", 4}), 0,
         "the insert reply accounts for 4 of 3 documents"},
        {"n missing", BuildBSON({"ok", 1}), 0, "the insert reply has no number \"n\""},
        {"n a text", BuildBSON({"ok", 1, "n", "3"}), 0, "the insert reply has no number \"n\""},
        {"writeErrors not an array", BuildBSON({"ok", 1, "n", 2, "writeErrors", WriteError(0)}), 0,
         "the insert reply's \"writeErrors\" is not an array"},
        {"two write errors for one document",
         BuildBSON({"ok", 1, "n", 1, "writeErrors", ArrayOf({WriteError(1), WriteError(1)})}), 0,
         "two write errors for one document"},
        {"several write errors for an ordered insert",
         BuildBSON({"ok", 1, "n", 0, "writeErrors", ArrayOf({WriteError(0), WriteError(1)})}), 2,
         "2 write errors in the reply to an ordered insert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The server is scripted for the hello and one insert only, so any resend would find no
        // answer.
        TScriptedServer server({Hello(17), Reply(c.Reply)});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TBatchWriter batch(wire);
        batch.Writer.BeforeWork();
        batch.Flush(3, c.Budget);
        // Every row the reply left unconfirmed fails (up to the budget), none counts as written.
        const size_t failed = c.Budget > 0 ? size_t(c.Budget) : 3;
        ASSERT_EQ(batch.Writer.BatchFailures().size(), failed);
        EXPECT_EQ(batch.Writer.BatchProcessedCount(), int(failed));
        for (const TBatchRowFailure& failure : batch.Writer.BatchFailures())
            EXPECT_EQ(failure.Message, "MongoWire: invalid response (" + c.Reason + ")");
        EXPECT_EQ(server.Requests().size(), 2u) << "nothing is sent again after a reply that cannot be read";
    }

    // A reply that accounts for every document passes: the refused row alone fails.
    TScriptedServer server({Hello(17), Reply(BuildBSON({"ok", 1, "n", 2, "writeErrors", ArrayOf({WriteError(1)})}))});
    TMongoWire wire("db");
    wire.Connect("127.0.0.1", server.Port());
    TBatchWriter batch(wire);
    batch.Writer.BeforeWork();
    batch.Flush(3, 0);
    EXPECT_EQ(batch.Writer.BatchProcessedCount(), 3);
    EXPECT_EQ(batch.FailedPositions(), std::vector<int>{1});
    EXPECT_EQ(batch.Writer.BatchFailures()[0].Message, "Command \"insert\" failed: E11000 duplicate key 1");
}

TEST(InsertReply, TheBatchGoesUnorderedInOneRoundTripUnlessTheErrorLimitCouldBeReachedInsideIt) {
    struct Step {
        std::string Name;
        int Budget;
        std::vector<IBSONDocument> Replies;
        std::vector<std::pair<bool, size_t>> Sent; // ordered, documents; per insert request
        int Processed;
        std::vector<int> Failed;
    };
    // Refuses each of the three documents of an unordered insert.
    const IBSONDocument allRefused =
        BuildBSON({"ok", 1, "n", 0, "writeErrors", ArrayOf({WriteError(0), WriteError(1), WriteError(2)})});
    // Refuses the first document sent, which ends an ordered insert there.
    const IBSONDocument firstRefused = BuildBSON({"ok", 1, "n", 0, "writeErrors", ArrayOf({WriteError(0)})});
    // In the third step, budget 2 is below 3 rows, so the insert is ordered. Row 0 is refused,
    // rows 1 and 2 are sent again, and row 1 is refused, which reaches the limit, so row 2 is
    // never sent. In the fourth step, row 1 is refused after row 0 is written; the 1 failure left
    // covers the 1 row left, so the last send is unordered.
    const std::vector<Step> steps = {
        {"no limit: every row refused, one round trip", 0, {allRefused}, {{false, 3}}, 3, {0, 1, 2}},
        {"the limit covers the batch", 3, {allRefused}, {{false, 3}}, 3, {0, 1, 2}},
        {"the limit could be reached: ordered, the rest again after each refusal, nothing after the limit",
         2,
         {firstRefused, firstRefused},
         {{true, 3}, {true, 2}},
         2,
         {0, 1}},
        {"ordered until the limit left covers the rest",
         2,
         {BuildBSON({"ok", 1, "n", 1, "writeErrors", ArrayOf({WriteError(1)})}), BuildBSON({"ok", 1, "n", 1})},
         {{true, 3}, {false, 1}},
         3,
         {1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        std::vector<TScriptedServer::TResponder> responders{Hello(17)};
        for (const IBSONDocument& reply : step.Replies) responders.push_back(Reply(reply));
        TScriptedServer server(responders);
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TBatchWriter batch(wire);
        batch.Writer.BeforeWork();
        batch.Flush(3, step.Budget);
        EXPECT_EQ(batch.Writer.BatchProcessedCount(), step.Processed);
        EXPECT_EQ(batch.FailedPositions(), step.Failed);
        std::vector<std::pair<bool, size_t>> sent;
        const std::vector<TRequest> requests = server.Requests();
        // Starts at 1 to skip the hello.
        for (size_t i = 1; i < requests.size(); ++i) {
            const TSentCommand command = Sent(requests[i]);
            sent.emplace_back(command.Body->Item("ordered").AsBool(), command.Documents.size());
        }
        EXPECT_EQ(sent, step.Sent);
    }
}

TEST(InsertReply, TheConnectionStringsWriteConcernGoesWithEveryInsertAndDrop) {
    const IBSONDocument concernError =
        BuildBSON({"code", 64, "errmsg", "waiting for replication timed out"});
    // The drop of the Replace load gets ok. The insert gets n 2 with a writeConcernError.
    TScriptedServer server({Hello(17), Reply(BuildBSON({"ok", 1})),
                            Reply(BuildBSON({"ok", 1, "n", 2, "writeConcernError", concernError}))});
    TMongoConnection connection;
    // w, journal and wtimeoutMS go into the write concern as w, j and wtimeout.
    connection.ConnectionString =
        "mongodb://127.0.0.1:" + std::to_string(server.Port()) + "/appdb?w=majority&journal=true&wtimeoutMS=250";
    connection.Connect();
    TBatchWriter batch(*connection.Wire, TLoadType::Replace);
    // With the bare wire provider cleared, the writer works through the connection, which holds
    // the connection string's options.
    batch.Provider.Wire = nullptr;
    batch.Writer.SetConnection(&connection);
    batch.Writer.BeforeWork();
    batch.Flush(2, 0);
    // The writes happened but were not confirmed as asked: both rows of the batch fail.
    EXPECT_EQ(batch.FailedPositions(), (std::vector<int>{0, 1}));
    for (const TBatchRowFailure& failure : batch.Writer.BatchFailures())
        EXPECT_EQ(failure.Message, "Command \"insert\" failed: waiting for replication timed out");

    const std::vector<TRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Request 1 is the drop and request 2 the insert; both must carry the same write concern.
    for (size_t i : {1u, 2u}) {
        const TSentCommand command = Sent(requests[i]);
        ASSERT_TRUE(command.Body->Has("writeConcern")) << BSONToJson(command.Body);
        EXPECT_EQ(BSONToJson(*command.Body->Item("writeConcern").AsDocument()),
                  BSONToJson(BuildBSON({"w", "majority", "j", true, "wtimeout", 250})));
    }
    EXPECT_TRUE(Sent(requests[1]).Body->Has("drop"));

    // A drop whose write concern fails stops the item before any row.
    TScriptedServer dropServer({Hello(17), Reply(BuildBSON({"ok", 1, "writeConcernError", concernError}))});
    // This server answers the drop with a writeConcernError, and no insert is scripted.
    TMongoConnection dropConnection;
    dropConnection.ConnectionString = "mongodb://127.0.0.1:" + std::to_string(dropServer.Port()) + "/appdb?w=2";
    dropConnection.Connect();
    TMongoWriter writer;
    writer.CollectionName = "rows";
    writer.LoadType = TLoadType::Replace;
    writer.SetColumns({"_id"});
    writer.SetConnection(&dropConnection);
    try {
        // For Replace, the drop runs in BeforeWork, so its failure throws here before any row is
        // queued.
        writer.BeforeWork();
        ADD_FAILURE() << "the drop's write concern error was ignored";
    } catch (const EMongoException& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot drop collection \"rows\": write concern error: waiting for replication timed out");
    }
}

TEST(InsertReply, ConnectionStringWriteConcernOptionsAndUnknownOptions) {
    const TMongoConnectionString uri = ParseMongoConnectionString(
        "mongodb://h/db?w=2&journal=false&wtimeoutMS=100&appName=x&heartbeatFrequencyMS=500");
    // appName is not listed among the unknown options, and heartbeatFrequencyMS is.
    EXPECT_EQ(BSONToJson(WriteConcernOf(uri)), BSONToJson(BuildBSON({"w", 2, "j", false, "wtimeout", 100})));
    EXPECT_EQ(uri.UnknownOptions, (std::vector<std::string>{"heartbeatFrequencyMS"}));
    // Without any write concern option there is no document at all.
    EXPECT_EQ(WriteConcernOf(ParseMongoConnectionString("mongodb://h/db")), nullptr);
    // w=0 and a journal value that is not true or false are rejected when parsing.
    for (const char* text : {"mongodb://h/db?w=0", "mongodb://h/db?journal=yes"})
        EXPECT_THROW(ParseMongoConnectionString(text), EMongoException) << text;
}

} // namespace
} // namespace corvessa
