// The main window over a real SQLite file: logon from the logon dialog, commands, the source
// tree, SQL windows as tabs, viewing table data, logoff; the start page's recent sessions.
#include "UiTestSupport.h"

#include "app/UPellwick.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UDBConvertGlobalStore.h"
#include "platform/UAppSettings.h"
#include "session/UTaskSession.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UDBObjectView.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoLogonForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPanDBGrid.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/USqlForm.h"
#include "ui/USqliteLogonForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QClipboard>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace corvessa {
namespace {

using test::Child;
using test::TDialogRecorder;
using test::WhenModal;

// Each test gets a fresh SQLite file holding people (Ann, Bo and Cy as ids 1 to 3) and the view
// adults over ids above 1, plus a SQLite factory and a logged-off main window. Form is declared
// last and so destroyed first, before the Factory and Mongo it was given by reference.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Database.Exec("create table people (id integer primary key, name text);"
                      "insert into people values (1, 'Ann'), (2, 'Bo'), (3, 'Cy');"
                      "create view adults as select * from people where id > 1;");
        // The file is closed here; the form opens it later through the factory.
        Database.Close();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
        // The form starts logged off; each test that needs connections logs on itself.
        Form = std::make_unique<TMainForm>(*Factory, Mongo);
    }

    // Logs on through the logon dialog: file name, server, "Ok".
    void LogonThroughDialog(const QString& file) {
        // The handler is registered before Logon because Logon shows the modal logon dialog and
        // does not return until it closes; the handler fills both pages and clicks Ok.
        WhenModal([file, this](QWidget* dialog) {
            auto* source = Child<QWidget>(dialog, "SqliteLogonForm");
            Child<QLineEdit>(source, "edtSqliteFile")->setText(file);
            auto* target = Child<QWidget>(dialog, "MongoLogonForm");
            Child<QLineEdit>(target, "edServer")->setText(QString::fromStdString(test::MongoTestServer().Host));
            Child<QSpinBox>(target, "edtPort")->setValue(test::MongoTestServer().Port);
            Child<QComboBox>(target, "cbbDatabase")->setCurrentText(QString::fromStdString(MongoDatabase));
            Child<QPushButton>(dialog, "btnOk")->click();
        });
        Form->Logon();
    }

    QAction* Action(const char* name) { return Child<QAction>(Form.get(), name); }

    // Looks only under the first top-level item, the connection's root; returns an empty list when
    // there is no root or no group of that name, e.g. TreeChildren("Tables") gives {"people"}
    // after logon.
    QStringList TreeChildren(const QString& group) {
        QStringList names;
        QTreeWidgetItem* root = Form->SourceTree()->topLevelItem(0);
        if (!root) return names;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == group)
                for (int j = 0; j < root->child(i)->childCount(); ++j) names << root->child(i)->child(j)->text(0);
        return names;
    }

    // Searches the two levels under the root and selects the first item with that text; FAIL on no
    // match only returns from this helper, and the calling test goes on.
    void SelectInTree(const QString& name) {
        QTreeWidgetItem* root = Form->SourceTree()->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            for (int j = 0; j < root->child(i)->childCount(); ++j)
                if (root->child(i)->child(j)->text(0) == name) {
                    Form->SourceTree()->setCurrentItem(root->child(i)->child(j));
                    return;
                }
        FAIL() << "not in the tree: " << name.toStdString();
    }

    test::SqliteTestDatabase Database;
    std::string MongoDatabase = test::UniqueDatabaseName("uimain");
    std::unique_ptr<TDBObjectFactory> Factory;
    TMongoObjectFactory Mongo;
    std::unique_ptr<TMainForm> Form;
};

