// The window's progress display without a window: the monitor's bar, percentage, status and notice
// rules on recording controls, and the execute page's run outputer and the item-progress outputer
// following real runs of the session executor over SQLite tables.
#include "session/UProgressOutputer.h"

#include "engine/UConvertOptions.h"
#include "engine/UConvertStatus.h"
#include "engine/UIterativeConverter.h"
#include "engine/UItemMapOptions.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "session/SessionTestModels.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <thread>
#include <vector>

namespace corvessa {
namespace {

// A fake bar that logs every position in call order, so tests can check which counts moved the bar
// and that it never went back.
class TRecordingBar : public IProgressBarControl {
public:
    void SetMaximum(long long maximum) override { Max = maximum; }
    long long Maximum() const override { return Max; }
    void SetPosition(long long position) override {
        Pos = position;
        Positions.push_back(position);
    }
    long long Position() const override { return Pos; }
    // The bar starts at 100 and 0, so a test can see when the monitor sets the maximum itself.
    long long Max = 100;
    long long Pos = 0;
    std::vector<long long> Positions;
};

// A fake label that keeps the last text and hint, and flags whether notice style and hints were
// switched on.
class TRecordingLabel : public ITextControl {
public:
    void SetText(const std::string& text) override { Value = text; }
    std::string Text() const override { return Value; }
    void SetHint(const std::string& hint) override { Hint = hint; }
    void SetNoticeStyle() override { NoticeStyle = true; }
    void EnableHint() override { HintEnabled = true; }
    std::string Value;
    std::string Hint;
    bool NoticeStyle = false;
    bool HintEnabled = false;
};

// A fake message list whose lines stay in the order they were added; Clear empties it.
class TRecordingList : public IMessageListControl {
public:
    void Add(const std::string& line) override { Lines.push_back(line); }
    void Clear() override { Lines.clear(); }
    std::vector<std::string> Lines;
};

struct MonitorTest : ::testing::Test {
    // The monitor takes bar, status, percent and notice in that order. Now is replaced by the
    // clock field, so elapsed and remaining times are fixed numbers.
    MonitorTest() : monitor(&bar, &status, &percent, &notice) {
        // Clock values are milliseconds: StartTick 1000 with clock 3000 is shown as 2 s elapsed.
        monitor.Now = [this] { return clock; };
    }
    TRecordingBar bar;
    TRecordingLabel status, percent, notice;
    TGUIProgressMonitor monitor;
    double clock = 0;
};

// Binding alone styles the notice and turns on hints for notice and status, but not for percent.
TEST_F(MonitorTest, BindingColoursTheNoticeAndTurnsOnHints) {
    EXPECT_TRUE(notice.NoticeStyle);
    EXPECT_TRUE(notice.HintEnabled);
    EXPECT_TRUE(status.HintEnabled);
    EXPECT_FALSE(status.NoticeStyle);
    EXPECT_FALSE(percent.HintEnabled);
}

TEST_F(MonitorTest, ProgressMovesOnlyOnMultiplesOfTheStep) {
    monitor.SetMax(200);
    monitor.SetStep(10);
    monitor.StartTick = 1000;
    clock = 3000; // 2 s elapsed at a quarter: 6 s remain
    // 50 is a multiple of the step 10, so everything updates: 50 of 200 is 25 %. At 2 s for a
    // quarter of the rows, the remaining three quarters take 6 s.
    monitor.Progress(50);
    EXPECT_EQ(bar.Max, 200);
    EXPECT_EQ(bar.Pos, 50);
    EXPECT_EQ(percent.Value, "25 %");
    EXPECT_EQ(status.Value, "50 records / 200 records    Elapsed: 00:00:02    Remaining: 00:00:06");
    // The status hint repeats the status text.
    EXPECT_EQ(status.Hint, status.Value);

    // Counts off the step leave bar, percent and status as they were.
    monitor.Progress(55); // not a multiple of 10
    EXPECT_EQ(bar.Pos, 50);
    EXPECT_EQ(percent.Value, "25 %");

    // With step 1 every count moves the bar.
    monitor.SetStep(0); // stored as 1
    EXPECT_EQ(monitor.GetStep(), 1);
    monitor.Progress(55);
    EXPECT_EQ(bar.Pos, 55);
}

TEST_F(MonitorTest, UnknownTotalGrowsTheBarAndShowsACountAsTotal) {
    // A negative maximum marks the total as unknown and sets the bar maximum to 0.
    monitor.SetMax(-1);
    EXPECT_TRUE(monitor.UnknownTotal);
    EXPECT_EQ(bar.Max, 0);
    percent.Value = "untouched";
    // Each unknown-total progress raises the bar maximum one past the count (7 gives 8). The
    // percent is left alone and the status shows "> count" as its total.
    monitor.Progress(7);
    EXPECT_EQ(bar.Max, 8);
    EXPECT_EQ(bar.Pos, 7);
    EXPECT_EQ(percent.Value, "untouched");
    EXPECT_EQ(status.Value, "7 records / > 7 records    Elapsed: 00:00:00    Remaining: 00:00:00");
    // SetPosition under an unknown total sets the maximum equal to the position.
    monitor.SetPosition(9);
    EXPECT_EQ(bar.Max, 9);
    EXPECT_EQ(bar.Pos, 9);
}

TEST_F(MonitorTest, PositionIsLimitedToTheBar) {
    monitor.SetMax(10);
    // The bar is clamped to the range 0 to max. The percent uses the unclamped value: 25 of 10
    // gives "250 %".
    monitor.SetPosition(25);
    EXPECT_EQ(bar.Pos, 10);
    EXPECT_EQ(percent.Value, "250 %");
    monitor.SetPosition(-3);
    EXPECT_EQ(bar.Pos, 0);
}

TEST_F(MonitorTest, ResetClearsBarAndLabelsAndAppendKeepsTheStatus) {
    monitor.SetMax(10);
    monitor.Progress(5);
    // SetNotice sets the notice hint as well as its text.
    monitor.SetNotice("careful");
    EXPECT_EQ(notice.Value, "careful");
    EXPECT_EQ(notice.Hint, "careful");
    // AppendStatusText adds four spaces and the text after the current status.
    monitor.AppendStatusText("Total Records: 5");
    EXPECT_TRUE(status.Value.ends_with("Remaining: 00:00:00    Total Records: 5")) << status.Value;
    // Reset empties the bar position and all three labels.
    monitor.Reset();
    EXPECT_EQ(bar.Pos, 0);
    EXPECT_EQ(status.Value, "");
    EXPECT_EQ(percent.Value, "");
    EXPECT_EQ(notice.Value, "");
}

TEST(ProgressMonitorWithoutControls, DoesNothingAndDoesNotFail) {
    // An unbound monitor ignores every call but still records the total.
    TGUIProgressMonitor monitor;
    monitor.SetMax(5);
    monitor.Progress(1);
    monitor.SetPosition(2);
    monitor.SetNotice("n");
    monitor.AppendStatusText("t");
    monitor.Reset();
    EXPECT_EQ(monitor.Total, 5);
}

// The executor with the window's outputers over tables of a SQLite file made by the test.
// The executor the window's Stop reaches, and the rows its message processing has seen.
TConvertSessionExecutor* StoppingExecutor = nullptr;
// The row hooks capture nothing, so they reach the executor and their counter through these
// globals.
int RowsSeen = 0;

struct ProgressRunTest : ::testing::Test {
    ProgressRunTest() {
        // The outputer writes to the five recording controls and to run.log, and the executor
        // reports through it in every run test.
        outputer.Bind(&bar, &status, &percent, &notice, &list);
        outputer.SetLogFile(source.Folder().File("run.log"));
        executor.SetOutputer(&outputer);
    }

