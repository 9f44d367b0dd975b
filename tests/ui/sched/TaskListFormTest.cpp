// The Task Scheduler window offscreen over a crontab of the test's own: a batch file scheduled
// through the wizard appears with its next run time; the wizard's checks; Properties, Run and
// Delete on the selection, with lines Corvessa did not make left alone.
#include "UiTestSupport.h"

#include "destination/UMongoLogonOption.h"
#include "session/UBatchFile.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/TestCrontab.h"
#include "support/TestFolders.h"
#include "ui/runs/ULogonBatchFileCreateDlg.h"
#include "ui/sched/UTaskListForm.h"
#include "ui/sched/UTaskWizard.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvessa;

namespace {

// Two lines a user might already have in their crontab: a MAILTO setting and a job with no task
// name. They are written before each form is built, and the tests check that the crontab text
// still starts with them unchanged.
const std::string ForeignLines = "MAILTO=\"\"\n17 3 * * * /usr/local/bin/rotate-logs\n";

// Each test gets a fresh temporary folder holding its own crontab, plus a recorder that captures
// messages and confirmations and answers them without showing them. Table is built from Folder's
// path, so Folder must stay declared before it, because members are initialised in declaration
// order.
struct TaskListForm : ::testing::Test {
    test::TempDir Folder;
    test::TestCrontab Table{Folder.Path()};
    test::TDialogRecorder Dialogs;

    // A batch script for a session, made by the batch-file creation.
    std::string MakeBatchFile(const std::string& name) {
        // Only the program, session, log and script paths are set. The returned .sh path is what
        // the tests compare with the wizard's application field and the saved task's Application.
        TBatchOptions options;
        options.ProgramFile = "/bin/true";
        options.SessionFile = Folder.File(name + ".uld");
        options.LogFile = Folder.File(name + ".log");
        options.BatchFile = Folder.File(name + ".sh");
        options.CreateBatchFile();
        return options.BatchFile;
    }
    // Scans the rows for a Name column (column 0) equal to name and returns the first match. It
    // returns -1 when there is none, so callers assert the result is at least 0 before using it as
    // an index.
    static int Row(TTaskListForm& form, const QString& name) {
        for (int i = 0; i < form.TaskList()->topLevelItemCount(); ++i)
            if (form.TaskList()->topLevelItem(i)->text(0) == name) return i;
        return -1;
    }
    // The selection is cleared first, so afterwards exactly the given rows are selected. Each row
    // must exist, because topLevelItem returns null for an index out of range.
    static void Select(TTaskListForm& form, std::initializer_list<int> rows) {
        form.TaskList()->clearSelection();
        for (const int row : rows) form.TaskList()->topLevelItem(row)->setSelected(true);
    }
};

// The next Wednesday at 05:45 after now, counted with Qt's calendar.
QString NextWednesdayAt0545() {
    // Starts at 05:45 today and adds whole days until the time is strictly after now and falls on
    // a Wednesday. For example, at Wednesday 06:00 today's 05:45 is already past, so the result is
    // the next Wednesday, seven days on; at Wednesday 05:00 it is today.
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime at(now.date(), QTime(5, 45));
    while (at <= now || at.date().dayOfWeek() != Qt::Wednesday) at = at.addDays(1);
    return at.toString("yyyy-MM-dd HH:mm");
}

} // namespace

