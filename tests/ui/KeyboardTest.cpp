// The window from the keyboard alone: the run keys wherever the focus is in the SQL and MongoDB
// query windows, menu mnemonics and the standard shortcuts of the main window, and a one-table
// wizard run from the first step to the documents with keys only.
#include "UiTestSupport.h"

#include "session/UConvertSessionObjectFactory.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPanDBGrid.h"
#include "ui/USqlForm.h"
#include "ui/editor/UConvertWizard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvessa {
namespace {

using test::Child;

// The widget with keyboard focus, or null when no window of the application is active.
QWidget* Focused() {
    return QApplication::focusWidget();
}

// Presses Tab until the widget of that name has the focus (at most 30 times).
bool TabTo(const QString& name) {
    // Checks before each press, so it presses nothing when the widget already has the focus; with
    // no focus widget the Tab goes to the active window; returns false if the name is never
    // reached, e.g. when no such widget is in the tab chain.
    for (int i = 0; i < 30; ++i) {
        if (Focused() != nullptr && Focused()->objectName() == name) return true;
        QTest::keyClick(Focused() != nullptr ? Focused() : QApplication::activeWindow(), Qt::Key_Tab);
    }
    return Focused() != nullptr && Focused()->objectName() == name;
}

// Waits for the window to become active, since the key clicks go to Focused(); a failed ASSERT
// only returns from this helper.
void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The SQL script gives people three rows and pets none; the destructor clears the application
// display name so a name set during one test does not carry into the next.
class Keyboard : public ::testing::Test {
protected:
    ~Keyboard() override { QGuiApplication::setApplicationDisplayName(QString()); }
    test::TDialogRecorder Dialogs;
    test::TLoggedOnPair Pair{"create table people (id integer primary key, name text);"
                             "insert into people values (1, 'Ann'), (2, 'Bob'), (3, 'Cid');"
                             "create table pets (id integer primary key, kind text);",
                             "keys"};
};

TEST_F(Keyboard, RunKeysWorkWhereverTheFocusIsInTheSqlAndMongoWindows) {
    TMainForm& main = Pair.MainWindow();
    Activate(&main);
    TSqlForm* sql = main.SqlForms().OpenEmpty("Source SQLite:");
    ASSERT_NE(sql, nullptr);
    sql->SetText("select name from people order by id");
    // The grid model is emptied before each key, so three rows, one per person, prove that this
    // key ran the select.
    for (const Qt::Key key : {Qt::Key_F8, Qt::Key_F5}) {
        sql->Grid()->DataModel()->Clear();
        sql->Editor()->setFocus();
        QTest::keyClick(Focused(), key);
        ASSERT_EQ(sql->Grid()->DataModel()->rowCount(), 3) << "key " << key << " in the editor";
    }
    sql->Grid()->DataModel()->Clear();
    sql->Grid()->setFocus();
    QTest::keyClick(Focused(), Qt::Key_F8);
    EXPECT_EQ(sql->Grid()->DataModel()->rowCount(), 3) << "F8 in the grid";

    // One pet document in MongoDB, so a find() that ran shows "cat" in the result.
    Pair.Mongo.GetConnection().RunCommand("{insert: \"pets\", documents: [{_id: 1, kind: \"cat\"}]}");
    TMongoQueryForm* mongo = main.MongoForms().OpenEmpty("MongoDB: ");
    ASSERT_NE(mongo, nullptr);
    for (const Qt::Key key : {Qt::Key_F8, Qt::Key_F5}) {
        // Query text and result are reset for each key, so F8 and F5 are each proven on their own.
        mongo->SetQueryText("db.pets.find()");
        mongo->Result()->clear();
        mongo->Editor()->setFocus();
        QTest::keyClick(Focused(), key);
        EXPECT_TRUE(mongo->Result()->toPlainText().contains("\"cat\"")) << "key " << key;
    }
}

TEST_F(Keyboard, MenusHaveMnemonicsAndTheCommonCommandsTheirShortcuts) {
    TMainForm& main = Pair.MainWindow();
    Activate(&main);
    QStringList titles;
    for (QAction* menu : main.menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Database", "&Tools", "&Window", "&Help"}));

    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"actNewSession", QKeySequence(Qt::CTRL | Qt::Key_N)}, {"actOpenSessionFile", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"actHelpContent", QKeySequence(Qt::Key_F1)},         {"actWindowClose", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"actExit", QKeySequence(Qt::CTRL | Qt::Key_Q)}};
    for (const auto& [name, keys] : shortcuts)
        EXPECT_TRUE(Child<QAction>(&main, name)->shortcuts().contains(keys)) << name;

