// The session wizards end to end, offscreen, against a SQLite file made by the test and the shared
// FerretDB: each session kind built from its first step to a finished run with the documents
// checked in the server; every kind's steps as pages of one window that keeps its place; the
// steps' checks; Cancel; Stop during a run; a saved session reopened at the summary.
#include "../UiTestSupport.h"

#include "app/UClassRegistration.h"
#include "base/ULog.h"
#include "engine/UDestSetOptions.h"
#include "engine/UIterativeConverter.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "platform/UMyIniFile.h"
#include "sourcedb/USqliteChangeCapture.h"
#include "sourcedb/USqliteConnection.h"
#include "support/TestFolders.h"
#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/editor/UEditorControls.h"
#include "ui/editor/UEditorRegistration.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/URelationsPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QListWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace corvessa {
namespace {

using test::Child;

// Three tables: people has three rows and three columns, staff two rows with the same columns,
// pets two rows; the counts below add up from these, e.g. people and staff into one collection
// give 3 + 2 = 5 documents.
const char* const WizardSql =
    "create table people (id integer primary key, name text, city text);"
    "insert into people values (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cid', 'Lima');"
    "create table staff (id integer primary key, name text, city text);"
    "insert into staff values (10, 'Dora', 'Kyiv'), (11, 'Eli', 'Oslo');"
    "create table pets (id integer primary key, kind text);"
    "insert into pets values (1, 'cat'), (2, 'dog');";

// Each test gets a fresh fixture: a new SQLite file and MongoDB database from Pair, a new temp
// folder and an empty dialog recorder.
class SessionWizard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static local runs the registration once per process; any later call of
        // SetUpTestSuite finds it already done.
        static const bool registered = [] {
            RegisterAllClasses();
            RegisterEditorClasses();
            return true;
        }();
        (void)registered;
    }
    // Clears the application display name after every test, so a name left behind by a run is not
    // added to the window titles of later tests.
    ~SessionWizard() override { QGuiApplication::setApplicationDisplayName(QString()); }

    // Builds, but does not show, the wizard of the given kind name, using the fixture's Factory.
    std::unique_ptr<TConvertWizard> New(const std::string& kind) {
        return NewConvertWizard(TConvertTypeOptions::FromConvertType(kind), Factory);
    }
    // A shown table session of "people" on its destination step, the collection typed in.
    std::unique_ptr<TConvertWizard> PeopleInto(const std::string& collection) {
        auto wizard = New("TableToMongoCollection");
        TWizardDlg* source = wizard->Dialogs().at(0);
        // Shown without a modal loop, so the caller clicks through the steps itself instead of
        // from a WhenModal callback.
        wizard->Window()->show();
        Choose(source, "cbbSourceTable", "people");
        Click(source, "btnNext");
        TypeCollection(wizard->DestDialog(), collection);
        return wizard;
    }

    // QAbstractButton::click does nothing on a disabled button, so the assertion turns a silently
    // ignored click into a failure.
    static void Click(QWidget* dialog, const char* button) {
        QPushButton* found = Child<QPushButton>(dialog, button);
        ASSERT_TRUE(found->isEnabled()) << button;
        found->click();
    }
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
    // Choose emits it to reach handlers bound to the user's pick.
    static void Choose(QWidget* dialog, const char* list, const QString& text) {
        auto* combo = Child<QComboBox>(dialog, list);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << "no entry " << text.toStdString() << " in " << list;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Only the edit text changes; no activated signal is sent, unlike Choose.
    static void TypeCollection(QWidget* dialog, const std::string& name) {
        auto* combo = Child<QComboBox>(dialog, "cbbDestCollection");
        combo->setEditText(QString::fromStdString(name));
    }
    // Ticks exactly the rows of the grid whose text in textColumn is listed.
    static void TickOnly(QTableWidget* grid, const QStringList& names, int textColumn) {
        // Every row is set, so rows not listed are unticked and an empty list unticks them all;
        // column 0 holds the check box.
        for (int row = 0; row < grid->rowCount(); ++row) {
            const bool wanted = names.contains(grid->item(row, textColumn)->text());
            grid->item(row, 0)->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
        }
    }
    static QStringList OutputLines(QWidget* dialog) {
        // The output memo's text, one entry per line, so last() is the last line written.
        return Child<QPlainTextEdit>(dialog, "memOutput")->toPlainText().split('\n');
    }

    nlohmann::json Find(const std::string& collection) {
        // A raw find sorted by _id; only the cursor's first batch is read, enough for the few
        // documents these tests write.
        const auto reply = nlohmann::json::parse(Pair.Mongo.GetConnection().RunCommand(
            "{find: \"" + collection + "\", sort: {_id: 1}}"));
        return reply.at("cursor").at("firstBatch");
    }
    long long Count(const std::string& collection) {
        const auto reply =
            nlohmann::json::parse(Pair.Mongo.GetConnection().RunCommand("{count: \"" + collection + "\"}"));
        // The count command's reply carries the number of documents in "n".
        return reply.at("n").get<long long>();
    }
    std::vector<std::string> Names(const std::string& collection) {
        std::vector<std::string> names;
        // Names in _id order; at throws if a document has no name field.
        for (const auto& document : Find(collection)) names.push_back(document.at("name").get<std::string>());
        return names;
    }

    // From the summary: Next runs the conversion in the convert dialog.
    void RunFromSummary(TConvertWizard& wizard) {
        ASSERT_TRUE(wizard.SummaryDialog()->isVisible());
        EXPECT_FALSE(Child<QPlainTextEdit>(wizard.SummaryDialog(), "memSummary")->toPlainText().isEmpty());
        // The run finishes inside the click, so right after it Stop is already disabled and Close
        // and Back are enabled again.
        Click(wizard.SummaryDialog(), "btnNext");
        ASSERT_TRUE(wizard.ConvertDialog()->isVisible());
        EXPECT_FALSE(wizard.SummaryDialog()->isVisible());
        EXPECT_FALSE(wizard.ConvertDialog()->StopButton()->isEnabled());
        EXPECT_TRUE(wizard.ConvertDialog()->CloseButton()->isEnabled());
        EXPECT_TRUE(wizard.ConvertDialog()->BackButton()->isEnabled());
    }

    // Records the messages and confirmations the wizard shows; tests set ConfirmAnswer to choose
    // the reply.
    test::TDialogRecorder Dialogs;
    // The SQLite file holds WizardSql and is logged on together with the MongoDB database named
    // edwiz.
    test::TLoggedOnPair Pair{WizardSql, "edwiz"};
    test::TempDir Dir;
    TPellwickSessionObjectFactory Factory;
};

