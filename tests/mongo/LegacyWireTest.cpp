// The legacy protocol (OP_QUERY, OP_GET_MORE, OP_KILL_CURSORS, OP_REPLY) and MONGODB-CR against the
// scripted server as a server of wire version 2.
#include "mongo/ScriptedPeers.h"
#include "mongo/mongoAuth3.h"
#include "support/MongoTestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvessa {
namespace {

// Runs the legacy wire protocol and MONGODB-CR against one scripted server that answers as wire
// version 2. The whole suite shares that server, created in SetUpTestSuite and deleted in
// TearDownTestSuite, while each test gets a fresh TMongoWire on database "legacydb", connected in
// SetUp. The tests cover the handshake fallback, command and query errors, cursors read over
// several batches, killed cursors, insert batches at the server's limit of 1000, and log-on and
// log-out. Counters kept by the server (request ids, logout count) carry over between tests, so
// tests compare a value taken before with one taken after.
class LegacyWire : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Mock = new test::TScriptedServer(test::LegacyServer()); }
    static void TearDownTestSuite() {
        delete Mock;
        Mock = nullptr;
    }

    void SetUp() override {
        Wire = std::make_unique<TMongoWire>("legacydb");
        Wire->Connect("127.0.0.1", Mock->Port());
    }

    // Each call is one request, so two calls in a row differ by 1; -1 means the reply had no
    // "requestId".
    int32_t EchoRequestID() { return ReplyInteger(*Wire->Get("$cmd", BuildBSON({"echoRequest", 1})), "requestId", -1); }

    // One document is reused and refilled by each Next, so only the "_id" is kept; reading stops
    // when Next returns false.
    std::vector<int64_t> ReadAll(TMongoWireQuery& query) {
        std::vector<int64_t> ids;
        IBSONDocument document = NewBSON();
        while (query.Next(document)) ids.push_back(document->Item("_id").AsInt64());
        return ids;
    }

    // Inclusive at both ends: Range(0, 2) is {0, 1, 2}, and first > last gives an empty list.
    static std::vector<int64_t> Range(int64_t first, int64_t last) {
        std::vector<int64_t> ids;
        for (int64_t i = first; i <= last; ++i) ids.push_back(i);
        return ids;
    }

    static test::TScriptedServer* Mock;
    std::unique_ptr<TMongoWire> Wire;
};

// Stays null until SetUpTestSuite runs, and is set back to null on teardown.
test::TScriptedServer* LegacyWire::Mock = nullptr;

TEST_F(LegacyWire, HandshakeFallsBackToIsMasterAndKeepsToOpQuery) {
    EXPECT_EQ(Wire->MaxWireVersion(), 2);
    EXPECT_FALSE(Wire->UsesOpMsg());
    EXPECT_EQ(Wire->MaxWriteBatchSize(), 1000);
    EXPECT_TRUE(Wire->HelloReply()->Item("ismaster").AsBool());
    // hello was request 1, isMaster request 2: this command is request 3, on the wire's database.
    const IBSONDocument echo = Wire->Get("$cmd", BuildBSON({"echoRequest", 1}));
    EXPECT_EQ(ReplyInteger(*echo, "requestId", -1), 3);
    EXPECT_EQ(VarToStr(echo->Item("namespace")), "legacydb");
    EXPECT_TRUE(Wire->Ping());
}

TEST_F(LegacyWire, CommandOutcomes) {
    struct Case {
        std::string Command;
        std::string Error; // empty: success
    };
    // An empty Error means the command must succeed; otherwise the thrown message must match
    // exactly.
    const std::vector<Case> cases = {
        {"ping", ""},
        {"okDouble", ""},
        {"failSilently", "Unspecified error with \"failSilently\""},
        {"nosuch", "Command \"nosuch\" failed: no such cmd: nosuch"},
    };
    for (const Case& c : cases) {
        try {
            Wire->Command(BuildBSON({c.Command, 1}));
            EXPECT_EQ(c.Error, "") << c.Command << " succeeded";
        } catch (const EMongoCommandError& error) {
            EXPECT_EQ(error.what(), c.Error) << c.Command;
        }
    }
    // A query failure throws EMongoQueryError rather than EMongoCommandError, so it is checked
    // apart from the loop.
    try {
        Wire->Command(BuildBSON({"failQuery", 1}));
        ADD_FAILURE() << "a query failure passed";
    } catch (const EMongoQueryError& error) {
        EXPECT_STREQ(error.what(), "MongoWire.Get: query failed on purpose");
    }
}

TEST_F(LegacyWire, CursorReadsAcrossGetMores) {
    TMongoWireQuery query(*Wire);
    // 10 per batch on the 25 items leaves the cursor open after the first batch; after the last
    // item the server returns cursor id 0.
    query.NumberToReturn = 10;
    query.Query("items", nullptr);
    EXPECT_NE(query.CursorID(), 0);
    EXPECT_EQ(ReadAll(query), Range(0, 24));
    EXPECT_EQ(query.CursorID(), 0);

    TMongoWireQuery skipping(*Wire);
    // Skipping 20 of the 25 items leaves ids 20 to 24.
    skipping.NumberToSkip = 20;
    skipping.Query("items", BuildBSON({"any", 1}));
    EXPECT_EQ(ReadAll(skipping), Range(20, 24));

    const IBSONDocument first = Wire->Get("items", nullptr);
    EXPECT_EQ(first->Item("_id").AsInt64(), 0);
    EXPECT_EQ(first->Item("name").AsString(), "item 0");
}

