// The row loop from real SQLite tables into the test writer: error limit, row ranges, the
// column-count check, failing values, the bad file, the total of a source that cannot count its
// rows, batch writers, and Stop.
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/UTableSourceOptions.h"
#include "platform/UFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>

namespace corvessa::test {
namespace {

// Each test converts from a table named numbers of 100 rows, with columns id, name and score; row
// i is written as "i,row i,i.5". The log is cleared so each test reads only its own run.
class GridDataConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db.CreateNumbersTable("numbers", 100);
        Table.SetItemName("numbers");
        TDebugHelper::ClearLog();
    }
    // The bad file is deleted after each test, so the next run neither finds it nor keeps it as a
    // backup.
    void TearDown() override { DeleteFile(BadFileNameFor("numbers")); }

    SqliteSourceDatabase Db;
    TTableSourceOptions Table;
};

TEST_F(GridDataConverterTest, ConvertsEveryRowOfATableWithItsStatusAndStepLog) {
    TItemRun run(Table);
    int progressEvents = 0, starts = 0, ends = 0;
    run.Converter.Status().OnStart = [&](TConvertStatus&) { ++starts; };
    run.Converter.Status().OnEnd = [&](TConvertStatus&) { ++ends; };
    run.Converter.Status().OnProgress = [&](TConvertStatus&) { ++progressEvents; };
    ASSERT_TRUE(run.Execute());

    const TConvertStatus& status = run.Converter.Status();
    EXPECT_EQ(status.TotalRows, 100);
    EXPECT_EQ(status.ConvertedRows, 100);
    EXPECT_EQ(status.ErrorRows, 0);
    EXPECT_EQ(status.SourceDesc, "From Table: numbers");
    EXPECT_EQ(status.DestDesc, "To Collection: sink");
    // OnProgress fires once per converted row, while OnStart and OnEnd fire once per run.
    EXPECT_EQ(progressEvents, 100);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(run.Converter.LoopCount(), 100);

    const auto rows = WrittenTexts(run.Dest.Writer());
    ASSERT_EQ(rows.size(), 100u);
    // Rows keep the table's order, from row 1 through row 100.
    EXPECT_EQ(rows.front(), "1,row 1,1.5");
    EXPECT_EQ(rows.back(), "100,row 100,100.5");
    // A row-by-row writer sees only the start and the end of the work, with no Flush.
    EXPECT_EQ(run.Dest.Writer().Calls, (std::vector<std::string>{"BeforeWork", "AfterWork"}));

    const std::string log = TDebugHelper::GetLog();
    size_t at = 0;
    // Each step is searched from where the one before was found, so a missing step, or one logged
    // out of order, fails the check.
    for (const char* line : {"TGridDataConverter.Init ConvertItem.Prepare",
                             "SourceOptions.PrepareConvert",
                             "SourceOptions.DataReader",
                             "DestOptions.PrepareConvert",
                             "DestOptions.DataWriter",
                             "ConfigDataReaderWithConvertRowsSelectOptions",
                             "FDataWriter.InitBySourceTableStruct",
                             "TGridDataConverter.Init DataReader",
                             "TGridDataConverter.Init DataWriter",
                             "TGridDataConverter.Init BadFileCreator",
                             "TGridDataConverter.SetupNeedDebugOnRecordLevel: -1",
                             "TGridDataConverter.Init DataReader.Open",
                             "TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen",
                             "TGridDataConverter.Init BadFileCreator.StartCreate",
                             "CalcTotalRows: 100",
                             "TGridDataConverter.StartConvert DataWriter.BeforeWork",
                             "TGridDataConverter.StartConvert DataReader.GotoIndex",
                             "TGridDataConverter.StartConvert Done",
                             "TGridDataConverter.EndConvert DataWriter.AfterWork",
                             "TGridDataConverter.EndConvert Done"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order";
        at = found;
    }
}

TEST_F(GridDataConverterTest, ErrorLimitStopsAfterTheFailureThatExceedsIt) {
    TItemRun run(Table);
    // With a limit of 2 and every write failing, rows 1 and 2 are allowed. Row 3 is the third
    // failure and ends the run: RecordCount 3, ErrorRows 3, nothing converted.
    run.Misc.ErrorsToAllow = 2;
    run.Dest.Writer().FailEveryWrite = true;
    std::vector<std::string> messages;
    int errorEvents = 0;
    run.Converter.Status().OnMessage = [&](TConvertStatus& s) { messages.push_back(s.Message); };
    run.Converter.Status().OnError = [&](TConvertStatus&) { ++errorEvents; };
    run.Execute();

    const TConvertStatus& status = run.Converter.Status();
    EXPECT_EQ(run.Dest.Writer().RecordCount, 3) << "rows 1 to 3 fail, row 4 is never begun";
    EXPECT_EQ(status.ErrorRows, 3);
    EXPECT_EQ(status.ConvertedRows, 0);
    EXPECT_EQ(status.Message, "Maxinum error count (2) exceeded. ");
    EXPECT_EQ(messages, std::vector<std::string>{"Maxinum error count (2) exceeded. "});
    // OnError fires for each of the three rows, and once more for the notice that points at the
    // bad file.
    EXPECT_EQ(errorEvents, 4) << "three row errors and the bad-file notice";
    EXPECT_NE(TDebugHelper::GetLog().find("Maxinum error count (2) exceeded. "), std::string::npos);
}

TEST_F(GridDataConverterTest, NoErrorLimitConvertsPastEveryFailure) {
    // 0 and -1 both mean no limit: 7 failing rows out of 100 leave 93 converted and no message.
    for (int limit : {0, -1}) {
        TItemRun run(Table);
        run.Misc.ErrorsToAllow = limit;
        run.Dest.Writer().FailWriteRecords = {1, 2, 3, 4, 5, 50, 99};
        run.Execute();
        EXPECT_EQ(run.Converter.Status().ErrorRows, 7) << limit;
        EXPECT_EQ(run.Converter.Status().ConvertedRows, 93) << limit;
        EXPECT_TRUE(run.Converter.Status().Message.empty());
    }
}

TEST_F(GridDataConverterTest, WriteErrorTextAndErrorLevelLinesAreCapped) {
    TItemRun run(Table);
    run.Misc.ErrorsToAllow = 0;
    run.Dest.Writer().FailEveryWrite = true;
    run.Dest.Writer().FailureText = "duplicate key";
    std::vector<std::string> errors;
    run.Converter.Status().OnError = [&](TConvertStatus& s) { errors.push_back(s.LastError); };
    run.Execute();
    // There are 100 row errors plus the bad-file notice; errors[6] is row 7.
    ASSERT_EQ(errors.size(), 101u);
    // A write error names the row, then gives each column's index, value and length, a blank line,
    // and the writer's own text.
    EXPECT_EQ(errors[6],
              "Write Data Error, at:  Row 7\r\nCol: 0  Value: 7  Length: 1\r\n"
              "Col: 1  Value: row 7  Length: 5\r\nCol: 2  Value: 7.5  Length: 3\r\n\r\nduplicate key");
    const std::string log = TDebugHelper::GetLog();
    // Only the first 5 failures are logged at error level. Step lines name each row up to row 20,
    // then one "Error Count>20" line stands for the rest.
    size_t errorLines = 0;
    for (size_t at = log.find("[error]\tduplicate key"); at != std::string::npos;
         at = log.find("[error]\tduplicate key", at + 1))
        ++errorLines;
    EXPECT_EQ(errorLines, 5u);
    EXPECT_NE(log.find("DataWriter.Write  Row 20: duplicate key"), std::string::npos);
    EXPECT_EQ(log.find("DataWriter.Write  Row 21: duplicate key"), std::string::npos);
    EXPECT_NE(log.find("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20"),
              std::string::npos);
    // The last error points at the bad file. Its record index, 101, is one past the 100 rows.
    EXPECT_EQ(run.Converter.Status().LastError,
              "On record index 101, Please see the Bad File: " + BadFileNameFor("numbers") + ".");
}

TEST_F(GridDataConverterTest, PartRangeConvertsRowsElevenToFifteen) {
    TItemRun run(Table);
    run.Rows.LoadRowsType = TLoadRowsType::Part;
    // Part skips the first 10 rows and loads the next 5. TotalRows counts these 5, not the table's
    // 100.
    run.Rows.SkipRows = 10;
    run.Rows.LoadRows = 5;
    run.Execute();
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()),
              (std::vector<std::string>{"11,row 11,11.5", "12,row 12,12.5", "13,row 13,13.5",
                                        "14,row 14,14.5", "15,row 15,15.5"}));
    EXPECT_EQ(run.Converter.Status().TotalRows, 5);
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 5);
}

