// Scheduled tasks in a crontab of the test's own (and once in the user's real crontab): tasks for
// a batch script list back exactly, edit, run and delete; other lines stay byte for byte; names
// and paths full of shell syntax stay inert; the definitions are checked before anything is saved.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/UProcess.h"
#include "platform/UTaskScheduler.h"
#include "session/UBatchFile.h"
#include "support/ProcessRunner.h"
#include "support/TestCrontab.h"
#include "support/TestFolders.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvessa;
using corvessa::test::ReadFile;
using corvessa::test::WriteFile;

namespace {

// Drives the crontab-backed scheduler end to end: each fixture test gets a temporary folder, a
// test crontab kept in it and a TCrontabScheduler bound to that table, then calls CreateTask,
// Tasks, UpdateTask, RunTask and DeleteTask and compares the raw table text. Runs are observed
// through each task's state file, waited for with WaitForFinishedRun, and through a recording
// program that writes its arguments and working folder to a file. Trigger conversion, definition
// checks, parameter splitting and crontab read and write failures are also tested directly.
// ForeignLines mixes a comment, an environment line, a blank line and two entries so that
// untouched lines can be compared byte for byte.
const std::string ForeignLines = "# m h dom mon dow command\n"
                                 "MAILTO=\"\"\n"
                                 "*/5 * * * * /usr/bin/backup --quiet >/dev/null 2>&1 # keep\n"
                                 "\n"
                                 "@reboot /opt/tool/start 'a b' %stdin%text\n";

// Builds a daily trigger at the given hour and minute; Daily(4, 30) becomes the cron schedule "30
// 4 * * *".
TTaskTrigger Daily(int hour, int minute) {
    TTaskTrigger trigger;
    trigger.Kind = TTriggerKind::Daily;
    trigger.Hour = hour;
    trigger.Minute = minute;
    return trigger;
}

// The arguments of a desktop entry's Exec key as a desktop launcher reads them: the key's escapes
// ("\\\\" for a backslash, "%%" for a percent sign) first, then words split at blanks, a double-quoted
// word taking a backslash before any character as that character.
std::vector<std::string> DesktopExecArguments(const std::string& entry) {
    // Finds the first Exec line after a line break; the value runs from after the six characters
    // of "\nExec=" up to the next line break.
    const size_t at = entry.find("\nExec=");
    std::string value = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        // A doubled backslash or percent sign collapses to one character; a single one is kept as
        // it is, so "%p" stays "%p".
        if ((value[i] == '\\' || value[i] == '%') && i + 1 < value.size() && value[i + 1] == value[i]) ++i;
        unescaped += value[i];
    }
    // Starts with one empty word, so an empty value yields one empty word, and each unquoted blank
    // starts a new word, even right after another blank.
    std::vector<std::string> words(1);
    bool quoted = false;
    // Because the key's escapes were already undone, four backslashes in the file become two here,
    // and in a quoted word the first of those takes the second as a literal, leaving one backslash
    // in the word.
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && quoted && i + 1 < unescaped.size()) words.back() += unescaped[++i];
        else if (c == ' ' && !quoted) words.emplace_back();
        else words.back() += c;
    }
    // For the value "\"x y\" %%z" the result is the two words "x y" and "%z".
    return words;
}

// A batch script made by the batch-file creation, running a program that records its arguments.
struct BatchScript {
    // The program writes each argument on a line of its own into Output and then appends its
    // working folder, so one file shows both what was passed and where it ran.
    explicit BatchScript(const std::string& folder) {
        std::filesystem::create_directories(folder);
        Program = folder + "/program.sh";
        Output = folder + "/arguments.txt";
        WriteFile(Program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + ShellQuote(Output) +
                               "\npwd >> " + ShellQuote(Output) + "\n");
        // owner_all makes the program executable for the batch script and for direct runs.
        std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
        TBatchOptions options;
        options.ProgramFile = Program;
        options.SessionFile = folder + "/orders.uld";
        options.LogFile = folder + "/orders.log";
        options.BatchFile = folder + "/orders.sh";
        // Writes the batch script to BatchFile; the tests expect it to pass "session=" and
        // "logfile=" arguments and to run the program from the script's folder.
        options.CreateBatchFile();
        File = options.BatchFile;
        Session = options.SessionFile;
        LogFile = options.LogFile;
    }
    std::string Program, Output, File, Session, LogFile;
};

