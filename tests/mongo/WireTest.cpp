// The wire protocol against the real FerretDB test server (OP_MSG): handshake, commands, inserts
// with per-document failures, cursors across batches, killCursors and drop.
#include "mongo/CuttingRelay.h"
#include "mongo/mongoWire.h"
#include "support/MongoTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvessa {
namespace {

using test::MongoTestServer;
using test::UniqueDatabaseName;

// Connects the new wire to the shared test server before returning it.
std::unique_ptr<TMongoWire> Connect(const std::string& database) {
    auto wire = std::make_unique<TMongoWire>(database);
    wire->Connect(MongoTestServer().Host, MongoTestServer().Port);
    return wire;
}

int64_t CountDocuments(TMongoWire& wire, const std::string& collection) {
    const IBSONDocument reply = wire.Command(BuildBSON({"count", collection}));
    // The count command returns the number of documents in n.
    return reply->Item("n").AsInt64();
}

std::vector<std::string> NamesIn(const Variant& array) {
    std::vector<std::string> names;
    // Each item must be a document with a name field.
    for (const Variant& item : array.AsArray().Items) names.push_back(VarToStr(item.AsDocument()->Item("name")));
    return names;
}

std::vector<std::string> CollectionNames(TMongoWire& wire) {
    // Reads only firstBatch and never asks for later batches.
    const IBSONDocument reply = wire.Command(BuildBSON({"listCollections", 1}));
    return NamesIn(reply->Item("cursor").AsDocument()->Item("firstBatch"));
}

// Inserts documents {_id: first.., i: ..} through one batch object, sending whenever it is full.
TMongoInsertResult InsertRange(TMongoWire& wire, const std::string& collection, int first, int count) {
    TMongoInsertBatch batch(wire, collection);
    TMongoInsertResult total;
    TBSONDocument document;
    // Adds each part's counts and write errors to the running total, keeping them in the order
    // sent.
    auto sendBatch = [&] {
        const TMongoInsertResult part = batch.Send();
        total.Inserted += part.Inserted;
        total.Processed += part.Processed;
        total.WriteErrors.insert(total.WriteErrors.end(), part.WriteErrors.begin(), part.WriteErrors.end());
    };
    for (int i = first; i < first + count; ++i) {
        document.Slot("_id").SetInt32(i);
        document.Slot("i").SetInt32(i);
        document.Slot("text").SetString("row " + std::to_string(i));
        // A full batch refuses the document, so the batch is sent and the same document is added
        // again to the now empty batch.
        if (!batch.Add(document)) {
            sendBatch();
            EXPECT_TRUE(batch.Add(document));
        }
    }
    // Sends whatever is left after the loop.
    sendBatch();
    return total;
}

TEST(WireFerretDB, HandshakeRecordsTheServersLimitsAndSpeaksOpMsg) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    ASSERT_TRUE(wire->Connected());
    const TBSONDocument& hello = *wire->HelloReply();
    // Wire version 6 is the first that speaks OP_MSG.
    EXPECT_GE(wire->MaxWireVersion(), 6);
    EXPECT_TRUE(wire->UsesOpMsg());
    // Each limit must match what the server reported in its hello reply.
    EXPECT_EQ(wire->MaxWireVersion(), hello.Item("maxWireVersion").AsInt64());
    EXPECT_EQ(wire->MaxBsonObjectSize(), hello.Item("maxBsonObjectSize").AsInt64());
    EXPECT_EQ(wire->MaxMessageSizeBytes(), hello.Item("maxMessageSizeBytes").AsInt64());
    EXPECT_EQ(wire->MaxWriteBatchSize(), hello.Item("maxWriteBatchSize").AsInt64());
    EXPECT_TRUE(wire->Ping());
}

// The test server is a standalone server: its inserts carry no session.
TEST(WireFerretDB, AStandaloneServerGetsNoRetryableWrites) {
    EXPECT_FALSE(Connect(UniqueDatabaseName("wire"))->RetryableWrites());
}

