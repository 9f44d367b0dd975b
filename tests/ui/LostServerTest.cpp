// The MongoDB server going away while the main window is logged on: the first failure says that
// the connection was lost and offers to log on again, the caption stops naming the dead
// connection, later commands that find no connection offer the logon again, the open windows stay,
// and logging on again to the restarted server makes the same query window work.
#include "UiTestSupport.h"

#include "destination/UMongoObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/MongoTestServer.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

using test::Child;

TEST(LostMongoServer, IsReportedOnceWithALogonOfferAndTheWindowsStay) {
    test::TOwnFerretDB server;
    test::SqliteTestDatabase sqlite;
    sqlite.Exec("create table people (id integer primary key);");
    sqlite.Close();
    TDBObjectFactory db{"Sqlite"};
    test::ConnectSqlite(db, sqlite.Path());
    TMongoObjectFactory mongo;
    TMongoLogonOption& logon = mongo.GetLogon().GetLogonOption();
    logon.Host = "127.0.0.1";
    logon.Port = server.Port();
    logon.Database = "lost";
    logon.ApplyToConnection(mongo.GetConnection());
    mongo.GetConnection().Connect();
    mongo.GetConnection().RunCommand(R"({insert: "people", documents: [{_id: 1, name: "Ann"}]})");

    TMainForm form(db, mongo);
    form.AfterLogon();
    const QString port = ":" + QString::number(server.Port());
    ASSERT_TRUE(form.windowTitle().contains(port)) << form.windowTitle().toStdString();
    TMongoQueryForm* query = form.MongoForms().OpenAndRun("", "db.people.find()");
    ASSERT_NE(query, nullptr);
    auto* result = Child<QPlainTextEdit>(query, "memJson");
    ASSERT_TRUE(result->toPlainText().contains("Ann")) << result->toPlainText().toStdString();
    const int tabs = form.Pager().Tabs()->count();

    test::TDialogRecorder dialogs;
    dialogs.ConfirmAnswer = false;
    server.Kill();
    query->Run();
    ASSERT_EQ(dialogs.Confirmations.size(), 1) << dialogs.Messages.join("|").toStdString();
    EXPECT_TRUE(dialogs.Confirmations[0].startsWith("The connection to the MongoDB server @127.0.0.1" + port +
                                                    ":lost was lost:\n"))
        << dialogs.Confirmations[0].toStdString();
    EXPECT_TRUE(dialogs.Confirmations[0].endsWith("Log on again? The open windows stay open."));
    EXPECT_FALSE(form.windowTitle().contains(port)) << form.windowTitle().toStdString();
    EXPECT_TRUE(form.windowTitle().endsWith("Target Mongo: not connected"))
        << form.windowTitle().toStdString();

    // Later commands that need the server: no second report of the loss, an offer to log on.
    query->Run();
    Child<QAction>(&form, "actRefreshMongo")->trigger();
    ASSERT_EQ(dialogs.Confirmations.size(), 3) << dialogs.Confirmations.join("|").toStdString();
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(dialogs.Confirmations[i], "Not connected to the MongoDB server.\n\nLog on again?");
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join("|").toStdString();
    EXPECT_EQ(form.Pager().Tabs()->count(), tabs);

    // Yes: the logon dialog, here to the restarted server; the same query window works again.
    server.Restart();
    dialogs.ConfirmAnswer = true;
    test::WhenModal([&server](QWidget* dialog) {
        auto* target = Child<QWidget>(dialog, "MongoLogonForm");
        Child<QLineEdit>(target, "edServer")->setText("127.0.0.1");
        Child<QSpinBox>(target, "edtPort")->setValue(server.Port());
        Child<QComboBox>(target, "cbbDatabase")->setCurrentText("lost");
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    query->Run();
    EXPECT_EQ(dialogs.Confirmations.size(), 4);
    EXPECT_TRUE(form.windowTitle().contains(":" + QString::number(server.Port())))
        << form.windowTitle().toStdString();
    query->Run();
    EXPECT_TRUE(result->toPlainText().contains("Ann")) << result->toPlainText().toStdString();
    EXPECT_EQ(dialogs.Confirmations.size(), 4);
}

} // namespace
} // namespace corvessa
