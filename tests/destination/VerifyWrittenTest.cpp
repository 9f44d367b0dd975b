// Verification against FerretDB: a table converted through the converter and the MongoDB writer is
// read back after the item and matched by "_id", and documents that were changed (a value, or only a number's
// type), deleted or added between the last batch and the read-back are found, counted, logged and
// listed by key in the verify file, while documents that differ only in which fields they have are
// each compared as they are; rows the server refused are neither sent nor missing. Rows
// without an "_id" get a new ObjectId from the writer, so they are verified as well. Upsert and
// Merge items are matched by their key fields: Upsert compares the whole document but the "_id"
// the server made, Merge only the fields sent, and a key sent twice is compared with its last row.
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoWriter.h"
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UTableSourceOptions.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

namespace corvessa::test {
namespace {

struct TVerifyRun {
    int Converted = 0;
    int64_t Differences = 0;
    std::vector<std::string> ErrorTexts;
    std::string VerifyFile;
};

class VerifyWrittenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 30 rows; row 12 repeats the id of row 11 and is refused by the server. Row 1 has no name,
        // so its document lacks a field the later ones have.
        std::string sql = "create table parts(id INTEGER, name TEXT, n INTEGER); begin;";
        for (int row = 1; row <= 30; ++row)
            sql += "insert into parts values(" + std::to_string(row == 12 ? 11 : row) + ", " +
                   (row == 1 ? std::string("NULL") : "'part " + std::to_string(row) + "'") + ", " +
                   std::to_string(row) + ");";
        Db.Exec(sql + "commit;");
    }
    void TearDown() override {
        DeleteFile(BadFileNameFor("parts"));
        DeleteFile(VerifyFileName());
    }

    static std::string VerifyFileName() {
        const std::string bad = BadFileNameFor("parts");
        return bad.substr(0, bad.size() - 8) + "_verify.csv";
    }

    // Converts the table with verification on; tamper runs once the last batch is confirmed, before
    // the documents are read back.
    TVerifyRun Run(const std::vector<std::string>& fields, int batchSize,
                   const std::function<void()>& tamper = nullptr) {
        TTableSourceOptions table;
        table.SetItemName("parts");
        TOneItemConversion conversion(table);
        conversion.Dest.Collection = "parts";
        conversion.Dest.LoadType = LoadType;
        conversion.Dest.KeyFields = KeyFields;
        conversion.MapFields(fields);
        conversion.Dest.MongoWriter().SetBatchSize(batchSize);
        conversion.Misc.Verify = true;
        conversion.Item.StartRun();
        TGridDataConverter& converter = conversion.Converter;
        TVerifyRun result;
        bool tampered = false;
        converter.Status().OnError = [&](TConvertStatus& status) { result.ErrorTexts.push_back(status.LastError); };
        converter.Status().OnProgress = [&](TConvertStatus& status) {
            if (tamper && !tampered && status.ConvertedRows + status.ErrorRows == 30) {
                tampered = true;
                tamper();
            }
        };
        converter.Execute();
        result.Converted = converter.Status().ConvertedRows;
        result.Differences = converter.Status().VerifyDifferences;
        result.VerifyFile = ReadFile(VerifyFileName());
        return result;
    }

    void Command(const std::string& json) { Mongo.Wire().Command(JsonToBSON(json, TJsonNull::Sent)); }

    bool Logged(const TVerifyRun& run, const std::string& text) const {
        for (const std::string& error : run.ErrorTexts)
            if (error.find(text) != std::string::npos) return true;
        return false;
    }

    SqliteSourceDatabase Db;
    TTestMongoDatabase Mongo{"verify"};
    TLoadType LoadType = TLoadType::Replace;
    std::vector<std::string> KeyFields;
};

