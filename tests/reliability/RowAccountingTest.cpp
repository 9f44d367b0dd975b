// Whole runs whose rows do not all convert: a view whose reading fails at row 10 of 3,000, the
// error limit passed inside the last insert batch, a bad file on a full disk. Every row of the
// source is accounted for in the log as converted, failed or not attempted, the server holds
// exactly the rows the log counts as converted, and a bad file that could not be written whole
// is reported as incomplete.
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

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <sys/mount.h>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

bool HasMessage(const Lines& messages, const std::string& message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The source: "items" with 3,000 rows (id, name) and a view over it whose reading fails at row 10
// (the absolute value of the smallest integer overflows), while counting its rows succeeds.
void CreateSource(SqliteTestDatabase& source) {
    source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO items SELECT i, 'item ' || i FROM n;"
                "CREATE VIEW failing AS SELECT id, CASE WHEN id = 10 THEN abs(-9223372036854775807 - 1) "
                "ELSE name END AS name FROM items;");
    source.Close();
}

// The session text of the table into a collection of the same name, the rows appended to what it
// holds; extra lines end its [Convert] section.
std::string AppendSessionText(const std::string& table, const std::string& destFields,
                              const std::string& extra) {
    std::string text = TableSessionText(table, destFields, extra);
    text.replace(text.find("LoadType=Replace"), 16, "LoadType=Append");
    return text;
}

