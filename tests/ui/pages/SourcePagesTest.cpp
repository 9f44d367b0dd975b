// The source pages against a real SQLite file: the table page (schema list hidden, views on
// demand, the chosen table naming the source item and filling the sample grid), the query page,
// the table-set page, their load/save round trips and their messages.
#include "PageTestSupport.h"

#include "support/TestFolders.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UQuerySourceController.h"
#include "ui/pages/USchemaChoiceController.h"
#include "ui/pages/UShowDataSourceController.h"
#include "ui/pages/UTableSourceController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace corvessa {
namespace {

using test::Child;
using test::TDialogRecorder;

// orders: 12 columns, 3 rows; customers: 2 columns; a view over orders.
const char* const ShopSql =
    "create table orders (id integer, customer text, c3, c4, c5, c6, c7, c8, c9, c10, c11, total real);"
    "insert into orders values (1, 'ann', 3, 4, 5, 6, 7, 8, 9, 10, 11, 2.5);"
    "insert into orders values (2, 'bob', 3, 4, 5, 6, 7, 8, 9, 10, 11, 7.25);"
    "insert into orders values (3, 'cy', 3, 4, 5, 6, 7, 8, 9, 10, 11, 1.0);"
    "create table customers (id integer, name text);"
    "insert into customers values (1, 'ann');"
    "create view big_orders as select * from orders where total > 2;";

// A one-item source page (show-data page around the table or query page) on its wizard dialog.
template <typename TDialog> struct TSourcePage {
    // Builds a page in the same order the wizard uses: the package binds to the dialog's controls,
    // the controller takes the options, then the controller is wired to the package. The "Table"
    // or "Query" type picks which page is made.
    TSourcePage(TConvertSessionObjectFactory& factory, TSourceOptions& options, const std::string& sourceType) {
        Package = test::Made<TShowDataSourceUIPackage>(factory.NewSourceUIPackage(sourceType));
        Package->Bind(&Dialog);
        Controller = test::Made<TShowDataSourceController>(factory.NewSourceController(sourceType));
        Controller->SetModel(&options);
        Controller->InitUI(Package.get());
        // Counts change notifications so tests can tell a user edit from a load or a list refresh.
        // The lambda captures this, so the page must stay where it was built.
        Controller->OnChanged = [this](QObject*) { ++Changes; };
    }
    // Dialog is declared before Package and Controller, so it is destroyed after both of the
    // objects that refer to it.
    TDialog Dialog;
    std::unique_ptr<TShowDataSourceUIPackage> Package;
    std::unique_ptr<TShowDataSourceController> Controller;
    int Changes = 0;
};

class SourcePages : public test::PageTest {
protected:
    test::TLoggedOnPair Pair{ShopSql, "pages"};
};

TEST_F(SourcePages, TablePageHidesTheSchemaAndNamesTheItemAfterTheChosenTable) {
    auto session = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    auto& options = dynamic_cast<TTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
    TSourcePage<TOpenTableDlg> page(Factory, options, "Table");
    auto* tables = Child<QComboBox>(&page.Dialog, "cbbSourceTable");
    auto* grid = Child<QTableWidget>(&page.Dialog, "grdData");

    EXPECT_TRUE(Child<QLabel>(&page.Dialog, "lblSourceSchema")->isHidden());
    EXPECT_TRUE(Child<QComboBox>(&page.Dialog, "cbbSourceSchema")->isHidden());
    EXPECT_FALSE(Child<QCheckBox>(&page.Dialog, "chkShowViews")->isHidden());
    // Only tables are listed, in creation order; the view stays out until Show Views is ticked.
    EXPECT_EQ(test::Entries(tables), QStringList({"orders", "customers"}));
    // No table is preselected for a new session.
    EXPECT_EQ(tables->currentIndex(), -1);

    test::Choose(tables, "orders");
    // One pick gives exactly one notification.
    EXPECT_EQ(page.Changes, 1);
    EXPECT_EQ(options.TableOptions.SourceTable, "orders");
    EXPECT_EQ(options.ItemName, "orders");
    EXPECT_EQ(options.ItemTitle, "orders");
    ASSERT_EQ(options.OriginColumnNames.size(), 12u);
    // 12 columns and 3 rows: the header column of row numbers and the header row of names added.
    EXPECT_EQ(grid->columnCount(), 13);
    // The grid adds a row-number column and a header row: orders has 12 columns and 3 rows, giving
    // 12+1=13 columns and 3+1=4 rows.
    EXPECT_EQ(grid->rowCount(), 4);
    // Row 0 holds the field names shifted right by one, so the first field is in column 1 and the
    // twelfth, total, in column 12.
    EXPECT_EQ(grid->item(0, 1)->text(), "id");
    EXPECT_EQ(grid->item(0, 12)->text(), "total");
    // mid(1) skips the header row. Data rows are numbered from 1.
    EXPECT_EQ(test::ColumnTexts(grid, 0).mid(1), QStringList({"1", "2", "3"}));
    // Grid row 2 is the second data row and column 2 the second field, customer, so the expected
    // value is "bob".
    EXPECT_EQ(grid->item(2, 2)->text(), "bob");

    test::Choose(tables, "customers");
    EXPECT_EQ(page.Changes, 2);
    // customers has 2 columns and 1 row, giving 2+1=3 columns and 1+1=2 rows.
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 2);
}

