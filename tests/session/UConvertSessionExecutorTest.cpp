// The session executor driving real SQLite tables into the test writer: its lines for one item,
// the totals block of many items, failed and stopped items, the batch outputer's results, the
// file-in-use hint, the last-run dump; and the progress-step and elapsed-time rules.
#include "session/UConvertSessionExecutor.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "engine/UConvertOptions.h"
#include "engine/UConvertStatus.h"
#include "engine/UDestSetOptions.h"
#include "engine/UGridDataConverter.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "platform/UAppSettings.h"
#include "session/SessionTestModels.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace corvessa {
namespace {

using test::TTestCollectionDestOptions;

// head + "hh:mm:ss.zzz" + tail
bool IsEndLine(const std::string& line, const std::string& head, const std::string& tail) {
    // The length check comes first, so the substr and compare calls below stay in range. Example:
    // head "5 records    Elapsed: ", a 12-character time "00:00:01.234" and an empty tail. Hours
    // must be exactly two digits, so a "100:00:00.000" long form would not match.
    if (line.size() != head.size() + 12 + tail.size() || line.compare(0, head.size(), head) != 0)
        return false;
    const std::string time = line.substr(head.size(), 12);
    for (size_t i = 0; i < time.size(); ++i) {
        // Positions 2 and 5 must be ':', position 8 must be '.', and every other position must be
        // a digit, giving "hh:mm:ss.zzz".
        const bool separator = i == 2 || i == 5 || i == 8;
        if (separator ? time[i] != (i == 8 ? '.' : ':') : !std::isdigit(static_cast<unsigned char>(time[i])))
            return false;
    }
    return line.compare(head.size() + 12, std::string::npos, tail) == 0;
}

// Records every call in order.
class TRecordingBatchOutputer : public TBatchOutputer {
public:
    // Each override appends its name and argument, so tests can compare the exact sequence and
    // order of calls.
    void SelectItem(const std::string& name) override { Calls.push_back("SelectItem " + name); }
    void SetResult(const std::string& word) override { Calls.push_back("SetResult " + word); }
    void SetRecords(int count) override { Calls.push_back("SetRecords " + std::to_string(count)); }
    void SetDestName(const std::string& name) override { Calls.push_back("SetDestName " + name); }
    void Reset() override { Calls.push_back("Reset"); }
    void SetItemCount(int count) override { Calls.push_back("SetItemCount " + std::to_string(count)); }
    void SetTotalRecords(int count) override { Calls.push_back("SetTotalRecords " + std::to_string(count)); }
    std::vector<std::string> Calls;
};

struct ExecutorTest : ::testing::Test {
    // busyTimeoutMs is passed to the source database as given; LockedExecutorTest passes 0.
    explicit ExecutorTest(int busyTimeoutMs = -1) : source(busyTimeoutMs) {
        // The log file sits in the source database's folder, and Lines() reads it back from there.
        outputer.SetLogFile(source.Folder().File("run.log"));
        executor.SetOutputer(&outputer);
    }

    // Configures a one-table session with columns id, name and score, then returns a copy that was
    // saved and loaded again. Tests must run and inspect the returned session, not the one built
    // here.
    std::unique_ptr<TConvertSession> TableSession(const std::string& table) {
        auto session = factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection"));
        session->SourceSetOptions().SourceOptions().SetItemName(table);
        auto& dest = Dest(*session);
        dest.Collection = table;
        for (const char* field : {"id", "name", "score"})
            dest.AddColumn({field, "", "", false});
        return Reloaded(*session, "table.uld");
    }

    // A many-tables-into-many-collections session over the named tables.
    std::unique_ptr<TConvertSession> SetSession(const std::vector<std::string>& tables) {
        auto session =
            factory.NewSession(TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet"));
        // Both casts throw std::bad_cast unless the factory built the many-to-many parts. The
        // tables are chosen in the schema choice options and also become the item-map source
        // items. Destination names come from the contain options, one per item.
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
        dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions()).ItemsOptions.SelectedItems = tables;
        dynamic_cast<TNToNItemMapOptions&>(session->ItemMapOptions())
            .SourceColumnOptions()
            .SetItemsFromNames(tables);
        return Reloaded(*session, "tables.ula");
    }

    // Saved and loaded again, as the command line runs it.
    std::unique_ptr<TConvertSession> Reloaded(TConvertSession& session, const std::string& name) {
        // Writes the session to the folder and loads it back through the factory, so every setting
        // the tests rely on has to survive the session file.
        session.Save(source.Folder().File(name));
        return factory.LoadSession(source.Folder().File(name));
    }