TEST_F(GridDataConverterTest, AnEmptyPartRangeConvertsNothing) {
    // {LoadRows, SkipRows}: no row is asked for, so none of the skipped rows may be written either.
    for (const auto& [load, skip] : {std::pair{0, 10}, std::pair{-5, 10}, std::pair{0, 0}, std::pair{0, 99}}) {
        TItemRun run(Table);
        run.Rows.LoadRowsType = TLoadRowsType::Part;
        run.Rows.LoadRows = load;
        run.Rows.SkipRows = skip;
        run.Execute();
        EXPECT_TRUE(run.Dest.Writer().Written.empty()) << load << " rows after " << skip;
        EXPECT_EQ(run.Converter.Status().ConvertedRows, 0) << load << " rows after " << skip;
        EXPECT_EQ(run.Converter.Status().ErrorRows, 0) << load << " rows after " << skip;
    }
}

TEST_F(GridDataConverterTest, AllRowsIgnoreSkipRows) {
    TItemRun run(Table);
    // All reads every row, whatever SkipRows and LoadRows hold.
    run.Rows.LoadRowsType = TLoadRowsType::All;
    run.Rows.SkipRows = 5;
    run.Rows.LoadRows = 3;
    run.Execute();
    EXPECT_EQ(run.Dest.Writer().Written.size(), 100u);
}

