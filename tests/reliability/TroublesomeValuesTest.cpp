// Whole runs of the program over values and names that used to fail rows, lose bytes or flood the
// log: texts that only look like JSON or a UUID, texts that are not valid UTF-8 (plain and as JSON),
// a failing row with a 5 MB BLOB and a 5 MB text, escape codes in table, column and collection
// names, and a field name that is not UTF-8. Each run is checked in the documents FerretDB holds,
// in the log and on the console, and in the bad file.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/MongoDestTestSupport.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <regex>

namespace corvessa::test {
namespace {

class TroublesomeValues : public ::testing::Test {
protected:
    ProcessResult Convert(const std::string& database, const std::string& table,
                          const std::string& destFields) {
        return ConvertTableToTestServer(Dir.File("run.uld"), Log, database, table, destFields,
                                        Mongo.GetDatabaseName());
    }

    std::string LogText() const { return ReadFile(Log); }

    // The documents of the collection by their _id, each as its fields' typed values.
    std::map<int64_t, IBSONDocument> DocumentsById(const std::string& collection) {
        std::map<int64_t, IBSONDocument> byId;
        for (const IBSONDocument& document : Mongo.ReadAll(collection))
            byId[document->Item("_id").AsInt64()] = document;
        return byId;
    }

    TempDir Dir;
    const std::string Log = Dir.File("run.log");
    TTestMongoDatabase Mongo{"values"};
};

TEST_F(TroublesomeValues, TextsKeepTheirValueWhetherTheyLookTypedOrAreNotUtf8) {
    SqliteTestDatabase source("tracks.db");
    source.Exec(
        "CREATE TABLE tracks (id INTEGER PRIMARY KEY, name TEXT, meta TEXT);"
        "INSERT INTO tracks VALUES (1, '[Untitled]', '{\"a\":1}');"
        "INSERT INTO tracks VALUES (2, '{0011223G-4455-6677-8899-AABBCCDDEEFF}', '[1,2]');"
        // caf\xE9 and {"s":"Jos\xE9","n":1}
        "INSERT INTO tracks VALUES (3, CAST(X'636166E9' AS TEXT), "
        "CAST(X'7B2273223A224A6F73E9222C226E223A317D' AS TEXT));"
        // na\xEFve, and a field's second invalid value gives no second warning
        "INSERT INTO tracks VALUES (4, CAST(X'6E61EF7665' AS TEXT), '{Untitled}');"
        // {"s":"caf\xE9 au lait"}
        "INSERT INTO tracks VALUES (5, 'plain', CAST(X'7B2273223A22636166E9206175206C616974227D' AS TEXT));");
    source.Close();

    const ProcessResult result = Convert(source.Path(), "tracks", "_id|name|meta");
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_NE(LogText().find("] 5 records    Elapsed: "), std::string::npos) << LogText();

    auto documents = DocumentsById("tracks");
    ASSERT_EQ(documents.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"string:[Untitled]", "doc:{\"a\":1}"},
        {"string:{0011223G-4455-6677-8899-AABBCCDDEEFF}", "array:[1,2]"},
        {"binary0:636166E9", "binary0:7B2273223A224A6F73E9222C226E223A317D"},
        {"binary0:6E61EF7665", "string:{Untitled}"},
        {"string:plain", "binary0:7B2273223A22636166E9206175206C616974227D"},
    };
    for (int64_t id = 1; id <= 5; ++id) {
        SCOPED_TRACE("row " + std::to_string(id));
        EXPECT_EQ(TypedValue(*documents[id], "name"), expected[size_t(id - 1)].first);
        EXPECT_EQ(TypedValue(*documents[id], "meta"), expected[size_t(id - 1)].second);
    }