TEST(WireFerretDB, AdministrativeCommands) {
    const std::string database = UniqueDatabaseName("wire");
    auto wire = Connect(database);
    const IBSONDocument buildInfo = wire->Command(BuildBSON({"buildInfo", 1}));
    EXPECT_FALSE(VarToStr(buildInfo->Item("version")).empty());

    // The insert creates the database and the collection, so both show up in the lists.
    wire->Insert("things", BuildBSON({"name", "first"}));
    // listDatabases runs against admin, not the test database.
    const IBSONDocument databases = wire->RunCommand("admin", BuildBSON({"listDatabases", 1}));
    ASSERT_TRUE(IsReplyOk(*databases));
    const std::vector<std::string> databaseNames = NamesIn(databases->Item("databases"));
    EXPECT_NE(std::find(databaseNames.begin(), databaseNames.end(), database), databaseNames.end());
    const std::vector<std::string> collections = CollectionNames(*wire);
    EXPECT_NE(std::find(collections.begin(), collections.end(), "things"), collections.end());

    const IBSONDocument dropped = wire->Command(BuildBSON({"drop", "things"}));
    EXPECT_TRUE(IsReplyOk(*dropped));
    const std::vector<std::string> after = CollectionNames(*wire);
    EXPECT_EQ(std::find(after.begin(), after.end(), "things"), after.end());
    // Drops the test database to clean up.
    wire->Command(BuildBSON({"dropDatabase", 1}));
}

TEST(WireFerretDB, CommandFailuresNameTheCommandAndCarryTheServersText) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    try {
        wire->Command(BuildBSON({"noSuchCommand", 1, "x", 2}));
        FAIL() << "an unknown command succeeded";
    } catch (const EMongoCommandError& error) {
        // rfind at position 0 checks that the text starts with this prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Command \"noSuchCommand\" failed: ", 0), 0u) << error.what();
        EXPECT_NE(error.Code, 0);
    }
    // The first create succeeds, so the second one meets an existing collection.
    wire->Command(BuildBSON({"create", "twice"}));
    try {
        wire->Command(BuildBSON({"create", "twice"}));
        FAIL() << "creating a collection twice succeeded";
    } catch (const EMongoCommandError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Command \"create\" failed: ", 0), 0u) << error.what();
        EXPECT_EQ(error.Code, 48) << "NamespaceExists";
    }
    // The reply of Get on "$cmd" is not checked: the failure is in the document.
    const IBSONDocument reply = wire->Get("$cmd", BuildBSON({"noSuchCommand", 1}));
    // The failure is in the document itself, which has ok false and an errmsg.
    EXPECT_FALSE(IsReplyOk(*reply));
    EXPECT_FALSE(VarToStr(reply->Item("errmsg")).empty());
}

TEST(WireFerretDB, InsertOneAndReadItBack) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    // "[" and "]" open and close a sub-document, so sub becomes {x: 1.5}.
    IBSONDocument document = BuildBSON({"_id", 7, "name", "seven", "sub", "[", "x", 1.5, "]"});
    wire->Insert("one", document);
    const IBSONDocument found = wire->Get("one", BuildBSON({"_id", 7}));
    EXPECT_EQ(found->Item("name").AsString(), "seven");
    EXPECT_DOUBLE_EQ(found->Item("sub").AsDocument()->Item("x").AsDouble(), 1.5);
    // A filter that matches nothing throws instead of returning an empty document.
    EXPECT_THROW(wire->Get("one", BuildBSON({"_id", 8})), EMongoQueryError);
    try {
        wire->Get("one", BuildBSON({"_id", 8}));
    } catch (const EMongoQueryError& error) {
        EXPECT_STREQ(error.what(), "MongoWire.Get: no documents returned");
    }
    // A null filter matches any document, and the projection keeps only name.
    const IBSONDocument projected = wire->Get("one", nullptr, BuildBSON({"name", 1, "_id", 0}));
    EXPECT_TRUE(projected->Has("name"));
    EXPECT_FALSE(projected->Has("_id"));
    EXPECT_FALSE(projected->Has("sub"));
}

