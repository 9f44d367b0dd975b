// The summary step's run settings (rows selection, errors to allow, log file) on the real summary
// dialog, and the execute page on the real convert dialogs running sessions from a SQLite file made
// by the test into the shared FerretDB: progress, output list, both progress bars, Stop, runs
// refused for want of a connection, and the error report after a run that logged errors.
#include "UiTestSupport.h"

#include "app/UApp.h"
#include "app/UClassRegistration.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "engine/UConvertOptions.h"
#include "mongo/UMongoConnection.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/USqliteConnection.h"
#include "support/TestFolders.h"
#include "ui/editor/UEditorRegistration.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UPageGrid.h"
#include "ui/runs/UConvertExecutePages.h"
#include "ui/runs/URunSettingsPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvessa {
namespace {

using test::Child;

// Tests the run pages of the convert dialogs. The row selection and misc options controllers are
// bound to a real summary dialog, and the execute controllers run real sessions from a SQLite
// source into Mongo. RegisterOnce runs class and editor registration once per process through a
// function-local static, and each fixture calls it before any package, controller or factory cast.
// TRunSettingsPage builds the dialog, models and bound packages in member order, then hands each
// controller its model and package. ExecutePageTest fills three tables, writes a session file and
// loads it through the factory, then binds the factory's execute package and controller to a
// dialog before Run.
void RegisterOnce() {
    static const bool registered = [] {
        RegisterAllClasses();
        RegisterEditorClasses();
        return true;
    }();
    (void)registered;
}

// The two run-settings pages bound to a real summary dialog.
struct TRunSettingsPage {
    // The body runs after every member is built, so both packages are already bound to the dialog
    // when each controller is given its model and then its package.
    TRunSettingsPage() {
        RegisterOnce();
        rowsController.SetModel(&rows);
        rowsController.InitUI(&rowsPackage);
        miscController.SetModel(&misc);
        miscController.InitUI(&miscPackage);
    }
    QComboBox* List() { return Child<QComboBox>(&dialog, "cbbConvertRows"); }
    QSpinBox* Spin(const char* name) { return Child<QSpinBox>(&dialog, name); }
    QLineEdit* LogFile() { return Child<QLineEdit>(&dialog, "edtLogFile"); }
    // RowFieldsShown is not the negation of this: when some of the three widgets are hidden and
    // some are shown, both return false.
    bool RowFieldsHidden() {
        return Spin("edtConvertRows")->isHidden() && Spin("edtSkipRows")->isHidden() &&
               Child<QLabel>(&dialog, "lblSkipRows")->isHidden();
    }
    bool RowFieldsShown() {
        return !Spin("edtConvertRows")->isHidden() && !Spin("edtSkipRows")->isHidden() &&
               !Child<QLabel>(&dialog, "lblSkipRows")->isHidden();
    }