TEST_F(SourcePages, ShowViewsListsTheViewsAfterTheTablesAndKeepsTheChoice) {
    auto session = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    auto& options = dynamic_cast<TTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
    TSourcePage<TOpenTableDlg> page(Factory, options, "Table");
    auto* tables = Child<QComboBox>(&page.Dialog, "cbbSourceTable");
    test::Choose(tables, "orders");
    const int changes = page.Changes;

    // Views are appended after the tables, the current choice survives the refill, and the option
    // is stored at once.
    Child<QCheckBox>(&page.Dialog, "chkShowViews")->click();
    EXPECT_EQ(test::Entries(tables), QStringList({"orders", "customers", "big_orders"}));
    EXPECT_EQ(tables->currentText(), "orders");
    EXPECT_TRUE(options.SchemaOptions.ShowViews);
    // Toggling Show Views refreshes the list without raising OnChanged.
    EXPECT_EQ(page.Changes, changes) << "a schema-page change refreshes the list only";

    Child<QCheckBox>(&page.Dialog, "chkShowViews")->click();
    EXPECT_EQ(test::Entries(tables), QStringList({"orders", "customers"}));
}

TEST_F(SourcePages, TablePageRoundTripsThroughTheSessionFile) {
    test::TempDir dir;
    const std::string file = dir.File("orders.uld");
    {
        auto session = test::NewSessionOfKind(Factory, "TableToMongoCollection");
        auto& options = dynamic_cast<TTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
        TSourcePage<TOpenTableDlg> page(Factory, options, "Table");
        // Views must be shown first, otherwise big_orders is not in the list to be chosen.
        Child<QCheckBox>(&page.Dialog, "chkShowViews")->click();
        test::Choose(Child<QComboBox>(&page.Dialog, "cbbSourceTable"), "big_orders");
        // The controls are copied into the options before the options are written, under the
        // "Convert" section.
        page.Controller->SaveSessionOptions();
        session->SourceSetOptions().Save(file, "Convert");
    }
    auto loaded = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    loaded->SourceSetOptions().Load(file, "Convert");
    auto& options = dynamic_cast<TTableSourceOptions&>(loaded->SourceSetOptions().SourceOptions());
    EXPECT_EQ(options.TableOptions.SourceTable, "big_orders");
    EXPECT_TRUE(options.SchemaOptions.ShowViews);

    // The recorder is created before the page loads, so messages raised by LoadSessionOptions are
    // caught.
    TDialogRecorder dialogs;
    TSourcePage<TOpenTableDlg> page(Factory, options, "Table");
    page.Controller->LoadSessionOptions();
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.LastMessage().toStdString();
    EXPECT_TRUE(Child<QCheckBox>(&page.Dialog, "chkShowViews")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&page.Dialog, "cbbSourceTable")->currentText(), "big_orders");
    // Loading refills the sample grid. The view selects all 12 columns of orders, plus the
    // row-number column, giving 13.
    EXPECT_EQ(page.Dialog.findChild<QTableWidget*>("grdData")->columnCount(), 13);
    EXPECT_TRUE(page.Controller->ValidateAll());
}