// Before logon, every command that needs a connection is off while Logon and Scheduled Tasks are
// on; logon turns the commands on and fills the caption and trees; Logoff turns it all back.
TEST_F(MainWindow, LogonEnablesCommandsFillsTheTreeAndLogoffUndoesIt) {
    TDialogRecorder dialogs;
    EXPECT_FALSE(Action("actOpenSql")->isEnabled());
    EXPECT_FALSE(Action("actLogoff")->isEnabled());
    EXPECT_FALSE(Action("actCreateBatchFile")->isEnabled());
    EXPECT_TRUE(Action("actLogon")->isEnabled());
    EXPECT_TRUE(Action("actScheduledTasks")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(Form.get(), "btnSqlQuery")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(Form.get(), "btnSelectTask")->isEnabled());
    EXPECT_EQ(Form->windowTitle(), "Corvessa");

    LogonThroughDialog(QString::fromStdString(Database.Path()));
    ASSERT_TRUE(Factory->GetConnection().Connected()) << dialogs.Messages.join("|").toStdString();
    EXPECT_TRUE(Action("actOpenSql")->isEnabled());
    EXPECT_TRUE(Action("actLogoff")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(Form.get(), "btnSqlQuery")->isEnabled());
    for (const char* command : {"actTableToCollection", "actQueryToCollection", "actTablesToCollections",
                                "actTablesToCollection", "actTableToCollectionSession", "actQueryToCollectionSession",
                                "actTablesToCollectionsSession", "actTablesToCollectionSession", "actQueryTarget",
                                "actCreateBatchFile"})
        EXPECT_TRUE(Action(command)->isEnabled()) << command;
    EXPECT_TRUE(Child<QToolButton>(Form.get(), "btnImport")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(Form.get(), "btnOpenSession")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(Form.get(), "btnSelectTask")->isEnabled());
    // Source and target are separated by two spaces, and the target is written
    // "@host:port:database".
    EXPECT_EQ(Form->windowTitle(), "Corvessa -- Source SQLite: " + QString::fromStdString(Database.Path()) +
                                       "  Target Mongo: @" + QString::fromStdString(test::MongoTestServer().Host) + ":" +
                                       QString::number(test::MongoTestServer().Port) + ":" +
                                       QString::fromStdString(MongoDatabase));
    EXPECT_TRUE(Action("actQueryTarget")->isEnabled());
    // Left panel tab 0 holds the source tree and tab 1 the target tree.
    EXPECT_EQ(Form->LeftPanel()->tabText(1), "Mongo (Target)");
    EXPECT_EQ(Form->TargetTree()->topLevelItem(0)->text(0), QString::fromStdString(MongoDatabase));
    EXPECT_EQ(Form->LeftPanel()->tabText(0), "SQLite (Source)");
    EXPECT_EQ(Form->SourceTree()->topLevelItem(0)->text(0), QString::fromStdString(Database.Path()));
    EXPECT_EQ(TreeChildren("Tables"), QStringList{"people"});
    EXPECT_EQ(TreeChildren("Views"), QStringList{"adults"});
    // The connection was remembered in the recent list.
    EXPECT_EQ(Factory->GetDBLogon().GetLogonOption().GetLastServer(), Database.Path());

    // Tab text is the given title plus " Query"; two SQL windows give two tabs.
    Form->SqlForms().OpenEmpty("Source SQLite:");
    Form->SqlForms().OpenEmpty("Source SQLite:");
    EXPECT_EQ(Form->Pager().Count(), 2);
    EXPECT_EQ(Form->Pager().Tabs()->tabText(0), "Source SQLite: Query");

    Form->MongoForms().OpenEmpty("MongoDB: ");
    // The third tab (index 2) after the two SQL windows; "MongoDB: " plus " Query" leaves two
    // spaces in the text.
    EXPECT_EQ(Form->Pager().Tabs()->tabText(2), "MongoDB:  Query");

    // Logoff closes both connections, empties both trees, closes every tab and hides the tab
    // widget; the caption now says "Not Logged On" rather than the plain "Corvessa" of a window
    // never logged on.
    Form->Logoff();
    EXPECT_FALSE(Factory->GetConnection().Connected());
    EXPECT_FALSE(Mongo.GetLogon().IsConnected());
    EXPECT_EQ(Form->TargetTree()->topLevelItemCount(), 0);
    EXPECT_FALSE(Action("actOpenSql")->isEnabled());
    EXPECT_FALSE(Action("actLogoff")->isEnabled());
    EXPECT_FALSE(Action("actTableToCollection")->isEnabled());
    EXPECT_FALSE(Action("actTablesToCollectionSession")->isEnabled());
    EXPECT_FALSE(Action("actCreateBatchFile")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(Form.get(), "btnSelectTask")->isEnabled());
    EXPECT_EQ(Form->windowTitle(), "Corvessa -- Not Logged On");
    EXPECT_EQ(Form->SourceTree()->topLevelItemCount(), 0);
    EXPECT_EQ(Form->Pager().Count(), 0);
    EXPECT_FALSE(Form->Pager().Tabs()->isVisible());
}