TEST_F(TaskListForm, ABatchFileScheduledThroughTheWizardAppearsWithItsNextRunTime) {
    // Only the foreign job is in the table when the form loads, so the list starts with one row.
    Table.SetText(ForeignLines);
    const std::string batchFile = MakeBatchFile("orders");
    TTaskListForm form(nullptr, Table.Scheduler());
    EXPECT_EQ(form.windowTitle(), "Task Scheduler");
    // The buffer is zeroed and one byte is held back, so the host name stays terminated even if it
    // is truncated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(test::Child<QLabel>(&form, "lblHeader")->text(), QString(" Scheduled tasks on %1").arg(host));
    QStringList captions;
    for (int i = 0; i < form.TaskList()->columnCount(); ++i) captions << form.TaskList()->headerItem()->text(i);
    EXPECT_EQ(captions, (QStringList{"Name", "Schedule", "Next Run Time", "Last Run Time", "Status", "Creator"}));
    // The MAILTO line gives no row; only the cron job is listed.
    ASSERT_EQ(form.TaskList()->topLevelItemCount(), 1);

    QStringList pageTitles, problems;
    // The handler runs when the next modal window opens, here the wizard. It is installed before
    // ScheduleBatchFile because that call does not return until the wizard closes.
    test::WhenModal([&](QWidget* dialog) {
        auto* wizard = qobject_cast<TTaskWizard*>(dialog);
        ASSERT_TRUE(wizard);
        EXPECT_EQ(wizard->windowTitle(), "Scheduled task wizard");
        EXPECT_EQ(test::Child<QLineEdit>(wizard, "edtApplication")->text().toStdString(), batchFile);
        const auto title = [wizard] { return test::Child<QLabel>(wizard, "lblPageTitle")->text(); };
        pageTitles << title();
        // Each Next moves one page on. The titles are collected here and compared in order once
        // the wizard has closed.
        wizard->Next();
        pageTitles << title();
        // The proposed task name is the script's base name: "orders.sh" gives "orders".
        EXPECT_EQ(test::Child<QLineEdit>(wizard, "edtTaskName")->text(), "orders");
        test::Child<QComboBox>(wizard, "cbbTrigger")->setCurrentText("Weekly");
        wizard->Next();
        pageTitles << title();
        test::Child<QTimeEdit>(wizard, "tmeStart")->setTime(QTime(5, 45));
        for (const char* day : {"chkSunday", "chkMonday", "chkTuesday", "chkWednesday", "chkThursday", "chkFriday",
                                "chkSaturday"})
            test::Child<QCheckBox>(wizard, day)->setChecked(false);
        // With no weekday ticked, the Weekly check refuses to move on. It shows a message, which
        // is recorded, and the wizard stays on Trigger Details.
        wizard->Next(); // no day chosen: stays
        problems << Dialogs.LastMessage();
        EXPECT_EQ(title(), "Trigger Details");
        test::Child<QCheckBox>(wizard, "chkWednesday")->setChecked(true);
        wizard->Next();
        pageTitles << title();
        EXPECT_TRUE(test::Child<QLabel>(wizard, "lblAccount")->text().contains("runs as the current user"));
        EXPECT_FALSE(test::Child<QLabel>(wizard, "lblAccount")->text().isEmpty());
        wizard->Next();
        pageTitles << title();
        // On the last page the Next button is relabelled "&Finish", and clicking it saves the task
        // and closes the wizard.
        EXPECT_EQ(test::Child<QPushButton>(wizard, "btnNext")->text(), "&Finish");
        test::Child<QPushButton>(wizard, "btnNext")->click();
    });
    EXPECT_TRUE(form.ScheduleBatchFile(QString::fromStdString(batchFile)));
    EXPECT_EQ(pageTitles, (QStringList{"Custom Data", "Task Name", "Trigger Details", "Account Info", "Finish"}));
    EXPECT_EQ(problems, QStringList{"Please select at least one day of the week."});

    // The list now holds the foreign job plus the new task, so it was reloaded after the save.
    ASSERT_EQ(form.TaskList()->topLevelItemCount(), 2);
    const int row = Row(form, "orders");
    ASSERT_GE(row, 0);
    const QTreeWidgetItem* item = form.TaskList()->topLevelItem(row);
    EXPECT_EQ(item->text(1), "At 05:45 every Wednesday");
    EXPECT_EQ(item->text(2), NextWednesdayAt0545());
    EXPECT_EQ(item->text(3), "Never");
    EXPECT_EQ(item->text(4), "Ready");
    EXPECT_EQ(item->text(5).toStdString(), CurrentUserName());
    EXPECT_TRUE(Table.Text().starts_with(ForeignLines));
    // The cron fields are minute 45, hour 5, any day, any month, and weekday 3, which is Wednesday
    // in cron's Sunday-is-0 numbering.
    EXPECT_NE(Table.Text().find("45 5 * * 3 "), std::string::npos);
}