    static TTestCollectionDestOptions& Dest(TConvertSession& session) {
        // Throws std::bad_cast unless the session's destination is the test collection model.
        return dynamic_cast<TTestCollectionDestOptions&>(session.DestSetOptions().DestOptions());
    }

    // The run log's lines without their time stamps.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        // A log that was never written reads as empty text, so the result is then an empty vector.
        const std::string text = FileExists(outputer.LogFile) ? test::ReadFile(outputer.LogFile) : "";
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            // Strips everything up to "] " only when the line starts with '[', e.g. "[...] Start
            // Convert" becomes "Start Convert". Other lines are kept whole.
            const size_t stamp = line.find("] ");
            lines.push_back(line.front() == '[' && stamp != std::string::npos ? line.substr(stamp + 2)
                                                                              : line);
            // The last line may have no '\n'. Text ending in '\n' stops at the size check and adds
            // no empty line.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    static std::vector<std::string> Tail(const std::vector<std::string>& lines, size_t count) {
        // Returns the last count lines, or all lines when there are fewer.
        return {lines.end() - static_cast<long>(std::min(count, lines.size())), lines.end()};
    }

    // Members are initialized in declaration order, so the source database exists before the
    // constructor body uses its folder. The executor is declared last, so it is destroyed first,
    // while the outputer it points to is still alive.
    test::SqliteSourceDatabase source;
    test::TTestSessionObjectFactory factory;
    TLogConvertOutputer outputer;
    TConvertSessionExecutor executor;
};

TEST_F(ExecutorTest, OneItemRunWritesItsLinesAndNoTotalsBlock) {
    source.CreateNumbersTable("people", 5);
    auto session = TableSession("people");
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());

    const std::vector<std::string> lines = Lines();
    // On failure, streaming the whole log shows which lines appeared.
    ASSERT_EQ(lines.size(), 6u) << test::ReadFile(outputer.LogFile);
    EXPECT_EQ(lines[0], "Start Convert");
    EXPECT_EQ(lines[1], "From Table: people");
    EXPECT_EQ(lines[2], "To Collection: people");
    // With a single item, the end line is followed only by the total and "End Convert"; the "Total
    // N tables" block does not appear.
    EXPECT_TRUE(IsEndLine(lines[3], "5 records    Elapsed: ", "")) << lines[3];
    EXPECT_EQ(lines[4], "Total Convert Records: 5");
    EXPECT_EQ(lines[5], "End Convert");
    EXPECT_EQ(executor.TotalRecords, 5);
    const auto& written = Dest(*session).Writer().Written;
    ASSERT_EQ(written.size(), 5u);
    // The fifth written row holds "row 5" in its second field and an integer in its first,
    // matching the table's fifth row.
    EXPECT_EQ(written[4][1].Text, "row 5");
    EXPECT_EQ(written[4][0].StorageClass, TStorageClass::Integer);
    EXPECT_NE(TDebugHelper::GetLog().find("Total Convert Records: 5"), std::string::npos);
}

TEST_F(ExecutorTest, RowsThatFailAreCountedAndTheItemIsPartly) {
    source.CreateNumbersTable("people", 5);
    auto session = TableSession("people");
    // Writes 2 and 4 of the 5 fail, leaving 3 converted and 2 errors. The item is reported as
    // "Partly", and the total counts only the 3 converted rows.
    Dest(*session).Writer().FailWriteRecords = {2, 4};
    TRecordingBatchOutputer batch;
    executor.SetBatchOutputer(&batch);
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());
    const std::vector<std::string> lines = Lines();
    const auto endLine = std::find_if(lines.begin(), lines.end(),
                                      [](auto& l) { return l.find(" records ") != std::string::npos; });
    ASSERT_NE(endLine, lines.end());
    EXPECT_TRUE(IsEndLine(*endLine, "3 records    Elapsed: ", ".  2 rows can not convert.")) << *endLine;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Total Convert Records: 3"), lines.end());
    EXPECT_EQ(batch.Calls,
              (std::vector<std::string>{"Reset", "SetItemCount 1", "SelectItem people", "SetResult Partly",
                                        "SetRecords 3", "SetDestName people", "SetTotalRecords 3"}));
}