TEST_F(SessionWizard, TableToCollectionFromTheFirstDialogToTheDocuments) {
    auto wizard = New("TableToMongoCollection");
    TWizardDlg* source = wizard->Dialogs().at(0);
    TWizardWindow* window = wizard->Window();
    EXPECT_EQ(source->windowTitle(), "Source");
    EXPECT_EQ(window->windowTitle(), "Source");
    EXPECT_TRUE(source->BackButton()->isHidden());
    EXPECT_EQ(window->StepComments(), (QStringList{"Open Source", "Set Target", "Summary", "Convert Data"}));
    // one row a step, only the current one selected; "Summary", whose comment only repeats its name,
    // shows its name alone, so its row is lower than the others
    auto* steps = test::Child<QListWidget>(window, "lstSteps");
    window->show();
    ASSERT_EQ(steps->count(), 4);
    EXPECT_EQ(steps->selectedItems(), QList<QListWidgetItem*>{steps->item(0)});
    EXPECT_LT(steps->visualItemRect(steps->item(2)).height(), steps->visualItemRect(steps->item(1)).height());
    window->hide();
    QStringList captions;
    for (TWizardDlg* dialog : wizard->Dialogs()) captions << dialog->windowTitle();
    // Captions are the dialogs' own titles and differ from the step list's comments above.
    EXPECT_EQ(captions, (QStringList{"Source", "Target", "Summary", "Convert"}));
    EXPECT_EQ(wizard->ConvertDialog()->ViewButton()->text(), "View");
    EXPECT_NE(dynamic_cast<TOpenTableDlg*>(source), nullptr);

    window->show();
    // With no table chosen, Next shows the message and the source step stays.
    Click(source, "btnNext");
    EXPECT_EQ(Dialogs.LastMessage(), "choice or input table name");
    EXPECT_TRUE(source->isVisible());

    Choose(source, "cbbSourceTable", "people");
    Click(source, "btnNext");
    TWizardDlg* dest = wizard->DestDialog();
    ASSERT_TRUE(dest->isVisible()) << Dialogs.Messages.join("|").toStdString();
    EXPECT_FALSE(source->isVisible());
    // One row per column of people: id, name and city.
    EXPECT_EQ(Child<QTableWidget>(dest, "grdFields")->rowCount(), 3);

    TypeCollection(dest, "people_one");
    // Replace, so the second run below leaves three documents, not six.
    Choose(dest, "cbbLoadType", "Replace");
    Click(dest, "btnNext");
    RunFromSummary(*wizard);

    EXPECT_EQ(Names("people_one"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    const nlohmann::json first = Find("people_one").at(0);
    EXPECT_EQ(first.at("city"), "Oslo");
    EXPECT_EQ(OutputLines(wizard->ConvertDialog()).last(), "End Convert");
    // The bar ends at the number of rows converted, three.
    EXPECT_EQ(wizard->ConvertDialog()->findChild<QProgressBar*>("pbConvert")->value(), 3);

    // Back returns to the summary; a second run replaces the documents.
    Click(wizard->ConvertDialog(), "btnBack");
    EXPECT_TRUE(wizard->SummaryDialog()->isVisible());
    Click(wizard->SummaryDialog(), "btnNext");
    // Still 3 after the second run, because Replace removes the first run's documents.
    EXPECT_EQ(Count("people_one"), 3);
}

// Every top-level window on screen.
QWidgetList VisibleWindows() {
    QWidgetList shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) shown << window;
    return shown;
}

// Each kind, from its first step to the run and back to the first: one modal window shows every
// step as its page, where the user put it and at the size they gave it, and no other window
// appears; the step list highlights the step and the title names it.
TEST_F(SessionWizard, EveryKindShowsItsStepsInOneWindowThatKeepsItsPlaceAndSize) {
    struct TCase {
        const char* Kind;
        std::function<void(TWizardDlg* first)> FillFirstStep;
        // Typed on the target step of the kinds with one collection.
        const char* Collection;
    };
    const TCase cases[] = {
        {"TableToMongoCollection", [](TWizardDlg* first) { Choose(first, "cbbSourceTable", "people"); },
         "walk_table"},
        {"QueryToMongoCollection",
         [](TWizardDlg* first) {
             Child<QPlainTextEdit>(first, "edtSql")->setPlainText("select id, name from people");
         },
         "walk_query"},
        {"TableSetToMongoCollection",
         [](TWizardDlg* first) { TickOnly(Child<QTableWidget>(first, "grdTableList"), {"people", "staff"}, 1); },
         "walk_similar"},
        {"TableSetToMongoCollectionSet",
         [](TWizardDlg* first) { TickOnly(Child<QTableWidget>(first, "grdTableList"), {"people", "pets"}, 1); },
         nullptr},
    };
    // Where the user put the window and how large they made it, before the first step.
    const QRect placed(90, 70, 900, 620);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        auto wizard = New(c.Kind);
        const std::vector<TWizardDlg*>& pages = wizard->Dialogs();
        // Index of the run step, the one page with no Next.
        const int last = static_cast<int>(pages.size()) - 1;
        TWizardWindow* window = wizard->Window();
        // Set before the first step shows, so expectStep can check that no step moves or resizes
        // the window.
        window->setGeometry(placed);
        auto* stepList = Child<QListWidget>(window, "lstSteps");
        QStringList forward, backward;
        // Checks one step: the window is the only visible top-level and the active modal widget,
        // keeps its geometry, shows only this page, selects only this step's row and takes that
        // row's text as its title; the title is kept for the comparisons after Run.
        const auto expectStep = [&](int step, QStringList& titles) {
            SCOPED_TRACE(step);
            EXPECT_EQ(VisibleWindows(), QWidgetList{window});
            EXPECT_EQ(QApplication::activeModalWidget(), window);
            EXPECT_EQ(window->geometry(), placed);
            for (int other = 0; other <= last; ++other)
                EXPECT_EQ(pages[other]->isVisible(), other == step) << other;
            EXPECT_EQ(pages[step]->window(), window);
            EXPECT_EQ(window->CurrentPage(), pages[step]);
            ASSERT_EQ(stepList->count(), last + 1);
            EXPECT_EQ(stepList->selectedItems(), QList<QListWidgetItem*>{stepList->item(step)});
            EXPECT_EQ(window->windowTitle(), stepList->item(step)->text());
            // Enter goes forward (the run step has no "Next").
            EXPECT_TRUE(pages[step]->NextButton()->isHidden() || pages[step]->NextButton()->isDefault());
            titles << window->windowTitle();
        };
        // The callback runs once the window is shown modally and drives it from inside the modal
        // loop; Run below returns only after Cancel closes it.
        test::WhenModal([&](QWidget* shown) {
            EXPECT_EQ(shown, window);
            // The first step is filled before the loop, so its Next passes the step's check.
            c.FillFirstStep(pages.front());
            for (int step = 0; step < last; ++step) {
                expectStep(step, forward);
                // Only kinds with one collection type a name, and only on the destination step.
                if (c.Collection != nullptr && pages[step] == wizard->DestDialog())
                    TypeCollection(pages[step], c.Collection);
                Click(pages[step], "btnNext");
            }
            // Reaching the last page means Next on the summary ran the conversion, which must have
            // ended.
            expectStep(last, forward);
            EXPECT_TRUE(OutputLines(wizard->ConvertDialog()).contains("End Convert"))
                << Dialogs.Messages.join("|").toStdString();
            for (int step = last; step > 0; --step) {
                Click(pages[step], "btnBack");
                expectStep(step - 1, backward);
            }
            // Cancel on the first page closes the modal window, which ends Run.
            Click(pages.front(), "btnCancel");
        });
        wizard->Run();
        EXPECT_FALSE(window->isVisible());
        // Titles seen going forward are exactly the step captions in order.
        EXPECT_EQ(forward, window->StepCaptions());
        QStringList captionsBack = window->StepCaptions();
        std::reverse(captionsBack.begin(), captionsBack.end());
        // Going back starts one step below the run step, so the reversed captions lose their first
        // entry: with four steps the backward titles are those of steps 2, 1 and 0.
        EXPECT_EQ(backward, captionsBack.mid(1));
    }
}