// Members are initialized in declaration order, which matters here: the crontab lives in Folder
// and the scheduler is taken from the crontab.
struct TaskScheduler : ::testing::Test {
    test::TempDir Folder;
    test::TestCrontab Table{Folder.Path()};
    std::shared_ptr<TCrontabScheduler> Scheduler = Table.Scheduler();

    TTaskDefinition Definition(const std::string& name, const std::string& application) const {
        TTaskDefinition definition;
        definition.Name = name;
        definition.Application = application;
        definition.Creator = "tester";
        // The line break, semicolon, equals sign and percent sign check that the comments survive
        // storage in the marker line and read back unchanged.
        definition.Comments = "nightly orders\nsecond line; with = and %";
        definition.Trigger = Daily(4, 30);
        return definition;
    }
    // The pointer refers into the given vector and stays valid only as long as that vector does;
    // nullptr means no task has that name.
    const TScheduledTask* Find(const std::vector<TScheduledTask>& tasks, const std::string& name) const {
        for (const TScheduledTask& task : tasks)
            if (task.Definition.Name == name) return &task;
        return nullptr;
    }
    // The table without the lines of Corvessa's tasks.
    std::string WithoutTaskLines(const std::string& text) const {
        std::vector<std::string> kept;
        const std::vector<std::string> lines = SplitCrontabLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Each task is a marker line followed by its entry, so the line after a marker is
            // skipped too; a marker on the last line just ends the loop.
            if (lines[i].starts_with(TaskMarkerPrefix)) {
                ++i;
                continue;
            }
            kept.push_back(lines[i]);
        }
        return JoinCrontabLines(kept);
    }
};

} // namespace

TEST_F(TaskScheduler, BatchScriptTaskListsBackEditsRunsAndDeletesAmongForeignLines) {
    Table.SetText(ForeignLines);
    const BatchScript batch(Folder.File("jobs"));

    // create
    const std::string id = Scheduler->CreateTask(Definition("Orders nightly", batch.File));
    const std::string afterCreate = Table.Text();
    // The new task goes after the existing lines; the foreign text stays as a prefix.
    EXPECT_TRUE(afterCreate.starts_with(ForeignLines));
    EXPECT_EQ(WithoutTaskLines(afterCreate), ForeignLines);

    // list
    std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_TRUE(tasks[0].ReadOnly);
    // A foreign entry's application is its whole command field, redirections and the trailing "#
    // keep" included.
    EXPECT_EQ(tasks[0].Definition.Application, "/usr/bin/backup --quiet >/dev/null 2>&1 # keep");
    EXPECT_EQ(tasks[0].ScheduleText, "*/5 * * * *");
    EXPECT_TRUE(tasks[0].NextRunTime.has_value());
    EXPECT_TRUE(tasks[1].ReadOnly);
    EXPECT_TRUE(tasks[1].AtStartup);
    const TScheduledTask& task = tasks[2];
    EXPECT_FALSE(task.ReadOnly);
    EXPECT_EQ(task.Id, id);
    // The listed definition must equal the one given, field by field, including the multi-line
    // comments.
    EXPECT_EQ(task.Definition, Definition("Orders nightly", batch.File));
    EXPECT_EQ(task.ScheduleText, "At 04:30 every day");
    ASSERT_TRUE(task.NextRunTime.has_value());
    EXPECT_EQ(task.NextRunTime->Hour, 4);
    EXPECT_EQ(task.NextRunTime->Minute, 30);
    EXPECT_GT(*task.NextRunTime, TCivilTime::Now());
    EXPECT_FALSE(task.LastRunTime.has_value());
    EXPECT_EQ(task.Status, "Ready");

    // edit: new name, weekly trigger, parameters; the task keeps its place and id
    TTaskDefinition edited = task.Definition;
    edited.Name = "Orders weekly";
    edited.Parameters = "extra \"two words\"";
    edited.Trigger.Kind = TTriggerKind::Weekly;
    // Index 1 is Monday and index 5 is Friday, as the schedule text shows; index 0 is Sunday.
    edited.Trigger.WeekDays[1] = edited.Trigger.WeekDays[5] = true;
    Scheduler->UpdateTask(id, edited);
    tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    // Editing rewrites the task in place: it stays third and keeps the id returned by CreateTask.
    EXPECT_EQ(tasks[2].Id, id);
    EXPECT_EQ(tasks[2].Definition, edited);
    EXPECT_EQ(tasks[2].ScheduleText, "At 04:30 every Monday, Friday");
    ASSERT_TRUE(tasks[2].NextRunTime.has_value());
    EXPECT_TRUE(tasks[2].NextRunTime->WeekDay() == 1 || tasks[2].NextRunTime->WeekDay() == 5);
    EXPECT_EQ(WithoutTaskLines(Table.Text()), ForeignLines);

    // run: the batch script starts the program with the session and log file, from its folder
    Scheduler->RunTask(id);
    // A run ends when its state file records a finished run; reading Output before that could see
    // a partial file.
    ASSERT_TRUE(test::WaitForFinishedRun(Scheduler->StateFile(id)));
    EXPECT_EQ(ReadFile(batch.Output), "session=" + batch.Session + "\nlogfile=" + batch.LogFile + "\n" +
                                          ExtractFilePath(batch.File).substr(0, ExtractFilePath(batch.File).size() - 1) +
                                          "\n");
    tasks = Scheduler->Tasks();
    ASSERT_TRUE(tasks[2].LastRunTime.has_value());
    EXPECT_LE(*tasks[2].LastRunTime, TCivilTime::Now());
    EXPECT_EQ(tasks[2].LastResult, 0);
    EXPECT_EQ(tasks[2].Status, "Ready");

    // delete: only the foreign lines remain, byte for byte
    Scheduler->DeleteTask(id);
    EXPECT_EQ(Table.Text(), ForeignLines);
    EXPECT_EQ(Scheduler->Tasks().size(), 2u);
    EXPECT_FALSE(FileExists(Scheduler->StateFile(id)));
    // A second delete of the same id finds no task and throws.
    EXPECT_THROW(Scheduler->DeleteTask(id), ESchedulerError);
}

