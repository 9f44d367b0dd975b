// The main window starts the wizards: its new-session commands, enabled by logon, and the start
// page's wizard links open the wizard window at the first step of the kind; closing it ends the
// command.
#include "../UiTestSupport.h"

#include "app/UClassRegistration.h"
#include "ui/UMainForm.h"
#include "ui/editor/UEditorRegistration.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/editor/UWizardLauncher.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

class WizardLaunch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterAllClasses();
        RegisterEditorClasses();
    }
    // Declared before Pair, so Dialogs is constructed before the logged-on pair and destroyed
    // after it.
    test::TDialogRecorder Dialogs;
    // Each test gets a new pair built on a database with one people table (id, name).
    test::TLoggedOnPair Pair{"create table people (id integer primary key, name text);", "edlaunch"};
};

TEST_F(WizardLaunch, NewSessionCommandsOpenTheFirstDialogOfTheirKind) {
    TMainForm& form = Pair.MainWindow();
    form.setGeometry(40, 30, 1100, 700);
    form.show();
    struct TCase {
        const char* Action;
        const char* DialogClass;
        const char* Caption;
    };
    // Two kinds share TSelectSourceDBSchemaDlg as their first step and the caption "Open Source".
    // The other two open their own dialog captioned "Source".
    const TCase cases[] = {{"actTableToCollection", "TOpenTableDlg", "Source"},
                           {"actQueryToCollection", "TOpenQueryDlg", "Source"},
                           {"actTablesToCollections", "TSelectSourceDBSchemaDlg", "Open Source"},
                           {"actTablesToCollection", "TSelectSourceDBSchemaDlg", "Open Source"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        auto* action = form.findChild<QAction*>(c.Action);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        // A tooltip passes only if it is empty or repeats the action's text word for word.
        EXPECT_TRUE(action->toolTip().isEmpty() || action->toolTip() == action->text());
        std::string shownClass;
        QString caption;
        QPoint offCentre;
        // The handler has to be queued before trigger, because trigger does not return while the
        // modal window is open. The wizard is read and then cancelled so the command ends. Any
        // other window is closed instead, which leaves shownClass empty and fails the checks
        // below.
        test::WhenModal([&](QWidget* shown) {
            if (auto* window = qobject_cast<TWizardWindow*>(shown)) {
                shownClass = window->CurrentPage()->ClassName();
                caption = window->windowTitle();
                // The difference between the two frame centres. For example, (1, 1) has a
                // Manhattan length of 2 and passes, while (3, 0) fails.
                offCentre = window->frameGeometry().center() - form.frameGeometry().center();
                window->CurrentPage()->CancelButton()->click();
            } else {
                shown->close();
            }
        });
        action->trigger();
        EXPECT_EQ(shownClass, c.DialogClass);
        EXPECT_EQ(caption, c.Caption);
        // Opened over the main window.
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
    }
    // Checked once after all four commands, so a message from any of them fails the test. The
    // messages are joined with "|" so they all appear in the failure output.
    EXPECT_TRUE(Dialogs.Messages.isEmpty()) << Dialogs.Messages.join("|").toStdString();
}

TEST_F(WizardLaunch, StartPageWizardLinkRunsTheCommandAndClosesThePage) {
    TMainForm& form = Pair.MainWindow();
    std::string shownClass;
    bool pageHidden = false;
    // The outer handler sees the start page. The inner handler is queued before the link click
    // because that click opens the wizard modally from inside this handler.
    test::WhenModal([&](QWidget* page) {
        auto* link = page->findChild<QPushButton*>("btnWizard3");
        ASSERT_NE(link, nullptr);
        test::WhenModal([&, page](QWidget* shown) {
            // This is read while the wizard is showing, so it proves the page was hidden before
            // the wizard opened, not merely afterwards.
            pageHidden = !page->isVisible();
            if (auto* window = qobject_cast<TWizardWindow*>(shown)) {
                shownClass = window->CurrentPage()->ClassName();
                window->CurrentPage()->CancelButton()->click();
            } else {
                shown->close();
            }
        });
        link->click();
    });
    // Does not return until the start page's modal run ends, which happens only after the handlers
    // above have run.
    form.ShowStartPage();
    EXPECT_EQ(shownClass, "TSelectSourceDBSchemaDlg");
    EXPECT_TRUE(pageHidden);
}

// The shown control of that name in any window.
template <typename T> T* Visible(const QString& name) {
    // Walks the top-level windows in the order Qt returns them and picks the first visible match.
    // Throws if no window has one.
    for (QWidget* window : QApplication::topLevelWidgets())
        for (T* control : window->findChildren<T*>(name))
            if (control->isVisible()) return control;
    throw std::runtime_error("no visible " + name.toStdString());
}

TEST_F(WizardLaunch, TheCollectionTreeShowsTheCollectionARunMade) {
    Pair.Sqlite.Exec("insert into people values (1, 'Ann');");
    Pair.Sqlite.Close();
    TMainForm& form = Pair.MainWindow();
    const auto listed = [&form] {
        QStringList names;
        // Collections are the children of the first child of the tree's first top-level item. The
        // names come from column 0.
        QTreeWidgetItem* collections = form.TargetTree()->topLevelItem(0)->child(0);
        for (int i = 0; i < collections->childCount(); ++i)
            names << collections->child(i)->text(0);
        return names;
    };
    ASSERT_FALSE(listed().contains("people_made"));
    // Any confirmation prompt is answered "no".
    Dialogs.ConfirmAnswer = false; // no saving on close
    // Drives one whole run from a single handler: pick people, Next, name the target people_made,
    // Next to the summary, Next to convert, then Close.
    test::WhenModal([](QWidget*) {
        auto* tables = Visible<QComboBox>("cbbSourceTable");
        tables->setCurrentIndex(tables->findText("people"));
        Visible<QPushButton>("btnNext")->click();
        Visible<QComboBox>("cbbDestCollection")->setEditText("people_made");
        Visible<QPushButton>("btnNext")->click();
        Visible<QPushButton>("btnNext")->click(); // the summary's Next runs the conversion
        Visible<QPushButton>("btnClose")->click();
    });
    form.findChild<QAction*>("actTableToCollection")->trigger();
    EXPECT_TRUE(listed().contains("people_made"))
        << listed().join("|").toStdString() << " " << Dialogs.Messages.join("|").toStdString();
}

TEST_F(WizardLaunch, SessionFileFiltersNameTheirExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"TableToMongoCollection", "Convert Table To Collection Session File (*.uld)"},
        {"QueryToMongoCollection", "Convert Query To Collection Session File (*.ulq)"},
        {"TableSetToMongoCollectionSet", "Convert Tables To Collections Session File (*.ula)"},
        {"TableSetToMongoCollection", "Convert Similar Tables To 1 Collection Session File (*.uls)"}};
    // Each session kind's filter must end with its own extension, e.g. TableToMongoCollection
    // gives *.uld.
    for (const auto& [kind, filter] : cases) EXPECT_EQ(SessionFileDialogFilter(kind), filter) << kind;
}

} // namespace
} // namespace corvessa
