// The MongoDB writer against the FerretDB test server: every typing rule shown by reading the
// documents back with their BSON types, the per-run memos, field names and key order, Append and
// Replace with the drop's failures, and batches that report each row as one insert would.
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoWriter.h"
#include "engine/URowBatch.h"
#include "mongo/CuttingRelay.h"
#include "support/MongoTestServer.h"

#include "base/UExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace corvessa::test {
namespace {

// Runs the MongoDB writer end to end against the test database and reads the documents back to
// check their BSON types. TCell and its one-letter builders make cells, and WriteRows drives them
// through a TRowBatch with one flush per full batch. TypedColumn then matches stored documents to
// rows by field n. Each typing case writes its own collection, with n as the row number and v as
// the value under test. The later tests call BeforeWork, Write and FlushBatch directly to inspect
// batch counts, failure positions and messages, including when the connection is lost or cut.
struct TCell {
    TStorageClass Class = TStorageClass::Null;
    std::string Text;
    std::string Bytes;

    TDataValue Value() const {
        TDataValue value{Class, Text, {}};
        // Only a Blob cell exposes raw bytes; the span points into this cell's Bytes, so the
        // returned value is usable only while the cell lives.
        if (Class == TStorageClass::Blob)
            value.Bytes = std::span<const std::byte>(reinterpret_cast<const std::byte*>(Bytes.data()), Bytes.size());
        return value;
    }
};

TCell T(const std::string& text) { return {TStorageClass::Text, text, {}}; }
TCell I(const std::string& text) { return {TStorageClass::Integer, text, {}}; }
TCell R(const std::string& text) { return {TStorageClass::Real, text, {}}; }
TCell N() { return {}; }
// The cell text is the upper-case hex of the bytes, high nibble first; the three bytes 00 FF 10
// give the text 00FF10, as the storage-class case expects.
TCell B(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return {TStorageClass::Blob, hex, bytes};
}

// Runs the rows through the writer as the converter does, through the row batch (each row queued
// under its number), and returns, per row, "ok" or the message of its failure.
std::vector<std::string> WriteRows(TMongoWriter& writer, const std::vector<std::vector<TCell>>& rows) {
    // Each row gets "ok" before it is tried, so the refusal callback can later overwrite that slot
    // by the position string passed to batch.Write.
    std::vector<std::string> outcome;
    TRowBatch batch;
    batch.Start(&writer, 0);
    auto flush = [&] {
        // A refused row's Position is the decimal row index queued by Write, parsed back with
        // stoul to find its slot in outcome.
        batch.Flush(0, [&](const TRefusedRow& row) {
            outcome[std::stoul(std::string(row.Position))] = "error: " + std::string(row.Message);
        });
    };
    // BeforeWork before the first record and AfterWork after the last flush bracket one run;
    // typing memos are decided afresh in each run.
    writer.BeforeWork();
    for (size_t r = 0; r < rows.size(); ++r) {
        outcome.push_back("ok");
        writer.BeginRecord();
        try {
            for (size_t c = 0; c < rows[r].size(); ++c) writer.SetValue(static_cast<int>(c), rows[r][c].Value());
            batch.Write(std::to_string(r));
        } catch (const std::exception& e) {
            flush();
            outcome[r] = std::string("error: ") + e.what();
            continue;
        }
        // A full batch is flushed at once; the flush after the loop sends whatever remains, so
        // every queued row gets an outcome.
        if (batch.IsFull()) flush();
    }
    flush();
    writer.AfterWork();
    return outcome;
}

class MongoWriterTest : public ::testing::Test {
protected:
    // The database the writers connect to and the tests read back from.
    TTestMongoDatabase Db{"writer"};

    // Every writer starts in Append mode with the given columns and batch size; tests that need
    // Replace or None set LoadType afterwards.
    std::unique_ptr<TMongoWriter> NewWriter(const std::string& collection, const std::vector<std::string>& columns,
                                            int batchSize = 1000) {
        auto writer = Db.Factory.CreateDataWriter();
        writer->CollectionName = collection;
        writer->LoadType = TLoadType::Append;
        writer->SetColumns(columns);
        writer->SetBatchSize(batchSize);
        return writer;
    }