    test::TDialogRecorder dialogs; // made first: the log-file check may show a message at once
    // Declared ahead of the packages because their initializer lambdas bind to it, and members are
    // built in declaration order.
    TPreviewSummaryDlg dialog;
    TConvertRowsSelectOptions rows;
    TConvertMiscOptions misc;
    // The package is bound inside its initializer, so it is ready by the time the constructor body
    // passes it to InitUI.
    TConvertRowsSelectUIPackage rowsPackage = [this] {
        TConvertRowsSelectUIPackage package;
        package.Bind(&dialog);
        return package;
    }();
    TConvertMiscUIPackage miscPackage = [this] {
        TConvertMiscUIPackage package;
        package.Bind(&dialog);
        return package;
    }();
    // Declared last. They are only wired in the constructor body, once the models and packages
    // exist.
    TConvertRowsSelectController rowsController;
    TConvertMiscController miscController;
};

// The fixture mixes the page into gtest, so each test gets a fresh dialog, models and controllers.
struct RunSettingsTest : ::testing::Test, TRunSettingsPage {};

// A page that is only built, with no LoadSessionOptions, already shows these defaults. The log
// file check raises no message for the default name.
TEST_F(RunSettingsTest, NewSummaryShowsAllRowsAndTodaysLogFile) {
    EXPECT_EQ(List()->currentText(), "All");
    EXPECT_TRUE(RowFieldsHidden());
    EXPECT_EQ(LogFile()->text().toStdString(), DefaultRunLogFileName());
    EXPECT_TRUE(LogFile()->isReadOnly());
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

// Index 1 is Part and index 0 is All, in the item order checked in RunSettingsLoad. Going back to
// All zeroes LoadRows but keeps SkipRows at 20.
TEST_F(RunSettingsTest, PartRowsAreSavedAndAllKeepsTheSkipCount) {
    List()->setCurrentIndex(1);
    EXPECT_TRUE(RowFieldsShown());
    Spin("edtConvertRows")->setValue(100);
    Spin("edtSkipRows")->setValue(20);
    EXPECT_EQ(rows.LoadRowsType, TLoadRowsType::Part); // stored by the pages' change events
    EXPECT_EQ(rows.LoadRows, 100);
    EXPECT_EQ(rows.SkipRows, 20);

    List()->setCurrentIndex(0);
    EXPECT_TRUE(RowFieldsHidden());
    EXPECT_EQ(rows.LoadRowsType, TLoadRowsType::All);
    EXPECT_EQ(rows.LoadRows, 0);
    EXPECT_EQ(rows.SkipRows, 20);
}

// Each case builds its own page, so no selection carries over between cases. None has no item of
// its own: it shows as All with the fields hidden, yet the spin boxes still get 40 and 5.
TEST(RunSettingsLoad, LoadedRowsTypeSelectsItsItemAndNoneLeavesTheList) {
    struct Case {
        TLoadRowsType loaded;
        QString selected;
        bool fieldsShown;
    };
    for (const Case& c : {Case{TLoadRowsType::Part, "Part", true}, Case{TLoadRowsType::None, "All", false},
                          Case{TLoadRowsType::All, "All", false}}) {
        SCOPED_TRACE(c.selected.toStdString());
        TRunSettingsPage page;
        EXPECT_EQ(ListItems(page.List()), QStringList({"All", "Part"}));
        page.rows.LoadRowsType = c.loaded;
        page.rows.LoadRows = 40;
        page.rows.SkipRows = 5;
        // LoadSessionOptions copies the model into the widgets, and selecting the list item here
        // does not write back into rows.
        page.rowsController.LoadSessionOptions();
        EXPECT_EQ(page.List()->currentText(), c.selected);
        EXPECT_EQ(page.RowFieldsShown(), c.fieldsShown);
        EXPECT_EQ(page.Spin("edtConvertRows")->value(), 40);
        EXPECT_EQ(page.Spin("edtSkipRows")->value(), 5);
        // Loading is not an edit: the model keeps what it was given.
        EXPECT_EQ(page.rows.LoadRowsType, c.loaded);
    }
}

// The log file field is checked as soon as its text changes. That is why setting an unwritable
// path below raises the message before any save.
TEST_F(RunSettingsTest, MiscValuesRoundTripAndUnwritableLogFilesAreRefused) {
    test::TempDir dir;
    const std::string kept = dir.File("kept.log");
    test::WriteFile(kept, "earlier run\n");
    misc.ErrorsToAllow = 7;
    misc.LogFile = kept;
    misc.Verify = true;
    miscController.LoadSessionOptions();
    EXPECT_EQ(Spin("edtErrorsToAllow")->value(), 7);
    EXPECT_TRUE(Child<QCheckBox>(&dialog, "chkVerify")->isChecked());
    EXPECT_EQ(LogFile()->text().toStdString(), kept);
    EXPECT_EQ(test::ReadFile(kept), "earlier run\n"); // the check leaves an existing log as it was

    // These edits reach the model only through SaveSessionOptions. The fresh path is tried for
    // writing and then removed.
    Spin("edtErrorsToAllow")->setValue(3);
    Child<QCheckBox>(&dialog, "chkVerify")->setChecked(false);
    const std::string fresh = dir.File("fresh.log");
    LogFile()->setText(QString::fromStdString(fresh));
    miscController.SaveSessionOptions();
    EXPECT_EQ(misc.ErrorsToAllow, 3);
    EXPECT_FALSE(misc.Verify);
    EXPECT_EQ(misc.LogFile, fresh);
    EXPECT_FALSE(FileExists(fresh)); // checked, not left behind
    EXPECT_TRUE(dialogs.Messages.isEmpty());

    // A folder that cannot hold the file (a plain file in its path) empties the field.
    const std::string blocked = kept + "/run.log";
    LogFile()->setText(QString::fromStdString(blocked));
    // Emptying the field afterwards raises no second message.
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].toStdString(),
              "Can not create log file \"" + blocked + "\": Not a directory, please select another file.");
    EXPECT_TRUE(LogFile()->text().isEmpty());
    miscController.SaveSessionOptions();
    EXPECT_EQ(misc.LogFile, "");
}