TEST_F(GridDataConverterTest, SkippingEveryRowFailsTheItem) {
    Db.CreateNumbersTable("twelve", 12);
    Table.SetItemName("twelve");
    // Skipping 12 or more of 12 rows throws before the writer is called at all, so not even
    // BeforeWork is recorded.
    for (int skip : {12, 20}) {
        TItemRun run(Table);
        run.Rows.LoadRowsType = TLoadRowsType::Part;
        run.Rows.SkipRows = skip;
        run.Rows.LoadRows = 5;
        try {
            run.Execute();
            FAIL() << "no error for SkipRows " << skip;
        } catch (const Exception& e) {
            // The message gives both numbers: a skip of 20 reads "Skip rows (20) >= Total rows
            // (12)".
            EXPECT_EQ(e.Message(), "Error: Skip rows (" + std::to_string(skip) + ") >= Total rows (12)");
        }
        EXPECT_TRUE(run.Dest.Writer().Calls.empty());
    }
}

TEST_F(GridDataConverterTest, WriterWithFewerColumnsFailsBeforeTheFirstRow) {
    TItemRun run(Table);
    // Three source columns into a two-column writer fail before any row is written.
    run.Dest.Columns = {"id", "name"};
    try {
        run.Execute();
        FAIL() << "no column-count error";
    } catch (const Exception& e) {
        // The message lists the read and write column counts, then the source's selected and
        // original counts: here 3, 2, 3 and 3.
        EXPECT_EQ(e.Message(),
                  "ReadColumnCount: 3 > WriteColumnCount: 2, SourceOptions.SelectedColumnCount: 3, "
                  "SourceOptions.OriginColumnCount: 3. ");
    }
    EXPECT_EQ(run.Dest.Writer().RecordCount, 0);

    TItemRun wider(Table);
    // A writer with more columns than the source is accepted.
    wider.Dest.Columns = {"id", "name", "score", "extra"};
    EXPECT_TRUE(wider.Execute());
    EXPECT_EQ(wider.Dest.Writer().Written.size(), 100u);
}

TEST_F(GridDataConverterTest, FailingValueIsReportedWrittenToTheBadFileAndSkipped) {
    TItemRun run(Table);
    // FailCells {8, 2} makes the writer refuse column 2, score, of row 8.
    run.Dest.Writer().FailCells = {{8, 2}};
    std::vector<std::string> errors;
    run.Converter.Status().OnError = [&](TConvertStatus& s) { errors.push_back(s.LastError); };
    run.Execute();

    // One error is for the refused value and one for the bad-file notice.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "Set Value Error, at  Row 8, Col: 2 [score], Value: 8.5\r\ntest writer refuses column 2");
    EXPECT_EQ(run.Converter.Status().ErrorRows, 1);
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 99);
    EXPECT_EQ(run.Dest.Writer().Written.size(), 99u);
    // Row 8 is skipped whole, so the eighth written row is row 9. That gives 99 rows converted and
    // 1 counted as an error.
    EXPECT_EQ(WrittenTexts(run.Dest.Writer())[7], "9,row 9,9.5");
    const std::string badFile = BadFileNameFor("numbers");
    EXPECT_EQ(run.Converter.Status().LastError,
              "On record index 101, Please see the Bad File: " + badFile + ".");
    // The bad file holds row 8 with each value in double quotes, separated by commas and ended by
    // CRLF, after a byte-order mark.
    EXPECT_EQ(ReadFile(badFile), "\xEF\xBB\xBF\"8\",\"row 8\",\"8.5\"\r\n");
}