    // The typed value of field v of every row (by its n), "error" for rows that failed.
    std::vector<std::string> TypedColumn(const std::string& collection, const std::vector<std::string>& outcome) {
        // Documents are keyed by their n field, so the comparison does not depend on the order
        // ReadAll returns them in.
        std::map<int64_t, IBSONDocument> byRow;
        for (const IBSONDocument& document : Db.ReadAll(collection)) byRow[document->Item("n").AsInt64()] = document;
        std::vector<std::string> values;
        for (size_t r = 0; r < outcome.size(); ++r) {
            const auto found = byRow.find(static_cast<int64_t>(r));
            // A failed row that still reached the collection shows as "error but written", and an
            // ok row with no document shows as "missing", so either mismatch makes the case fail
            // visibly.
            if (outcome[r] != "ok") values.push_back(found == byRow.end() ? "error" : "error but written");
            else values.push_back(found == byRow.end() ? "missing" : TypedValue(*found->second, "v"));
        }
        return values;
    }
};

// One typing scenario whose values go to field v in order within a single run, so memos set by
// earlier rows act on later ones.
struct TTypingCase {
    const char* Name;
    std::vector<TCell> Values;           // successive values of field v, one per row
    std::vector<std::string> Expected;   // TypedValue of v per row, or "error"
};

TEST_F(MongoWriterTest, TypesEveryValueByItsStorageClassAndTextRules) {
    // A field's first text value sets its memo. After 12, later texts that print back as integers
    // stay int64 while others keep their own type. A field that started with abc stores every text
    // as a string. A date field keeps its detected format, and any other format fails its row.
    // Blank texts stay strings, nulls leave the field absent, and Integer or Real cells take their
    // type whatever the memo.
    const std::vector<TTypingCase> cases = {
        {"int64 memo keeps other shapes in their own type",
         {T("12"), T("abc"), T("3.5"), T("true"), T("-7"), T("")},
         {"int64:12", "string:abc", "double:3.5", "bool:true", "int64:-7", "string:"}},
        {"float memo",
         {T("1.5"), T("7"), T("7.0"), T("1.50"), T("x")},
         {"double:1.5", "double:7", "double:7", "string:1.50", "string:x"}},
        {"bool memo: only the exact words",
         {T("true"), T("false"), T("FALSE"), T("True"), T("1")},
         {"bool:true", "bool:false", "string:FALSE", "string:True", "int64:1"}},
        {"string memo for good",
         {T("abc"), T("12"), T("1.5"), T("true")},
         {"string:abc", "string:12", "string:1.5", "string:true"}},
        {"texts that would not print back stay strings",
         {T("00123"), T("+5"), T("1e3"), T("9223372036854775808"), T("nan"), T(" 5")},
         {"string:00123", "string:+5", "string:1e3", "string:9223372036854775808", "string:nan",
          "string: 5"}},
        {"canonical forms are numbers",
         {T("-2.5"), T("1e+20"), T("0.1")},
         {"double:-2.5", "double:1e+20", "double:0.1"}},
        {"date field in its detected format",
         {T("2020-01-02T10:00:00"), T("2021-12-31T23:59:59"), T("abc"), T("2020-01-02 10:00:00")},
         {"date:2020-01-02T10:00:00.000Z", "date:2021-12-31T23:59:59.000Z", "error", "error"}},
        {"T formats with offsets are the UTC instant",
         {T("2020-01-02T10:00:00+02:00"), T("2020-01-02T10:00:00-05:30"), T("2020-01-02T10:00:00+00:00")},
         {"date:2020-01-02T08:00:00.000Z", "date:2020-01-02T15:30:00.000Z", "date:2020-01-02T10:00:00.000Z"}},
        {"milliseconds and Z", {T("2020-01-02T03:04:05.678Z")}, {"date:2020-01-02T03:04:05.678Z"}},
        {"an offset field takes every offset spelling; other forms fail their row",
         {T("2023-06-01T10:15:00+01:00"), T("2024-01-05T12:00:00Z"), T("2024-01-05T12:00:00.250-02:30"),
          T("2024-03-03"), T("05.01.2024 12:00:00"), T("2024-01-05 12:00:00+01:00")},
         {"date:2023-06-01T09:15:00.000Z", "date:2024-01-05T12:00:00.000Z", "date:2024-01-05T14:30:00.250Z",
          "error", "error", "date:2024-01-05T11:00:00.000Z"}},
        {"a Z field takes the other offsets too",
         {T("2024-01-05T12:00:00Z"), T("2024-01-05T12:00:00+05:00")},
         {"date:2024-01-05T12:00:00.000Z", "date:2024-01-05T07:00:00.000Z"}},
        {"a field without offset takes none",
         {T("2024-01-05T12:00:00"), T("2024-01-05T12:00:00Z")},
         {"date:2024-01-05T12:00:00.000Z", "error"}},
        {"a date without T is text",
         {T("2020-01-02 10:00:00"), T("2020-01-02")},
         {"string:2020-01-02 10:00:00", "string:2020-01-02"}},
        {"NumberInt",
         {T("NumberInt(42)"), T("NumberInt(\"42\")"), T("NumberInt('-3')"), T("NumberInt(x)"),
          T("NumberInt(3000000000)"), T("NumberInternational")},
         {"int32:42", "int32:42", "int32:-3", "error", "error", "string:NumberInternational"}},
        {"NumberLong",
         {T("NumberLong(42)"), T("NumberLong(\"9007199254740993\")"), T("NumberLong(1.5)"),
          T("NumberLong()")},
         {"int64:42", "int64:9007199254740993", "error", "error"}},
        {"ISODate",
         {T("ISODate(\"2020-01-02\")"), T("ISODate(\"2020-01-02T03:04:05.678+02:00\")"),
          T("ISODate(\"2020-01-02T03:04:05.678Z\")"), T("ISODate(\"2020-01-02T03:04:05-01:30\")"),
          T("ISODate(\"2020-13-01\")"), T("ISODate(2020-01-02)")},
         {"date:2020-01-02T00:00:00.000Z", "date:2020-01-02T01:04:05.678Z", "date:2020-01-02T03:04:05.678Z",
          "date:2020-01-02T04:34:05.000Z", "error", "error"}},
        {"JSON objects; a text that is no JSON stays a string",
         {T("{\"a\":1,\"b\":\"x\"}"), T("{\"b\":2,\"a\":{\"c\":[1,2]}}"),
          T("{\"b\":3,\"a\":{\"d\":1,\"c\":2}}"), N(), T("{\"b\":4}"), T("{\"b\":5,\"a\":1,\"a\":2}"),
          T("{not json}"), T("{}"), T("{\"b\":6}")},
         {"doc:{\"a\":1,\"b\":\"x\"}", "doc:{\"b\":2,\"a\":{\"c\":[1,2]}}",
          "doc:{\"b\":3,\"a\":{\"d\":1,\"c\":2}}", "absent", "doc:{\"b\":4}", "doc:{\"b\":5,\"a\":2}",
          "string:{not json}", "doc:{}", "doc:{\"b\":6}"}},
        {"JSON arrays",
         {T("[1,\"x\",{\"k\":true}]"), T("[]"), T("[1], \"n\": [2]"), T("[1")},
         {"array:[1,\"x\",{\"k\":true}]", "array:[]", "string:[1], \"n\": [2]", "string:[1"}},
        {"texts that only look like JSON or a UUID stay strings",
         {T("[Untitled]"), T("[a-z]"), T("{Untitled}"), T("{\"a\":1} and {\"b\":2}"),
          T("[{\"d\":ISODate(\"2020-13-01\")}]"), T("{0011223G-4455-6677-8899-AABBCCDDEEFF}"),
          T("{00112233-4455-6677-8899-aabbccddeeff}"), T("[1,2]")},
         {"string:[Untitled]", "string:[a-z]", "string:{Untitled}", "string:{\"a\":1} and {\"b\":2}",
          "string:[{\"d\":ISODate(\"2020-13-01\")}]", "string:{0011223G-4455-6677-8899-AABBCCDDEEFF}",
          // the UUID comes back in upper case
          "string:{00112233-4455-6677-8899-AABBCCDDEEFF}", "array:[1,2]"}},
        {"text that is not valid UTF-8 keeps its exact bytes as binary",
         {T("caf\xE9"), T("{\"s\":\"Jos\xE9\",\"n\":1}"), T("[\"\xC3\"]"), T("caf\xC3\xA9"),
          T("\xED\xA0\x80")},
         {"binary0:636166E9", "binary0:7B2273223A224A6F73E9222C226E223A317D", "binary0:5B22C3225D",
          "string:caf\xC3\xA9", "binary0:EDA080"}},
        {"JSON values keep their nulls; their dates are UTC instants",
         {T("{\"a\":null,\"b\":[{\"c\":null},null],\"d\":ISODate(\"2021-03-14T10:00:00+02:00\"),"
            "\"e\":{\"$date\":\"2021-03-14T10:00:00+02:00\"}}"),
          T("[{\"c\":null},null,{\"$date\":\"2021-03-14T03:00:00-05:00\"}]")},
         {"doc:{\"a\":null,\"b\":[{\"c\":null},null],\"d\":{\"$date\":\"2021-03-14T08:00:00.000Z\"},"
          "\"e\":{\"$date\":\"2021-03-14T08:00:00.000Z\"}}",
          "array:[{\"c\":null},null,{\"$date\":\"2021-03-14T08:00:00.000Z\"}]"}},
        {"storage classes",
         {I("9007199254740993"), R("0.1"), R("1e+20"), R("-2.0"), B(std::string("\x00\xFF\x10", 3)), N(),
          T("")},
         {"int64:9007199254740993", "double:0.1", "double:1e+20", "double:-2", "binary0:00FF10", "absent",
          "string:"}},
        {"integer and real values ignore the text memo",
         {T("abc"), I("5"), R("2.5")},
         {"string:abc", "int64:5", "double:2.5"}},
    };
    // Each case gets a fresh writer and a collection of its own, typingK, so no memo or document
    // carries over between cases.
    for (size_t k = 0; k < cases.size(); ++k) {
        const TTypingCase& test = cases[k];
        SCOPED_TRACE(test.Name);
        const std::string collection = "typing" + std::to_string(k);
        auto writer = NewWriter(collection, {"n", "v"});
        std::vector<std::vector<TCell>> rows;
        // Column n carries the row index as an Integer cell, which TypedColumn uses to match each
        // stored document back to its row.
        for (size_t r = 0; r < test.Values.size(); ++r) rows.push_back({I(std::to_string(r)), test.Values[r]});
        const auto outcome = WriteRows(*writer, rows);
        EXPECT_EQ(TypedColumn(collection, outcome), test.Expected);
    }
}

TEST_F(MongoWriterTest, FailedValuesNameTheirCause) {
    auto writer = NewWriter("causes", {"n", "v"});
    const auto outcome = WriteRows(*writer, {{I("0"), T("2020-01-02T10:00:00")},
                                             {I("1"), T("soon")},
                                             {I("2"), T("NumberInt(x)")},
                                             {I("3"), T("ISODate(\"2020-02-30\")")}});
    EXPECT_EQ(outcome[0], "ok");
    // The unparsable date's message is only checked to quote the value, not for its exact wording.
    EXPECT_NE(outcome[1].find("soon"), std::string::npos) << outcome[1];
    // A NumberInt failure quotes only the text inside the parentheses, while an ISODate failure
    // quotes the whole value.
    EXPECT_EQ(outcome[2], "error: 'x' is not a valid integer value");
    EXPECT_EQ(outcome[3], "error: 'ISODate(\"2020-02-30\")' is not a valid ISODate");
}

TEST_F(MongoWriterTest, AFailureQuotesAtMostTheStartOfALongValue) {
    auto writer = NewWriter("long", {"n", "v"});
    // 5 * 1024 * 1024 = 5242880 digits, far beyond any valid number.
    const std::string digits(5 * 1024 * 1024, '9');
    const auto outcome = WriteRows(
        *writer, {{I("0"), T("NumberInt(" + digits + ")")}, {I("1"), T("ISODate(\"" + digits + "\")")}});
    // A quote keeps the first 200 bytes, then gives the full length. NumberInt quotes the digits
    // alone, so the length is 5242880. The ISODate quote starts with the 9 bytes of ISODate(",
    // leaving 191 digits. Its length counts the 11 wrapper bytes too: 5242880 + 11 = 5242891.
    EXPECT_EQ(outcome[0],
              "error: '" + std::string(200, '9') + "... (5242880 bytes)' is not a valid integer value");
    EXPECT_EQ(outcome[1],
              "error: 'ISODate(\"" + std::string(191, '9') + "... (5242891 bytes)' is not a valid ISODate");
}

TEST_F(MongoWriterTest, TextThatIsNotUtf8IsReportedOncePerFieldAndRun) {
    // The third column name holds a control byte, which the warning for b shows escaped rather
    // than raw.
    auto writer = NewWriter("warned", {"n", "a", "b\x1B[2J"});
    std::vector<std::string> warnings;
    writer->OnWarning = [&warnings](const std::string& message) { warnings.push_back(message); };
    const auto outcome = WriteRows(*writer, {{I("0"), T("caf\xE9"), T("ok")},
                                             {I("1"), T("na\xEFve"), T("\xFF")},
                                             {I("2"), T("fine"), T("\xFE")}});
    // Text that is not UTF-8 fails no row; it is stored and only warned about.
    EXPECT_EQ(outcome, (std::vector<std::string>{"ok", "ok", "ok"}));
    // The writer tells every value; the same text for one field lets the converter show it once.
    const std::string a =
        "Warning: field \"a\" holds text that is not valid UTF-8: stored as binary (subtype 0) with "
        "its exact bytes";
    const std::string b = "Warning: field \"b\\x1b[2J\" holds text that is not valid UTF-8: stored as binary "
                          "(subtype 0) with its exact bytes";
    // One warning per bad value, in row order: a for rows 0 and 1, then b for rows 1 and 2.
    EXPECT_EQ(warnings, (std::vector<std::string>{a, a, b, b}));
}

TEST_F(MongoWriterTest, AFieldNameThatIsNotUtf8IsRefusedNamingItInHex) {
    auto writer = Db.Factory.CreateDataWriter();
    try {
        writer->SetColumns({"id", "Jos\xE9"});
        ADD_FAILURE() << "no error";
    } catch (const EMongoException& e) {
        // The column index is zero-based, and the name appears as upper-case hex of its bytes
        // rather than as raw text.
        EXPECT_EQ(std::string(e.what()), "The field name of column 1 is not valid UTF-8: 4A6F73E9 (hex)");
    }
}

TEST_F(MongoWriterTest, AnArrayValueSetsOnlyItsOwnField) {
    auto writer = NewWriter("arrays", {"n", "other", "v"});
    // The second and third texts start like an array but continue with what would be further
    // fields if pasted into a document.
    const std::vector<std::string> texts = {"[1,2]", "[1], \"other\": [2]", "[3], \"n\": 9, \"x\": [4]"};
    const auto outcome = WriteRows(*writer, {{I("0"), T("keep"), T(texts[0])},
                                             {I("1"), T("keep"), T(texts[1])},
                                             {I("2"), T("keep"), T(texts[2])}});
    EXPECT_EQ(outcome, (std::vector<std::string>{"ok", "ok", "ok"}));
    auto documents = Db.ReadAll("arrays");
    ASSERT_EQ(documents.size(), 3u);
    std::sort(documents.begin(), documents.end(), [](const IBSONDocument& a, const IBSONDocument& b) {
        return a->Item("n").AsInt64() < b->Item("n").AsInt64();
    });
    for (size_t r = 0; r < documents.size(); ++r) {
        // Every document has _id first, then the columns in order, and none gains fields from the
        // text of v.
        EXPECT_EQ(KeysOf(*documents[r]), (std::vector<std::string>{"_id", "n", "other", "v"}));
        EXPECT_EQ(TypedValue(*documents[r], "n"), "int64:" + std::to_string(r));
        EXPECT_EQ(TypedValue(*documents[r], "other"), "string:keep");
    }
    EXPECT_EQ(TypedValue(*documents[0], "v"), "array:[1,2]");
    // Texts that are more than one array are the strings they are.
    EXPECT_EQ(TypedValue(*documents[1], "v"), "string:" + texts[1]);
    EXPECT_EQ(TypedValue(*documents[2], "v"), "string:" + texts[2]);
}

TEST_F(MongoWriterTest, KindsAndDateFormatsStartAfreshInEveryRun) {
    auto writer = NewWriter("runs", {"n", "v", "d"});
    // The first run fixes v as an int64 field and d as a date field whose format has no offset.
    WriteRows(*writer, {{I("0"), T("12"), T("2020-01-02T10:00:00")}});
    // The second run's first values decide: v becomes a string field, d a field with a Z format.
    const auto outcome =
        WriteRows(*writer, {{I("1"), T("abc"), T("2020-01-02T10:00:00Z")}, {I("2"), T("12"), T("2020-01-03T10:00:00Z")}});
    EXPECT_EQ(outcome, (std::vector<std::string>{"ok", "ok"}));
    const auto documents = Db.ReadAll("runs");
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(TypedValue(*documents[0], "v"), "int64:12");
    // Row 2 belongs to the second run, where v started with abc, so 12 is now a string, and d
    // accepts a Z date.
    EXPECT_EQ(TypedValue(*documents[2], "v"), "string:12");
    EXPECT_EQ(TypedValue(*documents[2], "d"), "date:2020-01-03T10:00:00.000Z");
}

TEST_F(MongoWriterTest, FieldNamesAreFlatAndKeepTheColumnOrder) {
    auto writer = NewWriter("names", {"n", "a/b", "c", "d/e/f"});
    WriteRows(*writer, {{I("0"), N(), T("x"), T("1")}, {I("1"), T("y"), N(), T("2")}, {I("2"), T("z"), T("w"), N()}});
    // Slashes in column names become underscores, and Columns reports the renamed names.
    EXPECT_EQ(writer->Columns(), (std::vector<std::string>{"n", "a_b", "c", "d_e_f"}));
    const auto documents = Db.ReadAll("names");
    ASSERT_EQ(documents.size(), 3u);
    // A Null cell leaves its field out of the document, and the remaining keys keep the column
    // order.
    EXPECT_EQ(KeysOf(*documents[0]), (std::vector<std::string>{"_id", "n", "c", "d_e_f"}));
    EXPECT_EQ(KeysOf(*documents[1]), (std::vector<std::string>{"_id", "n", "a_b", "d_e_f"}));
    EXPECT_EQ(KeysOf(*documents[2]), (std::vector<std::string>{"_id", "n", "a_b", "c"}));
    EXPECT_EQ(TypedValue(*documents[1], "a_b"), "string:y");
}

TEST_F(MongoWriterTest, AppendKeepsAndReplaceDropsTheCollection) {
    // All three passes share one collection and insert one old document first, so before counts
    // whatever earlier passes left; None keeps that content just as Append does.
    for (const TLoadType loadType : {TLoadType::Append, TLoadType::Replace, TLoadType::None}) {
        SCOPED_TRACE(static_cast<int>(loadType));
        Db.Insert("target", BuildBSON({"n", 100, "old", true}));
        const size_t before = Db.ReadAll("target").size();
        auto writer = NewWriter("target", {"n"});
        writer->LoadType = loadType;
        WriteRows(*writer, {{I("1")}, {I("2")}});
        const auto documents = Db.ReadAll("target");
        if (loadType != TLoadType::Replace) {
            EXPECT_EQ(documents.size(), before + 2);
        } else {
            // Replace drops the collection in BeforeWork, so only this pass's two rows remain and
            // the old documents are gone.
            ASSERT_EQ(documents.size(), 2u);
            EXPECT_EQ(TypedValue(*documents[0], "n"), "int64:1");
            EXPECT_EQ(TypedValue(*documents[1], "n"), "int64:2");
        }
    }
}

TEST_F(MongoWriterTest, ReplaceFailsBeforeTheFirstRowWhenTheDropFails) {
    // The server refuses to drop a collection named with a $, so BeforeWork must throw a message
    // naming the collection and carrying the server's reason.
    auto writer = NewWriter("a$b", {"n"});
    writer->LoadType = TLoadType::Replace;
    try {
        writer->BeforeWork();
        FAIL() << "the drop of an invalid collection name must fail the run";
    } catch (const EMongoException& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot drop collection \"a$b\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Invalid collection name"), std::string::npos) << e.what();
    }
    // A missing collection is no failure.
    auto fresh = NewWriter("never_there", {"n"});
    fresh->LoadType = TLoadType::Replace;
    // Dropping a collection that does not exist is not treated as a failure, so Replace on a new
    // name starts normally.
    EXPECT_NO_THROW(fresh->BeforeWork());
}