    // Executes the session, Stop pressed in the window as its 20th row is converted.
    bool ExecuteStoppedAtTwentiethRow() {
        StoppingExecutor = &executor;
        RowsSeen = 0;
        // The hook runs once per converted row; the 20th call presses Stop.
        TIterativeConverter::ProcessMessages = [] {
            if (++RowsSeen == 20) StoppingExecutor->Stop();
        };
        const bool result = executor.Execute();
        // The hook is cleared after the run so later tests convert without stopping.
        TIterativeConverter::ProcessMessages = nullptr;
        StoppingExecutor = nullptr;
        return result;
    }

    // The session is saved and loaded back, so each run uses a session read from its file.
    std::unique_ptr<TConvertSession> TableSession(const std::string& table) {
        auto session = factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection"));
        session->SourceSetOptions().SourceOptions().SetItemName(table);
        auto& dest = Dest(*session);
        dest.Collection = table;
        // The destination fields use the column names of the numbered tables.
        for (const char* field : {"id", "name", "score"})
            dest.AddColumn({field, "", "", false});
        session->Save(source.Folder().File("table.uld"));
        return factory.LoadSession(source.Folder().File("table.uld"));
    }

    // The same table names become both the selected items and the map items, one map item per
    // table.
    std::unique_ptr<TConvertSession> SetSession(const std::vector<std::string>& tables) {
        auto session =
            factory.NewSession(TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet"));
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
        dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions()).ItemsOptions.SelectedItems = tables;
        dynamic_cast<TNToNItemMapOptions&>(session->ItemMapOptions())
            .SourceColumnOptions()
            .SetItemsFromNames(tables);
        session->Save(source.Folder().File("tables.ula"));
        return factory.LoadSession(source.Folder().File("tables.ula"));
    }