TEST_F(GridDataConverterTest, AWritersWarningIsShownOncePerItemRunWithItsFirstRow) {
    TItemRun run(Table);
    // The writer warns of columns 0 and 2, and each warning is shown once, naming its first row.
    run.Dest.Writer().WarnColumns = {0, 2};
    std::vector<std::string> messages;
    run.Converter.Status().OnMessage = [&](TConvertStatus& s) { messages.push_back(s.Message); };
    // The same run executes twice, to show the warnings are shown again for each item run rather
    // than once for the converter's life.
    for (int item = 0; item < 2; ++item) {
        messages.clear();
        ASSERT_TRUE(run.Execute());
        EXPECT_EQ(messages, (std::vector<std::string>{"test writer warns of column 0, first at Row 1",
                                                      "test writer warns of column 2, first at Row 1"}));
        EXPECT_EQ(run.Converter.Status().ConvertedRows, 100);
    }
    EXPECT_FALSE(run.Dest.Writer().OnWarning) << "the converter lets go of the writer after its run";
}

TEST_F(GridDataConverterTest, BadFileKeepsQuotesAndLineBreaksInsideQuotedValues) {
    Db.Exec("create table [odd/../Rows](a TEXT, b BLOB, c TEXT);"
            "insert into [odd/../Rows] values('say \"hi\"', x'0AFF', 'line1' || char(13,10) || 'line2' || "
            "char(10) || 'end');"
            "insert into [odd/../Rows] values('ok', NULL, '');");
    // The table name holds a slash and "..". The bad file's name turns these into "odd_.._rows"
    // and stays inside the bad-file folder.
    Table.SetItemName("odd/../Rows");
    const std::string badFile = BadFileNameFor("odd_.._rows");
    EXPECT_EQ(ExtractFilePath(badFile), BadFileFolder()) << "the name stays inside the bad-file folder";
    ASSERT_TRUE(ForceDirectories(BadFileFolder()));
    // A file already at that path is kept as a ".bak" copy when the run makes a new bad file.
    WriteFile(badFile, "left by an earlier run");

    TItemRun run(Table);
    // Only record 1 fails; row 2, with its NULL and empty text, is written normally.
    run.Dest.Writer().FailWriteRecords = {1};
    run.Execute();
    // Quotes inside a value are doubled, and line breaks inside quotes are kept as they were, both
    // CRLF and lone LF. The blob appears as hex.
    EXPECT_EQ(ReadFile(badFile), "\xEF\xBB\xBF\"say \"\"hi\"\"\",\"0AFF\",\"line1\r\nline2\nend\"\r\n");
    EXPECT_EQ(ReadFile(badFile + ".bak"), "left by an earlier run");

    TItemRun clean(Table);
    clean.Execute();
    // A run with no bad rows deletes the bad file and leaves LastError empty. The .bak from the
    // first run stays until it is removed here.
    EXPECT_FALSE(FileExists(badFile)) << "a run without bad rows removes the file";
    EXPECT_TRUE(clean.Converter.Status().LastError.empty());
    DeleteFile(badFile + ".bak");
}

// A bad file holds row data: it and the earlier run's file kept as ".bak" are the owner's only.
TEST_F(GridDataConverterTest, BadFileAndItsBackupAreReadableByTheOwnerOnly) {
    // Returns a path's permission bits, or -1 when stat fails.
    auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    };
    // A zero umask means the modes seen come from the code alone. The old mask is put back after
    // the loop.
    const mode_t previousMask = ::umask(0);
    for (int run = 0; run < 2; ++run) {
        TItemRun item(Table);
        item.Dest.Writer().FailWriteRecords = {3};
        item.Execute();
        const std::string badFile = item.Item.BadFileCreator().FileName();
        EXPECT_EQ(modeOf(badFile), 0600) << "run " << run;
        // The first run's file is widened to 0644. The second run must then move it to .bak at
        // 0600, and make its new bad file 0600 too.
        if (run == 0) {
            ASSERT_EQ(::chmod(badFile.c_str(), 0644), 0) << "as an earlier version left it";
        } else {
            EXPECT_EQ(modeOf(badFile + ".bak"), 0600);
            DeleteFile(badFile + ".bak");
        }
    }
    ::umask(previousMask);
}