TEST(WireFerretDB, TenThousandDocumentsGoInOneBatchAndComeBackAcrossGetMores) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    // InsertRange sends whenever the batch object is full, so all 10,000 go through a single batch
    // object.
    const TMongoInsertResult result = InsertRange(*wire, "many", 0, 10000);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Inserted, 10000);
    EXPECT_EQ(result.Processed, 10000u);
    EXPECT_EQ(CountDocuments(*wire, "many"), 10000);

    TMongoWireQuery query(*wire);
    // 700 per batch means 15 batches for 10,000 documents, and so several getMores.
    query.NumberToReturn = 700;
    // The $query/$orderby wrapper sorts by _id, so the documents come back in insertion order.
    query.Query("many", BuildBSON({"$query", "[", "]", "$orderby", "[", "_id", 1, "]"}));
    EXPECT_NE(query.CursorID(), 0) << "the first batch should leave a server cursor open";
    IBSONDocument document = NewBSON();
    int expected = 0;
    while (query.Next(document)) {
        ASSERT_EQ(document->Item("_id").AsInt64(), expected);
        ASSERT_EQ(document->Item("text").AsString(), "row " + std::to_string(expected));
        ++expected;
    }
    EXPECT_EQ(expected, 10000);
    // The cursor id drops to 0 once the server has no more to give.
    EXPECT_EQ(query.CursorID(), 0);
    // Next stays false after the end instead of throwing.
    EXPECT_FALSE(query.Next(document));
}

TEST(WireFerretDB, QueryFilterSkipAndSingleBatch) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    InsertRange(*wire, "q", 0, 50);
    struct Case {
        int32_t NumberToReturn, NumberToSkip;
        IBSONDocument Filter;
        std::vector<int64_t> Expected;
    };
    // i < 3 gives 0 to 2; skipping 45 of 50 leaves 45 to 49; -2 gives one batch of two from the
    // top of a descending sort, 49 and 48; 1 with skip 10 gives only 10; a positive 2 is only a
    // batch size, so all six matches for i >= 44 come back.
    const std::vector<Case> cases = {
        {0, 0, BuildBSON({"i", "[", "$lt", 3, "]"}), {0, 1, 2}},
        {0, 45, BuildBSON({"$query", "[", "]", "$orderby", "[", "_id", 1, "]"}), {45, 46, 47, 48, 49}},
        {-2, 0, BuildBSON({"$query", "[", "]", "$orderby", "[", "_id", -1, "]"}), {48, 49}},
        {1, 10, BuildBSON({"$query", "[", "]", "$orderby", "[", "_id", 1, "]"}), {10}},
        {2, 0, BuildBSON({"i", "[", "$gte", 44, "]"}), {44, 45, 46, 47, 48, 49}},
    };
    for (const Case& c : cases) {
        TMongoWireQuery query(*wire);
        query.NumberToReturn = c.NumberToReturn;
        query.NumberToSkip = c.NumberToSkip;
        query.Query("q", c.Filter);
        std::vector<int64_t> ids;
        IBSONDocument document = NewBSON();
        while (query.Next(document)) ids.push_back(document->Item("_id").AsInt64());
        // Sorted so that the order of return does not matter.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.Expected) << "NumberToReturn " << c.NumberToReturn << ", skip " << c.NumberToSkip;
    }
}

