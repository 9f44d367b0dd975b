// The query-window texts against the real FerretDB test server: find with and without query,
// selector and limit, commands written as JSON, shell JavaScript refused with a clear message,
// and the pretty form of JSON results.
#include "mongo/ScriptedPeers.h"
#include "mongo/UMongoUtil.h"
#include "mongo/bsonUtils.h"
#include "support/MongoTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace corvessa {
namespace {

using test::MongoTestServer;
using test::UniqueDatabaseName;
using json = nlohmann::ordered_json;

class MongoQueryTextFerretDB : public ::testing::Test {
protected:
    void SetUp() override {
        Wire = std::make_unique<TMongoWire>(UniqueDatabaseName("query"));
        Wire->Connect(MongoTestServer().Host, MongoTestServer().Port);
        // 12 people: n 0..11, group "a" for even n, "b" for odd n.
        for (int n = 0; n < 12; ++n)
            Wire->Insert("people", BuildBSON({"_id", n, "n", n, "group", n % 2 == 0 ? "a" : "b", "tag",
                                              "t" + std::to_string(n)}));
    }

    std::vector<json> Run(const std::string& text, int maximum = 0) {
        std::vector<std::string> lines = {"left over"};
        const int count = ExecuteQueryText(*Wire, text, lines, maximum);
        EXPECT_EQ(static_cast<size_t>(count), lines.size()) << text;
        std::vector<json> documents;
        for (const std::string& line : lines)
            documents.push_back(json::parse(line));
        return documents;
    }

    std::string Failure(const std::string& text) {
        std::vector<std::string> lines;
        try {
            ExecuteQueryText(*Wire, text, lines, 0);
        } catch (const Exception& error) {
            return error.Message();
        }
        return "no error";
    }