// Something other than a file under the bad file's name (a FIFO would block the run) is not
// written to: the item reports the bad file incomplete instead.
TEST_F(GridDataConverterTest, ABadFilePathThatIsNoRegularFileIsReportedNotWritten) {
    TItemRun item(Table);
    item.Dest.Writer().FailWriteRecords = {3};
    const std::string badFile = BadFileFolder() + "numbers_bad.csv";
    ForceDirectories(BadFileFolder());
    // Any leftover file is deleted first, since mkfifo fails on an existing path.
    DeleteFile(badFile);
    ASSERT_EQ(::mkfifo(badFile.c_str(), 0600), 0);
    item.Execute();
    // The name is still reported, but Failure and LastError say the bad file could not be written.
    EXPECT_EQ(item.Item.BadFileCreator().FileName(), badFile);
    EXPECT_NE(item.Item.BadFileCreator().Failure().find("is not a regular file"), std::string::npos)
        << item.Item.BadFileCreator().Failure();
    EXPECT_NE(item.Converter.Status().LastError.find("bad file incomplete: "), std::string::npos)
        << item.Converter.Status().LastError;
    DeleteFile(badFile);
}

TEST_F(GridDataConverterTest, QueryBadFileIsNamedAfterTheSession) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "select id, name from numbers where id <= 3;";
    TItemRun run(query);
    // A query item's bad file is named after its session file: weekly.ulq gives weekly_bad.csv.
    run.Item.SessionFileName = Db.Folder().File("weekly.ulq");
    run.Dest.Writer().FailWriteRecords = {2};
    run.Execute();
    const std::string badFile = BadFileFolder() + "weekly_bad.csv";
    EXPECT_EQ(run.Item.BadFileCreator().FileName(), badFile);
    // Only the query's two columns of the failing row 2 are written.
    EXPECT_EQ(ReadFile(badFile), "\xEF\xBB\xBF\"2\",\"row 2\"\r\n");
    DeleteFile(badFile);
}

TEST_F(GridDataConverterTest, EmptySourceStillStartsAndEndsTheWriter) {
    Db.Exec("create table empty_t(a, b);");
    Table.SetItemName("empty_t");
    TItemRun run(Table);
    run.Execute();
    // An empty table counts 0 rows, but the writer still gets BeforeWork and AfterWork.
    EXPECT_EQ(run.Converter.Status().TotalRows, 0);
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 0);
    EXPECT_EQ(run.Dest.Writer().Calls, (std::vector<std::string>{"BeforeWork", "AfterWork"}));
}

// With NotCreateEmptyExportFile an empty source is not converted at all: its status counts nothing,
// not the rows of the item the converter ran before it.
TEST_F(GridDataConverterTest, AnEmptySourceLeftAloneCountsNoRowsOfTheItemBefore) {
    // empty_t has the numbers table's column names, so only its emptiness differs.
    Db.Exec("create table empty_t(id, name, score);");
    TItemRun run(Table);
    run.Converter.Settings.NotCreateEmptyExportFile = true;
    run.Execute();
    // The first run on numbers leaves 100 in the status; the second run must reset it even though
    // it converts nothing.
    ASSERT_EQ(run.Converter.Status().ConvertedRows, 100);
    Table.SetItemName("empty_t");
    run.Execute();
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 0);
    EXPECT_EQ(run.Converter.Status().ErrorRows, 0);
    EXPECT_EQ(run.Converter.Status().NotAttemptedRows, 0);
    EXPECT_EQ(run.Converter.Status().TotalRows, 0);
}