TEST_F(TaskListForm, TheWizardSaysWhatIsMissingAndCancelSavesNothing) {
    const auto scheduler = Table.Scheduler();
    TTaskDefinition taken;
    taken.Name = "Taken";
    taken.Application = "/bin/true";
    // The task is created straight through the scheduler, so the wizard's duplicate-name check has
    // an existing name to reject.
    scheduler->CreateTask(taken);
    // This snapshot proves that cancelling leaves the crontab byte for byte as it was.
    const std::string before = Table.Text();
    TTaskListForm form(nullptr, scheduler);

    test::WhenModal([&](QWidget* dialog) {
        auto* wizard = static_cast<TTaskWizard*>(dialog);
        // A new task starts with an empty application, so page 0 refuses to move on.
        wizard->Next(); // no application
        EXPECT_EQ(wizard->PageIndex(), 0);
        test::Child<QLineEdit>(wizard, "edtApplication")->setText("/usr/bin/env");
        wizard->Next();
        test::Child<QLineEdit>(wizard, "edtTaskName")->clear();
        wizard->Next(); // no name
        EXPECT_EQ(wizard->PageIndex(), 1);
        test::Child<QLineEdit>(wizard, "edtTaskName")->setText("Taken");
        // Three presses reach page 4, and the fourth is Finish, which is refused because "Taken"
        // exists. The wizard therefore stays open on page 4.
        for (int i = 0; i < 4; ++i) wizard->Next(); // on to "&Finish": the name is taken
        EXPECT_EQ(wizard->PageIndex(), 4);
        EXPECT_TRUE(wizard->isVisible());
        wizard->Back();
        EXPECT_EQ(wizard->PageIndex(), 3);
        test::Child<QPushButton>(wizard, "btnCancel")->click();
    });
    // NewTask returns false because the wizard was cancelled rather than saved.
    EXPECT_FALSE(form.NewTask());
    // The messages appear in the order the checks failed: application, name, then duplicate.
    EXPECT_EQ(Dialogs.Messages, (QStringList{"Please enter the application to run.", "Please enter a task name.",
                                             "A task named \"Taken\" already exists."}));
    EXPECT_EQ(Table.Text(), before);
    EXPECT_EQ(form.TaskList()->topLevelItemCount(), 1);
}

TEST_F(TaskListForm, PropertiesRunAndDeleteWorkOnTheSelectionAndLeaveOthersLinesAlone) {
    Table.SetText(ForeignLines);
    const auto scheduler = Table.Scheduler();
    TTaskDefinition first;
    first.Name = "First";
    first.Application = MakeBatchFile("first");
    // Only the hour is set. Second copies this trigger and changes just its name and application.
    first.Trigger.Hour = 1;
    scheduler->CreateTask(first);
    TTaskDefinition second = first;
    second.Name = "Second";
    second.Application = "/bin/true";
    // The id from CreateTask is kept to check that Properties edits this task in place and to find
    // its run state file.
    const std::string secondId = scheduler->CreateTask(second);
    TTaskListForm form(nullptr, scheduler);
    ASSERT_EQ(form.TaskList()->topLevelItemCount(), 3);
    const auto enabled = [&form](const char* name) { return test::Child<QPushButton>(&form, name)->isEnabled(); };
    // A new form has no selection, so all three selection buttons start disabled.
    EXPECT_FALSE(enabled("btnProperties") || enabled("btnRun") || enabled("btnDelete"));

    // Properties: the wizard on the task; saving changes its row
    Select(form, {Row(form, "Second")});
    EXPECT_TRUE(enabled("btnProperties") && enabled("btnRun") && enabled("btnDelete"));
    test::WhenModal([](QWidget* dialog) {
        auto* wizard = static_cast<TTaskWizard*>(dialog);
        EXPECT_EQ(test::Child<QLineEdit>(wizard, "edtTaskName")->text(), "Second");
        test::Child<QComboBox>(wizard, "cbbTrigger")->setCurrentText("When my computer starts");
        // Five presses go through pages 0 to 3 and then press Finish on page 4, saving the edited
        // trigger.
        for (int i = 0; i < 5; ++i) wizard->Next();
    });
    form.ShowProperties();
    int row = Row(form, "Second");
    ASSERT_GE(row, 0);
    EXPECT_EQ(form.TaskList()->topLevelItem(row)->text(1), "At system start-up");
    // Tasks() is indexed like the list rows. The same id after the edit shows the task was
    // replaced in place, not added as a new one.
    EXPECT_EQ(form.Tasks()[static_cast<size_t>(row)].Id, secondId);

    // Run: the task runs at once and its last run time shows after a refresh
    Select(form, {row});
    test::Child<QPushButton>(&form, "btnRun")->click();
    // The run finishes in the background. The test waits on the task's state file, and Refresh
    // then rereads it, so the Last Run Time is no longer "Never".
    ASSERT_TRUE(test::WaitForFinishedRun(scheduler->StateFile(secondId)));
    form.Refresh();
    row = Row(form, "Second");
    EXPECT_NE(form.TaskList()->topLevelItem(row)->text(3), "Never");
    EXPECT_EQ(form.TaskList()->topLevelItem(row)->text(4), "Ready");

    // Delete all three: the line Corvessa did not make cannot be deleted, the other two go
    Select(form, {0, 1, 2});
    // Properties works on one task only, so it is disabled when several rows are selected, while
    // Delete stays available.
    EXPECT_FALSE(enabled("btnProperties"));
    // When the confirmation is declined, nothing is deleted and all three rows remain.
    Dialogs.ConfirmAnswer = false;
    test::Child<QPushButton>(&form, "btnDelete")->click();
    EXPECT_EQ(form.TaskList()->topLevelItemCount(), 3);
    Dialogs.ConfirmAnswer = true;
    Select(form, {0, 1, 2});
    test::Child<QPushButton>(&form, "btnDelete")->click();
    // Each Delete click asks once, with the same wording whatever the selection holds.
    EXPECT_EQ(Dialogs.Confirmations,
              (QStringList{"Are you sure you want to delete the selected task(s)?",
                           "Are you sure you want to delete the selected task(s)?"}));
    ASSERT_EQ(form.TaskList()->topLevelItemCount(), 1);
    EXPECT_EQ(form.TaskList()->topLevelItem(0)->text(0), "crontab line 2");
    EXPECT_EQ(Table.Text(), ForeignLines);
}