    // Alt+F opens the File menu.
    QMenu* file = main.menuBar()->actions().first()->menu();
    // The check runs from a zero-delay timer, after the Alt+F key has been handled; qWait(20) lets
    // it run, and closing the menu keeps it from staying open for the rest of the test.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(file->isVisible()) << "Alt+F opened no menu";
        file->close();
    });
    QTest::keyClick(&main, Qt::Key_F, Qt::AltModifier);
    QTest::qWait(20);

    // The extension is matched regardless of case (".ULQ" gives 1 like ".ulq"); these are the kind
    // indices the start page uses in StartPage.ListsTheRecentSessionsOfEachKind, and an unknown
    // extension gives -1.
    EXPECT_EQ(TMainForm::SessionKindOfFile("/x/a.ULQ"), 1);
    EXPECT_EQ(TMainForm::SessionKindOfFile("a.uls"), 3);
    EXPECT_EQ(TMainForm::SessionKindOfFile("a.txt"), -1);
}

TEST_F(Keyboard, ATableWizardRunsToTheDocumentsWithKeysOnlyAndEnterNeverGoesBack) {
    TPellwickSessionObjectFactory factory;
    auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType("TableToMongoCollection"), factory);
    // Every confirmation the wizard asks for is answered No.
    Dialogs.ConfirmAnswer = false;
    QStringList steps;
    // The whole key walk runs inside the callback for the wizard's first modal dialog, because
    // wizard->Run() does not return until the wizard is closed.
    test::WhenModal([&](QWidget* shown) {
        // However this ends, the wizard closes and the test goes on.
        struct TCloseWizard {
            TConvertWizard& Wizard;
            // Runs on every exit from the lambda, including a failed ASSERT, so Run returns and
            // the test cannot hang on an open wizard.
            ~TCloseWizard() {
                if (Wizard.Showing()) Wizard.CloseWizard();
            }
        } closeAtEnd{*wizard};
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        // Source: the table list, Down to "people", Enter.
        ASSERT_TRUE(TabTo("cbbSourceTable"));
        auto* tables = Child<QComboBox>(shown, "cbbSourceTable");
        // Presses Down until "people" is current or the list ends, so a missing table ends the
        // loop and fails the ASSERT below.
        while (tables->currentText() != "people" && tables->currentIndex() + 1 < tables->count())
            QTest::keyClick(Focused(), Qt::Key_Down);
        ASSERT_EQ(tables->currentText(), "people");
        QTest::keyClick(Focused(), Qt::Key_Return);
        TWizardDlg* dest = wizard->DestDialog();
        ASSERT_TRUE(dest->isVisible()) << Dialogs.Messages.join("|").toStdString();
        steps << dest->windowTitle();

        // Target: the collection name typed, Enter to the summary.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dest));
        ASSERT_TRUE(TabTo("cbbDestCollection"));
        QTest::keyClicks(Focused(), "people_by_keys");
        QTest::keyClick(Focused(), Qt::Key_Return);
        ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
        steps << wizard->SummaryDialog()->windowTitle();

        // Back with the keyboard (Space on "Back"); Enter then goes forward again.
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard->SummaryDialog()));
        ASSERT_TRUE(TabTo("btnBack"));
        QTest::keyClick(Focused(), Qt::Key_Space);
        ASSERT_TRUE(dest->isVisible());
        steps << dest->windowTitle();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dest));
        // Enter on a focused Back must still go forward: the next check expects the summary, not
        // the source step.
        ASSERT_TRUE(TabTo("btnBack"));
        QTest::keyClick(Focused(), Qt::Key_Return);
        ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << "Enter on a focused Back went backwards";
        steps << wizard->SummaryDialog()->windowTitle();

        // Summary: Enter runs the conversion; Escape then closes the wizard.
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard->SummaryDialog()));
        // Falls back to the dialog when no widget has focus, so the key is never sent to null.
        QTest::keyClick(Focused() != nullptr ? Focused() : wizard->SummaryDialog(), Qt::Key_Return);
        TConvertDlg* convert = wizard->ConvertDialog();
        ASSERT_TRUE(convert->isVisible());
        steps << convert->windowTitle();
        ASSERT_TRUE(QTest::qWaitForWindowActive(convert));
        QTest::keyClick(Focused() != nullptr ? Focused() : convert, Qt::Key_Escape);
    });
    wizard->Run();
    EXPECT_FALSE(wizard->Showing());
    EXPECT_EQ(steps, (QStringList{"Target", "Summary", "Target", "Summary", "Convert"}));
    // Sorted on _id for a fixed order; the test expects the three people rows, with Cid, the last
    // one inserted, at index 2.
    const auto reply = nlohmann::json::parse(
        Pair.Mongo.GetConnection().RunCommand("{find: \"people_by_keys\", sort: {_id: 1}}"));
    const auto documents = reply.at("cursor").at("firstBatch");
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents.at(2).at("name"), "Cid");
}

} // namespace
} // namespace corvessa