TEST_F(VerifyWrittenTest, ChangedDeletedAndExtraDocumentsAreFoundAndTheirKeysListed) {
    // Batches of 1 and of 1,000: the records kept per batch are those the server confirmed.
    for (const int batchSize : {1, 1000}) {
        SCOPED_TRACE(batchSize);
        const TVerifyRun clean = Run({"_id", "name", "n"}, batchSize);
        EXPECT_EQ(clean.Converted, 29);
        EXPECT_EQ(clean.Differences, 0);
        EXPECT_FALSE(Logged(clean, "Verified")) << JoinStrings(clean.ErrorTexts, "\n");
        EXPECT_EQ(clean.VerifyFile, "");

        const TVerifyRun tampered = Run({"_id", "name", "n"}, batchSize, [this] {
            Command(R"({"update": "parts", "updates": [{"q": {"_id": 3}, "u": {"$set": {"name": "changed"}}}]})");
            // The same number as a double: byte-exact comparison tells the type apart.
            Command(R"({"update": "parts", "updates": [{"q": {"_id": 20}, "u": {"$set": {"n": 20.0}}}]})");
            Command(R"({"delete": "parts", "deletes": [{"q": {"_id": 7}, "limit": 1}]})");
            Command(R"({"insert": "parts", "documents": [{"_id": 101}, {"_id": 102}, {"_id": 103}, {"_id": 104}]})");
        });
        EXPECT_EQ(tampered.Converted, 29);
        EXPECT_EQ(tampered.Differences, 7);
        EXPECT_TRUE(Logged(tampered, "Verified 29 documents: 2 differ, 1 missing, 4 extra; the keys are in " +
                                         VerifyFileName()))
            << JoinStrings(tampered.ErrorTexts, "\n");
        // In the order of the keys' bytes (little-endian integers), not the order sent.
        EXPECT_EQ(tampered.VerifyFile, "collection,_id,finding\r\n"
                                       "\"parts\",\"3\",differs\r\n"
                                       "\"parts\",\"7\",missing\r\n"
                                       "\"parts\",\"20\",differs\r\n");
    }
}

TEST_F(VerifyWrittenTest, RowsWithoutAnIdGetANewObjectIdEachAndAreVerified) {
    const std::time_t before = std::time(nullptr);
    const TVerifyRun run = Run({"id", "name", "n"}, 1000, [this] {
        Command(R"({"update": "parts", "updates": [{"q": {"id": 5}, "u": {"$set": {"name": "changed"}}}]})");
    });
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(run.Converted, 30);
    EXPECT_EQ(run.Differences, 1);
    EXPECT_TRUE(Logged(run, "Verified 30 documents: 1 differ;")) << JoinStrings(run.ErrorTexts, "\n");
    const std::vector<IBSONDocument> documents = Mongo.ReadAll("parts");
    ASSERT_EQ(documents.size(), 30u);
    std::set<std::string> ids;
    std::string changedId;
    for (const IBSONDocument& document : documents) {
        ASSERT_EQ(KeysOf(*document).front(), "_id");
        const std::string id = VarToStr(document->Item("_id"));
        ASSERT_TRUE(id.starts_with("ObjectID(\"") && id.size() == 36) << id;
        // The first four bytes are the seconds of the moment it was made.
        const auto seconds = static_cast<std::time_t>(std::stoul(id.substr(10, 8), nullptr, 16));
        EXPECT_TRUE(seconds >= before && seconds <= after) << id;
        ids.insert(id);
        if (VarToStr(document->Item("name")) == "changed") changedId = id.substr(10, 24);
    }
    EXPECT_EQ(ids.size(), 30u);
    EXPECT_EQ(run.VerifyFile, "collection,_id,finding\r\n\"parts\",\"{\"\"$oid\"\":\"\"" + changedId +
                                  "\"\"}\",differs\r\n");
}