TEST_F(LegacyWire, ASingleBatchEndsWithoutAnotherRequest) {
    const int32_t before = EchoRequestID();
    TMongoWireQuery query(*Wire);
    // A negative count asks for one batch of 3 with the cursor closed, so the id is 0 at once and
    // reading sends no get-more; before + 1 is the query, and before + 2 the next echo.
    query.NumberToReturn = -3;
    query.Query("items", nullptr);
    EXPECT_EQ(query.CursorID(), 0);
    EXPECT_EQ(ReadAll(query), Range(0, 2));
    // The query was the one request in between.
    EXPECT_EQ(EchoRequestID(), before + 2);
}

TEST_F(LegacyWire, KillCursorSendsOpKillCursors) {
    int64_t killedExplicitly = 0, killedByDestruction = 0;
    {
        TMongoWireQuery query(*Wire);
        query.NumberToReturn = 5;
        query.Query("items", nullptr);
        IBSONDocument document = NewBSON();
        // With 5 per batch, reading one document leaves the cursor open to kill.
        ASSERT_TRUE(query.Next(document));
        killedExplicitly = query.CursorID();
        ASSERT_NE(killedExplicitly, 0);
        query.KillCursor();
        EXPECT_EQ(query.CursorID(), 0);

        // This second cursor is left open on purpose; the query's destruction at the closing brace
        // must kill it.
        query.Query("items", nullptr);
        killedByDestruction = query.CursorID();
        ASSERT_NE(killedByDestruction, 0);
    }
    const IBSONDocument killed = Wire->Command(BuildBSON({"killedCursors", 1}));
    std::vector<int64_t> ids;
    for (const Variant& id : killed->Item("ids").AsArray().Items) ids.push_back(id.AsInt64());
    EXPECT_NE(std::find(ids.begin(), ids.end(), killedExplicitly), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), killedByDestruction), ids.end());
}

TEST_F(LegacyWire, InsertBatchesKeepToTheServersLimitAndResendAfterARefusal) {
    const std::string collection = test::UniqueDatabaseName("rows");
    TMongoInsertBatch batch(*Wire, collection);
    TBSONDocument document;
    int sends = 0;
    int64_t inserted = 0;
    // Add returns false once 1000 documents wait; the batch is sent and the same document added
    // again. Sends happen at 1000 and 2000, and the final Send carries 500, giving 2 sends and
    // 2500 inserted.
    for (int i = 0; i < 2500; ++i) {
        document.Slot("_id").SetInt32(i);
        document.Slot("v").SetString("value " + std::to_string(i));
        if (!batch.Add(document)) {
            EXPECT_EQ(batch.Count(), 1000u);
            inserted += batch.Send().Inserted;
            ++sends;
            ASSERT_TRUE(batch.Add(document));
        }
    }
    inserted += batch.Send().Inserted;
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(inserted, 2500);
    EXPECT_EQ(Wire->Command(BuildBSON({"count", collection}))->Item("n").AsInt64(), 2500);

    // Ids 5 and 7 already exist, so positions 1 and 3 fail with duplicate key 11000; the other
    // three are still inserted, all five count as processed, and the count becomes 2503.
    for (int id : {3000, 5, 3001, 7, 3002}) ASSERT_TRUE(batch.Add(*BuildBSON({"_id", id})));
    const TMongoInsertResult result = batch.Send();
    EXPECT_EQ(result.Inserted, 3);
    EXPECT_EQ(result.Processed, 5u);
    ASSERT_EQ(result.WriteErrors.size(), 2u);
    EXPECT_EQ(result.WriteErrors[0].Index, 1);
    EXPECT_EQ(result.WriteErrors[1].Index, 3);
    EXPECT_EQ(result.WriteErrors[0].Code, 11000);
    EXPECT_EQ(result.WriteErrors[1].Message, "E11000 duplicate key error");
    EXPECT_EQ(Wire->Command(BuildBSON({"count", collection}))->Item("n").AsInt64(), 2503);

    // A single Insert of an existing id throws instead of returning write errors.
    try {
        Wire->Insert(collection, BuildBSON({"_id", 1}));
        ADD_FAILURE() << "a refused insert passed";
    } catch (const EMongoCommandError& error) {
        EXPECT_STREQ(error.what(), "Command \"insert\" failed: E11000 duplicate key error");
    }
}

TEST_F(LegacyWire, MongodbCrLogsOnAndLogoutIsSent) {
    Authenticate(*Wire, "user", "pencil"); // wire version 2: MONGODB-CR
    const int64_t before = Wire->Command(BuildBSON({"logoutCount", 1}))->Item("n").AsInt64();
    Logout(*Wire);
    EXPECT_EQ(Wire->Command(BuildBSON({"logoutCount", 1}))->Item("n").AsInt64(), before + 1);

    // A wrong password and an unknown user must both fail through MONGODB-CR called directly.
    const std::vector<std::pair<std::string, std::string>> refused = {{"user", "wrong"}, {"nobody", "pencil"}};
    for (const auto& [user, password] : refused) {
        try {
            AuthenticateCR(*Wire, user, password);
            ADD_FAILURE() << user << " logged on";
        } catch (const EMongoAuthenticationFailed& error) {
            EXPECT_EQ(error.what(), "MongoWire: failed to authenticate as \"" + user + "\"");
        }
    }
    // This server has no SCRAM: the SASL command's failure is the log-on failure.
    EXPECT_THROW(AuthenticateScram(*Wire, "user", "pencil"), EMongoAuthenticationFailed);
}

} // namespace
} // namespace corvessa