TEST_F(TaskScheduler, TheCrontabEntryRunsTheTaskAsCronWouldAndRecordsAFailure) {
    const std::string program = Folder.File("fails.sh");
    // The program records its working folder and exits with status 3, so both the folder choice
    // and the failure can be checked.
    WriteFile(program, "#!/bin/sh\npwd > " + ShellQuote(Folder.File("ran-in")) + "\nexit 3\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    TTaskDefinition definition = Definition("Failing", program);
    definition.WorkingFolder = "/tmp";
    const std::string id = Scheduler->CreateTask(definition);
    const std::vector<std::string> lines = SplitCrontabLines(Table.Text());
    // Starting from an empty table, the task is exactly two lines: its marker and its entry.
    ASSERT_EQ(lines.size(), 2u);
    const auto entry = SplitCrontabEntry(lines[1]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Schedule, "30 4 * * *");
    // The entry's command itself ends with status 0; the program's status 3 comes back only
    // through the state file, as LastResult.
    EXPECT_EQ(test::RunAsCron(entry->Command), 0);
    ASSERT_TRUE(test::WaitForFinishedRun(Scheduler->StateFile(id)));
    // The run happens in WorkingFolder, not in the folder of the program.
    EXPECT_EQ(ReadFile(Folder.File("ran-in")), "/tmp\n");
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].LastResult, 3);
    EXPECT_EQ(tasks[0].Status, "Last run failed (exit status 3)");
    EXPECT_TRUE(tasks[0].LastRunTime.has_value());
}

TEST_F(TaskScheduler, StateFilesTellRunningFinishedFailedAndAbandonedRuns) {
    const std::string id = Scheduler->CreateTask(Definition("Watched", "/bin/true"));
    // a process that has certainly ended: a child already waited for
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const long long start = 1800000000; // 2027-01-15 08:00:00 UTC
    // Each case is a state file's text and the status, running flag, run time and result that
    // Tasks is expected to derive from it.
    struct Case {
        std::string State;
        const char* Status;
        bool Running;
        bool Ran;
        std::optional<int> Result;
    };
    // The shapes used are: empty, "start pid" (running while that pid lives, here this test's own
    // process), "start end status" for a finished run, and unreadable text, which reads as never
    // run.
    const Case cases[] = {
        {"", "Ready", false, false, std::nullopt},
        {std::to_string(start) + " " + std::to_string(::getpid()) + "\n", "Running", true, true, std::nullopt},
        {std::to_string(start) + " " + std::to_string(gone) + "\n", "Last run did not finish", false, true, std::nullopt},
        {std::to_string(start) + " " + std::to_string(start + 5) + " 0\n", "Ready", false, true, 0},
        {std::to_string(start) + " " + std::to_string(start + 5) + " 127\n", "Last run failed (exit status 127)", false,
         true, 127},
        {"garbage\n", "Ready", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.State);
        // The task has never run, so the state folder may not exist yet; WriteFile needs it.
        std::filesystem::create_directories(Table.StateFolder());
        WriteFile(Scheduler->StateFile(id), c.State);
        const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].Status, c.Status);
        EXPECT_EQ(tasks[0].Running, c.Running);
        EXPECT_EQ(tasks[0].LastResult, c.Result);
        ASSERT_EQ(tasks[0].LastRunTime.has_value(), c.Ran);
        if (c.Ran) {
            // The last run time comes from the first field of the state text in every case that
            // ran.
            EXPECT_EQ(*tasks[0].LastRunTime, TCivilTime::FromEpoch(start));
        }
    }
}

