// Whole item runs from real SQLite tables into FerretDB through the converter and the MongoDB
// destination: values compared with the source rows, and batches of 1,000 giving exactly the
// counts, error texts, bad-file lines, stop row and documents of one insert per row.
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoWriter.h"
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UTableSourceOptions.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <charconv>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

// Everything one run yields, compared field by field between runs. Each of Documents holds the
// typed texts of _id, name, score, tag and photo, as read back.
struct TRunResult {
    bool Executed = false;
    int Converted = 0;
    int Errors = 0;
    Names ErrorTexts;
    std::string BadFile;
    std::vector<Names> Documents;
};

class MongoConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 2,500 rows over three batches; ids 1..2500 except rows that repeat an earlier id.
        std::string sql = "create table people(id INTEGER, name TEXT, score REAL, tag TEXT, photo BLOB); begin;";
        for (int row = 1; row <= 2500; ++row) {
            // Rows 7, 999, 1000, 1001 and 2400 take ids 4, 996, 997, 998 and 2397, which earlier
            // rows already hold, so as "_id" these five fail with duplicate keys. Rows 999 and
            // 1000 close the first batch of 1,000, and row 1001 opens the second.
            const bool repeat = row == 7 || row == 999 || row == 1000 || row == 1001 || row == 2400;
            const int id = repeat ? row - 3 : row;
            // The tag is NULL when row % 10 is 0, '' when it is 1, and 't' otherwise; the photo is
            // 00FF for even rows and 0010 for odd ones; the score is row.25.
            sql += "insert into people values(" + std::to_string(id) + ", 'name " + std::to_string(row) + "', " +
                   std::to_string(row) + ".25, " + (row % 10 == 0 ? "NULL" : row % 10 == 1 ? "''" : "'t'") +
                   ", x'00" + (row % 2 == 0 ? "FF" : "10") + "');";
        }
        Db.Exec(sql + "commit;");
    }
    void TearDown() override { DeleteFile(BadFileNameFor("people")); }

    TRunResult Run(const std::string& collection, int batchSize, int errorsToAllow) {
        TTableSourceOptions table;
        table.SetItemName("people");
        TOneItemConversion conversion(table);
        conversion.Dest.Collection = collection;
        conversion.Dest.LoadType = TLoadType::Replace;
        conversion.MapFields({"_id", "name", "score", "tag", "photo"});
        conversion.Dest.MongoWriter().SetBatchSize(batchSize);
        conversion.Misc.ErrorsToAllow = errorsToAllow;
        TGridDataConverter& converter = conversion.Converter;
        TRunResult result;
        // Collects the text of each error as the converter reports it, in order.
        converter.Status().OnError = [&](TConvertStatus& status) { result.ErrorTexts.push_back(status.LastError); };
        result.Executed = converter.Execute();
        result.Converted = converter.Status().ConvertedRows;
        result.Errors = converter.Status().ErrorRows;
        result.BadFile = ReadFile(BadFileNameFor("people"));
        // The bad file is read and then deleted, so the next Run starts without one.
        DeleteFile(BadFileNameFor("people"));
        for (const IBSONDocument& document : Mongo.ReadAll(collection)) {
            Names values;
            for (const char* field : {"_id", "name", "score", "tag", "photo"}) values.push_back(TypedValue(*document, field));
            result.Documents.push_back(values);
        }
        return result;
    }

    SqliteSourceDatabase Db;
    // Batches of 1,000 rows need a server that stops an ordered insert at its failure.
    TTestMongoDatabase Mongo{"convert", OrderedFerretDBPort()};
};