TEST_F(ExecutorTest, ThreeTablesWithOneUnreadableEndWithTheTotalsBlock) {
    source.CreateNumbersTable("t1", 2);
    source.CreateNumbersTable("gone", 1);
    source.CreateNumbersTable("t 3", 3);
    auto session = SetSession({"t1", "gone", "t 3"});
    // The table is dropped after SetSession saved and reloaded the session, so the session still
    // lists "gone" and only the run finds it missing.
    source.Exec("drop table gone;");
    TRecordingBatchOutputer batch;
    executor.SetBatchOutputer(&batch);
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());

    const std::vector<std::string> lines = Lines();
    // The failed item still counts as converted (3 of 3) but not as succeeded. The total is 2 + 3
    // = 5 rows.
    EXPECT_EQ(Tail(lines, 8),
              (std::vector<std::string>{"Total Convert Records: 5", "End Convert", "Total 3 tables",
                                        "Converted 3 tables", "Succeeded 2 tables",
                                        "Failed (partly) 1 tables", "Failed (partly) tables:", "gone"}));
    const auto failed = std::find(lines.begin(), lines.end(), "Convert Failed");
    ASSERT_NE(failed, lines.end());
    // The line after "Convert Failed" names where the failure happened: ConfigOne(1) is the second
    // item, "gone". The next line carries the error message.
    EXPECT_EQ(*(failed + 1), "ConvertSessionExecutor.Convert ConvertSession.ConfigOne(1) Exception");
    EXPECT_NE((failed + 2)->find("gone"), std::string::npos) << *(failed + 2);
    EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetResult Success"), 2);
    EXPECT_EQ(std::count(batch.Calls.begin(), batch.Calls.end(), "SetResult Failed"), 1);
    EXPECT_NE(std::find(batch.Calls.begin(), batch.Calls.end(), "SetDestName t 3"), batch.Calls.end());
    EXPECT_EQ(batch.Calls.back(), "SetTotalRecords 5");
    EXPECT_NE(TDebugHelper::GetLog().find("In ConvertSession.ConfigOne(1), "), std::string::npos);
    // The failed item left no "SetRecords" behind it.
    const auto failedResult = std::find(batch.Calls.begin(), batch.Calls.end(), "SetResult Failed");
    // For a failed item, SetDestName follows SetResult directly, with no SetRecords in between.
    EXPECT_EQ((failedResult + 1)->rfind("SetDestName", 0), 0u) << *(failedResult + 1);
}

TEST_F(ExecutorTest, ItemThatFailsBeforeItHasANameIsNamedByIndex) {
    source.CreateNumbersTable("t1", 2);
    auto session = SetSession({"t1"});
    // The item list names a table the source set does not hold: selecting it fails before naming it.
    auto& map = dynamic_cast<TNToNItemMapOptions&>(session->ItemMapOptions());
    // Adds a selected item for a table the source set does not hold, as the second item (index 1).
    // Its selection fails before a name is known, so the summary names it by index.
    map.Items.push_back(std::make_unique<TItemMapItem>(TItemMapItem{true, "ghost", ""}));
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(Tail(lines, 3), (std::vector<std::string>{"Failed (partly) 1 tables",
                                                        "Failed (partly) tables:", "Item on index: 1"}));
}

// A global, because the ProcessMessages hook below is a captureless lambda and can only reach the
// executor this way.
TConvertSessionExecutor* RunningExecutor = nullptr;

TEST_F(ExecutorTest, StopEndsTheRunAfterTheCurrentItem) {
    for (const char* table : {"a", "b", "c"})
        source.CreateNumbersTable(table, 4);
    auto session = SetSession({"a", "b", "c"});
    RunningExecutor = &executor;
    // The conversion calls this hook as it works, so the first call stops the run. Table "a" ends
    // with 1 of its 4 rows converted and 3 not attempted; "b" and "c" are not converted.
    TIterativeConverter::ProcessMessages = [] { RunningExecutor->Stop(); };
    executor.SetSession(session.get());
    const bool result = executor.Execute();
    // The hook and global are reset before any ASSERT, because a failing ASSERT returns early and
    // would leave the hook pointing at this executor for later tests.
    TIterativeConverter::ProcessMessages = nullptr;
    RunningExecutor = nullptr;
    ASSERT_TRUE(result);
    const std::vector<std::string> lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped"), lines.end());
    const auto endLine = std::find_if(lines.begin(), lines.end(),
                                      [](auto& l) { return l.find(" records ") != std::string::npos; });
    ASSERT_NE(endLine, lines.end());
    EXPECT_TRUE(IsEndLine(*endLine, "1 records    Elapsed: ", ".  3 rows not attempted.")) << *endLine;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Total Not Attempted Records: 3"), lines.end());
    EXPECT_EQ(Tail(lines, 6),
              (std::vector<std::string>{"Total 3 tables", "Converted 1 tables", "Succeeded 0 tables",
                                        "Failed (partly) 1 tables", "Failed (partly) tables:", "a"}));
    // Execute clears Stopped by the end of the run, so a second Execute on the same executor and
    // session converts all three tables.
    EXPECT_FALSE(executor.Stopped);
    // The same executor runs again afterwards.
    ASSERT_TRUE(executor.Execute());
    EXPECT_EQ(Tail(Lines(), 3), (std::vector<std::string>{"Converted 3 tables", "Succeeded 3 tables",
                                                          "Failed (partly) 0 tables"}));
}

