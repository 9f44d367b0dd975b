// Load types Upsert and Merge against the FerretDB test server: a second run of the same rows
// leaves counts and documents as they were, a changed row changes its document, Merge leaves
// fields the row lacks alone, key fields other than "_id", rows without a key value, and the
// item's log line of inserted, replaced or updated, and unchanged documents.
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoWriter.h"
#include "engine/URowBatch.h"
#include "support/MongoTestServer.h"

#include "base/ULog.h"
#include "base/ULogger.h"
#include "base/UExceptions.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvessa::test {
namespace {

// One row: the values of the writer's columns as integers ("" for NULL) or texts.
using TRow = std::vector<std::string>;

// An empty text gives NULL; a text made only of digits and minus signs gives the Integer storage
// class, and any other text gives Text. So "30" is Integer, "Ann" is Text and "" is NULL.
TDataValue CellValue(const std::string& text) {
    if (text.empty()) return TDataValue::Null();
    const bool number = text.find_first_not_of("-0123456789") == std::string::npos;
    return TDataValue{number ? TStorageClass::Integer : TStorageClass::Text, text, {}};
}

// Each test works on the collection "people" in the database the fixture opens under the name
// "upsert".
class MongoWriterUpsertTest : public ::testing::Test {
protected:
    TTestMongoDatabase Db{"upsert"};

    // batchSize goes to SetUpdateBatchSize, not SetBatchSize. The last test shows that a size of 1
    // turns batch mode off for Upsert, while 2 keeps it on.
    std::unique_ptr<TMongoWriter> NewWriter(TLoadType loadType, const std::vector<std::string>& columns,
                                            const std::vector<std::string>& keyFields = {}, int batchSize = 90) {
        auto writer = Db.Factory.CreateDataWriter();
        writer->CollectionName = "people";
        writer->LoadType = loadType;
        writer->KeyFields = keyFields;
        writer->SetColumns(columns);
        writer->SetUpdateBatchSize(batchSize);
        return writer;
    }

    // Runs the rows through the writer as the converter does; per row "ok" or its failure's message.
    static std::vector<std::string> WriteRows(TMongoWriter& writer, const std::vector<TRow>& rows) {
        // outcome[r] belongs to row r. Each row is written under its index as text, so a refused
        // row's Position parses back to that index.
        std::vector<std::string> outcome;
        TRowBatch batch;
        batch.Start(&writer, 0);
        // Only refused rows reach the callback; each one overwrites the "ok" already stored at its
        // index with the failure's message.
        auto flush = [&] {
            batch.Flush(0, [&](const TRefusedRow& row) {
                outcome[std::stoul(std::string(row.Position))] = std::string(row.Message);
            });
        };
        // BeforeWork comes before the first row and AfterWork after the last flush, so AfterWork
        // sees no rows still queued.
        writer.BeforeWork();
        for (size_t r = 0; r < rows.size(); ++r) {
            // "ok" is pushed before the row is written so that a later flush can overwrite this
            // slot by index.
            outcome.emplace_back("ok");
            writer.BeginRecord();
            try {
                for (size_t c = 0; c < rows[r].size(); ++c) writer.SetValue(static_cast<int>(c), CellValue(rows[r][c]));
                batch.Write(std::to_string(r));
            } catch (const std::exception& e) {
                flush();
                outcome[r] = e.what();
                continue;
            }
            // A full batch is sent at once. With an update batch size of 2, three rows go out as a
            // batch of two and then, in the final flush, a batch of one.
            if (batch.IsFull()) flush();
        }
        // Sends whatever is left in a partial batch; with an empty batch it only reports nothing.
        flush();
        writer.AfterWork();
        return outcome;
    }

