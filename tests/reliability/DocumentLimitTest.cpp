// MongoDB's 16 MiB document limit in a whole run: a row whose value, or whose document, is over the
// limit is a row error with a clear message in the log and a line in the bad file, the rows around
// it reach the server, the counts say what happened, and the run goes on to its end.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/MongoDestTestSupport.h"
#include "platform/UFolders.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace corvessa::test {
namespace {

// The text with every line cut to its first 300 bytes, for failure messages.
std::string Abbreviated(const std::string& text) {
    std::string shown;
    for (const std::string& line : SplitString(text, '\n'))
        shown += line.substr(0, 300) + (line.size() > 300 ? "... (" + std::to_string(line.size()) + " bytes)\n" : "\n");
    return shown;
}

TEST(DocumentLimit, RowsOverTheLimitAreRowErrorsAndTheOthersConvert) {
    // Rows 2 and 4 cannot be documents: row 2 holds one value over 16 MiB, row 4 two values that
    // are each under the limit but together over it. Row 3 is just under the limit.
    SqliteTestDatabase source("limits.db");
    source.Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
                "INSERT INTO big VALUES (1, 'small', NULL);"
                "INSERT INTO big VALUES (2, 'x' || substr(hex(zeroblob(" + std::to_string(9 * MiB) + ")), 1, " +
                std::to_string(17 * MiB) + "), 'b2');"
                "INSERT INTO big VALUES (3, substr(hex(zeroblob(" + std::to_string(8 * MiB) + ")), 1, " +
                std::to_string(15 * MiB) + "), 'b3');"
                "INSERT INTO big VALUES (4, substr(hex(zeroblob(" + std::to_string(5 * MiB) + ")), 1, " +
                std::to_string(9 * MiB) + "), substr(hex(zeroblob(" + std::to_string(5 * MiB) + ")), 1, " +
                std::to_string(9 * MiB) + "));"
                "INSERT INTO big VALUES (5, 'last', 'b5');");
    source.Close();

    TTestMongoDatabase mongo("limits");
    TempDir run;
    const std::string session = run.File("big.uld");
    WriteFile(session, TableSessionText("big", "_id|a|b", "ErrorsToAllow=50\n"));
    const std::string log = run.File("big.log");
    const ProcessResult result =
        RunUnattended({"session=" + session, "logfile=" + log, "sqlite_database=" + source.Path(),
                       "mongo_host=" + MongoTestServer().Host, "mongo_port=" + std::to_string(MongoTestServer().Port),
                       "mongo_database=" + mongo.GetDatabaseName()});
    const std::string console = Abbreviated(result.Output);

    // The run ends as "converted partly", not as a failed logon or an internal error.
    EXPECT_EQ(result.ExitStatus, 1) << console;
    std::vector<std::string> ids;
    for (const IBSONDocument& document : mongo.ReadAll("big")) ids.push_back(TypedValue(*document, "_id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"int64:1", "int64:3", "int64:5"}));

    const std::string logText = ReadFile(log);
    EXPECT_NE(logText.find("3 records    Elapsed: "), std::string::npos) << Abbreviated(logText);
    EXPECT_NE(logText.find("2 rows can not convert."), std::string::npos) << Abbreviated(logText);
    // BSON sizes: the document's length and final NUL, an int64 "_id", string elements "a" and "b".
    const size_t idElement = 1 + 4 + 8;
    const auto stringElement = [](size_t length) { return 1 + 2 + 4 + length + 1; };
    const size_t row4 = 4 + idElement + 2 * stringElement(9 * MiB) + 1;
    EXPECT_EQ(CountOf(logText, "document of " + std::to_string(row4) +
                                   " bytes exceeds the server's limit of " + std::to_string(16 * MiB) +
                                   " bytes"),
              1u)
        << "a refused row names its size and the limit\n"
        << Abbreviated(logText);
    // A value alone over the limit is refused before it is copied into a document.
    EXPECT_EQ(CountOf(logText, "A value of " + std::to_string(17 * MiB + 1) +
                                   " bytes exceeds the server's document limit of " +
                                   std::to_string(16 * MiB) + " bytes"),
              1u)
        << Abbreviated(logText);

    // The bad file holds the two rows, whole, so that nothing is lost.
    const std::string badFile = DocumentsFolder() + "/Corvessa/big_big_bad.csv";
    ASSERT_TRUE(FileExists(badFile)) << console;
    const std::vector<std::string> badLines = BadFileRows(badFile);
    ASSERT_EQ(badLines.size(), 2u);
    EXPECT_NE(badLines[0].find("\"2\""), std::string::npos);
    EXPECT_NE(badLines[1].find("\"4\""), std::string::npos);
    EXPECT_GT(badLines[0].size(), 17 * MiB);
    EXPECT_GT(badLines[1].size(), 18 * MiB);
}

} // namespace
} // namespace corvessa::test