struct LockedExecutorTest : ExecutorTest {
    LockedExecutorTest() : ExecutorTest(0) {}
};

TEST_F(LockedExecutorTest, LockedDatabaseGetsTheCloseFileHint) {
    source.CreateNumbersTable("people", 3);
    auto session = TableSession("people");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(source.Path().c_str(), &other), SQLITE_OK);
    // A second connection holds an exclusive transaction with an uncommitted insert, so the
    // executor's read of the table fails while it is held.
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive; insert into people values(9, 'x', 1.0);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    executor.SetSession(session.get());
    const bool result = executor.Execute();
    // The rollback and close happen before any ASSERT, so the lock is released even if an
    // assertion returns early.
    sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(result);
    const std::vector<std::string> lines = Lines();
    const auto failed = std::find(lines.begin(), lines.end(), "Convert Failed");
    ASSERT_NE(failed, lines.end()) << test::ReadFile(outputer.LogFile);
    EXPECT_EQ(*(failed + 1), "ConvertSessionExecutor.Convert GridDataConverter.Execute Exception");
    // The close-file hint comes two lines after the failure location, with the error message in
    // between.
    EXPECT_EQ(*(failed + 3), "Please close data file if it is opened in other application.");
}

TEST(FileInUseTest, WindowsTextAndLinuxEquivalents) {
    // Code 32, even with surrounding whitespace, and codes 16, 26 and 11, plus SQLite's lock
    // texts, count as in use. Code 2 does not, and neither does 320, so the number must match as a
    // whole rather than as a prefix.
    const std::pair<const char*, bool> cases[] = {
        {"I/O error 32", true},
        {"  I/O error 32 \r\n", true},
        {"I/O error 16: Device or resource busy (\"/data/a.db\")", true},
        {"I/O error 26: Text file busy (\"/data/a.db\")", true},
        {"I/O error 11: Resource temporarily unavailable (\"/data/a.db\")", true},
        {"database is locked", true},
        {"SQL error: database table is locked", true},
        {"I/O error 2: No such file or directory (\"/data/a.db\")", false},
        {"I/O error 320", false},
        {"no such table: people", false},
    };
    for (const auto& [message, inUse] : cases)
        EXPECT_EQ(IsFileInUseError(message), inUse) << message;
}

TEST_F(ExecutorTest, OutputerThatCannotWriteEndsTheRunWithFalse) {
    source.CreateNumbersTable("people", 2);
    auto session = TableSession("people");
    // The log's folder does not exist, so the outputer cannot write. Execute returns false, and
    // the error reaches the debug log.
    outputer.SetLogFile(source.Folder().File("no such folder/run.log"));
    executor.SetSession(session.get());
    EXPECT_FALSE(executor.Execute());
    EXPECT_NE(TDebugHelper::GetLog().find("In TConvertSessionExecutor.Execute, I/O error 2"),
              std::string::npos);
}

TEST_F(ExecutorTest, LastRunDumpHoldsTheSessionKeys) {
    source.CreateNumbersTable("people", 1);
    auto session = TableSession("people");
    const std::string dump = GetAppDataFolder("Corvessa") + "recent.uld";
    // Removes any dump from an earlier run first, so only this run's file can satisfy the checks.
    std::remove(dump.c_str());
    executor.DumpLastRun = true;
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());
    const std::string text = test::ReadFile(dump);
    EXPECT_NE(text.find("[Convert]"), std::string::npos);
    EXPECT_NE(text.find("SourceTable=people"), std::string::npos);
    EXPECT_NE(TDebugHelper::GetLog().find("SourceTable=people"), std::string::npos);
}

