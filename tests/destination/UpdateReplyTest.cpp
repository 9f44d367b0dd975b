// The writer's update batches (Upsert and Merge) against a scripted server: the statements each row
// becomes, per-row results read from a reply with upserted statements, matched ones and write errors
// at once (which FerretDB does not give), and replies that do not account for every statement.
#include "destination/ScriptedWriterSupport.h"
#include "destination/UMongoWriter.h"
#include "mongo/ScriptedServer.h"
#include "mongo/bsonUtils.h"

#include "base/ULog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa {
namespace {

using namespace test;

// A writeErrors entry for the statement at index, with a fixed code and a message that ends in the
// index, so each failure's text names its own row.
IBSONDocument WriteError(int index) {
    return BuildBSON({"index", index, "code", 66, "errmsg", "immutable field '_id' " + std::to_string(index)});
}

// An upserted entry whose _id equals its index; only the index matters, as it points the writer at
// one statement of the command.
IBSONDocument UpsertedAt(int index) { return BuildBSON({"index", index, "_id", index}); }

// A writer of columns "_id" and "name" with the load type, on the wire.
struct TUpdateWriter {
    TUpdateWriter(TMongoWire& wire, TLoadType loadType) {
        Provider.Wire = &wire;
        Writer.CollectionName = "rows";
        Writer.LoadType = loadType;
        // Larger than any row count used here, so the writer's own batch size never splits a
        // flush.
        Writer.SetUpdateBatchSize(90);
        Writer.SetColumns({"_id", "name"});
        Writer.SetConnection(&Provider);
    }
    // Queues rows 0..rows-1 (named "n<i>") and flushes them with the failure budget.
    void Flush(int rows, int budget) {
        for (int i = 0; i < rows; ++i) {
            Writer.BeginRecord();
            const std::string id = std::to_string(i);
            const std::string name = "n" + id;
            // Both values go in as text with a storage class; the id is stored as Integer, which
            // is why the expected JSON below shows it as a bare number.
            Writer.SetValue(0, TDataValue{TStorageClass::Integer, id, {}});
            Writer.SetValue(1, TDataValue{TStorageClass::Text, name, {}});
            Writer.Write();
        }
        // One flush sends every queued row; afterwards BatchFailures and BatchProcessedCount
        // describe this flush only, as the second test relies on.
        Writer.FlushBatch(budget);
    }
    // Positions of the rows the last flush failed, in the order the writer reports them.
    std::vector<int> FailedPositions() const {
        std::vector<int> positions;
        for (const TBatchRowFailure& failure : Writer.BatchFailures()) positions.push_back(failure.Position);
        return positions;
    }