TEST_F(GridDataConverterTest, StopEndsTheLoopBeforeTheNextRowAndKeepsTheTotal) {
    TItemRun run(Table);
    run.Converter.Status().OnProgress = [&](TConvertStatus& s) {
        // Stop is called from the third row's progress event, so the loop ends before row 4.
        if (s.ConvertedRows == 3) run.Converter.Stop();
    };
    run.Execute();
    EXPECT_TRUE(run.Converter.IsStopped());
    EXPECT_EQ(run.Dest.Writer().Written.size(), 3u);
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 3);
    EXPECT_EQ(run.Converter.Status().TotalRows, 100) << "a stopped run keeps the counted total";

    run.Converter.Status().OnProgress = nullptr;
    // The same writer collects rows over both runs: 3 from the stopped run plus 100 from this one
    // make 103.
    run.Execute();
    EXPECT_FALSE(run.Converter.IsStopped()) << "the next run starts afresh";
    EXPECT_EQ(run.Dest.Writer().Written.size(), 103u);
}

// However a row range is given, negative numbers included, the converted count is the number of
// rows the writer took, never one made from the reader's position; no row outside the table is
// made up, and no row is reported not attempted after the range was read to its end.
TEST_F(GridDataConverterTest, ConvertedCountIsTheRowsTheWriterTookWhateverTheRange) {
    Db.CreateNumbersTable("six", 6);
    Table.SetItemName("six");
    // Each pair is {SkipRows, LoadRows} on a six-row table, negative values included. Each range
    // runs row by row and in batches of 4.
    const std::pair<int, int> ranges[] = {{-2, 100}, {-100, 100}, {-1, 3}, {0, -5},
                                          {2, 100},  {-3, -3},    {1, 2}};
    for (const auto& [skip, load] : ranges) {
        for (int batch : {0, 4}) {
            TItemRun run(Table);
            run.Rows.LoadRowsType = TLoadRowsType::Part;
            run.Rows.SkipRows = skip;
            run.Rows.LoadRows = load;
            run.Dest.Writer().BatchSize = batch;
            run.Execute();
            const TConvertStatus& status = run.Converter.Status();
            const auto written = WrittenTexts(run.Dest.Writer());
            const std::string label = "SkipRows " + std::to_string(skip) + ", LoadRows " +
                                      std::to_string(load) + ", batch " + std::to_string(batch);
            EXPECT_EQ(status.ConvertedRows, static_cast<int>(written.size())) << label;
            // No row is written twice, and each written row holds ",row ", which shows it came
            // from the table.
            EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), written.size()) << label;
            for (const std::string& row : written)
                EXPECT_NE(row.find(",row "), std::string::npos) << label << ": " << row;
            EXPECT_EQ(status.NotAttemptedRows, 0) << label;
        }
    }
}

