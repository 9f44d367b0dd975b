// The windows and wizard steps, one after the other.
#include "WindowCatalog.h"

#include "UiTestSupport.h"

#include "destination/UMongoLogonOption.h"
#include "session/UBatchFile.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "sourcedb/UTableCreator.h"
#include "support/TestCrontab.h"
#include "support/TestFolders.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPanDBGrid.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/pages/UItemMapPage.h"
#include "ui/runs/ULogonBatchFileCreateDlg.h"
#include "ui/sched/UTaskListForm.h"
#include "ui/sched/UTaskWizard.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace corvessa::test {

namespace {

// Two related tables with eleven and two rows, an unrelated archive table and a view, so the trees
// and wizards have tables, a foreign key and a view to show.
const char* const ShopSql =
    "create table customers (id integer primary key autoincrement, name text not null, city text);"
    "insert into customers (name, city) values ('Ann Lee', 'Oslo'), ('Bo Ma', 'Lyon'),"
    " ('Cy Ode', 'Turku'), ('Di Park', 'Porto'), ('Ed Quin', 'Graz'), ('Flo Ray', 'Bern'),"
    " ('Gus Sol', 'Riga'), ('Hal Tem', 'Kyiv'), ('Ida Uhl', 'Rome'), ('Jo Vik', 'Oulu'),"
    " ('Kim Wu', 'Pune');"
    "create table orders (id integer primary key, customer integer references customers(id), total real, placed text);"
    "insert into orders values (1, 1, 19.5, '2026-11-02'), (2, 3, 7.25, '2026-11-03');"
    "create table orders_2026_archive (id integer primary key, customer integer, total real);"
    "create view big_orders as select * from orders where total > 10;";

// Ten passes of the event queue let layout and deferred updates run before the window is looked
// at.
void Settle(QWidget* window) {
    window->show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// SCOPED_TRACE labels any failure raised inside visit with the window's name.
void Visit(const TWindowVisit& visit, const QString& name, QWidget* window) {
    SCOPED_TRACE(name.toStdString());
    Settle(window);
    visit(name, window);
}

// Visits the modal dialog that open shows, then closes it.
void VisitModal(const TWindowVisit& visit, const QString& name, const std::function<void()>& open) {
    // The handler runs inside open's modal loop, so once open returns, seen tells whether the
    // dialog ever appeared.
    bool seen = false;
    WhenModal([&](QWidget* dialog) {
        Visit(visit, name, dialog);
        seen = true;
        // reject ends a QDialog's exec with Rejected; widgets that are not QDialog are closed
        // instead.
        if (auto* modal = qobject_cast<QDialog*>(dialog))
            modal->reject();
        else
            dialog->close();
    });
    open();
    EXPECT_TRUE(seen) << "no dialog for " << name.toStdString();
}

// Walks a wizard from its first step to the run, visiting its window at each step; prepare fills
// the first page.
void VisitWizard(const TWindowVisit& visit, const char* kind, const QString& shortName,
                 const std::function<void(QWidget*)>& prepare) {
    TPellwickSessionObjectFactory factory;
    auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType(kind), factory);
    TWizardWindow* window = wizard->Window();
    window->show();
    prepare(wizard->Dialogs().at(0));
    // At most eight steps are visited, named like wizard-table-3-<page name>; the walk stops at
    // the TConvertDlg page after visiting its save-session dialog, and ASSERT_NE leaves this
    // function if a step has no current page.
    for (int step = 1; step <= 8; ++step) {
        TWizardDlg* page = window->CurrentPage();
        ASSERT_NE(page, nullptr) << kind << " step " << step;
        Visit(visit, QString("wizard-%1-%2-%3").arg(shortName).arg(step).arg(page->objectName()), window);
        if (auto* convert = qobject_cast<TConvertDlg*>(page)) {
            VisitModal(visit, "save-session", [convert] { convert->SaveSessionButton()->click(); });
            break;
        }
        // The click is followed by processEvents so the next page is current before the loop reads
        // it.
        Child<QPushButton>(page, "btnNext")->click();
        QApplication::processEvents();
    }
    wizard->CloseWizard();
}

void VisitWizards(const TWindowVisit& visit) {
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so it
    // is emitted by hand to make the page react as to a pick.
    auto chooseTable = [](QWidget* source) {
        auto* tables = Child<QComboBox>(source, "cbbSourceTable");
        tables->setCurrentIndex(tables->findText("customers"));
        emit tables->activated(tables->currentIndex());
    };
    VisitWizard(visit, "TableToMongoCollection", "table", chooseTable);
    // A join of orders and customers; btnGetFields is clicked so the page has the query's fields
    // before Next.
    VisitWizard(visit, "QueryToMongoCollection", "query", [](QWidget* source) {
        Child<QPlainTextEdit>(source, "edtSql")
            ->setPlainText(
                "select c.name, o.total, o.placed\nfrom orders o join customers c on c.id = o.customer");
        Child<QPushButton>(source, "btnGetFields")->click();
    });
    // These two wizards are walked with their first pages as they open.
    VisitWizard(visit, "TableSetToMongoCollection", "similar", [](QWidget*) {});
    VisitWizard(visit, "TableSetToMongoCollectionSet", "all", [](QWidget*) {});
}

void VisitMainWindowAndTools(const TWindowVisit& visit, TLoggedOnPair& pair) {
    TMainForm& main = pair.MainWindow();
    // Expanding both trees makes every node visible in the visit.
    main.SourceTree()->expandAll();
    main.TargetTree()->expandAll();
    main.SqlForms().OpenAndRun("Source SQLite:", "select * from customers order by name");
    Visit(visit, "main-window", &main);
    main.MongoForms().OpenAndRun("", "db.customers.find()");
    Visit(visit, "main-window-mongo-query", &main);

    TPellwickLogonForm& logon = main.LogonForm();
    auto* pages = logon.findChild<QTabWidget*>();
    // Without a tab widget the loop runs once as logon-source; with one, tab 0 is visited as
    // source and every later tab as target.
    for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
        if (pages) pages->setCurrentIndex(page);
        Visit(visit, QString("logon-%1").arg(page == 0 ? "source" : "target"), &logon);
    }
    // Visit showed the logon form, so it is hidden again once all its tabs are visited.
    logon.hide();