    std::unique_ptr<TConvertSession> QuerySession(const std::string& sql) {
        auto session = factory.NewSession(TConvertTypeOptions::FromConvertType("QueryToMongoCollection"));
        dynamic_cast<TQuerySourceOptions&>(session->SourceSetOptions().SourceOptions()).QueryOptions.Sql = sql;
        auto& dest = Dest(*session);
        dest.Collection = "people";
        for (const char* field : {"id", "name", "score"})
            dest.AddColumn({field, "", "", false});
        session->Save(source.Folder().File("query.ulq"));
        return factory.LoadSession(source.Folder().File("query.ulq"));
    }

    static test::TTestCollectionDestOptions& Dest(TConvertSession& session) {
        return dynamic_cast<test::TTestCollectionDestOptions&>(session.DestSetOptions().DestOptions());
    }

    test::SqliteSourceDatabase source;
    test::TTestSessionObjectFactory factory;
    TRecordingBar bar;
    TRecordingLabel status, percent, notice;
    TRecordingList list;
    TProgressConvertOutputer outputer;
    TConvertSessionExecutor executor;
};

TEST_F(ProgressRunTest, OneTableRunMovesTheBarInStepsAndEndsWithTheSummaryLine) {
    // 250 rows make the monitor choose a step of 10.
    source.CreateNumbersTable("people", 250); // a step of 10
    auto session = TableSession("people");
    executor.SetSession(session.get());
    outputer.Reset();
    ASSERT_TRUE(executor.Execute());

    EXPECT_EQ(outputer.Monitor().GetStep(), 10);
    EXPECT_EQ(bar.Max, 250);
    EXPECT_EQ(bar.Pos, 250);
    EXPECT_EQ(percent.Value, "100 %");
    // At least one position for each multiple of 10 up to 250, plus the start. Each recorded
    // position is a multiple of 10 or the final count, in rising order.
    ASSERT_GE(bar.Positions.size(), 26u);
    EXPECT_TRUE(std::is_sorted(bar.Positions.begin(), bar.Positions.end()));
    for (long long position : bar.Positions)
        EXPECT_TRUE(position % 10 == 0 || position == 250) << position;

    // The summary line gives the count, the elapsed time, then the source and destination names.
    EXPECT_TRUE(status.Value.starts_with("250 records,    Elapsed: ")) << status.Value;
    EXPECT_TRUE(status.Value.ends_with(".    From Table: people,    To Collection: people.    ")) << status.Value;
    EXPECT_EQ(notice.Value, "");
    ASSERT_GE(list.Lines.size(), 4u);
    EXPECT_EQ(list.Lines.front(), "Start Convert");
    // The list ends with the summary, the total and "End Convert", in that order.
    EXPECT_EQ(list.Lines[list.Lines.size() - 3], status.Value);
    EXPECT_EQ(list.Lines[list.Lines.size() - 2], "Total Convert Records: 250");
    EXPECT_EQ(list.Lines.back(), "End Convert");
    // The log file gets the same lines.
    const std::string log = test::ReadFile(outputer.LogFile);
    // Each list line also appears in the log file.
    for (const std::string& line : list.Lines) EXPECT_NE(log.find(line), std::string::npos) << line;

    // Reset before the next run clears the list and the labels.
    outputer.Reset();
    EXPECT_TRUE(list.Lines.empty());
    EXPECT_EQ(bar.Pos, 0);
    EXPECT_EQ(status.Value, "");
}

TEST_F(ProgressRunTest, FailedRowsShowTheirCountErrorsAndTheNotice) {
    source.CreateNumbersTable("people", 6);
    auto session = TableSession("people");
    // The writer refuses records 2 and 5 of 6, so 4 are converted and 2 are counted as failed.
    Dest(*session).Writer().FailWriteRecords = {2, 5};
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());