TEST_F(MainWindow, LogonDialogAsksForWhatIsMissing) {
    TDialogRecorder dialogs;
    TPellwickLogonForm& logon = Form->LogonForm();
    EXPECT_EQ(logon.windowTitle(), "Corvessa Logon");
    EXPECT_EQ(logon.Pages()->tabText(0), "SQLite (Source)");
    auto* source = Child<QWidget>(&logon, "SqliteLogonForm");
    Child<QLineEdit>(source, "edtSqliteFile")->clear();
    // Ok with no file name gives the same request as the page's own Connect.
    logon.OkClicked();
    EXPECT_EQ(dialogs.LastMessage(), "Please input Sqlite file name.");
    Child<QPushButton>(source, "btnConnect")->click();
    EXPECT_EQ(dialogs.LastMessage(), "Please input Sqlite file name.");
    // the MongoDB page has no Connect, Help or status of its own: "Ok" logs on
    auto* target = Child<QWidget>(&logon, "MongoLogonForm");
    for (const char* own : {"btnConnect", "btnHelp", "lblConnect"}) EXPECT_TRUE(Child<QWidget>(target, own)->isHidden()) << own;

    const std::string missing = Database.Folder().File("missing.db");
    Child<QLineEdit>(&logon, "edtSqliteFile")->setText(QString::fromStdString(missing));
    // A missing file must throw; the message ends with two spaces and "Sqlite file: " plus the
    // path, and the page's status label then reads "Cannot Connect.".
    try {
        logon.SourcePage()->Connect();
        ADD_FAILURE() << "a missing file must not connect";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString(error.what()).endsWith("  Sqlite file: " + QString::fromStdString(missing))) << error.what();
    }
    EXPECT_EQ(Child<QLabel>(source, "lblConnect")->text(), "Cannot Connect.");

    // "Ok" logs on the source, then fails on a MongoDB server that is not there: its page shows.
    Child<QLineEdit>(source, "edtSqliteFile")->setText(QString::fromStdString(Database.Path()));
    Child<QLineEdit>(target, "edServer")->setText("127.0.0.1");
    Child<QSpinBox>(target, "edtPort")->setValue(1); // nothing listens there
    dialogs.Messages.clear();
    // Ok connects the source first, so the source stays connected when the MongoDB logon fails;
    // exactly one message is shown and the dialog switches to the MongoDB page (index 1).
    logon.OkClicked();
    EXPECT_TRUE(Factory->GetConnection().Connected());
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Messages.join('|').toStdString();
    EXPECT_EQ(logon.Pages()->currentIndex(), 1);
    EXPECT_EQ(logon.Pages()->tabText(1), "Mongo (Target)");
    EXPECT_EQ(Child<QLabel>(target, "lblConnect")->text(), "Cannot Connect.");
    EXPECT_FALSE(logon.BothConnected());
    // Closed by hand, so the cancelled logon below starts with no open source connection.
    Factory->GetConnection().Disconnect();
    EXPECT_FALSE(Factory->GetConnection().Connected());

    // Cancelling the dialog leaves the window logged off.
    WhenModal([](QWidget* dialog) { Child<QPushButton>(dialog, "btnCancel")->click(); });
    Form->Logon();
    EXPECT_FALSE(Action("actOpenSql")->isEnabled());
}