TEST_F(MongoConvertTest, DocumentsHoldTheSourceRowsValueByValue) {
    // Allowing 50 errors lets the run finish: 2500 rows less the 5 duplicates leave 2495
    // documents.
    const TRunResult result = Run("people", 1000, 50);
    ASSERT_EQ(result.Documents.size(), 2495u);
    // Read the source directly and compare each kept row with its document, in order.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db.Path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select rowid, id, name, score, tag, hex(photo) from people order by rowid", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    size_t at = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int row = sqlite3_column_int(statement, 0);
        // The five repeated rows failed and have no document, so they are skipped to keep the two
        // lists in step.
        if (row == 7 || row == 999 || row == 1000 || row == 1001 || row == 2400) continue;
        ASSERT_LT(at, result.Documents.size());
        const Names& document = result.Documents[at++];
        EXPECT_EQ(document[0], "int64:" + std::to_string(sqlite3_column_int64(statement, 1)));
        EXPECT_EQ(document[1], std::string("string:") + reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
        char score[40];
        // to_chars writes the shortest text that reads back to the same double, which is the form
        // the document's text is expected to take.
        const auto written = std::to_chars(score, score + sizeof score, sqlite3_column_double(statement, 3));
        EXPECT_EQ(document[2], "double:" + std::string(score, written.ptr));
        // A NULL tag leaves the field out of the document, while '' stays an empty string.
        if (sqlite3_column_type(statement, 4) == SQLITE_NULL) EXPECT_EQ(document[3], "absent");
        else EXPECT_EQ(document[3], std::string("string:") + reinterpret_cast<const char*>(sqlite3_column_text(statement, 4)));
        // hex() gives the bytes in upper case, as "binary0:" expects, where 0 is the binary
        // subtype.
        EXPECT_EQ(document[4], std::string("binary0:") + reinterpret_cast<const char*>(sqlite3_column_text(statement, 5)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(at, result.Documents.size());
}

TEST_F(MongoConvertTest, BatchesGiveTheResultsOfOneInsertPerRow) {
    struct TLimitCase {
        int ErrorsToAllow;
        int ExpectedErrors;
    };
    // With 50 allowed, all 5 duplicates fail. With 2 allowed, the third error, at row 1000, stops
    // the run; with 3 allowed, the fourth, at row 1001, stops it. The batched run must stop at the
    // same row, on either side of its first batch boundary.
    for (const TLimitCase& limit : {TLimitCase{50, 5}, TLimitCase{2, 3}, TLimitCase{3, 4}}) {
        SCOPED_TRACE("ErrorsToAllow " + std::to_string(limit.ErrorsToAllow));
        // The same collection for both runs (Replace empties it), so the server's texts match.
        const TRunResult single = Run("people", 1, limit.ErrorsToAllow);
        const TRunResult batched = Run("people", 1000, limit.ErrorsToAllow);
        EXPECT_EQ(single.Errors, limit.ExpectedErrors);
        ASSERT_FALSE(single.ErrorTexts.empty());
        // The first error is at row 7, whose id 4 repeats row 4's, and its bad-file line begins
        // with "4","name 7","7.25".
        EXPECT_NE(single.ErrorTexts[0].find("Write Data Error, at:"), std::string::npos) << single.ErrorTexts[0];
        EXPECT_NE(single.ErrorTexts[0].find("Col: 0  Value: 4"), std::string::npos) << single.ErrorTexts[0];
        EXPECT_NE(single.ErrorTexts[0].find("E11000 duplicate key error"), std::string::npos) << single.ErrorTexts[0];
        EXPECT_NE(single.BadFile.find("\"4\",\"name 7\",\"7.25\""), std::string::npos);

        EXPECT_EQ(batched.Executed, single.Executed);
        EXPECT_EQ(batched.Converted, single.Converted);
        EXPECT_EQ(batched.Errors, single.Errors);
        EXPECT_EQ(batched.ErrorTexts, single.ErrorTexts);
        EXPECT_EQ(batched.BadFile, single.BadFile);
        EXPECT_EQ(batched.Documents, single.Documents);
        // Each converted row is exactly one document.
        EXPECT_EQ(static_cast<int>(single.Documents.size()), single.Converted);
    }
}

TEST_F(MongoConvertTest, AnInvalidCollectionFailsTheItemBeforeItsFirstRow) {
    TTableSourceOptions table;
    table.SetItemName("people");
    TOneItemConversion conversion(table);
    // "$" makes the name invalid, so the run throws before its first row.
    conversion.Dest.Collection = "bad$name";
    conversion.Dest.LoadType = TLoadType::Replace;
    conversion.MapFields({"_id", "name", "score", "tag", "photo"});
    TGridDataConverter& converter = conversion.Converter;
    try {
        converter.Execute();
        FAIL() << "the item must fail";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid collection name: bad$name"), std::string::npos) << e.what();
    }
    EXPECT_EQ(converter.Status().ConvertedRows, 0);
    // LoopCount 0 shows that not a single row was read or tried.
    EXPECT_EQ(converter.LoopCount(), 0);
}

} // namespace
} // namespace corvessa::test