// The rows a run never tries are counted: after Stop, after the error limit, after a read that
// fails, row by row and in batches; when the source cannot count its rows, the number is unknown.
TEST_F(GridDataConverterTest, RowsNotAttemptedAfterAnEarlyEndAreCounted) {
    // Row 10's name is abs of the smallest 64-bit integer, which SQLite reports as an error, so
    // reading that row fails.
    Db.Exec("create view failing as select id, case when id = 10 then abs(-9223372036854775807 - 1) "
            "else name end as name, score from numbers");
    struct Case {
        std::string Name;
        std::string Table;
        int ErrorsToAllow;
        std::set<int> FailWrites;
        int StopAt; // converted rows at which Stop is pressed; 0: never
        int Converted, Errors, NotAttempted;
    };
    // With limit 2 and writes 10 to 13 failing, rows 1 to 9 convert and rows 10 and 11 are
    // allowed. Row 12 exceeds the limit, leaving rows 13 to 100, 88 in all, untried. With limit 1
    // and failures at 99 and 100, the limit is passed on the last row, so no rows are left. The
    // failing read at row 10 ends the run with 9 converted and 90 untried, even with no limit.
    const Case cases[] = {
        {"every row", "numbers", 0, {}, 0, 100, 0, 0},
        {"failures, no limit", "numbers", 0, {5, 99, 100}, 0, 97, 3, 0},
        {"stop", "numbers", 0, {}, 32, 32, 0, 68},
        {"error limit", "numbers", 2, {10, 11, 12, 13}, 0, 9, 3, 88},
        {"error limit at the last row", "numbers", 1, {99, 100}, 0, 98, 2, 0},
        {"read fails at row 10", "failing", 0, {}, 0, 9, 1, 90},
    };
    for (const Case& c : cases) {
        for (int batch : {0, 8}) {
            Table.SetItemName(c.Table);
            TItemRun run(Table);
            run.Misc.ErrorsToAllow = c.ErrorsToAllow;
            run.Dest.Writer().BatchSize = batch;
            run.Dest.Writer().FailWriteRecords = c.FailWrites;
            if (c.StopAt > 0)
                run.Converter.Status().OnProgress = [&](TConvertStatus& s) {
                    if (s.ConvertedRows == c.StopAt) run.Converter.Stop();
                };
            run.Execute();
            const TConvertStatus& s = run.Converter.Status();
            const std::string label = c.Name + ", batch " + std::to_string(batch);
            EXPECT_EQ(s.ConvertedRows, c.Converted) << label;
            EXPECT_EQ(s.ErrorRows, c.Errors) << label;
            EXPECT_EQ(s.NotAttemptedRows, c.NotAttempted) << label;
            EXPECT_EQ(s.ConvertedRows, static_cast<int>(run.Dest.Writer().Written.size())) << label;
        }
    }
    // All runs on numbers share one bad file, which is removed here as well as in TearDown.
    DeleteFile(BadFileNameFor("numbers"));

    // A source that cannot count its rows (a PRAGMA): how many were left is unknown.
    TQuerySourceOptions query;
    // With no count, the rows left cannot be known, so NotAttemptedRows is -1 after stopping at 1.
    query.QueryOptions.Sql = "pragma table_info(numbers)";
    TItemRun run(query);
    run.Dest.Columns = {"cid", "name", "type", "notnull", "dflt_value", "pk"};
    run.Converter.Status().OnProgress = [&](TConvertStatus& s) {
        if (s.ConvertedRows == 1) run.Converter.Stop();
    };
    run.Execute();
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 1);
    EXPECT_EQ(run.Converter.Status().NotAttemptedRows, -1);
}

TEST_F(GridDataConverterTest, SourceWhoseCountFailsIsConvertedWhole) {
    // A PRAGMA returns rows but cannot be counted inside "select count(1) from (...)".
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "pragma table_info(numbers)";
    TItemRun run(query);
    // The writer's columns match the six columns that table_info returns.
    run.Dest.Columns = {"cid", "name", "type", "notnull", "dflt_value", "pk"};
    int totalAtStart = 0;
    // At start the total is still -1, because the count query failed.
    run.Converter.Status().OnStart = [&](TConvertStatus& s) { totalAtStart = s.TotalRows; };
    run.Execute();
    EXPECT_NE(TDebugHelper::GetLog().find("count query error: "), std::string::npos);
    EXPECT_EQ(totalAtStart, -1);
    // A NULL default value is written as an empty field.
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()),
              (std::vector<std::string>{"0,id,INTEGER,0,,0", "1,name,TEXT,0,,0", "2,score,REAL,0,,0"}));
    EXPECT_EQ(run.Converter.Status().ConvertedRows, 3);
    EXPECT_EQ(run.Converter.Status().TotalRows, 3) << "the total is fixed from what was converted";
}