TEST_F(SessionWizard, QueryToCollectionRunsTheQuery) {
    auto wizard = New("QueryToMongoCollection");
    TWizardDlg* source = wizard->Dialogs().at(0);
    // The query kind's first step is a TOpenQueryDlg.
    EXPECT_NE(dynamic_cast<TOpenQueryDlg*>(source), nullptr);
    wizard->Window()->show();
    Click(source, "btnNext");
    EXPECT_EQ(Dialogs.LastMessage(), "Please input query.");

    Child<QPlainTextEdit>(source, "edtSql")->setPlainText("select id, name from people where id >= 2");
    // btnGetFields reads the query's fields before Next is pressed.
    Click(source, "btnGetFields");
    Click(source, "btnNext");
    TWizardDlg* dest = wizard->DestDialog();
    ASSERT_TRUE(dest->isVisible()) << Dialogs.Messages.join("|").toStdString();
    TypeCollection(dest, "query_out");
    Click(dest, "btnNext");
    RunFromSummary(*wizard);
    // where id >= 2 leaves Bob and Cid, in _id order.
    EXPECT_EQ(Names("query_out"), (std::vector<std::string>{"Bob", "Cid"}));
}

TEST_F(SessionWizard, AQueryTheDatabaseCannotReadIsShownOnThePageLoggedAndKeepsNextFromMovingOn) {
    auto wizard = New("QueryToMongoCollection");
    TWizardDlg* source = wizard->Dialogs().at(0);
    wizard->Window()->show();
    auto* error = Child<QLabel>(source, "lblSourceError");
    // The error label stays hidden until a read fails.
    EXPECT_FALSE(error->isVisible());
    auto* sql = Child<QPlainTextEdit>(source, "edtSql");

    sql->setPlainText("select * from nosuchtable");
    // The failed read shows the database's message on the page and logs it with a prefix.
    Click(source, "btnGetFields");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "no such table: nosuchtable");
    EXPECT_NE(TDebugHelper::GetLog().find("The source cannot be read: no such table: nosuchtable"), std::string::npos);
    Click(source, "btnNext");
    // Next repeats the same text as a message and does not move on.
    EXPECT_EQ(Dialogs.LastMessage(), "no such table: nosuchtable");
    EXPECT_TRUE(source->isVisible());
    EXPECT_FALSE(wizard->DestDialog()->isVisible());

    // A text changed without "Show Data" is read on Next: the error, then a good query moves on.
    sql->setPlainText("select nosuchcolumn from people");
    // The changed text is read on Next itself, so the label takes the new error before the step
    // refuses to move.
    Click(source, "btnNext");
    EXPECT_EQ(Dialogs.LastMessage(), "no such column: nosuchcolumn");
    EXPECT_EQ(error->text(), "no such column: nosuchcolumn");
    EXPECT_FALSE(wizard->DestDialog()->isVisible());
    sql->setPlainText("select id, name from people");
    Click(source, "btnNext");
    ASSERT_TRUE(wizard->DestDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
    // A query that reads hides the label again, and the destination lists its two columns.
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(Child<QTableWidget>(wizard->DestDialog(), "grdFields")->rowCount(), 2);
}