// InitUI given a package of another class throws EInvalidCast. Its text names the given class, the
// wanted class and the real type.
TEST(RunSettingsBinding, WrongPackageFailsWithTheCastError) {
    RegisterOnce();
    TPartUIPackage empty;
    TConvertRowsSelectController controller;
    try {
        controller.InitUI(&empty);
        FAIL() << "no cast error";
    } catch (const EInvalidCast& error) {
        EXPECT_STREQ(error.what(), "Cast Error: TPartUIPackage to TConvertRowsSelectUIPackage, Real type: TPartUIPackage");
    }
}

// Column 1 holds the source item names a, b and c that SelectItem matches. Six columns are enough
// for every column of the default config.
TEST(GridBatchOutputer, WritesEachResultIntoItsSourceItemsRow) {
    QTableWidget grid(3, 6);
    const QStringList items{"a", "b", "c"};
    for (int row = 0; row < 3; ++row) grid.setItem(row, 1, new QTableWidgetItem(items[row]));
    const TItemMapColumnConfig columns; // source 1, destination 2, result 4, rows 5
    TGridBatchOutputer outputer(&grid, columns);
    auto cell = [&](int row, int column) { return grid.item(row, column) ? grid.item(row, column)->text() : QString(); };

    // Each setter writes into the row of the last selected item. After the unknown name there is
    // no current row, so Failed lands nowhere and row b keeps Partly.
    outputer.SelectItem("b");
    outputer.SetResult("Partly");
    outputer.SetRecords(7);
    outputer.SetDestName("B");
    outputer.SelectItem("missing"); // an item without a row changes nothing
    outputer.SetResult("Failed");
    EXPECT_EQ((QStringList{cell(1, 2), cell(1, 4), cell(1, 5)}), (QStringList{"B", "Partly", "7"}));
    EXPECT_EQ((QStringList{cell(0, 4), cell(2, 4)}), (QStringList{"", ""}));

    // Reset empties the result and record columns but keeps the destination name.
    outputer.Reset();
    EXPECT_EQ((QStringList{cell(1, 2), cell(1, 4), cell(1, 5)}), (QStringList{"B", "", ""}));
}

// Bind looks for a grid named grdTables. With one, HasGrid is true and no batch bar is bound;
// without one, the dialog's pbBatch is bound instead.
TEST(NItemExecutePackage, BindsTheResultsGridWhenTheDialogHasOne) {
    RegisterOnce();
    TOutputAllDlg withProgress;
    TNItemConvertExecuteUIPackage progressPackage;
    progressPackage.Bind(&withProgress);
    EXPECT_FALSE(progressPackage.HasGrid());
    EXPECT_EQ(progressPackage.BatchProgress().pbBatch, Child<QProgressBar>(&withProgress, "pbBatch"));

    TOutputAllDlg withGrid;
    // Parented to the dialog, which deletes it.
    auto* grid = new QTableWidget(0, 6, &withGrid);
    grid->setObjectName("grdTables");
    TNItemConvertExecuteUIPackage gridPackage;
    gridPackage.Bind(&withGrid);
    EXPECT_TRUE(gridPackage.HasGrid());
    EXPECT_EQ(gridPackage.Grid().grdTables, grid);
    EXPECT_EQ(gridPackage.BatchProgress().pbBatch, nullptr);
}

// The execute page over a logged-on SQLite/MongoDB pair.
struct ExecutePageTest : ::testing::Test {
    // The three tables hold 120, 30 and 5 rows, which gives the total of 155 checked in the table
    // set run.
    ExecutePageTest()
        : pair("create table a (id integer primary key, name text);"
               "create table b (id integer primary key, name text);"
               "create table c (id integer primary key, name text);",
               "runexec") {
        RegisterOnce();
        // Small insert batches, so that the written rows (and the bar) move during these small runs.
        pair.MongoConvert.SetInsertBatchSize(10);
        Fill("a", 120);
        Fill("b", 30);
        Fill("c", 5);
    }
    // The Stop test changes the application display name, so it is cleared here for the tests that
    // follow.
    ~ExecutePageTest() override {
        QGuiApplication::setApplicationDisplayName(QString());
    }