TEST_F(SourcePages, AVanishedTableIsReportedAndFailsTheCheck) {
    auto session = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    auto& options = dynamic_cast<TTableSourceOptions&>(session->SourceSetOptions().SourceOptions());
    // The session names a table the database does not have.
    options.TableOptions.SourceTable = "dropped_table";
    TDialogRecorder dialogs;
    TSourcePage<TOpenTableDlg> page(Factory, options, "Table");
    page.Controller->LoadSessionOptions();
    // The missing table is reported once and the combo box is left without a choice rather than
    // showing another table.
    EXPECT_EQ(dialogs.Messages, QStringList({"Source DB Table: \"dropped_table\" not exists."}));
    EXPECT_EQ(Child<QComboBox>(&page.Dialog, "cbbSourceTable")->currentIndex(), -1);
    EXPECT_EQ(page.Changes, 0) << "loading is no user edit";

    // Validation then fails with its own message, distinct from the load message.
    EXPECT_FALSE(page.Controller->ValidateAll());
    EXPECT_EQ(dialogs.LastMessage(), "choice or input table name");
}

TEST_F(SourcePages, QueryPageFollowsShowDataOnlyAndChecksForBlankText) {
    auto session = test::NewSessionOfKind(Factory, "QueryToMongoCollection");
    auto& options = dynamic_cast<TQuerySourceOptions&>(session->SourceSetOptions().SourceOptions());
    TSourcePage<TOpenQueryDlg> page(Factory, options, "Query");
    auto* editor = Child<QPlainTextEdit>(&page.Dialog, "edtSql");
    TDialogRecorder dialogs;

    // Empty text, spaces and mixed whitespace are all rejected. Each text is saved into the
    // options before validating.
    for (const char* blank : {"", "   ", " \n\t "}) {
        editor->setPlainText(blank);
        page.Controller->SaveSessionOptions();
        EXPECT_FALSE(page.Controller->ValidateAll()) << "[" << blank << "]";
        EXPECT_EQ(dialogs.LastMessage(), "Please input query.");
    }

    editor->setPlainText("select id, name\nfrom customers");
    // Editing the SQL raises no notification; only Get Fields does.
    EXPECT_EQ(page.Changes, 0) << "typing notifies nothing";
    Child<QAbstractButton>(&page.Dialog, "btnGetFields")->click();
    EXPECT_EQ(page.Changes, 1);
    EXPECT_EQ(options.QueryOptions.Sql, "select id, name\nfrom customers");
    EXPECT_EQ(options.OriginColumnNames, (std::vector<std::string>{"id", "name"}));
    // Query sources are titled "Data"; this is the collection name the wizard proposes for a
    // query.
    EXPECT_EQ(options.ItemTitle, "Data");
    auto* grid = Child<QTableWidget>(&page.Dialog, "grdData");
    // customers gives 2 fields plus the row-number column, 3 columns; grid row 1, column 2 is the
    // name of its only row, "ann".
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->item(1, 2)->text(), "ann");
    EXPECT_TRUE(page.Controller->ValidateAll());

    test::TempDir dir;
    const std::string file = dir.File("query.ulq");
    // No save from the controls is needed here: Get Fields has already stored the SQL in the
    // options.
    session->SourceSetOptions().Save(file, "Convert");
    auto loaded = test::NewSessionOfKind(Factory, "QueryToMongoCollection");
    loaded->SourceSetOptions().Load(file, "Convert");
    TSourcePage<TOpenQueryDlg> reopened(Factory, loaded->SourceSetOptions().SourceOptions(), "Query");
    reopened.Controller->LoadSessionOptions();
    EXPECT_EQ(Child<QPlainTextEdit>(&reopened.Dialog, "edtSql")->toPlainText(), "select id, name\nfrom customers");
    // Two rows (the header and one customer) show that loading runs the query again.
    EXPECT_EQ(Child<QTableWidget>(&reopened.Dialog, "grdData")->rowCount(), 2);
}

// The table-set page of many-to-one sessions on its dialog.
struct TSetPage {
    TSetPage(TConvertSessionObjectFactory& factory, TSchemaChoiceOptions& options) {
        Package = test::Made<TSchemaChoiceUIPackage>(factory.NewSourceSetChoiceUIPackage("Table"));
        Package->Bind(&Dialog);
        Controller = test::Made<TSchemaChoiceController>(factory.NewSourceSetChoiceController("Table"));
        Controller->SetModel(&options);
        Controller->InitUI(Package.get());
        Grid = test::Child<QTableWidget>(&Dialog, "grdTableList");
    }
    // Column 0 holds the check boxes and column 1 the table names.
    QStringList Ticked() const { return test::TickedTexts(Grid, 0, 1); }
    TSelectSourceDBSchemaDlg Dialog;
    std::unique_ptr<TSchemaChoiceUIPackage> Package;
    std::unique_ptr<TSchemaChoiceController> Controller;
    QTableWidget* Grid;
};