    // Provider is declared before Writer, so it outlives the writer that holds a pointer to it.
    TWireOf Provider;
    TMongoWriter Writer;
};

TEST(UpdateReply, EachRowIsOneUpsertStatementOfOneUnorderedUpdateCommand) {
    // Both load types send one upsert statement per row; they differ only in the update document,
    // which Merge wraps in $set and Upsert sends as the whole replacement.
    for (const TLoadType loadType : {TLoadType::Upsert, TLoadType::Merge}) {
        SCOPED_TRACE(LoadTypeText(loadType));
        // The first scripted answer serves the connection handshake; the second confirms both rows
        // as upserted, so no row may fail.
        TScriptedServer server({Hello(17), Reply(BuildBSON({"ok", 1, "n", 2, "nModified", 0, "upserted",
                                                            ArrayOf({UpsertedAt(0), UpsertedAt(1)})}))});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TUpdateWriter batch(wire, loadType);
        batch.Writer.BeforeWork();
        batch.Flush(2, 0);
        EXPECT_TRUE(batch.FailedPositions().empty());
        const std::vector<TRequest> requests = server.Requests();
        // One request for the handshake and one update command: both rows went out in a single
        // command.
        ASSERT_EQ(requests.size(), 2u);
        const TSentCommand sent = Sent(requests[1]);
        EXPECT_EQ(sent.Body->Item("update").AsString(), "rows");
        EXPECT_FALSE(sent.Body->Item("ordered").AsBool());
        EXPECT_EQ(sent.Sequence, "updates");
        const std::string update = loadType == TLoadType::Merge ? R"({"$set":{"_id":1,"name":"n1"}})"
                                                                : R"({"_id":1,"name":"n1"})";
        ASSERT_EQ(sent.Documents.size(), 2u);
        // Each statement matches on _id alone, carries the row (or its $set) as u and asks for an
        // upsert; checking the second statement also checks that rows keep their order.
        EXPECT_EQ(sent.Documents[1], R"({"q":{"_id":1},"u":)" + update + R"(,"upsert":true})");
    }
}

// Two flushes of three statements (the scripted server takes three per command). The first: 0
// upserted, 1 refused, 2 matched and changed; the second: 0 and 1 matched, of which one changed,
// and 2 upserted.
TEST(UpdateReply, EveryRowHasItsOwnOutcomeAndTheItemCountsThem) {
    // Of three statements, 0 is upserted and 1 refused, so n=2 counts statements 0 and 2, and
    // nModified=1 says statement 2 was changed.
    const IBSONDocument first = BuildBSON({"ok", 1, "n", 2, "nModified", 1, "upserted", ArrayOf({UpsertedAt(0)}),
                                           "writeErrors", ArrayOf({WriteError(1)})});
    // n=3 with one upsert (index 2) leaves two matched statements, of which nModified=1 changed
    // one, so the other is unchanged.
    const IBSONDocument second =
        BuildBSON({"ok", 1, "n", 3, "nModified", 1, "upserted", ArrayOf({UpsertedAt(2)})});
    TScriptedServer server({Hello(17), Reply(first), Reply(second)});
    TMongoWire wire("db");
    wire.Connect("127.0.0.1", server.Port());
    TUpdateWriter batch(wire, TLoadType::Upsert);
    batch.Writer.BeforeWork();
    batch.Flush(3, 0);
    // All three rows count as processed even though one of them failed.
    EXPECT_EQ(batch.Writer.BatchProcessedCount(), 3);
    EXPECT_EQ(batch.FailedPositions(), std::vector<int>{1});
    EXPECT_EQ(batch.Writer.BatchFailures()[0].Message, "Command \"update\" failed: immutable field '_id' 1");
    batch.Flush(3, 0);
    EXPECT_EQ(batch.Writer.BatchProcessedCount(), 3);
    EXPECT_TRUE(batch.FailedPositions().empty());
    // The log is cleared so only what AfterWork writes is searched.
    TDebugHelper::ClearLog();
    batch.Writer.AfterWork();
    const std::string log = TDebugHelper::GetLog();
    // Totals over both flushes: inserted 1+1 (indexes 0 and 2), replaced 1+1 (one changed match in
    // each flush), unchanged 1 (the second flush's other match).
    EXPECT_NE(log.find("Collection \"rows\": 2 inserted, 2 replaced, 1 unchanged"), std::string::npos) << log;
}

TEST(UpdateReply, AReplyThatDoesNotAccountForEveryStatementFailsTheRowsItLeavesUnconfirmed) {
    struct TCase {
        std::string Name;
        IBSONDocument Reply;
        std::string Reason;
    };
    // Each reply is inconsistent with the three statements sent: n=3 with 1 upserted leaves 2
    // matched, yet 3 are said to be modified; index 3 lies past statements 0..2; index 1 is
    // upserted twice, or is both upserted and refused.
    const std::vector<TCase> cases = {
        {"n below the statements sent", BuildBSON({"ok", 1, "n", 2, "nModified", 0}),
         "the update reply accounts for 2 of 3 documents"},
        {"nModified missing", BuildBSON({"ok", 1, "n", 3}), "the update reply has no number \"nModified\""},
        {"more modified than matched",
         BuildBSON({"ok", 1, "n", 3, "nModified", 3, "upserted", ArrayOf({UpsertedAt(0)})}),
         "the update reply's 3 modified and 1 upserted do not fit its 3 statements done"},
        {"upserted not an array", BuildBSON({"ok", 1, "n", 3, "nModified", 0, "upserted", UpsertedAt(0)}),
         "the update reply's \"upserted\" is not an array"},
        {"upserted index beyond the statements",
         BuildBSON({"ok", 1, "n", 3, "nModified", 0, "upserted", ArrayOf({UpsertedAt(3)})}),
         "upserted index out of range or repeated"},
        {"one statement upserted twice",
         BuildBSON({"ok", 1, "n", 3, "nModified", 0, "upserted", ArrayOf({UpsertedAt(1), UpsertedAt(1)})}),
         "upserted index out of range or repeated"},
        {"a refused statement upserted",
         BuildBSON({"ok", 1, "n", 2, "nModified", 0, "upserted", ArrayOf({UpsertedAt(1)}), "writeErrors",
                    ArrayOf({WriteError(1)})}),
         "upserted index out of range or repeated"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server({Hello(17), Reply(c.Reply)});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TUpdateWriter batch(wire, TLoadType::Merge);
        batch.Writer.BeforeWork();
        batch.Flush(3, 0);
        // Every row of the command fails, not only those the reply leaves unaccounted for, and
        // each message carries the reason.
        ASSERT_EQ(batch.Writer.BatchFailures().size(), 3u);
        for (const TBatchRowFailure& failure : batch.Writer.BatchFailures())
            EXPECT_EQ(failure.Message, "MongoWire: invalid response (" + c.Reason + ")");
    }
}

} // namespace
} // namespace corvessa
