// Whole runs of the program from SQLite files that are broken or extreme: not a database,
// truncated, corrupt in their middle, locked by a writer (the BusyTimeout of config.ini), removed
// during the run, and tables with no rows, 2,000 columns or 10 MB values. Each ends with a clear
// message and the right exit status, and MongoDB holds exactly the rows the log reports converted.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/MongoDestTestSupport.h"
#include "mongo/bsonUtils.h"
#include "platform/UAppSettings.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

namespace corvessa::test {
namespace {

// The rows of "items": an id and a text of 200 bytes, enough to fill many pages.
void FillItems(SqliteTestDatabase& source, int rows) {
    // Each name is "item N " followed by the 200 hex digits of a 100-byte zero blob, so a row
    // takes about 210 bytes and 5,000 rows fill roughly a megabyte of pages.
    source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(rows) + ") INSERT INTO items SELECT i, printf('item %d ', i) || hex(zeroblob(100)) FROM n;");
    source.Close();
}

// Each test gets a fresh temporary folder, one log path that every run in the test writes to, and
// a MongoDB database named from "srcfault".
class SourceFaults : public ::testing::Test {
protected:
    // Runs a session of the table into a fresh collection of this test's database.
    ProcessResult Convert(const std::string& database, const std::string& table, const std::string& destFields) {
        // The session file is named after the table and kept in the test's folder.
        return ConvertTableToTestServer(Dir.File(table + ".uld"), Log, database, table, destFields,
                                        Mongo.GetDatabaseName());
    }

    std::string LogText() const { return ReadFile(Log); }

    // The converted-records figure of the log's summary line, or -1 without one.
    long long ReportedRecords() const {
        std::smatch match;
        const std::string text = LogText();
        // Matches a summary such as "] 1700 records    Elapsed: " and captures 1700. The log is
        // read again on every call.
        if (!std::regex_search(text, match, std::regex(R"(\] (\d+) records    Elapsed: )"))) return -1;
        return std::stoll(match[1].str());
    }