TEST(WireFerretDB, DuplicateIdIsAPerDocumentFailureAndTheRestIsInserted) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    wire->Insert("dup", BuildBSON({"_id", 2}));
    // _id 2 and _id 5 already exist before the batch.
    wire->Insert("dup", BuildBSON({"_id", 5}));

    TMongoInsertBatch batch(*wire, "dup");
    // The duplicates are 2 and 5, at indexes 1 and 4.
    for (int id : {1, 2, 3, 4, 5, 6}) ASSERT_TRUE(batch.Add(*BuildBSON({"_id", id})));
    const TMongoInsertResult result = batch.Send();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.Processed, 6u);
    EXPECT_EQ(result.Inserted, 4);
    ASSERT_EQ(result.WriteErrors.size(), 2u);
    EXPECT_EQ(result.WriteErrors[0].Index, 1);
    EXPECT_EQ(result.WriteErrors[1].Index, 4);
    for (const TMongoWriteError& error : result.WriteErrors) {
        EXPECT_EQ(error.Code, 11000);
        EXPECT_NE(error.Message.find("duplicate key"), std::string::npos) << error.Message;
    }
    // The 2 documents inserted first plus the 4 new ones make 6.
    EXPECT_EQ(CountDocuments(*wire, "dup"), 6);
    EXPECT_EQ(batch.Count(), 0u);

    // With a failure budget of one the batch stops at the first refused document.
    TMongoInsertBatch limited(*wire, "dup");
    for (int id : {10, 1, 11, 2, 12}) ASSERT_TRUE(limited.Add(*BuildBSON({"_id", id})));
    // Stops at index 1, the existing _id 1: 10 and 1 are processed, only 10 is inserted, and the
    // count goes from 6 to 7.
    const TMongoInsertResult stopped = limited.Send(1);
    EXPECT_EQ(stopped.Processed, 2u);
    EXPECT_EQ(stopped.Inserted, 1);
    ASSERT_EQ(stopped.WriteErrors.size(), 1u);
    EXPECT_EQ(stopped.WriteErrors[0].Index, 1);
    EXPECT_EQ(CountDocuments(*wire, "dup"), 7);

    // A single insert reports the refusal as an error, never as success.
    try {
        // The duplicate is reported through the command error with code 11000.
        wire->Insert("dup", BuildBSON({"_id", 2}));
        FAIL() << "a duplicate _id was reported as inserted";
    } catch (const EMongoCommandError& error) {
        EXPECT_EQ(error.Code, 11000);
        EXPECT_EQ(std::string(error.what()).rfind("Command \"insert\" failed: ", 0), 0u) << error.what();
    }
}

// A batch whose third document is refused goes in two parts (ordered: two failures would reach
// the limit); the connection is lost when the second part is sent, and the relay takes no new
// one. What the server confirmed for the first part stays known.
TEST(WireFerretDB, AFailedLaterPartKeepsWhatTheEarlierPartsConfirmed) {
    const std::string database = UniqueDatabaseName("wire");
    auto direct = Connect(database);
    // _id 3 already exists, so the third document of the batch will be refused.
    direct->Insert("cut", BuildBSON({"_id", 3}));
    test::TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
    TMongoWire wire(database);
    wire.ReadTimeoutMs = 1000; // the reconnect's handshake gets no answer
    wire.Connect("127.0.0.1", relay.Port());

    TMongoInsertBatch batch(wire, "cut");
    for (int id : {1, 2, 3, 4, 5}) ASSERT_TRUE(batch.Add(*BuildBSON({"_id", id})));
    // One message passes the relay, and after that the connection is cut.
    relay.CutAfter(1); // the first part passes, the second finds the connection gone
    try {
        // A failure budget of 2 splits the batch: the first part, 1 to 3, is confirmed, and the
        // second part, 4 and 5, meets the cut connection.
        batch.Send(2);
        ADD_FAILURE() << "the lost connection was not reported";
    } catch (const EMongoException& error) {
        EXPECT_NE(std::string(error.what()).find("MongoWire: the server closed the connection; reconnecting failed: "),
                  std::string::npos)
            << error.what();
    }
    const TMongoInsertResult& partial = batch.LastResult();
    // Only the first part's result is kept: 3 processed, 2 inserted, 1 refused at index 2.
    EXPECT_EQ(partial.Processed, 3u);
    EXPECT_EQ(partial.Inserted, 2);
    ASSERT_EQ(partial.WriteErrors.size(), 1u);
    EXPECT_EQ(partial.WriteErrors[0].Index, 2);
    EXPECT_EQ(partial.WriteErrors[0].Code, 11000);
    // The batch is emptied even though its second part was lost.
    EXPECT_EQ(batch.Count(), 0u);
    // The server holds the confirmed documents and nothing of the lost part.
    EXPECT_EQ(CountDocuments(*direct, "cut"), 3);
    EXPECT_FALSE(wire.Connected());

    // A later Send starts afresh.
    wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
    // The emptied batch takes _id 4 afresh, and LastResult then shows only this Send.
    ASSERT_TRUE(batch.Add(*BuildBSON({"_id", 4})));
    const TMongoInsertResult next = batch.Send();
    EXPECT_TRUE(next.Succeeded());
    EXPECT_EQ(batch.LastResult().Processed, 1u);
    EXPECT_EQ(CountDocuments(*direct, "cut"), 4);
}