TEST_F(SessionWizard, SimilarTablesIntoOneCollection) {
    auto wizard = New("TableSetToMongoCollection");
    TWizardDlg* sourceSet = wizard->Dialogs().at(0);
    EXPECT_EQ(sourceSet->windowTitle(), "Open Source");
    EXPECT_TRUE(sourceSet->BackButton()->isHidden());
    wizard->Window()->show();
    auto* grid = Child<QTableWidget>(sourceSet, "grdTableList");

    // Nothing ticked: the message, and the dialog stays.
    TickOnly(grid, {}, 1);
    Click(sourceSet, "btnNext");
    EXPECT_EQ(Dialogs.LastMessage(), "Please select items.");
    EXPECT_TRUE(sourceSet->isVisible());

    // people and staff share their columns, so both go into one collection.
    TickOnly(grid, {"people", "staff"}, 1);
    Click(sourceSet, "btnNext");
    TWizardDlg* dest = wizard->DestDialog();
    ASSERT_TRUE(dest->isVisible()) << Dialogs.Messages.join("|").toStdString();
    TypeCollection(dest, "everyone");
    Choose(dest, "cbbLoadType", "Replace");
    Click(dest, "btnNext");
    RunFromSummary(*wizard);

    // 3 people + 2 staff = 5 documents.
    EXPECT_EQ(Count("everyone"), 5);
    std::vector<std::string> names = Names("everyone");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cid", "Dora", "Eli"}));
    // The session records that several sources share one destination.
    EXPECT_TRUE(wizard->Session().DestSetOptions().DestOptions().IsSharedDest);
}