// After a logon, connecting a second file through a logon form makes it the newest recent entry; a
// form opened later shows that entry and its path, and choosing the older entry fills the file box
// with its path; the MongoDB form comes back with the last server, port and database.
TEST_F(MainWindow, LogonFormsOfferTheRecentConnectionsWithTheLastOneShown) {
    TDialogRecorder dialogs;
    LogonThroughDialog(QString::fromStdString(Database.Path()));
    ASSERT_TRUE(Factory->GetConnection().Connected()) << dialogs.Messages.join("|").toStdString();
    test::SqliteTestDatabase other("other.db");
    other.Exec("create table t (x)");
    other.Close();
    // Both SQLite forms are built on the factory's DB logon, so the second one sees the entry the
    // first one added.
    TSqliteLogonForm connecting(Factory->GetDBLogon(), TFormUseMode::fumMultiLogon);
    Child<QLineEdit>(&connecting, "edtSqliteFile")->setText(QString::fromStdString(other.Path()));
    ASSERT_TRUE(connecting.Connect());
    EXPECT_EQ(Child<QComboBox>(&connecting, "cbbRecentDatabases")->currentText(),
              QString::fromStdString(other.Path()))
        << "the form that connected lists its new entry at once";

    TSqliteLogonForm source(Factory->GetDBLogon(), TFormUseMode::fumMultiLogon);
    auto* recent = Child<QComboBox>(&source, "cbbRecentDatabases");
    auto* file = Child<QLineEdit>(&source, "edtSqliteFile");
    EXPECT_EQ(recent->currentText(), QString::fromStdString(other.Path())) << "the last connection is shown";
    EXPECT_EQ(file->text(), QString::fromStdString(other.Path()));
    // findText gives -1 when the entry is absent, hence the ASSERT before using it as an index.
    const int first = recent->findText(QString::fromStdString(Database.Path()));
    ASSERT_GE(first, 0);
    recent->setCurrentIndex(first);
    EXPECT_EQ(file->text(), QString::fromStdString(Database.Path())) << "choosing an entry shows its settings";

    TMongoLogonForm target(Mongo.GetLogon(), TMongoLogonForm::umEmbedded);
    EXPECT_EQ(Child<QLineEdit>(&target, "edServer")->text(), QString::fromStdString(test::MongoTestServer().Host));
    EXPECT_EQ(Child<QSpinBox>(&target, "edtPort")->value(), test::MongoTestServer().Port);
    EXPECT_EQ(Child<QComboBox>(&target, "cbbDatabase")->currentText(), QString::fromStdString(MongoDatabase));
}

// A user defined in "admin" logs on to another database through the Auth Database box, and a
// connection string takes the place of the server and port boxes; the settings come back with the
// recent entry.
TEST_F(MainWindow, MongoLogonTakesAnAuthDatabaseTlsSettingsAndAConnectionString) {
    TDialogRecorder dialogs;
    const test::TMongoTestServer& server = test::MongoTestServerWithAuth();
    TMongoLogonForm form(Mongo.GetLogon(), TMongoLogonForm::umTest);
    Child<QLineEdit>(&form, "edServer")->setText(QString::fromStdString(server.Host));
    Child<QSpinBox>(&form, "edtPort")->setValue(server.Port);
    Child<QComboBox>(&form, "cbbDatabase")->setCurrentText("shop");
    Child<QLineEdit>(&form, "edUsername")->setText(QString::fromStdString(server.AdminUser));
    Child<QLineEdit>(&form, "edPassword")->setText(QString::fromStdString(server.AdminPassword));
    // Without an auth database the user is looked up in shop and the connect throws; with the auth
    // database set, the connection's Database stays "shop".
    EXPECT_THROW(form.Connect(), std::exception) << "the user is not defined in shop";
    Child<QLineEdit>(&form, "edAuthDatabase")->setText(QString::fromStdString(server.AdminDatabase));
    ASSERT_TRUE(form.Connect()) << dialogs.Messages.join('|').toStdString();
    EXPECT_EQ(Mongo.GetLogon().GetConnection().Database, "shop");
    Mongo.GetLogon().GetConnection().Disconnect();

    // the connection string names the server: the boxes are off and their text is not used
    const QString uri = QString("mongodb://%1:%2/shop").arg(QString::fromStdString(server.Host)).arg(server.Port);
    Child<QLineEdit>(&form, "edConnectionString")->setText(uri);
    EXPECT_FALSE(Child<QLineEdit>(&form, "edServer")->isEnabled());
    // A host that cannot resolve, typed after the connection string; the connect below succeeding
    // shows the box's text is ignored.
    Child<QLineEdit>(&form, "edServer")->setText("no-such-host.invalid");
    Child<QCheckBox>(&form, "chkAllowInvalidCertificates")->setChecked(true);
    ASSERT_TRUE(form.Connect()) << dialogs.Messages.join('|').toStdString();
    // The "allow invalid certificates" box reaches the connection's Tls settings.
    EXPECT_TRUE(Mongo.GetLogon().GetConnection().Tls.AllowInvalidCertificates);
    Mongo.GetLogon().GetConnection().Disconnect();

    // A new form on the same logon reads back the connection string, the auth database and the
    // certificate box; the TLS box, never checked, stays off.
    TMongoLogonForm again(Mongo.GetLogon(), TMongoLogonForm::umTest);
    EXPECT_EQ(Child<QLineEdit>(&again, "edConnectionString")->text(), uri);
    EXPECT_EQ(Child<QLineEdit>(&again, "edAuthDatabase")->text(), QString::fromStdString(server.AdminDatabase));
    EXPECT_TRUE(Child<QCheckBox>(&again, "chkAllowInvalidCertificates")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&again, "chkUseTLS")->isChecked());
}