TEST_F(TaskListForm, UsesTheDefaultSchedulerWhenGivenNone) {
    // With no scheduler argument, the form takes the process-wide default. It is reset to null at
    // the end so later tests do not pick up this crontab.
    SetDefaultTaskScheduler(Table.Scheduler());
    Table.SetText(ForeignLines);
    {
        // The inner scope destroys the form before the default scheduler is cleared.
        TTaskListForm form;
        EXPECT_EQ(form.TaskList()->topLevelItemCount(), 1);
        // The Schedule column for a foreign job shows its raw cron time fields.
        EXPECT_EQ(form.TaskList()->topLevelItem(0)->text(1), "17 3 * * *");
    }
    SetDefaultTaskScheduler(nullptr);
}

TEST_F(TaskListForm, CreateAndScheduleFromTheBatchDialogOpensTheWizardOnTheNewScript) {
    SetDefaultTaskScheduler(Table.Scheduler());
    TSqliteDBLogonOption source;
    source.Database = Folder.File("shop.db");
    // An empty database file is written so the source path points at an existing file.
    test::WriteFile(source.Database, "");
    TMongoLogonOption target;
    TLogonBatchOptions options(&source, &target);
    options.ProgramFile = "/bin/true";
    options.SessionFile = Folder.File("night run.uld");
    options.LogFile = Folder.File("night run.log");
    options.BatchFile = Folder.File("night run.sh");
    test::WriteFile(options.SessionFile, "[Convert]\nConvertType=TableToMongoCollection\n");
    QString application;
    QStringList listed;
    QPoint batchDialogCentre, wizardCentre;
    // The handlers are nested in the order the windows open: the batch dialog, then the wizard,
    // then the task list. Each is installed before the action that opens the next window.
    test::WhenModal([&](QWidget* batchDialog) {
        batchDialogCentre = batchDialog->frameGeometry().center();
        test::WhenModal([&](QWidget* wizard) {
            wizardCentre = wizard->frameGeometry().center();
            application = test::Child<QLineEdit>(wizard, "edtApplication")->text();
            // The task list opens modally once the wizard has saved, so its handler must be in
            // place before the Next presses below.
            test::WhenModal([&](QWidget* window) {
                auto* form = qobject_cast<TTaskListForm*>(window);
                ASSERT_TRUE(form);
                for (int i = 0; i < form->TaskList()->topLevelItemCount(); ++i)
                    listed << form->TaskList()->topLevelItem(i)->text(0);
                test::Child<QPushButton>(form, "btnClose")->click();
            });
            // Five presses finish the wizard on the new script, saving the task.
            for (int i = 0; i < 5; ++i)
                static_cast<TTaskWizard*>(wizard)->Next();
        });
        test::Child<QPushButton>(batchDialog, "btnCreateSchedule")->click();
    });
    // By the time this returns, all three nested handlers have run and every window is closed.
    EXPECT_TRUE(RunBatchFileDialog(options, nullptr));
    SetDefaultTaskScheduler(nullptr);
    EXPECT_EQ(application.toStdString(), options.BatchFile);
    // The centres may differ by at most 2 pixels in total horizontal plus vertical distance.
    EXPECT_LE((wizardCentre - batchDialogCentre).manhattanLength(), 2)
        << "the wizard opens over the dialog it came from, at " << wizardCentre.x() << "," << wizardCentre.y()
        << " instead of " << batchDialogCentre.x() << "," << batchDialogCentre.y();
    // The task takes the script's base name, "night run", spaces included.
    EXPECT_EQ(listed, QStringList{"night run"});
    const std::vector<TScheduledTask> tasks = Table.Scheduler()->Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Definition.Application, options.BatchFile);
    // An empty message list shows that no wizard check refused the new script.
    EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("; ").toStdString();
}