    // One warning per field, at the field's first such value, in the log and on the console.
    const std::string warning =
        " holds text that is not valid UTF-8: stored as binary (subtype 0) with its exact bytes";
    for (const std::string& text : {LogText(), result.Output}) {
        EXPECT_EQ(CountOf(text, warning), 2u) << text;
        EXPECT_NE(text.find("Warning: field \"name\"" + warning + ", first at Row 3"), std::string::npos)
            << text;
        EXPECT_NE(text.find("Warning: field \"meta\"" + warning + ", first at Row 3"), std::string::npos)
            << text;
    }
}

TEST_F(TroublesomeValues, AFailingRowWithHugeValuesIsCutInTheLogAndWholeInTheBadFile) {
    SqliteTestDatabase source("huge.db");
    source.Exec("CREATE TABLE blobs (id INTEGER, value BLOB);");
    std::string bytes(5 * MiB, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    source.InsertBlob("blobs", 1, "first");
    source.InsertBlob("blobs", 1, bytes); // the same _id: the server refuses the row
    // And a 5 MB text that fails its row when it is typed.
    source.Exec("CREATE TABLE huge AS SELECT id, value, NULL AS note FROM blobs;"
                "INSERT INTO huge VALUES (2, NULL, 'NumberInt(' || replace(hex(zeroblob(" +
                std::to_string(5 * MiB / 2) + ")), '0', '9') || ')');");
    source.Close();

    const ProcessResult result = Convert(source.Path(), "huge", "_id|value|note");
    EXPECT_EQ(result.ExitStatus, 1) << result.Output.substr(0, 2000);
    const std::string hex = HexText(bytes);
    const std::string nines(5 * MiB, '9');
    const std::string blobLine =
        "Col: 1  Value: " + hex.substr(0, 200) + "... (5242880 bytes)  Length: " + std::to_string(hex.size());
    const std::string textLine =
        "Col: 2 [note], Value: NumberInt(" + std::string(190, '9') + "... (5242891 bytes)";
    const std::string textMessage =
        "'" + std::string(200, '9') + "... (5242880 bytes)' is not a valid integer value";
    for (const std::string& text : {LogText(), result.Output}) {
        EXPECT_LT(text.size(), 16 * 1024u) << text.substr(0, 2000);
        EXPECT_NE(text.find(blobLine), std::string::npos) << text.substr(0, 2000);
        EXPECT_NE(text.find(textLine), std::string::npos) << text.substr(0, 2000);
        EXPECT_NE(text.find(textMessage), std::string::npos) << text.substr(0, 2000);
    }

    // The bad file keeps both rows whole.
    std::smatch match;
    const std::string log = LogText();
    ASSERT_TRUE(std::regex_search(log, match, std::regex("Please see the Bad File: (.*)\\.\r?\n"))) << log;
    const std::vector<std::string> rows = BadFileRows(match[1].str());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "\"1\",\"" + hex + "\",\"\"");
    EXPECT_EQ(rows[1], "\"2\",\"\",\"NumberInt(" + nines + ")\"");
    EXPECT_EQ(DocumentsById("huge").size(), 1u);
}

// GCC says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define CORVESSA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVESSA_UNDER_ASAN 1
#endif
#endif

TEST_F(TroublesomeValues, AFailingBlobLargerThanADocumentIsNeitherCopiedNorRenderedWhole) {
#if defined(CORVESSA_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer's own memory would be measured";
#endif
    SqliteTestDatabase source("large.db");
    source.Exec("CREATE TABLE large (id INTEGER, value BLOB);");
    const size_t size = 64 * MiB;
    source.InsertBlob("large", 1, std::string(size, '\xAA'));
    source.Close();

    const ProcessResult result = Convert(source.Path(), "large", "_id|value");
    EXPECT_EQ(result.ExitStatus, 1) << result.Output.substr(0, 2000);
    EXPECT_NE(
        result.Output.find("A value of 67108864 bytes exceeds the server's document limit of 16777216 bytes"),
        std::string::npos)
        << result.Output.substr(0, 2000);
    // The test program's only child so far: its peak is the run's. SQLite holds the value twice at
    // the start (the sample row and the count query over it); the run adds no copy of its own (it
    // used to take 16 times the value's size).
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(static_cast<size_t>(usage.ru_maxrss) * 1024, 3 * size);
    std::smatch match;
    const std::string log = LogText();
    ASSERT_TRUE(std::regex_search(log, match, std::regex("Please see the Bad File: (.*)\\.\r?\n"))) << log;
    const std::vector<std::string> rows = BadFileRows(match[1].str());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0] == "\"1\",\"" + std::string(2 * size, 'A') + "\"")
        << "a row of " << rows[0].size() << " bytes";
}

TEST_F(TroublesomeValues, EscapeCodesInNamesReachTheLogAndTheConsoleEscaped) {
    SqliteTestDatabase source("names.db");
    source.Exec("CREATE TABLE \"evil\x1B[31mred\" (id INTEGER PRIMARY KEY, \"c\x1B[2J\" TEXT);"
                "INSERT INTO \"evil\x1B[31mred\" VALUES (1, 'NumberInt(x)');"
                "INSERT INTO \"evil\x1B[31mred\" VALUES (2, 'fine');");
    source.Close();

    const ProcessResult result = Convert(source.Path(), "evil\x1B[31mred", "_id|c");
    EXPECT_EQ(result.ExitStatus, 1) << result.Output;
    for (const std::string& text : {LogText(), result.Output}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_NE(text.find("From Table: evil\\x1b[31mred"), std::string::npos) << text;
        EXPECT_NE(text.find("To Collection: evil\\x1b[31mred"), std::string::npos) << text;
        EXPECT_NE(text.find("Col: 1 [c\\x1b[2J], Value: NumberInt(x)"), std::string::npos) << text;
    }
    // The collection keeps its name as it is.
    const auto documents = DocumentsById("evil\x1B[31mred");
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(TypedValue(*documents.at(2), "c"), "string:fine");
}

TEST_F(TroublesomeValues, AFieldNameThatIsNotUtf8FailsItsItemNamingItInHex) {
    SqliteTestDatabase source("fields.db");
    source.Exec("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);"
                "INSERT INTO people VALUES (1, 'Ann');");
    source.Close();

    const ProcessResult result = Convert(source.Path(), "people", "_id|Jos\xE9");
    EXPECT_EQ(result.ExitStatus, 1) << result.Output;
    const std::string message = "The field name of column 1 is not valid UTF-8: 4A6F73E9 (hex)";
    EXPECT_NE(LogText().find(message), std::string::npos) << LogText();
    EXPECT_NE(result.Output.find(message), std::string::npos) << result.Output;
    EXPECT_EQ(Mongo.ReadAll("people").size(), 0u);
}

} // namespace
} // namespace corvessa::test