    // The recursive CTE counts from 1 to count, and each row gets id i and name 'row ' || i. count
    // goes into the SQL text as a number.
    void Fill(const std::string& table, int count) {
        pair.Sqlite.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                         std::to_string(count) + ") insert into " + table + " select i, 'row ' || i from n;");
    }

    // Every session file written below sets its LogFile key to this path, so runs log into the
    // test's temporary folder.
    std::string LogFile() const { return dir.File("run.log"); }

    // A session file of the kind, loaded through the factory.
    void LoadSession(const std::string& name, const std::string& keys) {
        // The given keys come first, followed by fixed keys for all rows, up to 50 errors allowed
        // and the log file.
        const std::string file = dir.File(name);
        test::WriteFile(file, "[Convert]\n" + keys + "LoadRowsType=All\nErrorsToAllow=50\nLogFile=" + LogFile() + "\n");
        // The factory chooses the session kind from the file's keys. Any earlier session of the
        // fixture is replaced.
        session = factory.LoadSession(file);
    }
    // The collection takes the table's name. LoadType=Replace is what lets the rerun in the Stop
    // test end with exactly 3000 documents.
    void LoadOneTable(const std::string& table) {
        LoadSession("one.uld", "ConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\n"
                               "SourceTable=" + table + "\nCollection=" + table +
                                   "\nLoadType=Replace\nDestFields=_id|name\n");
    }
    // For {a, b} this gives SelectedItems=a,b and CollectionMaps=-1;a;a|-1;b;b. FieldsMaps gets
    // one entry per table, a=... and b=..., joined by commas.
    void LoadTableSet(const std::vector<std::string>& tables) {
        std::string selected, maps, fields;
        for (const std::string& t : tables) {
            selected += (selected.empty() ? "" : ",") + t;
            maps += (maps.empty() ? "" : "|") + ("-1;" + t + ";" + t);
            fields += (fields.empty() ? "" : ",") + (t + "=-1;id;_id;;0|-1;name;name;;0");
        }
        LoadSession("set.ula", "ConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                               "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=" + selected +
                                   "\nIncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=" + maps +
                                   "\nFieldsMaps=" + fields + "\n");
    }

    // The execute package and controller the factory makes for the session, on the dialog.
    void BindPage(QWidget& dialog) {
        // The package and controller are chosen by the session's convert type, so the same code
        // serves the one-table and the table-set dialogs. The package is bound to the dialog, and
        // the controller gets the session, before InitUI hands it the package.
        const TConvertTypeOptions& kind = session->ConvertTypeOptions();
        package = TakeAs<TPartUIPackage>(factory.NewExecuteUIPackage(kind), "TPartUIPackage");
        package->Bind(&dialog);
        controller = TakeAs<TExecuteController>(factory.NewExcuteController(kind), "TExecuteController");
        controller->SetSession(session.get());
        controller->InitUI(package.get());
    }

    // Sends a count command and reads n from the reply. nlohmann's at() throws when the reply has
    // no n.
    long long Count(const std::string& collection) {
        const auto reply =
            nlohmann::json::parse(pair.Mongo.GetConnection().RunCommand("{count: \"" + collection + "\"}"));
        return reply.at("n").get<long long>();
    }

    // QString::split keeps empty parts, so an empty output gives one empty string.
    static QStringList OutputLines(QWidget& dialog) {
        return Child<QPlainTextEdit>(&dialog, "memOutput")->toPlainText().split('\n');
    }

    // Members are destroyed in reverse order, so the controller, package and session go before the
    // connection pair and the folder.
    test::TLoggedOnPair pair;
    test::TempDir dir;
    TPellwickSessionObjectFactory factory;
    std::unique_ptr<TConvertSession> session;
    std::unique_ptr<TPartUIPackage> package;
    std::unique_ptr<TExecuteController> controller;
};