TEST_F(TaskScheduler, NamesPathsAndParametersFullOfShellSyntaxStayInert) {
    const std::string marker = Folder.File("MARKER");
    // Holds single and double quotes, command substitution, backticks, a semicolon, percent signs
    // (which cron treats specially in a command) and a trailing backslash; if any of it were
    // executed, the marker file would appear.
    const std::string hostile = "x'\"$(touch " + marker + ")`touch " + marker + "`;touch " + marker + " %s 100%\\";
    // The batch script's folder, and so its working folder, holds the same kinds of syntax plus
    // "%p".
    const std::string folder = Folder.File("dir " + std::string("a'b $(touch ") + marker + ") %p");
    const BatchScript batch(folder);
    TTaskDefinition definition = Definition(hostile, batch.File);
    definition.Creator = hostile;
    definition.Comments = hostile;
    // double quotes group words in the parameters, so the grouped word goes without them
    const std::string word = ReplaceAll(hostile, "\"", "");
    // Gives two parts: the double-quoted word, and the single-quoted text, which splits at its
    // blank into two words.
    definition.Parameters = "\"" + word + "\" '$(touch " + marker + ")'";
    const std::string id = Scheduler->CreateTask(definition);

    // lists back exactly
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Definition, definition);

    // run by "Run" and by cron: the words arrive as they are, and nothing else runs
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Run" : "cron");
        // Output and the state file are removed first, so the wait and the check below see only
        // this run.
        std::filesystem::remove(batch.Output);
        std::filesystem::remove(Scheduler->StateFile(id));
        if (way == 0) {
            Scheduler->RunTask(id);
        } else {
            EXPECT_EQ(test::RunAsCron(SplitCrontabEntry(SplitCrontabLines(Table.Text())[1])->Command), 0);
        }
        ASSERT_TRUE(test::WaitForFinishedRun(Scheduler->StateFile(id)));
        // Through the batch script the output holds the session and log file arguments and the
        // hostile folder, unaltered.
        EXPECT_EQ(ReadFile(batch.Output), "session=" + batch.Session + "\nlogfile=" + batch.LogFile + "\n" + folder + "\n");
        EXPECT_FALSE(FileExists(marker));
    }
    // the program itself gets the parameters as single words
    definition.Application = batch.Program;
    Scheduler->UpdateTask(id, definition);
    std::filesystem::remove(Scheduler->StateFile(id));
    Scheduler->RunTask(id);
    ASSERT_TRUE(test::WaitForFinishedRun(Scheduler->StateFile(id)));
    // (single quotes do not group: they are plain characters of the words)
    EXPECT_EQ(ReadFile(batch.Output), word + "\n'$(touch\n" + marker + ")'\n" + folder + "\n");
    EXPECT_FALSE(FileExists(marker));
    Scheduler->DeleteTask(id);
    // With no foreign lines, deleting the only task leaves an empty table.
    EXPECT_EQ(Table.Text(), "");
}