TEST(MongoWriterDropTest, OnlyNamespaceNotFoundIsIgnored) {
    // Namespace-not-found is recognized by code 26, or by the "ns not found" text when the code is
    // 0.
    EXPECT_TRUE(IsNamespaceNotFound(26, "ns not found"));
    EXPECT_TRUE(IsNamespaceNotFound(0, "Command \"drop\" failed: ns not found"));
    // Authorization and invalid-name errors are not ignored, so Replace fails on them.
    EXPECT_FALSE(IsNamespaceNotFound(13, "not authorized on test to execute command { drop: \"c\" }"));
    EXPECT_FALSE(IsNamespaceNotFound(73, "Invalid collection name: a$b"));
}

TEST_F(MongoWriterTest, WithoutAWireTheRunFailsAtItsStart) {
    // A writer built directly rather than from the factory has no connection, so BeforeWork throws
    // EMongoNotConnected, while Desc still works.
    TMongoWriter writer;
    writer.CollectionName = "c";
    writer.SetColumns({"n"});
    EXPECT_THROW(writer.BeforeWork(), EMongoNotConnected);
    EXPECT_EQ(writer.Desc(), "To Collection: c");
}

// Rows 3, 5 and 6 repeat an _id: each fails alone with the server's duplicate-key text, the others
// are written in order, whatever the batch size.
TEST_F(MongoWriterTest, BatchesReportEachRowAsOneInsertWould) {
    // Rows 3, 5 and 6 repeat the ids of rows 1, 0 and 4; the other seven ids are new.
    const std::vector<int> ids = {1, 2, 3, 2, 4, 1, 4, 5, 6, 7};
    std::vector<std::vector<TCell>> rows;
    for (size_t r = 0; r < ids.size(); ++r) rows.push_back({I(std::to_string(ids[r])), I(std::to_string(r))});
    std::vector<std::string> reference;
    std::vector<std::vector<std::string>> referenceDocuments;
    // Batch size 1 is row mode, as IsBatchMode shows; 1000 holds every row in one batch, and 3 and
    // 2 split the rows across batches. Each later pass must match the first pass's outcome and
    // documents exactly.
    for (int batchSize : {1, 1000, 3, 2}) {
        SCOPED_TRACE(batchSize);
        const std::string collection = "batch";
        auto writer = NewWriter(collection, {"_id", "n"}, batchSize);
        // Replace drops the collection at each pass's BeforeWork, so every pass starts from an
        // empty collection.
        writer->LoadType = TLoadType::Replace;
        EXPECT_EQ(writer->IsBatchMode(), batchSize > 1);
        const auto outcome = WriteRows(*writer, rows);
        std::vector<std::vector<std::string>> documents;
        for (const IBSONDocument& document : Db.ReadAll(collection))
            documents.push_back({TypedValue(*document, "_id"), TypedValue(*document, "n")});
        if (reference.empty()) {
            reference = outcome;
            referenceDocuments = documents;
            for (size_t r : {3u, 5u, 6u})
                EXPECT_NE(reference[r].find("Command \"insert\" failed: E11000 duplicate key error"), std::string::npos)
                    << reference[r];
            EXPECT_EQ(std::count(reference.begin(), reference.end(), "ok"), 7);
            ASSERT_EQ(documents.size(), 7u);
            // The kept ids are 1, 2, 3, 4, 5, 6 and 7; the fourth document is _id 4 with n 4, from
            // row 4.
            EXPECT_EQ(documents[3], (std::vector<std::string>{"int64:4", "int64:4"}));
        } else {
            EXPECT_EQ(outcome, reference);
            EXPECT_EQ(documents, referenceDocuments);
        }
    }
}