// Without a tree selection, ViewTableData only shows a request and opens no tab; with "adults"
// selected it opens one SQL tab running select * from [adults], which gives Bo and Cy (ids 2 and
// 3).
TEST_F(MainWindow, ViewTableDataRunsTheSelectInANewTab) {
    TDialogRecorder dialogs;
    LogonThroughDialog(QString::fromStdString(Database.Path()));
    Form->ViewTableData();
    EXPECT_EQ(dialogs.LastMessage(), "Please select a SQLite table or view.");
    EXPECT_EQ(Form->Pager().Count(), 0);

    SelectInTree("adults");
    Form->ViewTableData();
    ASSERT_EQ(Form->Pager().Count(), 1);
    EXPECT_EQ(Form->Pager().Tabs()->tabText(0), "Source SQLite: select * from [adults]");
    auto* sql = qobject_cast<TSqlForm*>(Form->Pager().Tabs()->widget(0));
    ASSERT_NE(sql, nullptr);
    // The info pane's text is printed when the grid is not shown, to tell why.
    ASSERT_TRUE(sql->ShowsGrid()) << sql->InfoPane()->toPlainText().toStdString();
    TSqlDataModel* model = sql->Grid()->DataModel();
    ASSERT_EQ(model->rowCount(), 2);
    // Column 1 is name; column 0 is id.
    EXPECT_EQ(model->Value(0, 1), "Bo");
    EXPECT_EQ(model->Value(1, 1), "Cy");
    // Status starts with the count and two spaces, e.g. "2 record(s)  ".
    EXPECT_TRUE(sql->StatusText().startsWith("2 record(s)  ")) << sql->StatusText().toStdString();
}

// Tabs one, two and three are at indices 0 to 2. Closing the first leaves two and three and
// selects the last; four is then added at index 2, and closing it selects its neighbour three
// again.
TEST_F(MainWindow, TabsCloseToTheirNeighbourAndRename) {
    TDialogRecorder dialogs;
    LogonThroughDialog(QString::fromStdString(Database.Path()));
    TMDIPager& pager = Form->Pager();
    for (const char* title : {"one", "two", "three"}) Form->SqlForms().OpenEmpty(title);
    pager.CloseTab(0);
    EXPECT_EQ(pager.Tabs()->currentIndex(), pager.Count() - 1) << "closing the first selects the last";
    EXPECT_EQ(pager.Tabs()->tabText(pager.Tabs()->currentIndex()), "three Query");

    Form->SqlForms().OpenEmpty("four");
    pager.CloseTab(2);
    EXPECT_EQ(pager.Tabs()->tabText(pager.Tabs()->currentIndex()), "three Query");

    // A name of only blanks is ignored; any other name is kept as typed, spaces included, and
    // becomes the window's title too.
    pager.RenameTab(0, "   ");
    EXPECT_EQ(pager.Tabs()->tabText(0), "two Query");
    pager.RenameTab(0, " renamed ");
    EXPECT_EQ(pager.Tabs()->tabText(0), " renamed ");
    EXPECT_EQ(pager.Tabs()->widget(0)->windowTitle(), " renamed ");

    // Through the tab's popup: "Rename" asks with the current name.
    pager.Tabs()->setCurrentIndex(1);
    // Tab 1, "three Query", is current and is also the tab under the point sent with the menu
    // request below; the handler checks that the rename dialog shows that name.
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(Child<QLabel>(dialog, "lblCurrentName")->text(), "three Query");
        Child<QLineEdit>(dialog, "edtNewName")->setText("by popup");
        static_cast<QDialog*>(dialog)->accept();
    });
    // The request at tab 1's centre sets up the popup; it is hidden at once, and its actions are
    // then triggered directly.
    emit pager.Tabs()->tabBar()->customContextMenuRequested(pager.Tabs()->tabBar()->tabRect(1).center());
    pager.PopupMenu()->hide();
    Child<QAction>(pager.PopupMenu(), "miRenameTab")->trigger();
    EXPECT_EQ(pager.Tabs()->tabText(1), "by popup");
    // Close from the same popup removes tab 1, leaving one tab.
    Child<QAction>(pager.PopupMenu(), "miCloseTab")->trigger();
    EXPECT_EQ(pager.Count(), 1);
}