TEST_F(TaskScheduler, DefinitionsAreCheckedBeforeAnythingIsSaved) {
    Table.SetText(ForeignLines);
    Scheduler->CreateTask(Definition("Taken", "/bin/true"));
    // Every refused definition below must leave this text exactly as it is.
    const std::string before = Table.Text();
    const TCivilTime now = TCivilTime::Now();
    struct Case {
        const char* Message;
        std::function<void(TTaskDefinition&)> Change;
    };
    const Case cases[] = {
        {"Please enter the application to run.", [](TTaskDefinition& d) { d.Application = "  "; }},
        {"The application must not hold line breaks or other control characters.",
         [](TTaskDefinition& d) { d.Application = "/bin/true\n* * * * * /bin/evil"; }},
        {"The parameters must not hold line breaks or other control characters.",
         [](TTaskDefinition& d) { d.Parameters = "a\rb"; }},
        {"The working folder must not hold line breaks or other control characters.",
         [](TTaskDefinition& d) { d.WorkingFolder = "/tmp\n"; }},
        {"Please enter a task name.", [](TTaskDefinition& d) { d.Name = " "; }},
        {"A task named \"Taken\" already exists.", [](TTaskDefinition& d) { d.Name = "Taken"; }},
        {"The start time lies in the past.",
         [now](TTaskDefinition& d) {
             d.Trigger.Kind = TTriggerKind::OneTime;
             // January 1 of last year is always before now.
             d.Trigger.Date = {now.Year - 1, 1, 1, 0, 0};
         }},
        {"Please enter a valid start date.",
         [now](TTaskDefinition& d) {
             d.Trigger.Kind = TTriggerKind::OneTime;
             // February 30 is no real date, and next year keeps the date out of the past.
             d.Trigger.Date = {now.Year + 1, 2, 30, 0, 0};
         }},
        {"Please select at least one day of the week.",
         [](TTaskDefinition& d) { d.Trigger.Kind = TTriggerKind::Weekly; }},
        {"Please select at least one month.", [](TTaskDefinition& d) { d.Trigger.Kind = TTriggerKind::Monthly; }},
        {"None of the selected months has a day 31.",
         [](TTaskDefinition& d) {
             d.Trigger.Kind = TTriggerKind::Monthly;
             d.Trigger.DayOfMonth = 31;
             // Indexes 1 and 3 are February and April, neither of which has a day 31.
             d.Trigger.Months[1] = d.Trigger.Months[3] = true;
         }},
        {"Please enter a valid start time.", [](TTaskDefinition& d) { d.Trigger.Hour = 24; }},
        {"The task's command is too long for a crontab line (", [](TTaskDefinition& d) {
             // A 905-character command is over the crontab line limit; the message continues after
             // the parenthesis, hence the prefix match.
             d.Application = "/opt/" + std::string(900, 'a');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        TTaskDefinition definition = Definition("Fresh", "/bin/true");
        c.Change(definition);
        // An empty id marks a new task, so every existing name counts against it.
        EXPECT_TRUE(Scheduler->ValidateDefinition(definition, "").starts_with(c.Message));
        try {
            Scheduler->CreateTask(definition);
            ADD_FAILURE() << "saved";
        } catch (const ESchedulerError& error) {
            EXPECT_TRUE(error.Message().starts_with(c.Message)) << error.Message();
        }
        // Neither validation nor the failed create may touch the table.
        EXPECT_EQ(Table.Text(), before);
    }
    // A task may keep its own name when edited.
    const auto tasks = Scheduler->Tasks();
    const TScheduledTask* taken = Find(tasks, "Taken");
    ASSERT_TRUE(taken);
    // Passing the task's own id leaves its own name out of the duplicate check.
    EXPECT_EQ(Scheduler->ValidateDefinition(taken->Definition, taken->Id), "");
}

TEST_F(TaskScheduler, TriggersBecomeCronLinesAndReadBack) {
    const TCivilTime now = TCivilTime::Now();
    struct Case {
        TTaskTrigger Trigger;
        const char* Cron;
        const char* Text;
    };
    TTaskTrigger once;
    once.Kind = TTriggerKind::OneTime;
    once.Hour = 23;
    once.Minute = 5;
    // Fields are year, month, day, hour and minute; the date's hour and minute are zero because
    // the trigger's own Hour and Minute set the time.
    once.Date = {now.Year + 1, 7, 14, 0, 0};
    TTaskTrigger weekly = Daily(6, 0);
    weekly.Kind = TTriggerKind::Weekly;
    weekly.WeekDays[0] = weekly.WeekDays[6] = true;
    TTaskTrigger monthly = Daily(12, 45);
    monthly.Kind = TTriggerKind::Monthly;
    monthly.DayOfMonth = 15;
    monthly.Months[0] = monthly.Months[11] = true;
    TTaskTrigger everyMonth = monthly;
    everyMonth.Months.fill(true);
    TTaskTrigger startup;
    startup.Kind = TTriggerKind::AtStartup;
    const std::string year = std::to_string(now.Year + 1);
    const Case cases[] = {
        {once, "5 23 14 7 *", ""},
        {Daily(0, 7), "7 0 * * *", "At 00:07 every day"},
        {weekly, "0 6 * * 0,6", "At 06:00 every Sunday, Saturday"},
        {monthly, "45 12 15 1,12 *", "At 12:45 on day 15 of January, December"},
        {everyMonth, "45 12 15 * *", "At 12:45 on day 15 of every month"},
        {startup, "@reboot", "At system start-up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cron);
        EXPECT_EQ(c.Trigger.CronSchedule(), c.Cron);
        EXPECT_EQ(c.Trigger.Describe(), *c.Text ? std::string(c.Text) : "At 23:05 on " + year + "-07-14");
        // Each trigger must survive conversion to text and back unchanged.
        EXPECT_EQ(TTaskTrigger::FromText(c.Trigger.ToText()), c.Trigger);
        EXPECT_EQ(c.Trigger.Validate(now), "");
        // The cron string doubles as the task name, which keeps the names distinct.
        TTaskDefinition definition = Definition(c.Cron, "/bin/true");
        definition.Trigger = c.Trigger;
        Scheduler->CreateTask(definition);
    }
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), std::size(cases));
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(cases[i].Cron);
        EXPECT_EQ(tasks[i].Definition.Trigger, cases[i].Trigger);
        EXPECT_EQ(tasks[i].AtStartup, cases[i].Trigger.Kind == TTriggerKind::AtStartup);
        EXPECT_EQ(tasks[i].NextRunTime.has_value(), cases[i].Trigger.Kind != TTriggerKind::AtStartup);
    }
    // The one-time task's next run is the given date at 23:05.
    EXPECT_EQ(tasks[0].NextRunTime, (TCivilTime{now.Year + 1, 7, 14, 23, 5}));
    // Malformed texts: empty, an unknown kind, an hour with one digit, hour 24, weekday 7, day 0,
    // month 13, and a start-up trigger with an extra word; each must throw.
    for (const char* bad : {"", "yearly 04:30", "daily 4:30", "daily 24:00", "weekly 04:30 7", "monthly 04:30 0 1",
                            "once 04:30 2026-13-01", "startup now"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TTaskTrigger::FromText(bad), ESchedulerError);
    }
}