TEST_F(MongoWriterTest, AFlushStopsAtItsFailureBudgetAndLeavesLaterRowsUnsent) {
    auto writer = NewWriter("budget", {"_id"}, 1000);
    writer->BeforeWork();
    // Rows 1 and 3 repeat an id; rows 4 and 5 are new.
    for (int id : {1, 1, 2, 2, 3, 4}) {
        writer->BeginRecord();
        writer->SetValue(0, I(std::to_string(id)).Value());
        writer->Write();
    }
    EXPECT_EQ(writer->BatchPendingCount(), 6);
    // With a budget of two failures, the flush stops after the second refused row. That leaves
    // positions 0 to 3 processed and rows 4 and 5 dropped from the queue unsent, so only ids 1 and
    // 2 are stored.
    writer->FlushBatch(2);
    EXPECT_EQ(writer->BatchProcessedCount(), 4);
    ASSERT_EQ(writer->BatchFailures().size(), 2u);
    EXPECT_EQ(writer->BatchFailures()[0].Position, 1);
    EXPECT_EQ(writer->BatchFailures()[1].Position, 3);
    EXPECT_EQ(writer->BatchErrorCount(), 2);
    EXPECT_EQ(writer->BatchPendingCount(), 0);
    EXPECT_EQ(Db.ReadAll("budget").size(), 2u);
}