// Answers the modal dialogs of a start-up as they come: the logon dialog through OnLogon, the start
// page by closing it (counted).
class TStartUpDialogs {
public:
    // Every 10 ms the timer looks at the active modal widget and tells the dialogs apart by object
    // name: the start page is rejected and counted, and the logon dialog is counted and handed to
    // OnLogon. A logon dialog still visible at the next tick is counted again, so OnLogon must
    // close it.
    explicit TStartUpDialogs(std::function<void(QWidget*)> onLogon) : OnLogon_(std::move(onLogon)) {
        QObject::connect(&Timer_, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            if (dialog->objectName() == "StartTaskDlg") {
                ++StartPages;
                static_cast<QDialog*>(dialog)->reject();
            } else if (dialog->objectName() == "PellwickLogonForm") {
                ++Logons;
                OnLogon_(dialog);
            }
        });
        // The timer also fires inside the modal dialogs' own event loops, which lets it answer
        // them while StartUp is blocked.
        Timer_.start(10);
    }
    int Logons = 0;
    int StartPages = 0;

private:
    std::function<void(QWidget*)> OnLogon_;
    // Declared after OnLogon_, so it is destroyed first and its handler cannot run with a
    // destroyed callback.
    QTimer Timer_;
};

// Cancelling the logon shows no start page even with the setting on; the caption stays the plain
// "Corvessa", not "Not Logged On".
TEST_F(MainWindow, StartUpWithoutLogonDataAsksAndCancellingLeavesEverythingOff) {
    TDialogRecorder dialogs;
    SetShowLaunch(true);
    TStartUpDialogs modal([](QWidget* dialog) { Child<QPushButton>(dialog, "btnCancel")->click(); });
    Form->StartUp();
    EXPECT_EQ(modal.Logons, 1);
    EXPECT_EQ(modal.StartPages, 0) << "no start page without a logon";
    EXPECT_FALSE(Action("actTableToCollection")->isEnabled());
    EXPECT_FALSE(Action("actOpenSql")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(Form.get(), "btnImport")->isEnabled());
    EXPECT_EQ(Form->windowTitle(), "Corvessa");
}

// For each setting a new window is made; the start page comes at most once after its logon,
// StartUp on a logged-on window asks nothing, and Select Task shows the page either way.
TEST_F(MainWindow, StartUpShowsTheStartPageOnceAfterLogonUnlessSwitchedOff) {
    TDialogRecorder dialogs;
    for (const bool showLaunch : {true, false}) {
        SetShowLaunch(showLaunch);
        Form = std::make_unique<TMainForm>(*Factory, Mongo);
        // Logoff closes any connection left in Factory or Mongo by the previous pass, since
        // StartUp on a logged-on window shows no logon dialog.
        Form->Logoff();
        const QString file = QString::fromStdString(Database.Path());
        const QString host = QString::fromStdString(test::MongoTestServer().Host);
        const int port = test::MongoTestServer().Port;
        const QString database = QString::fromStdString(MongoDatabase);
        TStartUpDialogs modal([&](QWidget* dialog) {
            Child<QLineEdit>(Child<QWidget>(dialog, "SqliteLogonForm"), "edtSqliteFile")->setText(file);
            // Each page's own Connect is clicked before Ok.
            Child<QPushButton>(Child<QWidget>(dialog, "SqliteLogonForm"), "btnConnect")->click();
            auto* target = Child<QWidget>(dialog, "MongoLogonForm");
            Child<QLineEdit>(target, "edServer")->setText(host);
            Child<QSpinBox>(target, "edtPort")->setValue(port);
            Child<QComboBox>(target, "cbbDatabase")->setCurrentText(database);
            Child<QPushButton>(target, "btnConnect")->click();
            Child<QPushButton>(dialog, "btnOk")->click();
        });
        Form->StartUp();
        ASSERT_TRUE(Form->LoggedOn()) << dialogs.Messages.join('|').toStdString();
        EXPECT_EQ(modal.Logons, 1);
        EXPECT_EQ(modal.StartPages, showLaunch ? 1 : 0) << showLaunch;
        Form->StartUp();
        EXPECT_EQ(modal.Logons, 1) << "logged on: no second logon";
        EXPECT_EQ(modal.StartPages, showLaunch ? 1 : 0) << "at most once per window";
        Child<QToolButton>(Form.get(), "btnSelectTask")->click();
        EXPECT_EQ(modal.StartPages, showLaunch ? 2 : 1) << "Select Task shows it whatever the setting";
    }
}