    // Every document of the collection by its "_id": its fields with their typed values, in key
    // order (FerretDB stores the fields of a document that $set inserts in key order).
    std::map<std::string, std::string> Documents() {
        // The map is keyed by the typed "_id", such as "int64:2". The inner std::map sorts the
        // fields whatever order the server stored them in, and "_id" comes first because '_' sorts
        // before lower-case letters.
        std::map<std::string, std::string> documents;
        for (const IBSONDocument& document : Db.ReadAll("people")) {
            std::map<std::string, std::string> fields;
            for (const std::string& key : KeysOf(*document)) fields[key] = TypedValue(*document, key);
            std::string text;
            for (const auto& [key, value] : fields) text += (text.empty() ? "" : " ") + key + "=" + value;
            documents[TypedValue(*document, "_id")] = text;
        }
        return documents;
    }
};

// The run-notice lines logged while the action runs.
template <typename TAction> std::vector<std::string> NoticesOf(TAction action) {
    // Clearing the log first keeps lines from earlier runs out of the result.
    TDebugHelper::ClearLog();
    action();
    std::vector<std::string> lines;
    const std::string log = TDebugHelper::GetLog();
    // Every occurrence of "Collection \"" gives one line, cut at the next CR or LF. A line with no
    // line end runs to the end of the log, because substr clamps the npos length.
    for (size_t at = log.find("Collection \""); at != std::string::npos; at = log.find("Collection \"", at + 1))
        lines.push_back(log.substr(at, log.find_first_of("\r\n", at) - at));
    return lines;
}

TEST_F(MongoWriterUpsertTest, ASecondRunChangesNothingAndAChangedRowChangesItsDocument) {
    struct TCase {
        TLoadType LoadType;
        const char* Changed; // what the third run's line says of the changed row
    };
    for (const TCase& c : {TCase{TLoadType::Upsert, "replaced"}, TCase{TLoadType::Merge, "updated"}}) {
        SCOPED_TRACE(LoadTypeText(c.LoadType));
        // Dropping the collection lets each load type start empty; the writer below is new for
        // each case.
        Db.Wire().Command(BuildBSON({"drop", "people"}));
        const std::vector<TRow> rows = {{"1", "Ann", "30"}, {"2", "Bob", "41"}, {"3", "Cy", "25"}};
        // A batch of two statements: the rows go in two update commands.
        auto writer = NewWriter(c.LoadType, {"_id", "name", "age"}, {}, 2);
        // First run on an empty collection: all three rows are inserts, so the count of the load
        // type's changed word is 0.
        EXPECT_EQ(NoticesOf([&] { EXPECT_EQ(WriteRows(*writer, rows), std::vector<std::string>(3, "ok")); }),
                  std::vector<std::string>{std::string("Collection \"people\": 3 inserted, 0 ") + c.Changed +
                                           ", 0 unchanged"});
        const auto first = Documents();
        ASSERT_EQ(first.size(), 3u);
        EXPECT_EQ(first.at("int64:2"), "_id=int64:2 age=int64:41 name=string:Bob");

        // The same writer and the same rows again: every document already matches its row, so all
        // three are counted unchanged.
        EXPECT_EQ(NoticesOf([&] { EXPECT_EQ(WriteRows(*writer, rows), std::vector<std::string>(3, "ok")); }),
                  std::vector<std::string>{std::string("Collection \"people\": 0 inserted, 0 ") + c.Changed +
                                           ", 3 unchanged"});
        EXPECT_EQ(Documents(), first);

        // Row 1 matches its document, row 2 has a new age and row 4 is new, which gives 1
        // unchanged, 1 changed and 1 inserted. Row 3 is not in this run.
        const std::vector<TRow> changed = {{"1", "Ann", "30"}, {"2", "Bob", "42"}, {"4", "Dee", "19"}};
        EXPECT_EQ(NoticesOf([&] { EXPECT_EQ(WriteRows(*writer, changed), std::vector<std::string>(3, "ok")); }),
                  std::vector<std::string>{std::string("Collection \"people\": 1 inserted, 1 ") + c.Changed +
                                           ", 1 unchanged"});
        const auto third = Documents();
        ASSERT_EQ(third.size(), 4u);
        EXPECT_EQ(third.at("int64:2"), "_id=int64:2 age=int64:42 name=string:Bob");
        EXPECT_EQ(third.at("int64:3"), first.at("int64:3")) << "a row not in the run keeps its document";
        EXPECT_EQ(third.at("int64:4"), "_id=int64:4 age=int64:19 name=string:Dee");
    }
}

TEST_F(MongoWriterUpsertTest, UpsertReplacesTheWholeDocumentAndMergeSetsOnlyTheRowsFields) {
    for (const TLoadType loadType : {TLoadType::Upsert, TLoadType::Merge}) {
        SCOPED_TRACE(LoadTypeText(loadType));
        Db.Wire().Command(BuildBSON({"drop", "people"}));
        // The document has a "note" field that the writer has no column for. Upsert replaces the
        // document without it, while Merge sets only "_id" and "name" and leaves "note" in place.
        Db.Insert("people", BuildBSON({"_id", 7LL, "name", "Old", "note", "kept by Merge"}));
        auto writer = NewWriter(loadType, {"_id", "name"});
        EXPECT_EQ(WriteRows(*writer, {{"7", "New"}}), std::vector<std::string>{"ok"});
        const auto documents = Documents();
        ASSERT_EQ(documents.size(), 1u);
        // The collection holds exactly one document, so begin() is that document.
        EXPECT_EQ(documents.begin()->second, loadType == TLoadType::Merge
                                                 ? "_id=int64:7 name=string:New note=string:kept by Merge"
                                                 : "_id=int64:7 name=string:New");
    }
}

TEST_F(MongoWriterUpsertTest, KeyFieldsOtherThanTheIdFindTheDocument) {
    for (const TLoadType loadType : {TLoadType::Upsert, TLoadType::Merge}) {
        SCOPED_TRACE(LoadTypeText(loadType));
        Db.Wire().Command(BuildBSON({"drop", "people"}));
        // Two key fields: "1"/"x" and "1"/"y" are different documents.
        auto writer = NewWriter(loadType, {"region", "code", "city"}, {"region", "code"});
        // Region 1 appears twice with different codes, so both key fields are needed to keep the
        // rows apart.
        const std::vector<TRow> rows = {{"1", "x", "Oslo"}, {"1", "y", "Rome"}, {"2", "x", "Lima"}};
        EXPECT_EQ(WriteRows(*writer, rows), std::vector<std::string>(3, "ok"));
        // A second run matches "1"/"y" on both key fields and changes only that document's city,
        // so the collection still holds three documents.
        EXPECT_EQ(WriteRows(*writer, {{"1", "y", "Bern"}}), std::vector<std::string>{"ok"});
        std::vector<std::string> cities;
        // The documents are read directly and their texts sorted, so the check does not depend on
        // the order the server returns them in.
        for (const IBSONDocument& document : Db.ReadAll("people"))
            cities.push_back(TypedValue(*document, "region") + " " + TypedValue(*document, "code") + " " +
                             TypedValue(*document, "city"));
        std::sort(cities.begin(), cities.end());
        EXPECT_EQ(cities, (std::vector<std::string>{"int64:1 string:x string:Oslo", "int64:1 string:y string:Bern",
                                                    "int64:2 string:x string:Lima"}));
    }
}

TEST_F(MongoWriterUpsertTest, ARowWithoutAKeyValueFailsAloneNamingTheField) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Columns;
        std::vector<std::string> KeyFields;
        std::vector<TRow> Rows;
        std::vector<std::string> Outcome;
    };
    // An empty cell becomes NULL through CellValue, so these rows have no value in a key field.
    // The rows after a failing row must still be written.
    const std::vector<TCase> cases = {
        {"no _id", {"_id", "name"}, {}, {{"1", "a"}, {"", "b"}, {"3", "c"}},
         {"ok", "The row has no value for key field \"_id\"", "ok"}},
        {"one of two key fields", {"region", "code", "city"}, {"region", "code"},
         {{"1", "", "Oslo"}, {"1", "y", "Rome"}},
         {"The row has no value for key field \"code\"", "ok"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Db.Wire().Command(BuildBSON({"drop", "people"}));
        auto writer = NewWriter(TLoadType::Upsert, c.Columns, c.KeyFields);
        EXPECT_EQ(WriteRows(*writer, c.Rows), c.Outcome);
        // Each "ok" row gives one document and each failing row gives none, so the collection's
        // size equals the number of "ok" outcomes.
        const auto okRows = static_cast<size_t>(std::count(c.Outcome.begin(), c.Outcome.end(), "ok"));
        EXPECT_EQ(Db.ReadAll("people").size(), okRows);
    }
}

TEST_F(MongoWriterUpsertTest, AKeyFieldTheDocumentsLackStopsTheItemAtItsStart) {
    // Each writer has only the column "name". The default key is "_id", and with {"name", "nmae"}
    // the error names the field that is not a column.
    for (const auto& [keyFields, key] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "_id"}, {{"code"}, "code"}, {{"name", "nmae"}, "nmae"}}) {
        auto writer = NewWriter(TLoadType::Merge, {"name"}, keyFields);
        try {
            writer->BeforeWork();
            // BeforeWork returned without throwing, which counts as a failure here.
            ADD_FAILURE() << key << ": the item started";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "Key field \"" + key +
                                                 "\" of load type Merge is not a field of the documents written "
                                                 "to \"people\"");
        }
    }
}