TEST(WireFerretDB, KillCursorEndsTheServerCursor) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    InsertRange(*wire, "k", 0, 100);
    TMongoWireQuery query(*wire);
    // Batches of 10, so five reads stay inside the first batch.
    query.NumberToReturn = 10;
    query.Query("k", nullptr);
    IBSONDocument document = NewBSON();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(query.Next(document));
    const int64_t cursor = query.CursorID();
    ASSERT_NE(cursor, 0);
    query.KillCursor();
    EXPECT_EQ(query.CursorID(), 0);
    // The rest of the batch already received stays readable; then the results end.
    int rest = 0;
    while (query.Next(document)) ++rest;
    // The five documents already received are still read after the kill.
    EXPECT_EQ(rest, 5);
    const IBSONDocument reply =
        wire->Get("$cmd", BuildBSON({"getMore", Variant(static_cast<long long>(cursor)), "collection", "k"}));
    EXPECT_FALSE(IsReplyOk(*reply)) << "the killed cursor still answers getMore";
}

TEST(WireFerretDB, QueryFailuresAndLostCursorsRaiseQueryErrors) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    InsertRange(*wire, "lost", 0, 30);
    TMongoWireQuery invalid(*wire);
    try {
        // An unknown operator fails in the first query, before any cursor exists.
        invalid.Query("lost", BuildBSON({"i", "[", "$noSuchOperator", 1, "]"}));
        FAIL() << "an invalid filter was accepted";
    } catch (const EMongoQueryError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("MongoWire.Query: ", 0), 0u) << error.what();
        EXPECT_GT(std::string(error.what()).size(), std::string("MongoWire.Query: ").size());
    }

    // The server loses the cursor between two batches.
    TMongoWireQuery query(*wire);
    query.NumberToReturn = 10;
    query.Query("lost", nullptr);
    // killCursors is sent directly, without the query knowing.
    TVarArray cursors = TVarArray::Create(varVariant, 1);
    cursors.Items[0] = Variant(static_cast<long long>(query.CursorID()));
    IBSONDocument kill = BuildBSON({"killCursors", "lost"});
    kill->Set_Item("cursors", Variant(std::move(cursors)));
    wire->Command(kill);
    IBSONDocument document = NewBSON();
    // The first batch's 10 documents are still read from memory.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(query.Next(document));
    try {
        // The 11th needs a getMore, and that finds the cursor gone.
        query.Next(document);
        FAIL() << "a lost cursor went on";
    } catch (const EMongoQueryError& error) {
        EXPECT_STREQ(error.what(), "MongoWire.Query: cursor not found");
    }
    // The cursor id is reset after the loss.
    EXPECT_EQ(query.CursorID(), 0);
}

TEST(WireFerretDB, ArgumentChecksAndClosedConnection) {
    auto wire = Connect(UniqueDatabaseName("wire"));
    TMongoWireQuery query(*wire);
    try {
        // A null target document is refused before anything is sent.
        query.Next(nullptr);
        FAIL();
    } catch (const EMongoException& error) {
        EXPECT_STREQ(error.what(), "MongoWireQuery.Next: Doc required");
    }
    try {
        wire->Insert("x", nullptr);
        FAIL();
    } catch (const EMongoException& error) {
        EXPECT_STREQ(error.what(), "MongoWire.Insert: Doc required");
    }
    wire->Disconnect();
    // Ping reports false instead of throwing when disconnected.
    EXPECT_FALSE(wire->Ping());
    try {
        wire->Command(BuildBSON({"ping", 1}));
        FAIL();
    } catch (const EMongoNotConnected& error) {
        EXPECT_STREQ(error.what(), "MongoWire: not connected");
    }
}

TEST(WireFerretDB, LocalhostIsFoundWhicheverAddressFamilyAnswers) {
    // "localhost" may resolve to ::1 first while the server listens on 127.0.0.1 only.
    TMongoWire wire(UniqueDatabaseName("wire"));
    wire.Connect("localhost", MongoTestServer().Port);
    EXPECT_TRUE(wire.Ping());
}

} // namespace
} // namespace corvessa