// The end of a text, enough to show what went wrong.
std::string Ending(const std::string& text) {
    return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

class RowAccounting : public ::testing::Test {
protected:
    void TearDown() override { DeleteFile(Config); }

    // Runs the session text; config.ini holds configText for the run.
    ProcessResult Run(const std::string& sessionText, const std::string& configText,
                      const std::map<std::string, std::string>& environment = {}) {
        WriteFile(Config, configText);
        const std::string session = Dir.File("run.uld");
        WriteFile(session, sessionText);
        // Each run starts afresh, not as the continuation of an earlier one that ended early.
        DeleteFile(session + ".checkpoint");
        DeleteFile(Log);
        std::map<std::string, std::string> env = {{"CORVESSA_SQLITE_PASSWORD", ""},
                                                  {"CORVESSA_MONGO_PASSWORD", ""}};
        env.insert(environment.begin(), environment.end());
        return RunProgram({CORVESSA_BINARY, "session=" + session, "logfile=" + Log,
                           "sqlite_database=" + Source.Path(), "mongo_host=127.0.0.1",
                           "mongo_port=" + std::to_string(OrderedFerretDBPort()),
                           "mongo_database=" + Mongo.GetDatabaseName()},
                          env);
    }

    // The converted-records figure of the item's end line, or -1 without one.
    static long long ReportedRecords(const std::string& logText) {
        std::smatch match;
        if (!std::regex_search(logText, match, std::regex(R"(\] (\d+) records    Elapsed: )"))) return -1;
        return std::stoll(match[1].str());
    }

    TempDir Dir;
    const std::string Log = Dir.File("run.log");
    const std::string Config = GetAppDataFolder("Corvessa") + "config.ini";
    SqliteTestDatabase Source{"accounting.db"};
    TTestMongoDatabase Mongo{"accounting", OrderedFerretDBPort()};
};

// Each early end names the rows it left, in the item's end line and the totals; batched inserts
// (the default) give the very lines of one insert per row.
TEST_F(RowAccounting, RowsLeftByAnEarlyEndAreCountedAndTheServerHoldsTheConvertedOnes) {
    CreateSource(Source);
    struct Case {
        std::string Name;
        std::string Table;
        std::string DestFields;
        std::string Extra;            // session lines
        std::vector<int64_t> Present; // _id values the collection holds before the run; appended to
        long long Converted;
        Lines Expected; // messages the log must hold
    };
    const Case cases[] = {
        {"a view failing at row 10 of 3,000", "failing", "id|name", "", {}, 9,
         {"Read Data Error, at:  Row 10\ninteger overflow",
          "9 records    Elapsed: T.  1 rows can not convert.  2990 rows not attempted.",
          "Total Not Attempted Records: 2990"}},
        {"the error limit passed inside the last batch", "items", "_id|name", "ErrorsToAllow=2\n",
         {2995, 2996, 2997, 2998}, 2994,
         {"Maxinum error count (2) exceeded. ",
          "2994 records    Elapsed: T.  3 rows can not convert.  3 rows not attempted.",
          "Total Not Attempted Records: 3"}},
    };
    for (const Case& c : cases) {
        Lines runs[2];
        int index = 0;
        for (const std::string batch : {"", "[MongoDB]\nInsertBatchSize=1\n"}) {
            const std::string label = c.Name + (batch.empty() ? ", batched" : ", one insert per row");
            try {
                Mongo.Wire().Command(BuildBSON({"drop", c.Table}));
            } catch (const std::exception&) {
                // Not there yet.
            }
            for (int64_t id : c.Present)
                Mongo.Insert(c.Table, BuildBSON({"_id", id, "name", "there before"}));
            const std::string session = c.Present.empty() ? TableSessionText(c.Table, c.DestFields, c.Extra)
                                                          : AppendSessionText(c.Table, c.DestFields, c.Extra);
            const ProcessResult result = Run(session, batch);
            const std::string logText = ReadFile(Log);
            EXPECT_EQ(result.ExitStatus, 1) << label << "\n" << result.Output;
            const Lines messages = LogMessages(logText);
            for (const std::string& expected : c.Expected)
                EXPECT_TRUE(HasMessage(messages, expected))
                    << label << ": no \"" << expected << "\"\n" << logText;
            EXPECT_EQ(ReportedRecords(logText), c.Converted) << label;
            EXPECT_EQ(static_cast<long long>(Mongo.ReadAll(c.Table).size()),
                      c.Converted + static_cast<long long>(c.Present.size()))
                << label << ": the server holds the rows the log counts";
            runs[index++] = messages;
        }
        EXPECT_EQ(runs[0], runs[1]) << c.Name << ": batched and row-by-row runs give the same lines";
    }
}

// Mounts a small file system of its own on a folder while it lives.
class TSmallFileSystem {
public:
    TSmallFileSystem(const std::string& folder, const std::string& size) : Folder_(folder) {
        ForceDirectories(folder);
        Mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        if (!Mounted_) Error_ = std::strerror(errno);
    }
    ~TSmallFileSystem() {
        if (Mounted_) ::umount2(Folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return Mounted_; }
    const std::string& Error() const { return Error_; }

private:
    std::string Folder_;
    bool Mounted_ = false;
    std::string Error_;
};

// The bad-file folder (in the documents folder of the home) on a disk that fills: the run says the
// bad file is incomplete and why, in the log and on the console, and ends with status 1.
TEST_F(RowAccounting, ABadFileThatCannotBeWrittenWholeIsReportedIncomplete) {
    Source.Exec("CREATE TABLE wide (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "INSERT INTO wide SELECT i, printf('%.1000c', 'x') FROM n;");
    Source.Close();
    TempDir home;
    TSmallFileSystem disk(home.Path() + "/Documents", "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.Error();

    for (int64_t id = 1; id <= 200; ++id) Mongo.Insert("wide", BuildBSON({"_id", id}));
    const ProcessResult result = Run(AppendSessionText("wide", "_id|name", "ErrorsToAllow=0\n"),
                                     "[MongoDB]\nInsertBatchSize=1\n", {{"HOME", home.Path()}});
    const std::string logText = ReadFile(Log);
    EXPECT_EQ(result.ExitStatus, 1) << result.Output;
    const std::string incomplete = "bad file incomplete: I/O error 28: No space left on device";
    EXPECT_NE(logText.find(incomplete), std::string::npos) << Ending(logText);
    EXPECT_NE(result.Output.find(incomplete), std::string::npos) << Ending(result.Output);
    EXPECT_EQ(logText.find("Please see the Bad File"), std::string::npos)
        << "an incomplete file is not offered as whole";
    EXPECT_NE(logText.find("0 records    Elapsed: "), std::string::npos);
    EXPECT_NE(logText.find("200 rows can not convert."), std::string::npos);
    EXPECT_EQ(Mongo.ReadAll("wide").size(), 200u);
}

} // namespace
} // namespace corvessa::test