    EXPECT_TRUE(status.Value.starts_with("4 records,    Elapsed: ")) << status.Value;
    EXPECT_TRUE(status.Value.ends_with(".    2 rows can not convert.")) << status.Value;
    // Failures put a notice in the label, with its hint set to the same text.
    EXPECT_TRUE(notice.Value.starts_with("Error, please see log.    ")) << notice.Value;
    EXPECT_EQ(notice.Hint, notice.Value);
    // The list gets one line per refused row, carrying the writer's message.
    const auto errors = std::count_if(list.Lines.begin(), list.Lines.end(), [](const std::string& line) {
        return line.find("test writer refuses the row") != std::string::npos;
    });
    EXPECT_EQ(errors, 2);
}

TEST_F(ProgressRunTest, RowsLeftByTheErrorLimitAreNamedAfterTheFailedOnes) {
    source.CreateNumbersTable("people", 6);
    auto session = TableSession("people");
    // With one error allowed, records 2 and 3 fail and the run stops. Record 1 is the only one
    // converted, and records 4 to 6, three rows, are reported as not attempted.
    session->MiscOptions().ErrorsToAllow = 1;
    Dest(*session).Writer().FailWriteRecords = {2, 3};
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());

    EXPECT_TRUE(status.Value.starts_with("1 records,    Elapsed: ")) << status.Value;
    EXPECT_TRUE(status.Value.ends_with(".    2 rows can not convert.  3 rows not attempted."))
        << status.Value;
    EXPECT_NE(std::find(list.Lines.begin(), list.Lines.end(), "Total Not Attempted Records: 3"),
              list.Lines.end());
}