TEST_F(TaskScheduler, AOneTimeTaskIsDatedToItsYearAndExpires) {
    const TCivilTime now = TCivilTime::Now();
    TTaskDefinition definition = Definition("Once", "/bin/true");
    definition.Trigger.Kind = TTriggerKind::OneTime;
    // Next year, this month, day 1, at 04:30 from Definition: always in the future.
    definition.Trigger.Date = {now.Year + 1, now.Month, 1, 0, 0};
    const std::string id = Scheduler->CreateTask(definition);
    // The same line read in a later year: the entry would match again, but the task has no next run.
    std::string text = Table.Text();
    // The marker stores the trigger with blanks encoded as "%20"; this is the one-time trigger
    // with its year.
    const std::string trigger = "once%2004:30%20" + std::to_string(now.Year + 1);
    ASSERT_NE(text.find(trigger), std::string::npos) << text;
    // Only the first match, the one in the marker, is replaced with last year, which leaves a date
    // in the past.
    text.replace(text.find(trigger), trigger.size(), "once%2004:30%20" + std::to_string(now.Year - 1));
    Table.SetText(text);
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(tasks[0].NextRunTime.has_value());
    // and cron itself runs the command only in the task's year
    const auto entry = SplitCrontabEntry(SplitCrontabLines(Table.Text())[1]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(test::RunAsCron(entry->Command), 0);
    // The entry's command still checks the task's own year, which is not the current one, so
    // nothing runs and no state file is written.
    EXPECT_FALSE(FileExists(Scheduler->StateFile(id)));
}

TEST_F(TaskScheduler, ARefusedOrUnreadableCrontabIsReportedAndChangesNothing) {
    Table.SetText(ForeignLines);
    // From here the test crontab command fails with this text on writes.
    Table.RefuseWrites("crontab: installing new crontab failed");
    try {
        TCrontab(Table.Command()).WriteText("x");
        ADD_FAILURE() << "written";
    } catch (const ESchedulerError& error) {
        // The crontab command's error text is passed on after a fixed prefix.
        EXPECT_EQ(error.Message(), "Cannot write the crontab: crontab: installing new crontab failed");
    }
    // The failed write left the table as it was.
    EXPECT_EQ(Table.Text(), ForeignLines);
    EXPECT_THROW(Scheduler->Tasks(), ESchedulerError);
    TCrontab missing({"/nonexistent/crontab"});
    // A crontab command that cannot be started makes reading throw.
    EXPECT_THROW(missing.ReadText(), ESchedulerError);
    // No table yet reads as an empty one.
    test::TempDir other;
    // A table that was never written reads as empty rather than throwing.
    EXPECT_EQ(TCrontab(test::TestCrontab(other.Path()).Command()).ReadText(), "");
}

TEST_F(TaskScheduler, MarkerLinesOthersDamagedAreLeftAsForeignLines) {
    // Holds a marker followed by a comment instead of an entry, one with the id "zz", one with the
    // broken escape "%2", and a sound marker whose next entry belongs to someone else.
    const std::string text = std::string(TaskMarkerPrefix) + "id=0123456789abcdef name=Lost trigger=daily%2004:30\n" +
                             "# not an entry\n" + TaskMarkerPrefix + "id=zz name=Bad trigger=daily%2004:30\n" +
                             "1 1 * * * /bin/true\n" + TaskMarkerPrefix +
                             "id=0123456789abcdef name=Broken%2 trigger=daily%2004:30\n" + "2 2 * * * /bin/false\n" +
                             // a sound marker whose own entry was removed: the next entry is someone else's
                             TaskMarkerPrefix + "id=fedcba9876543210 name=Orphan trigger=daily%2004:30\n" +
                             "3 3 * * * /bin/date\n";
    Table.SetText(text);
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    // Only the three cron entries are tasks, each read-only; the damaged markers and the comment
    // are kept as foreign lines.
    ASSERT_EQ(tasks.size(), 3u);
    for (const TScheduledTask& task : tasks) EXPECT_TRUE(task.ReadOnly) << task.Definition.Application;
    EXPECT_EQ(tasks[2].Definition.Application, "/bin/date");
    for (const char* id : {"0123456789abcdef", "fedcba9876543210"}) {
        // Neither id from the damaged markers may be deleted, run or updated.
        EXPECT_THROW(Scheduler->DeleteTask(id), ESchedulerError);
        EXPECT_THROW(Scheduler->RunTask(id), ESchedulerError);
        TTaskDefinition definition = Definition("Changed", "/bin/true");
        EXPECT_THROW(Scheduler->UpdateTask(id, definition), ESchedulerError);
    }
    // None of the refused calls changed a byte of the table.
    EXPECT_EQ(Table.Text(), text);
    Scheduler->CreateTask(Definition("New", "/bin/true"));
    // A new task is still appended after the untouched text.
    EXPECT_TRUE(Table.Text().starts_with(text));
}

TEST(TaskSchedulerParameters, SplitAtBlanksWithDoubleQuotesGrouping) {
    // Covers empty text giving no words, tabs and repeated blanks as separators, a quoted part
    // inside a word, an empty quoted word, and a single quote as a plain character.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"session=\"/a b/c.uld\" x", {"session=/a b/c.uld", "x"}},
        {"\"\"", {""}},
        {"it's", {"it's"}},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(SplitCommandLine(text), words) << text;
}

// The user's real crontab, when this machine lets us read it: a task goes in and out again, and
// the crontab is left exactly as it was.
TEST(RealCrontab, TaskGoesInAndOutAndTheCrontabIsRestored) {
    const TCommandResult listed = RunCommand({"crontab", "-l"});
    // crontab -l fails when the user has no table; any other failure means the command cannot be
    // used here.
    const bool hadNone = listed.ExitStatus != 0;
    if (hadNone && listed.Errors.find("no crontab for") == std::string::npos)
        GTEST_SKIP() << "crontab -l does not work here: " << listed.Errors;
    const std::string original = hadNone ? "" : listed.Output;
    test::TempDir folder;
    TCrontabScheduler scheduler({"crontab"}, folder.File("state"));
    // A folder name with a single quote, command substitution syntax and a percent sign tests
    // quoting against the real crontab command.
    const std::string odd = folder.File("it's a $(dir) 100%");
    std::filesystem::create_directories(odd);
    TTaskDefinition definition;
    definition.Name = "corvessa test task";
    definition.Application = odd + "/run.sh";
    definition.Parameters = "\"a b\" 50%";
    definition.Trigger = Daily(3, 17);
    std::string id;
    try {
        id = scheduler.CreateTask(definition);
        const std::vector<TScheduledTask> tasks = scheduler.Tasks();
        ASSERT_FALSE(tasks.empty());
        EXPECT_EQ(tasks.back().Id, id);
        EXPECT_EQ(tasks.back().Definition, definition);
        EXPECT_TRUE(tasks.back().NextRunTime.has_value());
        scheduler.DeleteTask(id);

        // The longest command the scheduler lets through is one the real crontab takes.
        TTaskDefinition longest = definition;
        const size_t length = SplitCrontabEntry(scheduler.TaskLines(id, longest)[1])->Command.size();
        ASSERT_LT(length, 998u);
        // Lengthens the application so that the entry's command is exactly 998 characters.
        longest.Application += std::string(998 - length, 'x');
        const std::string longestId = scheduler.CreateTask(longest);
        EXPECT_EQ(SplitCrontabEntry(scheduler.TaskLines(longestId, longest)[1])->Command.size(), 998u);
        EXPECT_EQ(scheduler.Tasks().back().Definition, longest);
        scheduler.DeleteTask(longestId);
        longest.Application += "x";
        // One more character must be refused before anything is written.
        EXPECT_TRUE(scheduler.ValidateDefinition(longest, "").starts_with("The task's command is too long"));
    } catch (...) {
        // On an exception the user's table is restored before rethrowing: removed if there was
        // none, otherwise installed again from the saved text.
        if (hadNone) RunCommand({"crontab", "-r"});
        else RunCommand({"crontab", "-"}, original);
        throw;
    }
    if (hadNone) {
        // After the deletes, a user who had no table is left with an empty one; crontab -r removes
        // it so that -l fails again as before.
        EXPECT_EQ(RunCommand({"crontab", "-l"}).Output, "");
        RunCommand({"crontab", "-r"});
        EXPECT_NE(RunCommand({"crontab", "-l"}).ExitStatus, 0);
    } else {
        EXPECT_EQ(RunCommand({"crontab", "-l"}).Output, original);
    }
}

// A task run at log-on is a desktop autostart entry: read as a launcher reads it, its command runs
// the words as they are, with names full of shell and desktop-entry syntax; it comes and goes with
// the trigger, and the crontab holds only its marker and a comment line.
TEST_F(TaskScheduler, ALogOnTaskIsAnAutostartEntryThatRunsItsCommand) {
    const std::string marker = Folder.File("MARKER");
    // The folder name adds a backslash and double quotes to the shell syntax, since these matter
    // in a desktop entry's Exec key.
    const std::string folder = Folder.File("dir a'b $(touch " + marker + ") %p \\ \"q\"");
    const BatchScript batch(folder);
    TTaskDefinition definition = Definition("at logon", batch.Program);
    // Gives two parameter words: the quoted text with a percent sign, $HOME and backticks, and a
    // backslash followed by "n".
    definition.Parameters = "\"100% $HOME `touch " + marker + "`\" \\n";
    // Resetting the trigger first clears the time set by Definition.
    definition.Trigger = {};
    definition.Trigger.Kind = TTriggerKind::AtLogon;
    Table.SetText(ForeignLines);
    const std::string id = Scheduler->CreateTask(definition);
    const std::string entry = Scheduler->AutostartFile(id);
    ASSERT_TRUE(FileExists(entry));
    const std::vector<std::string> lines = SplitCrontabLines(Table.Text());
    // Five foreign lines plus the task's marker and its comment line; a log-on task has no cron
    // entry.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(Table.Text().starts_with(ForeignLines));
    EXPECT_TRUE(lines[5].starts_with(TaskMarkerPrefix));
    EXPECT_EQ(lines[6], "# corvessa-task-at-logon " + id + " (a desktop autostart entry)");
    const std::vector<TScheduledTask> tasks = Scheduler->Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[2].Definition, definition);
    EXPECT_TRUE(tasks[2].AtLogon);
    EXPECT_EQ(tasks[2].ScheduleText, "At log on");
    EXPECT_FALSE(tasks[2].NextRunTime.has_value());

    std::vector<std::string> arguments = DesktopExecArguments(ReadFile(entry));
    // The Exec key is expected to split into three words; running them must pass both parameter
    // words to the program unchanged.
    ASSERT_EQ(arguments.size(), 3u) << ReadFile(entry);
    EXPECT_EQ(test::RunProgram(arguments).ExitStatus, 0);
    ASSERT_TRUE(test::WaitForFinishedRun(Scheduler->StateFile(id)));
    // The words arrive literally: no variable expansion, no substitution and no escape processing.
    EXPECT_EQ(ReadFile(batch.Output), "100% $HOME `touch " + marker + "`\n\\n\n" + folder + "\n");
    EXPECT_FALSE(FileExists(marker));

    definition.Trigger = Daily(4, 30);
    Scheduler->UpdateTask(id, definition);
    // Switching to a daily trigger removes the autostart entry, and switching back writes it
    // again.
    EXPECT_FALSE(FileExists(entry));
    definition.Trigger.Kind = TTriggerKind::AtLogon;
    Scheduler->UpdateTask(id, definition);
    EXPECT_TRUE(FileExists(entry));
    Scheduler->DeleteTask(id);
    EXPECT_FALSE(FileExists(entry));
    // Deleting removes both the entry and the task's crontab lines, leaving the foreign lines byte
    // for byte.
    EXPECT_EQ(Table.Text(), ForeignLines);
}