    // Declared before Log, so the folder already exists when Log's initializer asks it for a path.
    TempDir Dir;
    const std::string Log = Dir.File("run.log");
    TTestMongoDatabase Mongo{"srcfault"};
};

// Each case builds a 5,000-row file, damages it and converts it. It then checks the message in
// both the log and the console, and that MongoDB holds only an unbroken prefix of whole rows.
TEST_F(SourceFaults, BrokenFilesEndTheRunWithTheirMessageAndNothingBeyondTheConvertedRows) {
    struct Case {
        std::string Name;
        std::function<void(const std::string& path)> Damage;
        std::string Message;
        bool MidRun; // rows before the damage convert
    };
    const std::vector<Case> cases = {
        {"not a database",
         [](const std::string& path) { WriteFile(path, std::string(8192, 'x') + "this is text, not SQLite\n"); },
         "file is not a database", false},
        {"truncated to its first half",
         [](const std::string& path) {
             const std::string bytes = ReadFile(path);
             // Halving the file drops pages that the intact header still counts on, so reading
             // fails as malformed rather than as not a database.
             WriteFile(path, bytes.substr(0, bytes.size() / 2));
         },
         "database disk image is malformed", false},
        {"pages overwritten in its middle",
         [](const std::string& path) {
             std::string bytes = ReadFile(path);
             // Overwrites 64 KiB with one repeated byte, starting one third of the way into the
             // file. The header and the earliest row pages stay readable, so a first stretch of
             // rows converts before the damage is reached.
             for (size_t at = bytes.size() / 3; at < bytes.size() / 3 + 64 * 1024; ++at) bytes[at] = char(0xA5);
             WriteFile(path, bytes);
         },
         "database disk image is malformed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SqliteTestDatabase source("items.db");
        FillItems(source, 5000);
        c.Damage(source.Path());
        const ProcessResult result = Convert(source.Path(), "items", "_id|name");
        EXPECT_NE(result.ExitStatus, 0) << result.Output;
        // The message is looked up in the log and, separately, in the console output.
        EXPECT_NE(LogText().find(c.Message), std::string::npos) << LogText();
        EXPECT_NE(result.Output.find(c.Message), std::string::npos) << "not on the console: " << result.Output;
        // Whatever reached MongoDB is what the log reports, and each document is a whole row.
        const std::vector<IBSONDocument> documents = Mongo.ReadAll("items");
        // Without a summary line ReportedRecords gives -1, and max turns that into 0, so a run
        // that never reported must leave no documents. A summary of 1700 requires exactly 1,700
        // documents.
        EXPECT_EQ(static_cast<long long>(documents.size()), std::max(ReportedRecords(), 0LL)) << LogText();
        if (c.MidRun) {
            EXPECT_GT(documents.size(), 0u);
        }
        for (size_t i = 0; i < documents.size(); ++i) {
            // The i-th document read must carry _id i+1 as a 64-bit integer, so the stored rows
            // run from 1 with no gap or duplicate.
            EXPECT_EQ(TypedValue(*documents[i], "_id"), "int64:" + std::to_string(i + 1));
            // rfind(..., 0) == 0 is a prefix test. The trailing space keeps "item 1 " from
            // matching the name of row 10.
            EXPECT_EQ(TypedValue(*documents[i], "name").rfind("string:item " + std::to_string(i + 1) + " ", 0), 0u);
        }
        // Dropping the collection lets the next case count only its own documents.
        Mongo.Wire().Command(BuildBSON({"drop", "items"}));
    }
}

TEST_F(SourceFaults, AFileLockedByAWriterIsWaitedForUpToTheBusyTimeOut) {
    SqliteTestDatabase source("items.db");
    FillItems(source, 10);
    const std::string config = GetAppDataFolder("Corvessa") + "config.ini";
    // Sets the program's read busy timeout through its application-data config.ini. The file is
    // deleted after the second run.
    WriteFile(config, "[DBRead]\nBusyTimeout=300\n");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.Path().c_str(), &writer), SQLITE_OK);
    // In the file's rollback-journal mode, EXCLUSIVE keeps readers out as well as writers. The
    // program cannot read until COMMIT.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; INSERT INTO items VALUES (11, 'pending');", nullptr, nullptr, nullptr),
              SQLITE_OK);

    const ProcessResult locked = Convert(source.Path(), "items", "_id|name");
    // Status 2 for a source that stays locked past the timeout.
    EXPECT_EQ(locked.ExitStatus, 2) << locked.Output;
    EXPECT_NE(LogText().find("database is locked"), std::string::npos) << LogText();
    EXPECT_EQ(Mongo.ReadAll("items").size(), 0u);

    // Once the writer has committed, the same run converts every row, the writer's too.
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    const ProcessResult unlocked = Convert(source.Path(), "items", "_id|name");
    DeleteFile(config);
    EXPECT_EQ(unlocked.ExitStatus, 0) << unlocked.Output;
    // The ten filled rows plus row 11 from the committed transaction.
    EXPECT_EQ(Mongo.ReadAll("items").size(), 11u);
}