TEST_F(SessionWizard, TablesIntoCollectionsShowBothBarsAndTheTotals) {
    auto wizard = New("TableSetToMongoCollectionSet");
    QStringList captions;
    for (TWizardDlg* dialog : wizard->Dialogs()) captions << dialog->windowTitle();
    // The many-to-many kind adds Map and Relations steps between Target and Summary.
    EXPECT_EQ(captions, (QStringList{"Open Source", "Target", "Map", "Relations", "Summary", "Convert"}));
    EXPECT_EQ(wizard->ConvertDialog()->ViewButton()->text(), "View Last");

    TWizardDlg* sourceSet = wizard->Dialogs().at(0);
    wizard->Window()->show();
    TickOnly(Child<QTableWidget>(sourceSet, "grdTableList"), {"people", "pets"}, 1);
    Click(sourceSet, "btnNext");
    TWizardDlg* destSet = wizard->DestDialog();
    ASSERT_TRUE(destSet->isVisible()) << Dialogs.Messages.join("|").toStdString();
    const TRadioGroup* loadType = Child<TRadioGroup>(destSet, "rgConvertType");
    // The target step starts at Replace without the test choosing it.
    EXPECT_EQ(loadType->Items().value(loadType->ItemIndex()), "Replace");
    Click(destSet, "btnNext");
    auto* itemMap = static_cast<TNToNWizard*>(wizard.get())->ItemMapDialog();
    ASSERT_TRUE(itemMap->isVisible()) << Dialogs.Messages.join("|").toStdString();
    auto* items = Child<QTableWidget>(itemMap, "grdTables");
    // One row per ticked table.
    ASSERT_EQ(items->rowCount(), 2);
    Click(itemMap, "btnNext");
    auto* relations = static_cast<TNToNWizard*>(wizard.get())->RelationsDialog();
    ASSERT_TRUE(relations->isVisible()) << Dialogs.Messages.join("|").toStdString();
    Click(relations, "btnNext");

    // Both bars' values are recorded as the run moves them: pbConvert for rows, pbBatch for
    // tables.
    QList<int> rowPositions, itemPositions;
    QObject::connect(Child<QProgressBar>(wizard->ConvertDialog(), "pbConvert"), &QProgressBar::valueChanged,
                     [&](int value) { rowPositions << value; });
    QObject::connect(Child<QProgressBar>(wizard->ConvertDialog(), "pbBatch"), &QProgressBar::valueChanged,
                     [&](int value) { itemPositions << value; });
    RunFromSummary(*wizard);

    EXPECT_EQ(Names("people"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(Count("pets"), 2);
    // pbBatch steps once per table, to 1 then 2.
    EXPECT_EQ(itemPositions, (QList<int>{1, 2}));
    EXPECT_FALSE(rowPositions.isEmpty());
    const QStringList lines = OutputLines(wizard->ConvertDialog());
    EXPECT_TRUE(lines.contains("Total 2 tables")) << lines.join("|").toStdString();
    EXPECT_TRUE(lines.contains("Succeeded 2 tables"));
    // 3 people + 2 pets = 5 records.
    EXPECT_TRUE(lines.contains("Total Convert Records: 5"));
}

TEST_F(SessionWizard, CancelOnTheDestinationClosesEveryDialogAndAsksNothing) {
    auto wizard = New("TableToMongoCollection");
    TWizardDlg* source = wizard->Dialogs().at(0);
    bool reachedDest = false;
    test::WhenModal([&](QWidget* shown) {
        EXPECT_EQ(shown, wizard->Window());
        EXPECT_TRUE(source->isVisible());
        Choose(source, "cbbSourceTable", "pets");
        Click(source, "btnNext");
        reachedDest = wizard->DestDialog()->isVisible();
        Click(wizard->DestDialog(), "btnCancel");
    });
    wizard->Run();
    EXPECT_TRUE(reachedDest);
    EXPECT_FALSE(wizard->Window()->isVisible());
    // After Run returns no dialog of the wizard is still visible.
    for (TWizardDlg* dialog : wizard->Dialogs()) EXPECT_FALSE(dialog->isVisible()) << dialog->windowTitle().toStdString();
    // Cancel asked for no confirmation.
    EXPECT_TRUE(Dialogs.Confirmations.isEmpty());
    EXPECT_FALSE(wizard->Showing());
}

TEST_F(SessionWizard, StopDuringALongRunEndsItAfterTheCurrentRowWithThePartlyItem) {
    // Adds the rows 100 through 4000 to pets, 3901 more, so pets holds 3903 rows and the run lasts
    // long enough for Stop to land inside the table.
    Pair.Sqlite.Exec("with recursive n(i) as (select 100 union all select i + 1 from n where i < 4000) "
                     "insert into pets select i, 'kind ' || i from n;");
    // The test's own connection is closed once the rows are written, before the wizard reads the
    // file.
    Pair.Sqlite.Close();
    auto wizard = New("TableSetToMongoCollectionSet");
    TWizardDlg* sourceSet = wizard->Dialogs().at(0);
    wizard->Window()->show();
    // staff is ticked too, so the total line checked below counts rows of both tables.
    TickOnly(Child<QTableWidget>(sourceSet, "grdTableList"), {"pets", "staff"}, 1);
    Click(sourceSet, "btnNext");
    Click(wizard->DestDialog(), "btnNext");
    Click(static_cast<TNToNWizard*>(wizard.get())->ItemMapDialog(), "btnNext");
    Click(static_cast<TNToNWizard*>(wizard.get())->RelationsDialog(), "btnNext");
    ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();

    TConvertDlg* convert = wizard->ConvertDialog();
    bool stopWasEnabled = false, closeEnabledAfterStop = false, backDuringRun = true;
    // "Stop" pressed once the bar has moved: the run lets the window's events in between rows.
    bool pressed = false;
    // Stop is pressed once pbConvert reaches 10; the click is queued with a zero-delay timer so it
    // runs from the event loop between rows, not inside the bar's signal.
    QObject::connect(Child<QProgressBar>(convert, "pbConvert"), &QProgressBar::valueChanged, [&](int value) {
        // pressed keeps later values from queueing a second Stop.
        if (pressed || value < 10) return;
        pressed = true;
        QTimer::singleShot(0, [&] {
            // State captured just before Stop: the test expects Stop enabled and Back disabled
            // while the run goes on.
            stopWasEnabled = convert->StopButton()->isEnabled();
            backDuringRun = convert->BackButton()->isEnabled();
            convert->StopButton()->click();
            closeEnabledAfterStop = convert->CloseButton()->isEnabled();
        });
    });
    // The click returns after the stopped run has ended.
    Click(wizard->SummaryDialog(), "btnNext");
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(stopWasEnabled);
    EXPECT_FALSE(backDuringRun);
    EXPECT_TRUE(closeEnabledAfterStop);

    // Some pets rows reached the server, but not every row.
    const long long converted = Count("pets");
    EXPECT_GT(converted, 0);
    EXPECT_LT(converted, 4002);
    const QStringList lines = OutputLines(convert);
    // Exactly one Stopped line.
    EXPECT_EQ(lines.count("Stopped"), 1) << lines.join("|").toStdString();
    // None was set before the run: none again, so window titles get nothing added.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "") << "the title a Stop changed is given back";
    EXPECT_TRUE(lines.contains("Failed (partly) 1 tables")) << lines.join("|").toStdString();
    // Every row the run reports as converted (both tables) is in the server, none more.
    EXPECT_TRUE(lines.contains(QString("Total Convert Records: %1").arg(converted + Count("staff"))))
        << converted << " in the server; output: " << lines.join("|").toStdString();
    // After the run, Stop is disabled and Back enabled again.
    EXPECT_FALSE(convert->StopButton()->isEnabled());
    EXPECT_TRUE(convert->BackButton()->isEnabled());
}

TEST_F(SessionWizard, AFailedRunGivesTheButtonsBack) {
    // people on the destination step with collection never; Next then reaches the summary.
    auto wizard = PeopleInto("never");
    Click(wizard->DestDialog(), "btnNext");
    // The MongoDB connection is cut after the steps are filled, so the run itself fails.
    Pair.Mongo.GetConnection().Disconnect();
    RunFromSummary(*wizard);
    TConvertDlg* convert = wizard->ConvertDialog();
    // After the failure each of these four buttons is usable again, while Stop is not.
    for (QPushButton* button : {convert->BackButton(), convert->CloseButton(), convert->SaveSessionButton(),
                                convert->ViewButton()})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_FALSE(convert->StopButton()->isEnabled());
    // The failure wrote something to the output.
    EXPECT_FALSE(OutputLines(convert).join("|").isEmpty());
}

TEST_F(SessionWizard, ASavedManyToManySessionOpensAtTheSummaryAndBackShowsItsRelationsThenTheItemMap) {
    const std::string file = Dir.File("saved.ula");
    // The session names two tables with Replace, a collection map for each, and one relation from
    // pets.id to people.id embedded in the child under owner; the run log goes into Dir.
    test::WriteFile(file, "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                          "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=people,pets\n"
                          "IncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=-1;people;people|-1;pets;pets\n"
                          "Relations=pets;id;people;id;EmbedInChild;owner\n"
                          "LoadRowsType=All\nErrorsToAllow=0\nLogFile=" + Dir.File("run.log") + "\n");
    auto wizard = New("TableSetToMongoCollectionSet");
    auto* itemMap = static_cast<TNToNWizard*>(wizard.get())->ItemMapDialog();
    TRelationsDlg* relations = static_cast<TNToNWizard*>(wizard.get())->RelationsDialog();
    bool summaryFirst = false, relationsAfterBack = false, itemMapAfterBack = false;
    QString summary, relationRow;
    test::WhenModal([&](QWidget* shown) {
        // A loaded session opens with the summary as its first shown page.
        summaryFirst = shown == wizard->Window() && wizard->SummaryDialog()->isVisible();
        summary = Child<QPlainTextEdit>(wizard->SummaryDialog(), "memSummary")->toPlainText();
        // Back from the summary goes to Relations, not to the first step.
        Click(wizard->SummaryDialog(), "btnBack");
        relationsAfterBack = relations->isVisible() && !wizard->SummaryDialog()->isVisible();
        // The field cell of the single row; with any other row count it stays empty, so the check
        // below fails.
        relationRow = relations->Grid()->rowCount() == 1 ? relations->Grid()->item(0, rcField)->text() : QString();
        Click(relations, "btnBack");
        itemMapAfterBack = itemMap->isVisible() && !relations->isVisible();
        // Cancel on the item map closes the window and ends LoadSessionFile.
        Click(itemMap, "btnCancel");
    });
    // Opens the file and shows the window modally, which runs the callback above.
    wizard->LoadSessionFile(file);
    EXPECT_TRUE(summaryFirst);
    EXPECT_TRUE(relationsAfterBack);
    EXPECT_EQ(relationRow, "owner"); // the session's own relation, shown
    EXPECT_TRUE(itemMapAfterBack);
    EXPECT_TRUE(summary.startsWith("From : ")) << summary.toStdString();
    // The load is logged with the file's path.
    EXPECT_NE(TDebugHelper::GetLog().find("Load session file: " + file), std::string::npos);
}

TEST_F(SessionWizard, AnUnchangedManyToManySessionIsNotOfferedForSavingAfterARun) {
    const std::string file = Dir.File("all.ula");
    {
        auto wizard = New("TableSetToMongoCollectionSet");
        TWizardDlg* sourceSet = wizard->Dialogs().at(0);
        wizard->Window()->show();
        TickOnly(Child<QTableWidget>(sourceSet, "grdTableList"), {"people", "pets"}, 1);
        Click(sourceSet, "btnNext");
        Click(wizard->DestDialog(), "btnNext");
        Click(static_cast<TNToNWizard*>(wizard.get())->ItemMapDialog(), "btnNext");
        Click(static_cast<TNToNWizard*>(wizard.get())->RelationsDialog(), "btnNext");
        ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
        // Saved after a run, as "Save Session" does.
        Click(wizard->SummaryDialog(), "btnNext");
        wizard->Configuration().SaveAll();
        wizard->Session().Save(file);
        // Saving clears the modified flag.
        EXPECT_FALSE(wizard->Session().IsModified()) << "right after saving";
    }
    // The saved bytes, compared after the second run.
    const std::string saved = test::ReadFile(file);

    // Opened unchanged and run: closing asks nothing and the file stays as it was.
    auto wizard = New("TableSetToMongoCollectionSet");
    test::WhenModal([&](QWidget*) {
        // The reopened session runs from the summary and its run step is closed at once.
        Click(wizard->SummaryDialog(), "btnNext");
        Click(wizard->ConvertDialog(), "btnClose");
    });
    wizard->LoadSessionFile(file);
    EXPECT_EQ(Count("people"), 3);
    EXPECT_TRUE(Dialogs.Confirmations.isEmpty()) << Dialogs.Confirmations.join("|").toStdString();
    // The file is byte for byte unchanged and no compare~ file is left beside it.
    EXPECT_EQ(test::ReadFile(file), saved);
    EXPECT_FALSE(std::filesystem::exists(file + ".compare~"));
}

TEST_F(SessionWizard, AReopenedSessionChangedAtTheSummaryAsksToBeSavedOnClose) {
    const std::string file = Dir.File("people.uld");
    {
        // A people session into people_saved, saved at its summary.
        auto wizard = PeopleInto("people_saved");
        Click(wizard->DestDialog(), "btnNext");
        ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
        wizard->Configuration().SaveAll();
        wizard->Session().Save(file);
    }

    auto wizard = New("TableToMongoCollection");
    // The close below asks to save; false declines, so the file is not rewritten.
    Dialogs.ConfirmAnswer = false;
    bool atSummary = false;
    QString collection;
    test::WhenModal([&](QWidget* shown) {
        atSummary = shown == wizard->Window() && wizard->SummaryDialog()->isVisible();
        // Back from the summary to the destination, which shows the saved collection; typing
        // another makes the session differ from the file.
        Click(wizard->SummaryDialog(), "btnBack");
        TWizardDlg* dest = wizard->DestDialog();
        collection = Child<QComboBox>(dest, "cbbDestCollection")->currentText();
        TypeCollection(dest, "people_changed");
        Click(dest, "btnNext");
        Click(wizard->SummaryDialog(), "btnNext");
        // Closing the run step after the changed run asks the question once.
        Click(wizard->ConvertDialog(), "btnClose");
    });
    wizard->LoadSessionFile(file);
    EXPECT_TRUE(atSummary);
    EXPECT_EQ(collection, "people_saved");
    // The run used the changed name.
    EXPECT_EQ(Count("people_changed"), 3);
    ASSERT_EQ(Dialogs.Confirmations.size(), 1) << Dialogs.Messages.join("|").toStdString();
    // The one confirmation is the save question.
    EXPECT_TRUE(Dialogs.Confirmations[0].startsWith("Save changed session now?")) << Dialogs.Confirmations[0].toStdString();
    EXPECT_FALSE(wizard->ConvertDialog()->isVisible());
    EXPECT_FALSE(wizard->Showing());
}

} // namespace
} // namespace corvessa