// The shared helper of the window tests: both connections open, the factories published, and a
// main window in the logged-on state.
TEST(LoggedOnPair, PublishesTheFactoriesAndGivesALoggedOnMainWindow) {
    {
        // The inner block ends the pair's life, so the checks after it see the getters reset to
        // null.
        test::TLoggedOnPair pair("create table t (a integer);");
        EXPECT_TRUE(pair.DB.GetConnection().Connected());
        EXPECT_TRUE(pair.Mongo.GetLogon().IsConnected());
        EXPECT_EQ(GetDBObjectFactory(), &pair.DB);
        EXPECT_EQ(GetMongoObjectFactory(), &pair.Mongo);
        EXPECT_EQ(GetDBConvertObjectFactory(), &pair.DBConvert);
        EXPECT_EQ(GetMongoConvertObjectFactory(), &pair.MongoConvert);
        TMainForm& form = pair.MainWindow();
        EXPECT_TRUE(Child<QAction>(&form, "actOpenSql")->isEnabled());
        ASSERT_EQ(form.SourceTree()->topLevelItemCount(), 1);
        EXPECT_EQ(form.SourceTree()->topLevelItem(0)->text(0), QString::fromStdString(pair.Sqlite.Path()));
        ASSERT_EQ(form.TargetTree()->topLevelItemCount(), 1);
        EXPECT_EQ(form.TargetTree()->topLevelItem(0)->text(0), QString::fromStdString(pair.MongoDatabase));
        // MainWindow gives the same window on each call.
        EXPECT_EQ(&form, &pair.MainWindow());
    }
    EXPECT_EQ(GetDBObjectFactory(), nullptr);
    EXPECT_EQ(GetMongoObjectFactory(), nullptr);
}

// "Database Information" lists the application's system text as names and values: the system
// lines, then the SQLite version and the MongoDB server's buildInfo reply, opened up into its
// fields, while each connection is open; "Copy" gives the whole text.
TEST(DatabaseInformation, ListsTheSystemAndTheVersionsOfTheOpenConnections) {
    // Both connections are opened through the application's factories before the window is made,
    // and AfterLogon is called directly, so no logon dialog is shown.
    TDialogRecorder dialogs;
    test::SqliteTestDatabase database;
    database.Exec("create table t (a integer);");
    database.Close();
    TPellwick app({}, "/usr/bin/corvessa");
    app.CreateObjectFactories();
    test::ConnectSqlite(*app.DBObjectFactory(), database.Path());
    test::ConnectMongo(*app.MongoObjectFactory(), test::UniqueDatabaseName("uiinfo"));
    TMainForm form(*app.DBObjectFactory(), *app.MongoObjectFactory());
    form.AfterLogon();

    struct TShown {
        QStringList Lines;                   // the copied text
        QList<QPair<QString, QString>> Rows; // the list's top rows
        QMap<QString, QString> ReplyFields;  // the rows under "Dest DB Version"
    };
    // Opens the dialog through its action and records what it lists: the top rows as name and
    // value, the children of every row in one map, and the clipboard text after Copy and Close.
    auto show = [&form] {
        TShown shown;
        WhenModal([&shown](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Database Information");
            auto* tree = Child<QTreeWidget>(dialog, "tvInfo");
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = tree->topLevelItem(i);
                shown.Rows.append({row->text(0), row->text(1)});
                for (int j = 0; j < row->childCount(); ++j)
                    shown.ReplyFields[row->child(j)->text(0)] = row->child(j)->text(1);
            }
            Child<QPushButton>(dialog, "btnCopy")->click();
            Child<QPushButton>(dialog, "btnClose")->click();
        });
        Child<QAction>(&form, "actDatabaseInformation")->trigger();
        // Read after trigger returns, which is after the callback has clicked Close.
        shown.Lines = QApplication::clipboard()->text().split('\n');
        return shown;
    };
    const TShown shown = show();
    // With both connections open there are five rows and five copied lines: operating system,
    // language, a third system line not checked here, source version and target version.
    ASSERT_EQ(shown.Lines.size(), 5) << shown.Lines.join('\n').toStdString();
    ASSERT_EQ(shown.Rows.size(), 5);
    EXPECT_EQ(shown.Rows[0].first, "Operating System");
    // The first copied line is the value alone; the second is "name: value".
    EXPECT_EQ(shown.Rows[0].second, shown.Lines[0]);
    EXPECT_EQ(shown.Rows[1].first, "System Language");
    EXPECT_EQ(shown.Rows[1].first + ": " + shown.Rows[1].second, shown.Lines[1]);
    EXPECT_EQ(shown.Rows[3],
              qMakePair(QString("Source DB Version"), QString("SQLite ") + sqlite3_libversion()));
    ASSERT_TRUE(shown.Lines[4].startsWith("Dest DB Version: {")) << shown.Lines[4].toStdString();
    // mid(17) drops "Dest DB Version: ", which is 17 characters, leaving the buildInfo JSON.
    const nlohmann::json buildInfo = nlohmann::json::parse(shown.Lines[4].mid(17).toStdString());
    const QString version = QString::fromStdString(buildInfo.at("version").get<std::string>());
    // The list shows only the version string; the copied line holds the whole reply.
    EXPECT_EQ(shown.Rows[4], qMakePair(QString("Dest DB Version"), version)) << "no JSON text in the list";
    EXPECT_EQ(shown.ReplyFields.value("version"), version);
    // The reply's ok comes out as "1.0", and versionArray as its integers joined by ", ", e.g. [7,
    // 0] as "7, 0".
    EXPECT_EQ(shown.ReplyFields.value("ok"), "1.0");
    QStringList numbers;
    for (const auto& number : buildInfo.at("versionArray"))
        numbers << QString::number(number.get<long long>());
    EXPECT_EQ(shown.ReplyFields.value("versionArray"), numbers.join(", "));

    form.Logoff();
    // After logoff only the three system rows are left.
    EXPECT_EQ(show().Rows.size(), 3) << "no versions without connections";
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join('|').toStdString();
}