TEST_F(ProgressRunTest, ItemProgressCountsItemsThatDidNotFailAndAppendsTheTotal) {
    source.CreateNumbersTable("a", 3);
    source.CreateNumbersTable("c", 5);
    // "missing" is no table of the source, so that item fails while "a" and "c" convert.
    auto session = SetSession({"a", "missing", "c"});
    TRecordingBar itemBar;
    TRecordingLabel itemStatus, itemPercent, itemNotice;
    TProgressBatchOutputer items;
    items.Bind(&itemBar, &itemStatus, &itemPercent, &itemNotice);
    items.Monitor().Unit = "tables";
    executor.SetBatchOutputer(&items);
    executor.SetSession(session.get());
    ASSERT_TRUE(executor.Execute());

    EXPECT_EQ(items.ItemCount(), 3);
    EXPECT_EQ(items.DoneCount(), 2);
    EXPECT_EQ(itemBar.Max, 3);
    EXPECT_EQ(itemBar.Pos, 2);
    // The bar starts at 0 and moves to 1 after "a". The failed "missing" records 1 again, and "c"
    // moves it to 2.
    EXPECT_EQ(itemBar.Positions, (std::vector<long long>{0, 1, 1, 2}));
    // 2 of 3 items is shown rounded as 67 %.
    EXPECT_EQ(itemPercent.Value, "67 %");
    EXPECT_TRUE(itemStatus.Value.starts_with("2 tables / 3 tables    Elapsed: ")) << itemStatus.Value;
    // The status ends with the records of all items, 3 + 5 = 8, while Records() gives only the
    // last item's 5.
    EXPECT_TRUE(itemStatus.Value.ends_with("    Total Records: 8")) << itemStatus.Value;
    EXPECT_EQ(items.Records(), 5);
}

TEST(ProgressBatchOutputer, StepFollowsTheItemCountOfEachRun) {
    TProgressBatchOutputer items;
    // The step depends on each run's item count: 2500 items give a step of 25, while 1000 give 1.
    items.SetItemCount(2500);
    EXPECT_EQ(items.Monitor().GetStep(), 25);
    items.SetItemCount(1000);
    EXPECT_EQ(items.Monitor().GetStep(), 1);
}

TEST(ProgressBatchOutputer, MovesOnceBothNamesOfAnItemAreKnown) {
    TRecordingBar bar;
    TRecordingLabel status, percent, notice;
    TProgressBatchOutputer items;
    items.Bind(&bar, &status, &percent, &notice);
    items.Reset();
    items.SetItemCount(4);
    bar.Positions.clear();
    // Selecting an item, giving its result and record count does not move the bar; it moves only
    // once the destination name is also known.
    items.SelectItem("a");
    items.SetResult("Success");
    items.SetRecords(3);
    EXPECT_TRUE(bar.Positions.empty());
    items.SetDestName("A");
    EXPECT_EQ(bar.Positions, (std::vector<long long>{1}));
    items.SelectItem("b"); // clears the destination name
    // A failed item still records a position when its destination name arrives, but at the
    // unchanged count, and it is not counted as done.
    items.SetResult("Failed");
    EXPECT_EQ(bar.Positions, (std::vector<long long>{1}));
    items.SetDestName("B");
    EXPECT_EQ(bar.Positions, (std::vector<long long>{1, 1}));
    EXPECT_EQ(items.DoneCount(), 1);
    items.Reset();
    EXPECT_EQ(items.DoneCount(), 0);
    EXPECT_EQ(bar.Pos, 0);
}

TEST_F(ProgressRunTest, StopDuringARunLeavesThePartlyConvertedCount) {
    source.CreateNumbersTable("people", 50);
    auto session = TableSession("people");
    executor.SetSession(session.get());
    // A stopped run still returns true and logs "Stopped".
    const bool result = ExecuteStoppedAtTwentiethRow();
    ASSERT_TRUE(result);
    EXPECT_NE(std::find(list.Lines.begin(), list.Lines.end(), "Stopped"), list.Lines.end());
    EXPECT_LT(bar.Pos, 50);
    EXPECT_GT(bar.Pos, 0);
    EXPECT_TRUE(status.Value.starts_with(std::to_string(bar.Pos) + " records,    Elapsed: ")) << status.Value;
    // With 50 rows each row is 2 %, so the percent is twice the converted count.
    EXPECT_EQ(percent.Value, std::to_string(bar.Pos * 2) + " %");
}