// Values are recorded from connect on, so positions holds every step the bar takes during the run,
// and the steps must rise.
TEST_F(ExecutePageTest, OneTableRunFillsTheProgressAndTheOutput) {
    test::TDialogRecorder dialogs;
    LoadOneTable("a");
    TOutputDlg dialog;
    BindPage(dialog);
    QList<int> positions;
    QObject::connect(Child<QProgressBar>(&dialog, "pbConvert"), &QProgressBar::valueChanged,
                     [&](int value) { positions << value; });
    ASSERT_TRUE(controller->Run());

    EXPECT_EQ(Count("a"), 120);
    auto* bar = Child<QProgressBar>(&dialog, "pbConvert");
    EXPECT_EQ(bar->maximum(), 120);
    EXPECT_EQ(bar->value(), 120);
    EXPECT_GE(positions.size(), 12); // every 10 rows
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(Child<QLabel>(&dialog, "lblPercent")->text(), "100 %");
    const QString status = Child<QLabel>(&dialog, "lblMessage")->text();
    EXPECT_TRUE(status.startsWith("120 records,    Elapsed: ")) << status.toStdString();
    EXPECT_EQ(Child<QLabel>(&dialog, "lblMessage")->toolTip(), status);
    EXPECT_TRUE(Child<QLabel>(&dialog, "lblNotify")->text().isEmpty());

    // Only the first two lines and the last two are fixed. The lines between them are not checked.
    const QStringList lines = OutputLines(dialog);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Converting...");
    EXPECT_EQ(lines[1], "Start Convert");
    EXPECT_EQ(lines[lines.size() - 2], "Total Convert Records: 120");
    EXPECT_EQ(lines.last(), "End Convert");
    // The same lines go into the log file named by the session.
    const std::string log = test::ReadFile(LogFile());
    EXPECT_NE(log.find("Converting..."), std::string::npos);
    EXPECT_NE(log.find("Total Convert Records: 120"), std::string::npos);

    // A second run starts with a cleared output.
    ASSERT_TRUE(controller->Run());
    // After two runs there is one Start Convert line, so the output was cleared rather than
    // appended to.
    EXPECT_EQ(OutputLines(dialog).count("Start Convert"), 1);
}

// The item bar steps once per table, from 1 to 3. The row bar takes at least 12 steps for a's 120
// rows and more for b and c. The record total of 155 is 120 + 30 + 5.
TEST_F(ExecutePageTest, ManyTablesMoveBothBarsAndEndWithTheTotals) {
    test::TDialogRecorder dialogs;
    LoadTableSet({"a", "b", "c"});
    TOutputAllDlg dialog;
    BindPage(dialog);
    QList<int> rowPositions, itemPositions;
    QObject::connect(Child<QProgressBar>(&dialog, "pbConvert"), &QProgressBar::valueChanged,
                     [&](int value) { rowPositions << value; });
    QObject::connect(Child<QProgressBar>(&dialog, "pbBatch"), &QProgressBar::valueChanged,
                     [&](int value) { itemPositions << value; });
    ASSERT_TRUE(controller->Run());

    EXPECT_EQ(Count("a"), 120);
    EXPECT_EQ(Count("b"), 30);
    EXPECT_EQ(Count("c"), 5);
    EXPECT_EQ(itemPositions, (QList<int>{1, 2, 3}));
    EXPECT_GE(rowPositions.size(), 12 + 3);
    auto* items = Child<QProgressBar>(&dialog, "pbBatch");
    EXPECT_EQ(items->maximum(), 3);
    EXPECT_EQ(Child<QLabel>(&dialog, "lblBatchPercent")->text(), "100 %");
    const QString itemStatus = Child<QLabel>(&dialog, "lblBatchMessage")->text();
    EXPECT_TRUE(itemStatus.startsWith("3 tables / 3 tables    Elapsed: ")) << itemStatus.toStdString();
    EXPECT_TRUE(itemStatus.endsWith("    Total Records: 155")) << itemStatus.toStdString();
    const QStringList lines = OutputLines(dialog);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{"Total 3 tables", "Converted 3 tables", "Succeeded 3 tables", "Failed (partly) 0 tables"}));
    EXPECT_TRUE(lines.contains("Total Convert Records: 155"));
}