TEST_F(SourceFaults, AFileRemovedDuringARunIsReadToItsEnd) {
    // The open file stays readable after its name has gone, so the run converts every row.
    SqliteTestDatabase source("items.db");
    FillItems(source, 20000);
    ProcessResult result;
    std::thread program([&] { result = Convert(source.Path(), "items", "_id|name"); });
    int64_t seen = 0;
    // Polls the count every 5 ms, for at most 6,000 polls (about 30 seconds), until documents
    // appear. That shows the program is already reading the file.
    for (int polls = 0; polls < 6000 && seen == 0; ++polls) {
        const IBSONDocument reply = Mongo.Wire().Command(BuildBSON({"count", "items"}));
        seen = reply->Item("n").AsInt64();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On POSIX, remove only unlinks the name. The program's open handle keeps reading the pages.
    const bool removed = std::remove(source.Path().c_str()) == 0;
    program.join();
    // Asserted only after join, so a failure cannot leave the thread joinable as the test unwinds.
    ASSERT_TRUE(removed);
    EXPECT_GT(seen, 0);
    // A count already at 20,000 would mean the removal came after every row was read.
    EXPECT_LT(seen, 20000) << "the run ended before the file could be removed";
    EXPECT_EQ(result.ExitStatus, 0) << result.Output.substr(0, 2000);
    EXPECT_EQ(ReportedRecords(), 20000) << LogText();
    EXPECT_EQ(Mongo.ReadAll("items").size(), 20000u);
}

TEST_F(SourceFaults, EmptyWideAndHugeTablesConvertWhole) {
    SqliteTestDatabase source("extremes.db");
    source.Exec("CREATE TABLE empty (id INTEGER PRIMARY KEY, name TEXT);");
    std::string columns = "id INTEGER PRIMARY KEY";
    std::string names = "_id";
    // The id plus c1 to c1999 make 2,000 columns, SQLite's default column limit. names holds the
    // matching field list, with the id going to _id.
    for (int c = 1; c < 2000; ++c) {
        columns += ", c" + std::to_string(c) + " TEXT";
        names += "|c" + std::to_string(c);
    }
    source.Exec("CREATE TABLE wide (" + columns + ");");
    for (int row = 1; row <= 3; ++row) {
        std::string values = std::to_string(row);
        for (int c = 1; c < 2000; ++c) values += ", 'r" + std::to_string(row) + "c" + std::to_string(c) + "'";
        source.Exec("INSERT INTO wide VALUES (" + values + ");");
    }
    // The hex of a 5 MiB zero blob is 10 MiB of digits. substr keeps all of them and "end" is
    // appended, so the text is 10 MiB + 3 characters and its tail shows nothing was cut.
    source.Exec("CREATE TABLE huge (id INTEGER PRIMARY KEY, text TEXT, bytes BLOB);"
                "INSERT INTO huge VALUES (1, substr(hex(zeroblob(" + std::to_string(5 * MiB) + ")), 1, " +
                std::to_string(10 * MiB) + ") || 'end', randomblob(" + std::to_string(5 * MiB) + "));");
    source.Close();

    const ProcessResult empty = Convert(source.Path(), "empty", "_id|name");
    EXPECT_EQ(empty.ExitStatus, 0) << empty.Output;
    // 0 rather than -1: the empty table still writes a summary line.
    EXPECT_EQ(ReportedRecords(), 0) << LogText();
    EXPECT_EQ(Mongo.ReadAll("empty").size(), 0u);

    const ProcessResult wide = Convert(source.Path(), "wide", names);
    EXPECT_EQ(wide.ExitStatus, 0) << wide.Output.substr(0, 2000);
    const std::vector<IBSONDocument> rows = Mongo.ReadAll("wide");
    ASSERT_EQ(rows.size(), 3u);
    for (int row = 1; row <= 3; ++row) {
        const IBSONDocument& document = rows[size_t(row - 1)];
        EXPECT_EQ(KeysOf(*document).size(), 2000u);
        // The first, a middle and the last column of each row are sampled.
        for (int c : {1, 999, 1999})
            EXPECT_EQ(TypedValue(*document, "c" + std::to_string(c)),
                      "string:r" + std::to_string(row) + "c" + std::to_string(c));
    }

    const ProcessResult huge = Convert(source.Path(), "huge", "_id|text|bytes");
    EXPECT_EQ(huge.ExitStatus, 0) << huge.Output.substr(0, 2000);
    const std::vector<IBSONDocument> big = Mongo.ReadAll("huge");
    ASSERT_EQ(big.size(), 1u);
    const std::string text = big[0]->Item("text").AsString();
    EXPECT_EQ(text.size(), 10 * MiB + 3);
    EXPECT_EQ(text.substr(text.size() - 3), "end");
    sqlite3* check = nullptr;
    // The random BLOB is read back through SQLite's hex(), so the test needs no copy of it.
    ASSERT_EQ(sqlite3_open_v2(source.Path().c_str(), &check, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT hex(bytes) FROM huge", -1, &row, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    // The binary value must match SQLite's hex of the stored blob, so each of the 5 MiB random
    // bytes has to arrive unchanged.
    EXPECT_TRUE(TypedValue(*big[0], "bytes") == "binary0:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, 0))))
        << "the 5 MB BLOB arrives byte for byte";
    sqlite3_finalize(row);
    sqlite3_close(check);
}

} // namespace
} // namespace corvessa::test