namespace corvessa {
namespace {

TEST_F(SessionWizard, ASessionWithTheCheckpointOfAnInterruptedRunOffersResumeWhichFinishesIt) {
    const std::string file = Dir.File("people.uld");
    // The checkpoint sits beside the session file with .checkpoint appended.
    const std::string checkpoint = file + ".checkpoint";
    {
        auto wizard = PeopleInto("people_resumed");
        // Replace, so the resumed run leaves exactly three documents.
        Choose(wizard->DestDialog(), "cbbLoadType", "Replace");
        Click(wizard->DestDialog(), "btnNext");
        ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
        wizard->Configuration().SaveAll();
        wizard->Session().Save(file);
        // The saved session has no checkpoint yet, so Resume is hidden.
        EXPECT_TRUE(wizard->SummaryDialog()->ResumeButton()->isHidden()) << "no checkpoint, no Resume";
        // A run that dies after its first row, as a killed one: its checkpoint stays, and back at
        // the summary Resume is offered.
        TIterativeConverter::CheckStopRequest = [] { throw std::runtime_error("the run died"); };
        Click(wizard->SummaryDialog(), "btnNext");
        // The hook is static, so it is reset right after the run to let later runs in this and
        // other tests go on.
        TIterativeConverter::CheckStopRequest = nullptr;
        Click(wizard->ConvertDialog(), "btnBack");
        EXPECT_FALSE(wizard->SummaryDialog()->ResumeButton()->isHidden());
    }
    // The dead run leaves its checkpoint and no documents in the collection.
    ASSERT_TRUE(std::filesystem::exists(checkpoint));
    EXPECT_EQ(Count("people_resumed"), 0);

    auto wizard = New("TableToMongoCollection");
    bool resumeOffered = false, resumeOfferedAfter = true;
    QStringList output;
    test::WhenModal([&](QWidget*) {
        QPushButton* resume = wizard->SummaryDialog()->ResumeButton();
        // Resume must be both shown and enabled on the reopened summary.
        resumeOffered = !resume->isHidden() && resume->isEnabled();
        // Resume runs from the checkpoint; its output names the checkpoint file.
        Click(wizard->SummaryDialog(), "btnResume");
        output = OutputLines(wizard->ConvertDialog());
        Click(wizard->ConvertDialog(), "btnBack");
        // Once the resumed run finished, Resume is hidden back at the summary.
        resumeOfferedAfter = !wizard->SummaryDialog()->ResumeButton()->isHidden();
        Click(wizard->SummaryDialog(), "btnCancel");
    });
    wizard->LoadSessionFile(file);
    EXPECT_TRUE(resumeOffered);
    EXPECT_TRUE(output.contains(QString::fromStdString("Resuming the interrupted run of its checkpoint " + checkpoint)))
        << output.join("|").toStdString();
    // The resumed run wrote all three people.
    EXPECT_EQ(Names("people_resumed"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_FALSE(std::filesystem::exists(checkpoint)) << "the finished run removed it";
    EXPECT_FALSE(resumeOfferedAfter);
}

} // namespace
} // namespace corvessa

namespace corvessa {
namespace {

// The triggers in the wizard's source database: table name -> number of capture triggers, and
// whether the change table exists.
struct TCaptureState {
    // Per table name, the number of triggers on it.
    std::map<std::string, int> Triggers;
    // Whether the table named ChangeTableName exists.
    bool ChangeTable = false;
    // Defaulted equality lets EXPECT_EQ compare states; a default TCaptureState means no triggers
    // and no change table.
    bool operator==(const TCaptureState&) const = default;
};

TCaptureState CaptureState(TSqliteConnection& connection) {
    TCaptureState state;
    TSqliteQuery query(connection);
    // One pass over sqlite_master, reading only triggers and tables.
    for (query.Open("SELECT type, tbl_name FROM sqlite_master WHERE type IN ('trigger', 'table')"); !query.Eof();
         query.Next()) {
        // Each trigger counts against its table, whatever made it.
        if (query.AsText(0) == "trigger")
            ++state.Triggers[std::string(query.AsText(1))];
        else if (query.AsText(1) == ChangeTableName)
            state.ChangeTable = true;
    }
    return state;
}

TEST_F(SessionWizard, TheSummarySetsUpAndRemovesTheTriggersOfTheSessionsTablesAfterAConfirmationNamingThem) {
    auto wizard = New("TableSetToMongoCollectionSet");
    TWizardDlg* sourceSet = wizard->Dialogs().at(0);
    wizard->Window()->show();
    TickOnly(Child<QTableWidget>(sourceSet, "grdTableList"), {"people", "pets"}, 1);
    Click(sourceSet, "btnNext");
    Click(wizard->DestDialog(), "btnNext");
    auto* nToN = static_cast<TNToNWizard*>(wizard.get());
    Click(nToN->ItemMapDialog(), "btnNext");
    Click(nToN->RelationsDialog(), "btnNext");
    TSummaryDlg* summary = wizard->SummaryDialog();
    ASSERT_TRUE(summary->isVisible()) << Dialogs.Messages.join("|").toStdString();
    // A table set session starts with Triggers capture chosen.
    EXPECT_EQ(Child<QComboBox>(summary, "cbbSyncCapture")->currentText(), "Triggers");
    EXPECT_FALSE(summary->SetUpCaptureButton()->isHidden());
    // The button is shown but disabled until the session is saved to a file.
    EXPECT_FALSE(summary->SetUpCaptureButton()->isEnabled()) << "an unsaved session has no capture buttons";

    const std::string file = Dir.File("pets and people.ula");
    wizard->Configuration().SaveAll();
    wizard->Session().Save(file);
    // Shown again after saving, the summary enables the capture buttons.
    summary->ShowSummary(wizard->Session());
    ASSERT_TRUE(summary->SetUpCaptureButton()->isEnabled());
    TSqliteConnection& connection = Pair.DB.GetConnection();

    // Declined: nothing changes.
    Dialogs.ConfirmAnswer = false;
    Click(summary, "btnSetUpCapture");
    ASSERT_EQ(Dialogs.Confirmations.size(), 1);
    const std::string question = Dialogs.Confirmations[0].toStdString();
    // The question names the change table, each session table on its own indented line and the
    // count; staff, not in the session, is absent.
    for (const char* named : {"corvessa_changes", "\n    people", "\n    pets", "these 2 tables"})
        EXPECT_NE(question.find(named), std::string::npos) << named << " in " << question;
    EXPECT_EQ(question.find("staff"), std::string::npos) << question;
    // Declining leaves the database without triggers or change table.
    EXPECT_EQ(CaptureState(connection), TCaptureState{});

    Dialogs.ConfirmAnswer = true;
    Click(summary, "btnSetUpCapture");
    // Accepting adds three triggers to each of the two tables and creates the change table.
    EXPECT_EQ(CaptureState(connection), (TCaptureState{{{"people", 3}, {"pets", 3}}, true}));
    EXPECT_EQ(Dialogs.LastMessage(),
              "Change capture set up: triggers added to 2 tables; changes are recorded in corvessa_changes.");

    Click(summary, "btnRemoveCapture");
    // Removing asks a third confirmation, after the declined and accepted ones; ConfirmAnswer is
    // still true, so the triggers and the change table are dropped.
    ASSERT_EQ(Dialogs.Confirmations.size(), 3);
    EXPECT_TRUE(Dialogs.Confirmations[2].startsWith("Remove the change capture")) << Dialogs.Confirmations[2].toStdString();
    EXPECT_TRUE(Dialogs.Confirmations[2].contains("\n    people\n    pets\n"));
    EXPECT_EQ(CaptureState(connection), TCaptureState{});
    EXPECT_EQ(Dialogs.LastMessage(), "Change capture removed: the triggers of 2 tables were dropped.");
    Click(summary, "btnCancel");
}

TEST_F(SessionWizard, AWatermarkCaptureShowsItsColumnAndThatDeletesAreNotSeenAndIsSavedInTheSession) {
    auto wizard = PeopleInto("people_watermark");
    Click(wizard->DestDialog(), "btnNext");
    TSummaryDlg* summary = wizard->SummaryDialog();
    ASSERT_TRUE(summary->isVisible()) << Dialogs.Messages.join("|").toStdString();
    auto* column = Child<QLineEdit>(summary, "edtSyncWatermark");
    auto* deletes = Child<QLabel>(summary, "lblWatermarkDeletes");
    // With Triggers chosen, the watermark column and its warning are hidden.
    EXPECT_TRUE(column->isHidden());
    EXPECT_TRUE(deletes->isHidden());

    // Choosing Watermark shows the column field, with rowid as placeholder, and the warning, and
    // hides both trigger buttons.
    Choose(summary, "cbbSyncCapture", "Watermark");
    EXPECT_FALSE(column->isHidden());
    EXPECT_EQ(column->placeholderText(), "rowid");
    EXPECT_FALSE(deletes->isHidden());
    EXPECT_TRUE(deletes->text().startsWith("Deletes are not seen")) << deletes->text().toStdString();
    EXPECT_TRUE(summary->SetUpCaptureButton()->isHidden());
    EXPECT_TRUE(summary->RemoveCaptureButton()->isHidden());
    // Spaces around the name are trimmed when saved, as the file check shows.
    column->setText(" updated_at ");

    const std::string file = Dir.File("people.uld");
    wizard->Configuration().SaveAll();
    wizard->Session().Save(file);
    // Reads the saved file directly to check the keys of its Convert section.
    TMyIniFile saved(file);
    EXPECT_EQ(saved.ReadString("Convert", "SyncCapture", ""), "Watermark");
    EXPECT_EQ(saved.ReadString("Convert", "SyncWatermark", ""), "updated_at");
    Click(summary, "btnCancel");

    // Reopened, the summary shows the saved choice.
    auto reopened = New("TableToMongoCollection");
    QString capture, watermark;
    bool warned = false;
    // The reopened session opens at the summary; the callback reads its capture choice, column and
    // warning before cancelling.
    test::WhenModal([&](QWidget*) {
        TSummaryDlg* shown = reopened->SummaryDialog();
        capture = Child<QComboBox>(shown, "cbbSyncCapture")->currentText();
        watermark = Child<QLineEdit>(shown, "edtSyncWatermark")->text();
        warned = !Child<QLabel>(shown, "lblWatermarkDeletes")->isHidden();
        Click(shown, "btnCancel");
    });
    reopened->LoadSessionFile(file);
    EXPECT_EQ(capture, "Watermark");
    EXPECT_EQ(watermark, "updated_at");
    EXPECT_TRUE(warned);
}

} // namespace
} // namespace corvessa