// Table a is refilled with 3000 rows so that the run is still inside a when the queued stop is
// handled.
TEST_F(ExecutePageTest, StopEndsTheRunAfterTheCurrentRowWithTheItemPartly) {
    test::TDialogRecorder dialogs;
    pair.Sqlite.Exec("delete from a;");
    Fill("a", 3000);
    LoadTableSet({"a", "b"});
    TOutputAllDlg dialog;
    BindPage(dialog);
    const QString titleBefore = QGuiApplication::applicationDisplayName();
    controller->Stop();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), titleBefore) << "a stop while idle changes no title";
    // Pressed from the window's event loop, which the run lets in after every row.
    QString titleAfterStop;
    // A zero timer fires only once the event loop runs, which happens inside Run. The title is
    // read right after the stop, while the run is still going.
    QTimer::singleShot(0, [&] {
        controller->Stop();
        titleAfterStop = QGuiApplication::applicationDisplayName();
    });
    ASSERT_TRUE(controller->Run());

    EXPECT_EQ(titleAfterStop, "CorvessaConvert Stop");
    // None was set before the run: none again, so window titles get nothing added.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "") << "the run's end gives the title back";
    // Part of a was written and none of b, so the stop ends the whole table set and not only the
    // current table.
    const long long converted = Count("a");
    EXPECT_GT(converted, 0);
    EXPECT_LT(converted, 3000);
    EXPECT_EQ(Count("b"), 0);
    const QStringList lines = OutputLines(dialog);
    EXPECT_EQ(lines.count("Stopped"), 1);
    EXPECT_TRUE(lines.contains(QString("Total Convert Records: %1").arg(converted)));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(lines.size() - 6), (QStringList{"Total 2 tables", "Converted 1 tables", "Succeeded 0 tables",
                                                       "Failed (partly) 1 tables", "Failed (partly) tables:", "a"}));
    // A partly converted item still moves the item bar.
    EXPECT_EQ(Child<QProgressBar>(&dialog, "pbBatch")->value(), 1);

    // The next run goes through again.
    ASSERT_TRUE(controller->Run());
    // The rerun writes all of a and all of b, so the stop does not carry over into the next run.
    EXPECT_EQ(Count("a"), 3000);
    EXPECT_EQ(Count("b"), 30);
}

// Each refused run returns false and leaves only its own line in the output, so the earlier output
// is cleared each time.
TEST_F(ExecutePageTest, RunWithoutAConnectionSaysSoInTheOutput) {
    test::TDialogRecorder dialogs;
    LoadOneTable("c");
    TOutputDlg dialog;
    BindPage(dialog);

    pair.Mongo.GetConnection().Disconnect();
    EXPECT_FALSE(controller->Run());
    EXPECT_EQ(OutputLines(dialog), (QStringList{TConvertSessionExecuteController::MongoNotConnectedText}));

    // A source that cannot be reopened.
    pair.DB.GetConnection().Disconnect();
    // A file in a folder that does not exist, so reopening the source fails.
    pair.DB.GetConnection().Database = dir.File("gone/missing.db");
    EXPECT_FALSE(controller->Run());
    EXPECT_EQ(OutputLines(dialog), (QStringList{TConvertSessionExecuteController::SourceNotConnectedText}));
    // The refusal is written to the session's log file as well.
    EXPECT_NE(test::ReadFile(LogFile()).find(TConvertSessionExecuteController::SourceNotConnectedText),
              std::string::npos);
}

// A window-mode application whose window run is the test body (the error report needs it).
class TWindowRunApp : public TApp {
public:
    // Built with no arguments and a fixed program path. RunGUI runs the test body in place of a
    // window loop and returns ExitSuccess.
    explicit TWindowRunApp(std::function<void()> body) : TApp({}, "/opt/corvessa-ui-test"), Body(std::move(body)) {}
    int RunGUI() override {
        Body();
        return ExitSuccess;
    }
    std::function<void()> Body;
};

// The first run, over c, raises no message even though an error was logged before it. The second
// run, over the table with a repeated id, keeps one document and ends with exactly one message.
TEST_F(ExecutePageTest, ARunThatLoggedErrorsEndsWithTheErrorReport) {
    test::TDialogRecorder dialogs;
    TWindowRunApp app([&] {
        // An error logged before the run is no error of the run.
        TLog::Global().Error("an earlier error of the window");
        LoadOneTable("c");
        TOutputDlg clean;
        BindPage(clean);
        ASSERT_TRUE(controller->Run());
        EXPECT_EQ(Count("c"), 5);
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.LastMessage().toStdString();

        // A table whose second row repeats the first one's _id.
        pair.Sqlite.Exec("create table twice (id integer, name text); insert into twice values (1, 'a'), (1, 'b');");
        LoadOneTable("twice");
        TOutputDlg failed;
        BindPage(failed);
        ASSERT_TRUE(controller->Run());
        // Run still returns true with one row refused; the session allows up to 50 errors.
        EXPECT_EQ(Count("twice"), 1);
        EXPECT_EQ(dialogs.Messages, QStringList{"Convert Has Exception."});
        EXPECT_EQ(ErrorMemoryLog()->GetText(), "") << "the report clears what it showed";
    });
    // An ASSERT inside the body returns only from the lambda, so a failed step skips the rest of
    // the body without leaving app.Run.
    EXPECT_EQ(app.Run(), ExitSuccess);
}

} // namespace
} // namespace corvessa
