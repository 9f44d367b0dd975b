// Pictures of the real windows for the README, taken when CORVESSA_SCREENSHOT_DIR names a folder
// (scripts/screenshots.sh runs this under xvfb-run); skipped otherwise.
#include "UiTestSupport.h"

#include "destination/UMongoObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UTableCreator.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/USqlForm.h"
#include "ui/USqliteLogonForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

void Save(QWidget* widget, const QString& file) {
    widget->show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const QPixmap picture = widget->grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
    EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
}

TEST(Screenshots, MainWindowLogonSqlWindowAndCreateTable) {
    const char* folder = std::getenv("CORVESSA_SCREENSHOT_DIR");
    if (!folder || !*folder) GTEST_SKIP() << "CORVESSA_SCREENSHOT_DIR is not set";
    const QDir out(QString::fromUtf8(folder));
    QDir().mkpath(out.path());

    test::SqliteTestDatabase database("shop.db");
    database.Exec("create table customers (id integer primary key autoincrement, name text not null, city text);"
                  "insert into customers (name, city) values ('Ann Lee', 'Oslo'), ('Bo Ma', 'Lyon'),"
                  " ('Cy Ode', 'Turku'), ('Di Park', 'Porto'), ('Ed Quin', 'Graz');"
                  "create table orders (id integer primary key, customer integer, total real, placed text);"
                  "insert into orders values (1, 1, 19.5, '2026-11-02'), (2, 3, 7.25, '2026-11-03');"
                  "create view big_orders as select * from orders where total > 10;");
    database.Close();
    TDBObjectFactory factory("Sqlite");

    TMongoObjectFactory mongo;
    TMainForm form(factory, mongo);
    form.resize(1200, 720);
    TPellwickLogonForm& logon = form.LogonForm();
    logon.findChild<QLineEdit*>("edtSqliteFile")->setText(QString::fromStdString(database.Path()));
    Save(&logon, out.filePath("logon.png"));
    logon.SourcePage()->Connect();
    logon.hide();
    test::ConnectMongo(mongo, test::UniqueDatabaseName("shop"));
    mongo.GetConnection().RunCommand("{insert: \"customers\", documents: [{_id: 1, name: \"Ann Lee\", city: \"Oslo\", "
                                     "orders: [19.5, 7.25]}, {_id: 2, name: \"Bo Ma\", city: \"Lyon\", vip: true}]}");
    form.AfterLogon();
    form.SourceTree()->expandAll();
    TSqlForm* sql = form.SqlForms().OpenAndRun("Source SQLite:", "select * from customers order by name");
    Save(&form, out.filePath("main-window.png"));
    sql->SetText("select c.name, o.total, o.placed\nfrom orders o join customers c on c.id = o.customer");
    sql->Run();
    Save(&form, out.filePath("sql-window.png"));

    form.MongoForms().OpenAndRun("", "db.customers.find()");
    Save(&form, out.filePath("mongo-query-window.png"));

    auto creator = CreateTableCreator("Sqlite");
    TCreateTableDlg dialog(&form);
    dialog.SetTableCreator(creator.get());
    dialog.SetTableName("products");
    const TNameValueList columns = {{"id", "INTEGER"}, {"name", "NVARCHAR(255)"}, {"price", "REAL"}};
    dialog.SetInitialColumns(&columns);
    dialog.LoadInitialColumns();
    Save(&dialog, out.filePath("create-table.png"));
}

} // namespace
} // namespace corvessa