    std::unique_ptr<TMongoWire> Wire;
};

TEST_F(MongoQueryTextFerretDB, FindListsEveryDocument) {
    for (const std::string text :
         {"db.people.find()", "  db.people.find( )  ", "people.find({})", "db.people.FIND()"}) {
        const std::vector<json> documents = Run(text);
        ASSERT_EQ(12u, documents.size()) << text;
        for (int n = 0; n < 12; ++n) {
            EXPECT_EQ(n, documents[n].at("n").get<int>()) << text;
            EXPECT_EQ("t" + std::to_string(n), documents[n].at("tag").get<std::string>()) << text;
        }
    }
    EXPECT_TRUE(Run("db.nobody.find()").empty());
}

TEST_F(MongoQueryTextFerretDB, FindWithQuerySelectorAndLimit) {
    const std::vector<json> documents = Run("db.people.find({ group: \"a\" }, { n: 1, _id: 0 }).limit(5)");
    ASSERT_EQ(5u, documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(json({{"n", static_cast<int>(i * 2)}}), documents[i]);
    }

    // The limit and the caller's maximum: the tighter one counts.
    EXPECT_EQ(3u, Run("db.people.find({ group: \"b\" }).limit(5)", 3).size());
    EXPECT_EQ(4u, Run("db.people.find({ group: \"b\" }).limit(4)", 20).size());
    EXPECT_EQ(6u, Run("db.people.find({ group: \"b\" }).limit(-10)").size());
    EXPECT_EQ(7u, Run("db.people.find()", 7).size());

    // A query holding "}, {" inside itself is split only at its top-level comma.
    const std::vector<json> nested =
        Run("db.people.find({ $or: [ { n: 1 }, { n: 4 }, { tag: \"t9\" } ] }, { tag: 1 })");
    ASSERT_EQ(3u, nested.size());
    EXPECT_EQ(json({{"_id", 1}, {"tag", "t1"}}), nested[0]);
    EXPECT_EQ(json({{"_id", 4}, {"tag", "t4"}}), nested[1]);
    EXPECT_EQ(json({{"_id", 9}, {"tag", "t9"}}), nested[2]);

    // Brackets and commas inside strings do not end the arguments.
    Wire->Insert("people", BuildBSON({"_id", 100, "n", 100, "tag", "odd), {text"}));
    const std::vector<json> quoted = Run("db.people.find({ tag: \"odd), {text\" }, { n: 1 })");
    ASSERT_EQ(1u, quoted.size());
    EXPECT_EQ(100, quoted[0].at("n").get<int>());
}

TEST_F(MongoQueryTextFerretDB, FindTextsThatCannotRun) {
    EXPECT_EQ("'five' is not a valid integer value", Failure("db.people.find().limit(five)"));
    EXPECT_EQ("The query text lacks the \")\" that closes find(", Failure("db.people.find({ n: 1 }"));
    EXPECT_NE("no error", Failure("db.people.find({ n: }"));
}

TEST_F(MongoQueryTextFerretDB, JsonCommandRunsWhenTheServerHasNoEval) {
    std::vector<std::string> lines;
    EXPECT_EQ(
        0, ExecuteQueryText(*Wire, "{ \"count\": \"people\", \"query\": { \"group\": \"a\" } }", lines, 0));
    ASSERT_EQ(1u, lines.size());
    const json reply = json::parse(lines[0]);
    EXPECT_EQ(6, reply.at("n").get<int>());
    EXPECT_EQ(1.0, reply.at("ok").get<double>());

    // A command the server refuses reports the server's reason.
    EXPECT_THROW(ExecuteQueryText(*Wire, "{ noSuchCommand: 1 }", lines, 0), EMongoCommandError);
}

// A null typed in a query or command is sent, so it finds documents whose field is null or
// missing, as the server defines it; a date with an offset is the UTC instant it names.
TEST_F(MongoQueryTextFerretDB, TypedNullsAreSentAndDatesWithOffsetsAreInstants) {
    Wire->Insert("nulls", BuildBSON({"_id", 1, "x", "set"}));
    Wire->Insert("nulls", BuildBSON({"_id", 2}));
    Wire->Insert("nulls", BuildBSON({"_id", 3, "x", 5}));
    IBSONDocument withNull = BuildBSON({"_id", 4});
    withNull->Set_Item("x", SentNull());
    Wire->Insert("nulls", withNull);
    auto ids = [](const std::vector<json>& documents) {
        std::vector<int> found;
        for (const json& document : documents) found.push_back(document.at("_id").get<int>());
        return found;
    };
    EXPECT_EQ(ids(Run("db.nulls.find({\"x\": null})")), (std::vector<int>{2, 4}));
    EXPECT_EQ(ids(Run("db.nulls.find({ $or: [ { x: null }, { x: 5 } ] })")), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(ids(Run("db.nulls.find({ x: { $ne: null } })")), (std::vector<int>{1, 3}));

    std::vector<std::string> lines;
    ExecuteQueryText(*Wire, "{\"find\":\"nulls\",\"filter\":{\"x\":null}}", lines, 0);
    ASSERT_EQ(1u, lines.size());
    const json batch = json::parse(lines[0]).at("cursor").at("firstBatch");
    ASSERT_EQ(2u, batch.size());
    EXPECT_EQ(2, batch[0].at("_id").get<int>());
    EXPECT_EQ(4, batch[1].at("_id").get<int>());

    // 10:00 at +02:00 is 08:00 UTC, in both spellings.
    Wire->Insert("dates", BuildBSON({"_id", 1, "d", Variant::Date(UnixMsToDateTime(1615708800000))}));
    Wire->Insert("dates", BuildBSON({"_id", 2, "d", Variant::Date(UnixMsToDateTime(1615716000000))}));
    for (const std::string text : {"db.dates.find({ d: ISODate(\"2021-03-14T10:00:00+02:00\") })",
                                   "db.dates.find({\"d\": {\"$date\": \"2021-03-14T10:00:00+02:00\"}})",
                                   "db.dates.find({ d: { $date: \"2021-03-14T08:00:00Z\" } })"}) {
        const std::vector<json> found = Run(text);
        ASSERT_EQ(1u, found.size()) << text;
        EXPECT_EQ(json(1), found[0].at("_id")) << text;
        EXPECT_EQ(json({{"$date", "2021-03-14T08:00:00.000Z"}}), found[0].at("d")) << text;
    }
}

// The window shows documents in relaxed Extended JSON, or in the shell's form when so set; a
// document typed in the shell's form finds what it names, and what is shown reads back the same.
// (The test server keeps no Decimal128 values; the writer's forms of those are tested without it.)
TEST_F(MongoQueryTextFerretDB, DocumentsShowInRelaxedExtendedJsonOrTheShellsForm) {
    Wire->Insert("typed",
                 JsonToBSON("{\"_id\": ObjectId(\"5f0c2d0e9b1e8a3c4d5e6f70\"), \"n\": NumberLong(7), "
                            "\"d\": ISODate(\"2021-03-14T08:00:00Z\"), \"b\": BinData(0, \"AQI=\"), "
                            "\"e\": {}, \"a\": [1, \"x,y\"]}"));
    const std::string query =
        "db.typed.find({ _id: ObjectId('5f0c2d0e9b1e8a3c4d5e6f70'), n: NumberLong(7) })";
    std::vector<std::string> lines;
    ASSERT_EQ(1, ExecuteQueryText(*Wire, query, lines, 0));
    EXPECT_EQ(json::parse(lines[0]),
              json::parse("{\"_id\": {\"$oid\": \"5f0c2d0e9b1e8a3c4d5e6f70\"}, \"n\": 7, "
                          "\"d\": {\"$date\": \"2021-03-14T08:00:00.000Z\"}, "
                          "\"b\": {\"$binary\": {\"base64\": \"AQI=\", \"subType\": \"00\"}}, "
                          "\"e\": {}, \"a\": [1, \"x,y\"]}"));
    ASSERT_EQ(1, ExecuteQueryText(*Wire, query, lines, 0, TJsonForm::Shell));
    EXPECT_EQ(lines[0], "{\n"
                        "    \"_id\": ObjectId(\"5f0c2d0e9b1e8a3c4d5e6f70\"),\n"
                        "    \"n\": NumberLong(7),\n"
                        "    \"d\": ISODate(\"2021-03-14T08:00:00.000Z\"),\n"
                        "    \"b\": BinData(0,\"AQI=\"),\n"
                        "    \"e\": {},\n"
                        "    \"a\": [\n"
                        "        1,\n"
                        "        \"x,y\"\n"
                        "    ]\n"
                        "}");
    std::vector<std::string> found;
    ASSERT_EQ(1, ExecuteQueryText(*Wire, "db.typed.find(" + lines[0] + ")", found, 0, TJsonForm::Shell));
    EXPECT_EQ(found[0], lines[0]);
}

TEST_F(MongoQueryTextFerretDB, ShellJavaScriptGetsAClearMessage) {
    for (const std::string text :
         {"db.people.find().count()", "printjson(db.people.findOne())", "", "db.people.count()"})
        EXPECT_EQ(NoShellJavaScriptMessage, Failure(text)) << text;
    EXPECT_NE(std::string::npos, std::string(NoShellJavaScriptMessage).find("cannot run shell JavaScript"));
}

// A server that still has eval (before MongoDB 4.2), simulated: every text that is no find goes
// there and its "retval" is shown; a script failure shows the whole reply.
TEST(MongoQueryTextEval, ServerWithEvalShowsTheResult) {
    test::TScriptedServer server(test::ReplicaSetMember(test::TMemberRole::Primary, "rs"));
    TMongoWire wire("db");
    wire.Connect("127.0.0.1", server.Port());
    std::vector<std::string> lines;
    for (const std::string text :
         {"db.people.find().count()", "db.people.count()", "{ \"count\": \"people\" }"}) {
        EXPECT_EQ(0, ExecuteQueryText(wire, text, lines, 0));
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(json({{"echo", text}}), json::parse(lines[0])) << text;
    }
    ExecuteQueryText(wire, "throw 1", lines, 0);
    ASSERT_EQ(1u, lines.size());
    const json failure = json::parse(lines[0]);
    EXPECT_EQ("exception: uncaught exception: 1", failure.at("errmsg").get<std::string>());
    EXPECT_EQ(139, failure.at("code").get<int>());
}

TEST(MongoQueryText, MaskSecretsHidesTheValuesOfSecretMembersOnly) {
    const struct {
        const char* Text;
        const char* Masked;
    } cases[] = {
        {"{createUser: \"u\", pwd: \"p, w}d\", roles: []}", "{createUser: \"u\", pwd: \"******\", roles: []}"},
        {"{\"updateUser\":\"u\",\"PWD\" : 'it\\'s'}", "{\"updateUser\":\"u\",\"PWD\" : \"******\"}"},
        {"{saslContinue: 1, conversationId: 1, payload: BinData(0, \"cj1h\")}",
         "{saslContinue: 1, conversationId: 1, payload: \"******\"}"},
        {"{\"saslStart\":1,\"payload\":{\"$binary\":{\"base64\":\"cj1h\",\"subType\":\"0\"}},\"x\":1}",
         "{\"saslStart\":1,\"payload\":\"******\",\"x\":1}"},
        {"{authenticate: 1, key: \"abc\", nonce: \"n\"}", "{authenticate: 1, key: \"******\", nonce: \"n\"}"},
        {"{a: {b: [{password: 12345}]}}", "{a: {b: [{password: \"******\"}]}}"},
        // An index's key document is no secret; neither are the words inside other values.
        {"{createIndexes: \"c\", indexes: [{key: {a: 1}, name: \"a_1\"}]}",
         "{createIndexes: \"c\", indexes: [{key: {a: 1}, name: \"a_1\"}]}"},
        {"{find: \"c\", filter: {note: \"pwd: x\"}}", "{find: \"c\", filter: {note: \"pwd: x\"}}"},
        {"{pwd: \"never closed", "{pwd: \"******\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.Text), c.Masked) << c.Text;
}

TEST(MongoQueryText, FormatJsonTextKeepsMemberOrderAndIndentsByFour) {
    EXPECT_EQ(
        "{\n    \"zeta\": 1,\n    \"alpha\": [\n        1.5,\n        \"x\"\n    ],\n    \"mid\": {}\n}",
        FormatJsonText("{\"zeta\":1,\"alpha\":[1.5,\"x\"],\"mid\":{}}"));
    EXPECT_EQ("9007199254740993", FormatJsonText("9007199254740993"));
    EXPECT_THROW(FormatJsonText("{\"a\":"), EJsonDecodeException);
}

} // namespace
} // namespace corvessa