// The item's end line names the failed rows, then the rows the run never tried: counted, or, from
// a source that could not count its rows, by where the run ended.
TEST(LogOutputerTest, EndLineNamesFailedRowsAndRowsNotAttempted) {
    struct Case {
        int Converted, Errors, NotAttempted;
        std::string Tail;
    };
    // A NotAttempted of -1 means the count is unknown. The line then says "Rows after row N" with
    // N = Converted + Errors, e.g. 9 + 1 = 10 and 4 + 0 = 4. A count of 0 adds no text.
    const Case cases[] = {
        {5, 0, 0, ""},
        {3, 2, 0, ".  2 rows can not convert."},
        {3, 0, 7, ".  7 rows not attempted."},
        {3, 2, 5, ".  2 rows can not convert.  5 rows not attempted."},
        {9, 1, -1, ".  1 rows can not convert.  Rows after row 10 not attempted."},
        {4, 0, -1, ".  Rows after row 4 not attempted."},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        TConvertStatus status;
        status.ConvertedRows = c.Converted;
        status.ErrorRows = c.Errors;
        status.NotAttemptedRows = c.NotAttempted;
        TLogConvertOutputer outputer;
        outputer.SetLogFile(dir.File("end.log"));
        // Deletes the log first, so each case reads only the line its own OnEnd wrote.
        DeleteFile(outputer.LogFile);
        outputer.SetStatus(&status);
        outputer.OnEnd();
        std::string line = test::ReadFile(outputer.LogFile);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        line = line.substr(line.find("] ") + 2);
        EXPECT_TRUE(IsEndLine(line, std::to_string(c.Converted) + " records    Elapsed: ", c.Tail)) << line;
    }
}

TEST(ProgressRulesTest, StepForTotals) {
    // Totals below 100 step by 1, from 100 by 10, and from 1000 through 10000 by 100. Above that
    // the step is the total over 100 rounded up (10001 gives 101), capped at 1000 (99999 and up).
    // The second argument overrides the step: 250000 with 500 gives 500.
    const std::pair<long long, int> cases[] = {
        {-1, 1},     {0, 1},      {50, 1},      {99, 1},      {100, 10},     {999, 10},      {1000, 100},
        {5000, 100}, {9999, 100}, {10000, 100}, {10001, 101}, {99999, 1000}, {100000, 1000}, {250000, 1000}};
    for (const auto& [total, step] : cases)
        EXPECT_EQ(ProgressStep(total), step) << total;
    EXPECT_EQ(ProgressStep(250000, 500), 500);
    TNullProgressMonitor monitor;
    // SetStep stores 1 for zero or negative steps and keeps positive values as given.
    for (const auto& [step, stored] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {1, 1}, {100, 100}}) {
        monitor.SetStep(step);
        EXPECT_EQ(monitor.GetStep(), stored) << step;
    }
}

TEST(ProgressRulesTest, ElapsedTimeForms) {
    // The long form keeps milliseconds, and its hours widen past two digits (360000000 ms gives
    // "100:00:00.000"). The short form rounds to the nearest second with halves going up: 1499
    // gives 00:00:01, 1500 gives 00:00:02, and 59600 gives 00:01:00.
    const std::tuple<double, const char*, const char*> cases[] = {
        {3723004, "01:02:03.004", "01:02:03"}, {0, "00:00:00.000", "00:00:00"},
        {59600, "00:00:59.600", "00:01:00"},   {1499, "00:00:01.499", "00:00:01"},
        {1500, "00:00:01.500", "00:00:02"},    {360000000, "100:00:00.000", "100:00:00"}};
    for (const auto& [ms, longForm, shortForm] : cases) {
        EXPECT_EQ(ElapsedTextLong(ms), longForm) << ms;
        EXPECT_EQ(ElapsedTextShort(ms), shortForm) << ms;
    }
}

TEST(ProgressRulesTest, StatusTextAndPercentage) {
    // Remaining time is elapsed scaled by the rows left over the rows done: 2000 ms × 750 / 250 =
    // 6000 ms. A total of -1 shows "> 7" and 0 remaining. Percentages round to the nearest whole:
    // 1/3 gives 33 and 2/3 gives 67.
    EXPECT_EQ(ProgressStatusText(250, 1000, "records", 2000),
              "250 records / 1000 records    Elapsed: 00:00:02    Remaining: 00:00:06");
    EXPECT_EQ(ProgressStatusText(7, -1, "records", 1000),
              "7 records / > 7 records    Elapsed: 00:00:01    Remaining: 00:00:00");
    EXPECT_EQ(ProgressStatusText(0, 10, "tables", 0),
              "0 tables / 10 tables    Elapsed: 00:00:00    Remaining: 00:00:00");
    EXPECT_EQ(ProgressPercentText(1, 3), "33 %");
    EXPECT_EQ(ProgressPercentText(2, 3), "67 %");
    EXPECT_EQ(ProgressPercentText(5, 5), "100 %");
}

} // namespace
} // namespace corvessa