TEST_F(VerifyWrittenTest, UpsertComparesTheWholeDocumentButTheIdTheServerMade) {
    Command(R"({"drop": "parts"})");
    LoadType = TLoadType::Upsert;
    // Keyed on "_id": rows 11 and 12 share the key 11 and the second replaced the first; the
    // changes, the deleted and the added documents are found as they are for Append.
    const TVerifyRun byId = Run({"_id", "name", "n"}, 1000, [this] {
        Command(R"({"update": "parts", "updates": [{"q": {"_id": 3}, "u": {"$set": {"name": "changed"}}}]})");
        Command(R"({"delete": "parts", "deletes": [{"q": {"_id": 7}, "limit": 1}]})");
        Command(R"({"insert": "parts", "documents": [{"_id": 101}, {"_id": 102}]})");
    });
    EXPECT_EQ(byId.Converted, 30);
    EXPECT_TRUE(Logged(byId, "Verified 29 documents: 1 differ, 1 missing, 2 extra;")) << JoinStrings(byId.ErrorTexts, "\n");
    EXPECT_EQ(byId.VerifyFile, "collection,_id,finding\r\n\"parts\",\"3\",differs\r\n\"parts\",\"7\",missing\r\n");

    // Keyed on "n", without an "_id" of their own: the server makes one, which is not compared. A
    // second run replaces every document and adds none, so nothing is extra.
    Command(R"({"drop": "parts"})");
    KeyFields = {"n"};
    const TVerifyRun first = Run({"id", "name", "n"}, 1000);
    EXPECT_EQ(first.Differences, 0);
    const TVerifyRun again = Run({"id", "name", "n"}, 1000, [this] {
        Command(R"({"update": "parts", "updates": [{"q": {"n": 4}, "u": {"$set": {"name": "changed"}}}]})");
        Command(R"({"update": "parts", "updates": [{"q": {"n": 5}, "u": {"$set": {"extra": 1}}}]})");
    });
    EXPECT_EQ(again.Differences, 2);
    EXPECT_TRUE(Logged(again, "Verified 30 documents: 2 differ;")) << JoinStrings(again.ErrorTexts, "\n");
    EXPECT_EQ(again.VerifyFile, "collection,_id,finding\r\n\"parts\",\"{\"\"n\"\":4}\",differs\r\n"
                                "\"parts\",\"{\"\"n\"\":5}\",differs\r\n");
}

TEST_F(VerifyWrittenTest, MergeComparesOnlyTheFieldsSentWhereverTheDocumentHasThem) {
    Command(R"({"drop": "parts"})");
    // Documents there before the run, with a field the rows do not have and their fields in
    // another order; row 1 (no name) leaves the name of its document alone.
    Command(R"({"insert": "parts", "documents": [{"note": "kept", "n": 1, "name": "old", "id": 1},)"
            R"( {"n": 2, "note": "kept", "id": 2, "name": "old"}]})");
    LoadType = TLoadType::Merge;
    KeyFields = {"n"};
    const TVerifyRun run = Run({"id", "name", "n"}, 1000, [this] {
        // A field not sent may change; one sent may not, nor may it go.
        Command(R"({"update": "parts", "updates": [{"q": {"n": 3}, "u": {"$set": {"note": "new"}}}]})");
        Command(R"({"update": "parts", "updates": [{"q": {"n": 4}, "u": {"$set": {"id": "4"}}}]})");
        Command(R"({"update": "parts", "updates": [{"q": {"n": 5}, "u": {"$unset": {"name": ""}}}]})");
        Command(R"({"delete": "parts", "deletes": [{"q": {"n": 6}, "limit": 1}]})");
    });
    EXPECT_EQ(run.Converted, 30);
    EXPECT_TRUE(Logged(run, "Verified 30 documents: 2 differ, 1 missing;")) << JoinStrings(run.ErrorTexts, "\n");
    EXPECT_EQ(run.VerifyFile, "collection,_id,finding\r\n\"parts\",\"{\"\"n\"\":4}\",differs\r\n"
                              "\"parts\",\"{\"\"n\"\":5}\",differs\r\n\"parts\",\"{\"\"n\"\":6}\",missing\r\n");
    const std::vector<IBSONDocument> documents = Mongo.ReadAll("parts");
    EXPECT_EQ(documents.size(), 29U);
}

} // namespace
} // namespace corvessa::test