// The window counts a query's rows beside the reading: the bar and the status get the total while
// the rows still arrive, and every row arrives once.
TProgressConvertOutputer* CountingOutputer = nullptr;
// Whether the query's total was known at each row, in row order.
std::vector<bool> TotalKnownAtRow;

TEST_F(ProgressRunTest, AQueryRunInTheWindowGetsItsTotalWhileTheRowsArrive) {
    source.CreateNumbersTable("people", 3000);
    // 3000 rows, of which the query keeps ids 1001 to 3000: 2000 rows.
    auto session = QuerySession("select id, name, score from people where id > 1000");
    Dest(*session).Writer().BatchSize = 100;
    executor.SetSession(session.get());
    outputer.Reset();
    CountingOutputer = &outputer;
    TotalKnownAtRow.clear();
    TIterativeConverter::ProcessMessages = [] {
        // The hook samples the monitor once per row; a positive total means the count has
        // reported.
        const bool known = CountingOutputer->Monitor().Total > 0;
        TotalKnownAtRow.push_back(known);
        // Until the total is in, the rows leave the count time to finish before the last of them.
        if (!known) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const bool result = executor.Execute();
    TIterativeConverter::ProcessMessages = nullptr;
    CountingOutputer = nullptr;
    ASSERT_TRUE(result);

    const auto firstKnown = std::find(TotalKnownAtRow.begin(), TotalKnownAtRow.end(), true);
    ASSERT_NE(firstKnown, TotalKnownAtRow.end()) << "the total never arrived during the run";
    // The total must be known before the last row arrives, which is index 1999.
    EXPECT_LT(firstKnown - TotalKnownAtRow.begin(), 1999);
    EXPECT_EQ(outputer.Monitor().Total, 2000);
    // With the total of 2000 the monitor uses a step of 100.
    EXPECT_EQ(outputer.Monitor().GetStep(), 100);
    EXPECT_EQ(bar.Max, 2000);
    EXPECT_EQ(bar.Pos, 2000);
    EXPECT_EQ(percent.Value, "100 %");
    EXPECT_TRUE(status.Value.starts_with("2000 records,    Elapsed: ")) << status.Value;
    const auto& written = Dest(*session).Writer().Written;
    // Each of the 2000 rows is written exactly once and in query order, from id 1001 to id 3000.
    ASSERT_EQ(written.size(), 2000u);
    EXPECT_EQ(written.front().front().Text, "1001");
    EXPECT_EQ(written.back().front().Text, "3000");
}

// The threads of this process.
size_t ThreadCount() {
    // Counts the non-dot entries of /proc/self/task, one per thread. Without /proc it returns 0,
    // which the later check of threadsBefore turns into a failure.
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// Stop in the window stops the count of a query's rows as well: a query of endless rows is read
// while it is counted, and the stopped run leaves no counting thread behind.
TEST_F(ProgressRunTest, StopInTheWindowStopsTheCountOfAQuery) {
    source.CreateNumbersTable("people", 1);
    // The recursive query has no end, so only Stop can finish the run and its row count.
    auto session = QuerySession("with recursive n(i) as (select 1 union all select i + 1 from n) "
                                "select i as id, 'row ' || i as name, i + 0.5 as score from n");
    executor.SetSession(session.get());
    const size_t threadsBefore = ThreadCount();
    const bool result = ExecuteStoppedAtTwentiethRow();
    ASSERT_TRUE(result);
    EXPECT_NE(std::find(list.Lines.begin(), list.Lines.end(), "Stopped"), list.Lines.end());
    // Exactly the 20 rows before Stop are written, and the status names row 20 as the last
    // attempted.
    EXPECT_EQ(Dest(*session).Writer().Written.size(), 20u);
    EXPECT_EQ(bar.Pos, 20);
    EXPECT_TRUE(status.Value.ends_with("Rows after row 20 not attempted.")) << status.Value;
    EXPECT_GT(threadsBefore, 0u);
    // The thread count returns to its value before the run, so the counting thread has ended.
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

} // namespace
} // namespace corvessa