TEST_F(MongoWriterTest, ARowBeyondTheServersMessageLimitGoesInTheSameFlush) {
    // Rows of 3.5 MB fill the server's message (48 MB) long before 1,000 rows: the row that does
    // not fit is sent by the same flush in a second command. It repeats _id 0, so its failure
    // must carry its own position.
    const std::string large(3500000, 'x');
    // Estimates the rows that fit in one message, allowing 100 bytes per row and 200 for the
    // command; a 48,000,000-byte limit and 3.5 MB strings give 13.
    const int fitting = (Db.Wire().MaxMessageSizeBytes() - 200) / (static_cast<int>(large.size()) + 100);
    auto writer = NewWriter("overflow", {"_id", "s"}, 1000);
    writer->BeforeWork();
    // Rows 0 to fitting - 1 get their own ids; the last row, number fitting, repeats _id 0.
    for (int row = 0; row <= fitting; ++row) {
        ASSERT_FALSE(writer->IsBatchFull()) << "row " << row;
        writer->BeginRecord();
        writer->SetValue(0, I(std::to_string(row == fitting ? 0 : row)).Value());
        writer->SetValue(1, T(large).Value());
        writer->Write();
    }
    // Only the extra row makes the batch full, yet a single FlushBatch call still handles every
    // queued row.
    ASSERT_TRUE(writer->IsBatchFull());
    EXPECT_EQ(writer->BatchPendingCount(), fitting + 1);
    writer->FlushBatch(0);
    EXPECT_EQ(writer->BatchProcessedCount(), fitting + 1);
    ASSERT_EQ(writer->BatchFailures().size(), 1u);
    // The duplicate's failure carries its own position, not a position from within the second
    // command.
    EXPECT_EQ(writer->BatchFailures()[0].Position, fitting);
    EXPECT_NE(writer->BatchFailures()[0].Message.find("E11000"), std::string::npos);
    const IBSONDocument count = Db.Wire().Command(BuildBSON({"count", "overflow"}));
    EXPECT_EQ(count->Item("n").AsInt64(), fitting);
}