// The same failures give the same counts, texts and bad file with a batch writer as row by row,
// and with the rows read ahead on a second thread as on one (window runs process events between
// rows and read on one thread; the table has enough rows to be read ahead).
TEST_F(GridDataConverterTest, BatchWriterGivesTheResultsOfRowByRowWrites) {
    // 2000 rows give the run enough rows to be read ahead.
    Db.CreateNumbersTable("many", 2000);
    Table.SetItemName("many");
    struct Case {
        int BatchSize;
        int ErrorsToAllow;
        std::set<int> FailWrites;
        std::set<std::pair<int, int>> FailCells;
    };
    // Each case is {batch size, error limit, failing writes, failing cells}. In the second case,
    // failures at 2 and 6 are allowed and 7 ends the run, so row 9 is never tried. In the third,
    // failures at rows 2, 5, 9 and 10 make the fourth error at row 10, which exceeds the limit of
    // 3.
    const Case cases[] = {
        {4, 0, {2, 6, 7}, {}},
        {4, 2, {2, 6, 7, 9}, {}},
        {3, 3, {5}, {{2, 1}, {9, 0}, {10, 2}}},
        {50, 1, {30, 31, 32}, {}},
        // The limit is passed inside the last batch: flushed when full, and flushed after the loop.
        {50, 1, {1990, 1991, 1992}, {}},
        {3, 1, {1998, 1999}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> results;
        // Each case runs three times: row by row, in batches, and in batches with ProcessMessages
        // set, which reads on one thread.
        for (int batch : {0, c.BatchSize, -c.BatchSize}) {
            // A negative size marks the one-thread run; its absolute value is the batch size given
            // to the writer.
            if (batch < 0) TIterativeConverter::ProcessMessages = [] {};
            TItemRun run(Table);
            run.Misc.ErrorsToAllow = c.ErrorsToAllow;
            TTestDataWriter& writer = run.Dest.Writer();
            writer.BatchSize = std::abs(batch);
            writer.FailWriteRecords = c.FailWrites;
            writer.FailCells = c.FailCells;
            std::string errors;
            run.Converter.Status().OnError = [&](TConvertStatus& s) { errors += s.LastError + "|"; };
            run.Execute();
            // ProcessMessages is reset after every run, so the next run reads ahead again.
            TIterativeConverter::ProcessMessages = nullptr;
            const TConvertStatus& s = run.Converter.Status();
            // Counts, total, message, written rows, error texts and the bad file are joined into
            // one text, so the three runs must match in every part.
            std::string result = std::to_string(s.ConvertedRows) + "/" + std::to_string(s.ErrorRows) +
                                 "/" + std::to_string(s.NotAttemptedRows) + "/" +
                                 std::to_string(s.TotalRows) + "/" + s.Message + "/" +
                                 JoinStrings(WrittenTexts(writer), ";") + "/" + errors;
            if (FileExists(BadFileNameFor("many"))) result += ReadFile(BadFileNameFor("many"));
            results.push_back(result);
            // Each batched run must have flushed at least once.
            if (batch > 0) {
                EXPECT_NE(std::find(writer.Calls.begin(), writer.Calls.end(), "Flush"), writer.Calls.end());
            }
        }
        EXPECT_EQ(results[0], results[1]) << "batch size " << c.BatchSize;
        EXPECT_EQ(results[1], results[2]) << "batch size " << c.BatchSize << ", read on one thread";
    }
    DeleteFile(BadFileNameFor("many"));
}

// A batch keeps its rows' numbers and bytes as they came and renders their texts only for a row
// that fails: the error texts and the bad file show every storage class as row by row.
TEST_F(GridDataConverterTest, BatchWriterRendersFailedRowsOfEveryStorageClassAsRowByRow) {
    // The rows mix the smallest 64-bit integer, reals such as 3.0 and -0.0, empty and NULL blobs,
    // NULL and empty text, and a two-byte UTF-8 character.
    Db.Exec("create table mixed(i, r, b, t);"
            "insert into mixed values(-9223372036854775808, 0.1, x'00ff', 'a');"
            "insert into mixed values(7, 3.0, x'', NULL);"
            "insert into mixed values(NULL, 1e300, NULL, '\xC3\xA9');"
            "insert into mixed values(0, -0.0, x'7f80', '');");
    Table.SetItemName("mixed");
    std::vector<std::string> results;
    for (int batch : {0, 3}) {
        TItemRun run(Table);
        TTestDataWriter& writer = run.Dest.Writer();
        writer.BatchSize = batch;
        // Rows 1, 2 and 4 fail; row 3 is written.
        writer.FailWriteRecords = {1, 2, 4};
        std::string errors;
        run.Converter.Status().OnError = [&](TConvertStatus& s) { errors += s.LastError + "|"; };
        run.Execute();
        results.push_back(errors + "/" + JoinStrings(WrittenTexts(writer), ";") + "/" +
                          ReadFile(BadFileNameFor("mixed")));
    }
    EXPECT_EQ(results[0], results[1]);
    // In the bad file, 3.0 keeps its ".0" and -0.0 keeps its sign. Blobs show as upper-case hex,
    // and an empty blob or a NULL shows as an empty field.
    EXPECT_EQ(ReadFile(BadFileNameFor("mixed")),
              "\xEF\xBB\xBF\"-9223372036854775808\",\"0.1\",\"00FF\",\"a\"\r\n\"7\",\"3.0\",\"\",\"\"\r\n"
              "\"0\",\"-0.0\",\"7F80\",\"\"\r\n");
    DeleteFile(BadFileNameFor("mixed"));
}

} // namespace
} // namespace corvessa::test