TEST_F(SourcePages, TableSetPageTicksEveryTableUntilASessionSaysOtherwise) {
    auto session = test::NewSessionOfKind(Factory, "TableSetToMongoCollection");
    auto& set = dynamic_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
    auto& choice = dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions());
    TSetPage page(Factory, choice);
    EXPECT_EQ(test::ColumnTexts(page.Grid, 1), QStringList({"orders", "customers"}));
    // A new session ticks every table.
    EXPECT_EQ(page.Ticked(), QStringList({"orders", "customers"}));

    TDialogRecorder dialogs;
    Child<QAbstractButton>(&page.Dialog, "btnSelectNone")->click();
    EXPECT_TRUE(page.Ticked().isEmpty());
    page.Controller->SaveSessionOptions();
    EXPECT_TRUE(choice.ItemsOptions.SelectedItems.empty());
    // An empty selection fails validation with its message.
    EXPECT_FALSE(page.Controller->ValidateAll());
    EXPECT_EQ(dialogs.LastMessage(), "Please select items.");

    Child<QAbstractButton>(&page.Dialog, "btnSelectAll")->click();
    // Unticking row 1 (customers) leaves only orders selected.
    test::Tick(page.Grid, 1, 0, false);
    page.Controller->SaveSessionOptions();
    EXPECT_EQ(choice.ItemsOptions.SelectedItems, std::vector<std::string>{"orders"});
    EXPECT_TRUE(page.Controller->ValidateAll());

    test::TempDir dir;
    const std::string file = dir.File("set.uls");
    // Only the choice options are written, so only they are read back.
    choice.Save(file, "Convert");
    auto loaded = test::NewSessionOfKind(Factory, "TableSetToMongoCollection");
    auto& loadedChoice = dynamic_cast<TSchemaChoiceOptions&>(
        dynamic_cast<TNItemSourceSetOptions&>(loaded->SourceSetOptions()).ChoiceOptions());
    loadedChoice.Load(file, "Convert");
    TSetPage reopened(Factory, loadedChoice);
    reopened.Controller->LoadSessionOptions();
    EXPECT_EQ(reopened.Ticked(), QStringList({"orders"}));

    // Another show-views choice lists the views too, every entry ticked again.
    Child<QCheckBox>(&reopened.Dialog, "chkShowViews")->click();
    // Changing Show Views refills the list with every entry ticked, the view included, replacing
    // the loaded selection.
    EXPECT_EQ(reopened.Ticked(), QStringList({"orders", "customers", "big_orders"}));
    EXPECT_TRUE(loadedChoice.SchemaOptions.ShowViews);
}

TEST_F(SourcePages, MissingControlsAndWrongPackagesFailWithTheirMessages) {
    QWidget empty;
    empty.setObjectName("EmptyDlg");
    // Bind looks up each control by object name and throws on the first one missing. The message
    // names that control and the dialog's object name, "EmptyDlg".
    auto package = test::Made<TTableSourceUIPackage>(Factory.NewSourceUIPackage("Table_Origin"));
    try {
        package->Bind(&empty);
        // Reached only if Bind returned without throwing.
        FAIL() << "bound without controls";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Can not find 'lblSourceSchema' in 'EmptyDlg'");
    }

    auto controller = test::Made<TTableSourceController>(Factory.NewSourceController("Table_Origin"));
    TQuerySourceOptions query;
    try {
        // SetModel checks the options' real type. The cast message names the declared type, the
        // wanted type and the real one.
        controller->SetModel(&query);
        FAIL() << "took query options";
    } catch (const EInvalidCast& error) {
        EXPECT_STREQ(error.what(), "Cast Error: TDataConvertModel to TTableSourceOptions, Real type: TQuerySourceOptions");
    }
    // A bare base package is not the table package InitUI requires, so InitUI throws the same kind
    // of cast error.
    TPartUIPackage wrong;
    try {
        controller->InitUI(&wrong);
        FAIL() << "initialised with the wrong package";
    } catch (const EInvalidCast& error) {
        EXPECT_STREQ(error.what(), "Cast Error: TPartUIPackage to TTableSourceUIPackage, Real type: TPartUIPackage");
    }
}

} // namespace
} // namespace corvessa