// The trigger details the wizard offers beyond cron's own: every N days with repeats, every N weeks,
// the n-th or last week day of the month, at log-on. What the controls say is the trigger that is saved, and
// Properties shows it again as it was set.
TEST_F(TaskListForm, TheWizardSetsCountedRepeatedAndWeekOfMonthTriggers) {
    // Kind is both the trigger combo text and the task name. Set adjusts that trigger's own
    // controls, and Schedule is the expected Describe text, which is also the list's schedule
    // text.
    struct Case {
        const char* Kind;
        std::function<void(TTaskWizard*)> Set;
        const char* Schedule;
    };
    const Case cases[] = {
        {"Daily",
         [](TTaskWizard* wizard) {
             test::Child<QSpinBox>(wizard, "spnEveryDays")->setValue(3);
             test::Child<QCheckBox>(wizard, "chkRepeat")->setChecked(true);
             test::Child<QSpinBox>(wizard, "spnRepeatEvery")->setValue(45);
             test::Child<QComboBox>(wizard, "cbbRepeatEveryUnit")->setCurrentText("minute(s)");
             test::Child<QSpinBox>(wizard, "spnRepeatFor")->setValue(3);
             test::Child<QComboBox>(wizard, "cbbRepeatForUnit")->setCurrentText("hour(s)");
         },
         "At 05:45 every 3 days, repeating every 45 minutes for 3 hours"},
        {"Weekly",
         [](TTaskWizard* wizard) {
             test::Child<QSpinBox>(wizard, "spnEveryWeeks")->setValue(2);
             test::Child<QCheckBox>(wizard, "chkFriday")->setChecked(true);
         },
         "At 05:45 every 2 weeks on Friday"},
        {"Monthly",
         [](TTaskWizard* wizard) {
             test::Child<QRadioButton>(wizard, "rbWeekOfMonth")->setChecked(true);
             test::Child<QComboBox>(wizard, "cbbWeekOfMonth")->setCurrentText("Last");
             test::Child<QComboBox>(wizard, "cbbMonthWeekDay")->setCurrentText("Friday");
         },
         "At 05:45 on the last Friday of every month"},
        {"When I log on", [](TTaskWizard*) {}, "At log on"},
    };
    // One scheduler serves every case, so each saved task is looked up by its id among those saved
    // by earlier cases.
    const std::shared_ptr<TCrontabScheduler> scheduler = Table.Scheduler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        // The wizard is built directly and never run as a modal, so the test can drive its
        // controls and Next without a handler.
        TTaskWizard wizard(*scheduler);
        test::Child<QLineEdit>(&wizard, "edtApplication")->setText("/bin/true");
        test::Child<QLineEdit>(&wizard, "edtTaskName")->setText(c.Kind);
        test::Child<QComboBox>(&wizard, "cbbTrigger")->setCurrentText(c.Kind);
        // All days are cleared so that only Set chooses them. Weekly then runs on Friday alone.
        for (const char* day : {"chkSunday", "chkMonday", "chkTuesday", "chkWednesday", "chkThursday", "chkFriday",
                                "chkSaturday"})
            test::Child<QCheckBox>(&wizard, day)->setChecked(false);
        test::Child<QTimeEdit>(&wizard, "tmeStart")->setTime(QTime(5, 45));
        c.Set(&wizard);
        // The definition is read from the controls before saving, to compare with what the
        // scheduler stores and with Properties later.
        const TTaskDefinition set = wizard.Definition();
        EXPECT_EQ(set.Trigger.Describe(), c.Schedule);
        for (int page = 0; page < 5; ++page) wizard.Next();
        // An empty SavedId means the save was refused, and the failure output shows the last
        // message.
        ASSERT_FALSE(wizard.SavedId().empty()) << Dialogs.LastMessage().toStdString();

        const auto tasks = scheduler->Tasks();
        const auto saved = std::find_if(tasks.begin(), tasks.end(), [&](const TScheduledTask& t) { return t.Id == wizard.SavedId(); });
        ASSERT_NE(saved, tasks.end());
        EXPECT_EQ(saved->ScheduleText, c.Schedule);
        EXPECT_EQ(saved->NextRunTime, set.Trigger.NextRunAfter(TCivilTime::Now()));
        TTaskWizard properties(*scheduler);
        // Loading the saved definition into a fresh wizard and reading it back must give the same
        // trigger text. This shows Properties shows the trigger as it was set.
        properties.SetDefinition(saved->Definition, saved->Id);
        EXPECT_EQ(properties.Definition().Trigger.ToText(), set.Trigger.ToText());
    }
}