// Update commands take UpdateBatchSize statements, insert commands BatchSize documents.
TEST_F(MongoWriterUpsertTest, UpdatesAreBatchedByTheUpdateBatchSize) {
    // Append fills its batch at BatchSize (5), while Upsert and Merge fill theirs at the update
    // batch size (2).
    for (const auto& [loadType, full] : std::vector<std::pair<TLoadType, int>>{
             {TLoadType::Append, 5}, {TLoadType::Upsert, 2}, {TLoadType::Merge, 2}}) {
        SCOPED_TRACE(LoadTypeText(loadType));
        auto writer = NewWriter(loadType, {"_id"}, {}, 2);
        writer->SetBatchSize(5);
        EXPECT_TRUE(writer->IsBatchMode());
        writer->BeforeWork();
        int written = 0;
        // Rows are written with _id 1, 2, … until the writer reports a full batch; written counts
        // them.
        while (!writer->IsBatchFull()) {
            writer->BeginRecord();
            writer->SetValue(0, CellValue(std::to_string(++written)));
            writer->Write();
        }
        EXPECT_EQ(written, full);
        // FlushBatch sends the full batch; no row of it may be refused.
        writer->FlushBatch(0);
        EXPECT_TRUE(writer->BatchFailures().empty());
        writer->AfterWork();
    }
    // An update batch size of 1 means one row per command, and IsBatchMode reports false.
    auto rowByRow = NewWriter(TLoadType::Upsert, {"_id"}, {}, 1);
    EXPECT_FALSE(rowByRow->IsBatchMode());
}

} // namespace
} // namespace corvessa::test