TEST_F(MongoWriterTest, ALostConnectionFailsEveryQueuedRow) {
    auto writer = NewWriter("lost", {"n"}, 1000);
    writer->BeforeWork();
    for (int n = 0; n < 4; ++n) {
        writer->BeginRecord();
        writer->SetValue(0, I(std::to_string(n)).Value());
        writer->Write();
    }
    // Disconnecting before the flush with a budget of 3 means only three rows are processed, each
    // failing with the wire's not-connected text.
    Db.Wire().Disconnect();
    writer->FlushBatch(3);
    EXPECT_EQ(writer->BatchProcessedCount(), 3);
    ASSERT_EQ(writer->BatchFailures().size(), 3u);
    EXPECT_EQ(writer->BatchFailures()[2].Position, 2);
    EXPECT_EQ(writer->BatchFailures()[0].Message, "MongoWire: not connected");
}

// Row 3 repeats an _id, and the failure budget keeps the batch ordered, so it goes in two commands;
// the connection is lost at the second.
// Rows 0 to 2 stay written, row 3 fails with the server's duplicate-key text and only rows 4
// and 5, which never reached the server, fail with the connection's error.
TEST_F(MongoWriterTest, AConnectionLostAfterAConfirmedPartFailsOnlyTheRowsNotConfirmed) {
    // Hands the writer a fixed wire, the one connected through the relay, instead of the test
    // database's own wire.
    struct TWireOf : IMongoWireProvider {
        TMongoWire* Wire;
        TMongoWire* CurrentWire() override { return Wire; }
    };
    // The relay forwards to the test server until it is cut, so the first command is answered and
    // the second is lost.
    TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
    TMongoWire wire(Db.Wire().Database());
    wire.ReadTimeoutMs = 1000; // the relay takes no second connection: the reconnect times out
    wire.Connect("127.0.0.1", relay.Port());
    TWireOf provider;
    provider.Wire = &wire;
    auto writer = NewWriter("cut", {"_id"}, 1000);
    writer->SetConnection(&provider);
    writer->BeforeWork();
    for (int id : {1, 2, 3, 1, 4, 5}) {
        writer->BeginRecord();
        writer->SetValue(0, I(std::to_string(id)).Value());
        writer->Write();
    }
    // Cutting after one command means the second command, which carries the rows after the refused
    // row 3, never reaches the server.
    relay.CutAfter(1);
    // A budget of 3 failures sends the batch ordered (the rest after the refused row 3 goes again).
    writer->FlushBatch(3);
    // All six rows are processed: rows 0 to 2 are written, row 3 is refused by the server, and
    // rows 4 and 5 fail with one shared connection message.
    EXPECT_EQ(writer->BatchProcessedCount(), 6);
    ASSERT_EQ(writer->BatchFailures().size(), 3u);
    EXPECT_EQ(writer->BatchFailures()[0].Position, 3);
    EXPECT_NE(writer->BatchFailures()[0].Message.find("E11000 duplicate key"), std::string::npos)
        << writer->BatchFailures()[0].Message;
    for (size_t f : {1u, 2u}) {
        EXPECT_EQ(writer->BatchFailures()[f].Position, static_cast<int>(f) + 3);
        EXPECT_EQ(writer->BatchFailures()[f].Message.find("E11000"), std::string::npos)
            << writer->BatchFailures()[f].Message;
    }
    EXPECT_EQ(writer->BatchFailures()[1].Message, writer->BatchFailures()[2].Message);
    std::vector<std::string> ids;
    for (const IBSONDocument& document : Db.ReadAll("cut")) ids.push_back(TypedValue(*document, "_id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"int64:1", "int64:2", "int64:3"}));
}

// FerretDB closes the connection when a document holds JavaScript code (a text in the code shape).
// The writer reconnects and sends the rows the server had not confirmed again one at a time, so
// that row alone fails, in batches and in row mode alike.
TEST_F(MongoWriterTest, AValueThatMakesTheServerCloseTheConnectionFailsOnlyItsRow) {
    // JavaScriptCodePrefix puts the text in the code shape that makes the server close the
    // connection.
    const std::string code = std::string(JavaScriptCodePrefix) + "function () { return 1; }";
    // Runs at batch size 1000 and at 1, so both the batch path and the row path must isolate the
    // failing rows.
    for (const int batchSize : {1000, 1}) {
        SCOPED_TRACE("batch size " + std::to_string(batchSize));
        const std::string collection = "code" + std::to_string(batchSize);
        auto writer = NewWriter(collection, {"n", "v"}, batchSize);
        const std::vector<std::string> outcome =
            WriteRows(*writer, {{I("0"), T("a")}, {I("1"), T(code)}, {I("2"), T("c")}, {I("3"), T(code)}, {I("4"), T("e")}});
        ASSERT_EQ(outcome.size(), 5u);
        for (const size_t r : {0u, 2u, 4u}) EXPECT_EQ(outcome[r], "ok") << r;
        for (const size_t r : {1u, 3u})
            EXPECT_EQ(outcome[r], "error: Command \"insert\" failed: MongoWire: the server closed the connection") << r;
        EXPECT_EQ(TypedColumn(collection, outcome),
                  (std::vector<std::string>{"string:a", "error", "string:c", "error", "string:e"}));
        // After the failures, the test database's wire is connected again, so the rows that follow
        // can still be sent.
        EXPECT_TRUE(Db.Wire().Connected()) << "the wire is connected again for the next rows";
    }
}

} // namespace
} // namespace corvessa::test