// With a factory that throws, both opening calls return null, no tab is added beside "one", and
// each failure shows its own message with the exception's text and the support line.
TEST_F(MainWindow, AWindowThatCannotBeMadeShowsTheSystemErrorAndAddsNoTab) {
    TDialogRecorder dialogs;
    LogonThroughDialog(QString::fromStdString(Database.Path()));
    Form->SqlForms().OpenEmpty("one");
    Form->SqlForms().CreateForm = []() -> TSqlForm* { throw std::runtime_error("no more windows"); };
    EXPECT_EQ(Form->SqlForms().OpenAndRun("Source SQLite:", "select 1"), nullptr);
    EXPECT_EQ(Form->SqlForms().OpenFile("Source SQLite:", "/nowhere/a.sql"), nullptr);
    EXPECT_EQ(Form->Pager().Count(), 1);
    EXPECT_EQ(Form->Pager().Tabs()->tabText(0), "one Query");
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[0], "The window could not be opened: no more windows\n"
                                   "Please report this failure to support (Help > Support Email).");
}

// Each kind's files are added last first, so the entry added last leads: kind 0 shows a.uld, then
// b.uld. Kind 2 has none and gives an empty list. Each list object is gone before the page is
// built, so the page reads the entries through the keys.
TEST(StartPage, ListsTheRecentSessionsOfEachKind) {
    const std::vector<std::vector<std::string>> files = {
        {"/data/a.uld", "/data/b.uld"}, {"/data/q.ulq"}, {}, {"/data/s1.uls", "/data/s2.uls", "/data/s3.uls"}};
    for (int kind = 0; kind < 4; ++kind) {
        TRecentList list;
        list.SetKey(TStartTaskDlg::RecentKeys[kind]);
        for (auto it = files[kind].rbegin(); it != files[kind].rend(); ++it) list.Add(*it);
    }
    TStartTaskDlg page;
    EXPECT_EQ(page.windowTitle(), "Start a task - Corvessa");
    for (int kind = 0; kind < 4; ++kind) {
        QStringList expected;
        for (const std::string& file : files[kind]) expected << QString::fromStdString(file);
        EXPECT_EQ(page.RecentFiles(kind), expected) << kind;
    }
    // Each click on the "do not show" box flips the stored ShowLaunch; two clicks restore it.
    const bool shown = ShowLaunch();
    Child<QCheckBox>(&page, "chkNotShow")->click();
    EXPECT_EQ(ShowLaunch(), !shown);
    Child<QCheckBox>(&page, "chkNotShow")->click();
    EXPECT_EQ(ShowLaunch(), shown);
}

} // namespace
} // namespace corvessa