    TStartTaskDlg start(&main);
    Visit(visit, "start-page", &start);
    TPellwickInfoDlg info(&main);
    info.SetInfo("Corvessa\nSource: SQLite 3\nTarget: MongoDB");
    Visit(visit, "database-information", &info);
    TTabRenameDlg rename(&main);
    Visit(visit, "tab-rename", &rename);

    // The creator for the SQLite dialect feeds the dialog, which starts with the three columns
    // below loaded.
    auto creator = CreateTableCreator("Sqlite");
    TCreateTableDlg create(&main);
    create.SetTableCreator(creator.get());
    create.SetTableName("products");
    const TNameValueList columns = {{"id", "INTEGER"}, {"name", "NVARCHAR(255)"}, {"price", "REAL"}};
    create.SetInitialColumns(&columns);
    create.LoadInitialColumns();
    Visit(visit, "create-table", &create);

    // The form lives only inside open, so the data view must run modally there for VisitModal to
    // catch it.
    VisitModal(visit, "view-data", [&] {
        TViewDataForm form(&main);
        form.Bind(&pair.DB.GetConnection(), true);
        form.ShowQuery("select * from customers");
    });
    TMapFieldsDlg fields(&main);
    Visit(visit, "map-fields", &fields);
    // The unique_ptr deletes the error report after its visit.
    std::unique_ptr<QDialog> error(NewErrorReport(&main, "MongoWire: the server closed the connection"));
    Visit(visit, "error-report", error.get());

    // The SQLite file, session file, crontab and task script all take their paths from this
    // temporary folder.
    TempDir folder;
    TSqliteDBLogonOption sourceLogon;
    sourceLogon.Database = folder.File("shop.db");
    TMongoLogonOption targetLogon;
    targetLogon.Database = "shop";
    TLogonBatchOptions batch(&sourceLogon, &targetLogon);
    batch.ProgramFile = "/usr/bin/corvessa";
    batch.SessionFile = folder.File("customers.uld");
    TLogonBatchFileCreateDlg batchDialog(batch, &main);
    Visit(visit, "batch-file", &batchDialog);

    TestCrontab crontab(folder.Path());
    TTaskListForm tasks(&main, crontab.Scheduler());
    Visit(visit, "task-list", &tasks);
    TTaskWizard taskWizard(*crontab.Scheduler(), &main);
    Child<QLineEdit>(&taskWizard, "edtApplication")
        ->setText(QString::fromStdString(folder.File("customers.sh")));
    Child<QLineEdit>(&taskWizard, "edtTaskName")->setText("Nightly customers");
    // Five pages are visited but Next is called only four times, so the last page is visited
    // without advancing past it.
    for (int page = 0; page < 5; ++page) {
        Visit(visit, QString("task-wizard-%1").arg(page + 1), &taskWizard);
        if (page < 4) taskWizard.Next();
    }
}

} // namespace

// The recorder lives for the whole walk, so message boxes raised along the way are recorded and
// answered instead of blocking.
void VisitEveryWindow(const TWindowVisit& visit) {
    TDialogRecorder dialogs;
    TLoggedOnPair pair(ShopSql, "windows");
    // The two documents go in before any window opens, so the MongoDB query in the main window has
    // results to show.
    pair.Mongo.GetConnection().RunCommand("{insert: \"customers\", documents: [{_id: 1, name: \"Ann Lee\", "
                                          "city: \"Oslo\", orders: [19.5, 7.25]},"
                                          " {_id: 2, name: \"Bo Ma\", city: \"Lyon\", vip: true}]}");
    // The main window and tools are visited before the wizards, which build their windows over the
    // factories the pair has published.
    VisitMainWindowAndTools(visit, pair);
    VisitWizards(visit);
}

} // namespace corvessa::test
