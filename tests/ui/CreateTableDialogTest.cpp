// The create-table dialog and the object view's table commands over a real SQLite file: input
// checks, the grids' rules, the SQL preview, creating a table and finding it in the tree,
// dropping it after the question, and the read-only structure view.
#include "UiTestSupport.h"

#include "destination/UMongoObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UTableCreator.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UDBObjectView.h"
#include "ui/UMainForm.h"
#include "ui/USqlForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

using test::Child;
using test::TDialogRecorder;
using test::WhenModal;

// One column row of the create-table grid. With the defaults, it is a column that allows nulls, is
// not a key and has no default value.
struct TRow {
    TRow(QString name, QString type, bool notNull = false, bool primaryKey = false, bool autoIncrement = false,
         QString defaultValue = {})
        : Name(std::move(name)), Type(std::move(type)), NotNull(notNull), PrimaryKey(primaryKey),
          AutoIncrement(autoIncrement), Default(std::move(defaultValue)) {}
    QString Name;
    QString Type;
    bool NotNull;
    bool PrimaryKey;
    bool AutoIncrement;
    QString Default;
};

// The last row is made current, so InsertRow adds the new row after it and leaves it current. The
// setters then rely on InsertRow having filled every cell of that row with an item.
void AddRows(TCreateTableDlg& dialog, const QList<TRow>& rows) {
    QTableWidget* grid = dialog.ColumnsGrid();
    for (const TRow& row : rows) {
        grid->setCurrentCell(grid->rowCount() - 1, 0);
        dialog.InsertRow(grid);
        const int at = grid->currentRow();
        grid->item(at, TCreateTableDlg::colFieldName)->setText(row.Name);
        grid->item(at, TCreateTableDlg::colDataType)->setText(row.Type);
        grid->item(at, TCreateTableDlg::colDefault)->setText(row.Default);
        grid->item(at, TCreateTableDlg::colNotNull)->setCheckState(row.NotNull ? Qt::Checked : Qt::Unchecked);
        grid->item(at, TCreateTableDlg::colPrimaryKey)->setCheckState(row.PrimaryKey ? Qt::Checked : Qt::Unchecked);
        grid->item(at, TCreateTableDlg::colAutoIncrement)
            ->setCheckState(row.AutoIncrement ? Qt::Checked : Qt::Unchecked);
    }
}

class CreateTableDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog takes its type list, its grid columns and its features from the SQLite
        // creator.
        Creator = CreateTableCreator("Sqlite");
        Dialog.SetTableCreator(Creator.get());
        Dialog.SetDictionary(nullptr);
    }
    // Creator is declared before Dialog, so Dialog, which holds the creator's pointer, is
    // destroyed first.
    std::unique_ptr<TTableCreator> Creator;
    TCreateTableDlg Dialog;
};

TEST_F(CreateTableDialog, TakesTypesAndFeaturesFromTheCreator) {
    EXPECT_EQ(Dialog.windowTitle(), "Create Table");
    QStringList modes;
    for (int i = 0; i < Dialog.FieldTypeMode()->count(); ++i) modes << Dialog.FieldTypeMode()->itemText(i);
    // These three entries are the type modes that the SQLite creator supplies.
    EXPECT_EQ(modes, (QStringList{"Auto Detect", "nvarchar(255)", "clob"}));
    QStringList headers;
    for (int i = 0; i < Dialog.ColumnsGrid()->columnCount(); ++i)
        headers << Dialog.ColumnsGrid()->horizontalHeaderItem(i)->text();
    // The trailing space in "Default " is part of the header text checked.
    EXPECT_EQ(headers, (QStringList{"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increment"}));
    EXPECT_FALSE(Dialog.ColumnsGrid()->isColumnHidden(TCreateTableDlg::colAutoIncrement));
    // isVisibleTo checks whether the combo box would show with the dialog, without showing the
    // dialog.
    EXPECT_FALSE(Child<QComboBox>(&Dialog, "cbbSchema")->isVisibleTo(&Dialog)) << "SQLite has no schemas";
}

TEST_F(CreateTableDialog, ValidationGivesTheFirstProblem) {
    struct TCase {
        QString Table;
        QList<TRow> Rows;
        QList<std::pair<QString, QString>> Indexes;
        QString Message; // empty: valid
    };
    // The cases run from the table name to the fields to the indexes, and each expects only the
    // first problem found. "ID" beside "id" is valid, so the duplicate check compares names with
    // case; a primary key on TEXT is refused under SQLite.
    const QList<TCase> cases = {
        {"", {}, {}, "Please input Table Name"},
        {"a#b", {}, {}, "Table Name can not contain char \" #  \"."},
        {"t", {}, {}, "No Field, Please add"},
        {"t", {{"", "TEXT"}}, {}, "Please input Field Name, Row: 1"},
        {"t", {{"a", "TEXT"}, {"b c", "TEXT"}}, {}, "Field Name can not contain char \"    \". Row: 2"},
        {"t", {{"a", ""}}, {}, "Please select Data Type, Row: 1"},
        {"t", {{"a", "TEXT", true, true}}, {}, "can not set primary key to data type TEXT"},
        {"t", {{"a", "INTEGER"}, {"a", "TEXT"}}, {}, "Duplicate column name \"a\" at row 1 and row 2"},
        {"t", {{"ID", "INTEGER"}, {"id", "TEXT"}}, {}, ""},
        {"t", {{"a", "TEXT"}}, {{"", "a"}}, "Please input Index Name, Row: 1"},
        {"t", {{"a", "TEXT"}}, {{"i$", "a"}}, "Index Name can not contain char \" $  \". Row: 1"},
        {"t", {{"a", "TEXT"}}, {{"i", ""}}, "Please input Columns, Row: 1"},
        {"t", {{"a", "TEXT"}}, {{"i", "a"}, {"i", "a"}}, "Duplicate index name \"i\" at row 1 and row 2"},
    };
    for (const TCase& testCase : cases) {
        // A fresh recorder and dialog for each case keep the messages and rows of the last case
        // from carrying over. LastMessage is empty when the input passes.
        TDialogRecorder dialogs;
        TCreateTableDlg dialog;
        dialog.SetTableCreator(Creator.get());
        dialog.TableNameEdit()->setText(testCase.Table);
        AddRows(dialog, testCase.Rows);
        // Index rows are added the same way AddRows adds column rows, by making the last row
        // current and inserting after it.
        for (const auto& [name, columns] : testCase.Indexes) {
            dialog.IndexesGrid()->setCurrentCell(dialog.IndexesGrid()->rowCount() - 1, 0);
            dialog.InsertRow(dialog.IndexesGrid());
            const int at = dialog.IndexesGrid()->currentRow();
            dialog.IndexesGrid()->item(at, TCreateTableDlg::colIndexName)->setText(name);
            dialog.IndexesGrid()->item(at, TCreateTableDlg::colIndexColumns)->setText(columns);
        }
        EXPECT_EQ(dialog.ValidateInput(), testCase.Message.isEmpty()) << testCase.Message.toStdString();
        EXPECT_EQ(dialogs.LastMessage(), testCase.Message);
    }
}

TEST_F(CreateTableDialog, GridRulesForNotNullTypesAndRows) {
    TDialogRecorder dialogs;
    // Loading renames "ID" to "ID_001" because it clashes with "id" when case is ignored. It gives
    // the empty type NVARCHAR(255) and turns the space in "full name" into an underscore.
    const TNameValueList initial = {{"id", "INTEGER"}, {"ID", ""}, {"full name", "TEXT"}};
    Dialog.SetInitialColumns(&initial);
    Dialog.LoadInitialColumns();
    QTableWidget* grid = Dialog.ColumnsGrid();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, TCreateTableDlg::colFieldName)->text(), "ID_001");
    EXPECT_EQ(grid->item(1, TCreateTableDlg::colDataType)->text(), "NVARCHAR(255)");
    EXPECT_EQ(grid->item(2, TCreateTableDlg::colFieldName)->text(), "full_name");

    // Unticking "Not Null" unticks the key and auto increment; ticking the key leaves "Not Null".
    grid->item(0, TCreateTableDlg::colNotNull)->setCheckState(Qt::Checked);
    grid->item(0, TCreateTableDlg::colPrimaryKey)->setCheckState(Qt::Checked);
    grid->item(0, TCreateTableDlg::colAutoIncrement)->setCheckState(Qt::Checked);
    // Not Null is ticked first, then the key and auto increment, so that unticking Not Null has
    // both to clear.
    grid->item(0, TCreateTableDlg::colNotNull)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(grid->item(0, TCreateTableDlg::colPrimaryKey)->checkState(), Qt::Unchecked);
    EXPECT_EQ(grid->item(0, TCreateTableDlg::colAutoIncrement)->checkState(), Qt::Unchecked);
    grid->item(1, TCreateTableDlg::colPrimaryKey)->setCheckState(Qt::Checked);
    EXPECT_EQ(grid->item(1, TCreateTableDlg::colNotNull)->checkState(), Qt::Unchecked);

    // The field type mode sets every type; "Auto Detect" brings back the remembered ones.
    grid->setCurrentCell(2, 0);
    Dialog.InsertRow(grid);
    EXPECT_EQ(grid->rowCount(), 4);
    // Choosing a mode overwrites the type of every row. "Auto Detect" then restores the types
    // remembered from the initial columns, and a row with none stays empty.
    Dialog.FieldTypeMode()->setCurrentText("nvarchar(255)");
    for (int row = 0; row < 4; ++row) EXPECT_EQ(grid->item(row, TCreateTableDlg::colDataType)->text(), "nvarchar(255)");
    Dialog.FieldTypeMode()->setCurrentText("Auto Detect");
    EXPECT_EQ(grid->item(0, TCreateTableDlg::colDataType)->text(), "INTEGER");
    EXPECT_EQ(grid->item(2, TCreateTableDlg::colDataType)->text(), "TEXT");
    EXPECT_EQ(grid->item(3, TCreateTableDlg::colDataType)->text(), "") << "a row added by hand";

    // With no current cell, DeleteRow only shows its message and leaves the four rows.
    grid->setCurrentCell(-1, -1);
    Dialog.DeleteRow(grid);
    EXPECT_EQ(dialogs.LastMessage(), "Please select the COLUMN you want to delete.");
    grid->setCurrentCell(3, 0);
    Dialog.DeleteRow(grid);
    EXPECT_EQ(grid->rowCount(), 3);
}

TEST_F(CreateTableDialog, ViewSqlShowsTheStatementsWithoutChecks) {
    Dialog.TableNameEdit()->setText("people");
    // Neither the column rows nor the table name are checked before the preview, so the statement
    // shows even for input that has not been validated.
    AddRows(Dialog, {{"id", "INTEGER", true, true, true}, {"name", "TEXT", true, false, false, "n/a"}});
    Dialog.PreviewSql();
    EXPECT_EQ(Dialog.ViewButton()->text(), "View SQL");
    // Carriage returns are removed so the text compares alike whatever line ends the view uses.
    // The double spaces and the trailing space come from the creator's output.
    EXPECT_EQ(Dialog.SqlView()->toPlainText().remove('\r').toStdString(),
              "create table [people] (\n[id] INTEGER not null  PRIMARY KEY AUTOINCREMENT,\n[name] TEXT DEFAULT "
              "'n/a'  not null \n)\n");
    // ViewForm switches back, and the button text flips from "View SQL" to "View Form".
    Dialog.ViewForm();
    EXPECT_EQ(Dialog.ViewButton()->text(), "View Form");
}

class ObjectViewTables : public ::testing::Test {
protected:
    void SetUp() override {
        Database.Exec("create table existing (k integer primary key, v text not null default 'x');"
                      "create unique index existing_v on existing (v);");
        // The file is closed before the factory opens it, so only the factory's connection holds
        // it.
        Database.Close();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
        Factory->GetConnection().Database = Database.Path();
        Factory->GetConnection().Connect();
        Form = std::make_unique<TMainForm>(*Factory, Mongo);
        test::ConnectMongo(Mongo, test::UniqueDatabaseName("uitables"));
        // AfterLogon runs once both connections are up, and it fills the object trees.
        Form->AfterLogon();
    }

    QStringList Tables() {
        QStringList names;
        // The first child of the first top-level item is taken to be the tables folder.
        QTreeWidgetItem* tables = Form->SourceTree()->topLevelItem(0)->child(0);
        for (int i = 0; i < tables->childCount(); ++i) names << tables->child(i)->text(0);
        return names;
    }
    void Select(const QString& table) {
        QTreeWidgetItem* tables = Form->SourceTree()->topLevelItem(0)->child(0);
        // If no table has that name, the current item is left as it was.
        for (int i = 0; i < tables->childCount(); ++i)
            if (tables->child(i)->text(0) == table) Form->SourceTree()->setCurrentItem(tables->child(i));
    }

    test::SqliteTestDatabase Database;
    std::unique_ptr<TDBObjectFactory> Factory;
    TMongoObjectFactory Mongo;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(ObjectViewTables, CreateFindAndDropATable) {
    TDialogRecorder dialogs;
    QString shownMessage;
    // The handler fills in the open dialog. The inner handler is registered before OK is clicked,
    // so it catches the result message and accepts it, and the click can return.
    WhenModal([&shownMessage](QWidget* widget) {
        auto* dialog = qobject_cast<TCreateTableDlg*>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->TableNameEdit()->setText("orders");
        AddRows(*dialog, {{"id", "INTEGER", false, true, true}, {"total", "REAL", true}});
        WhenModal([&shownMessage](QWidget* message) {
            shownMessage = Child<QLabel>(message, "lblMessage")->text();
            static_cast<QDialog*>(message)->accept();
        });
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    // CreateTable returns only after both modal handlers have run.
    Form->SourceView().CreateTable();
    EXPECT_EQ(shownMessage, "Table created.");
    EXPECT_TRUE(Tables().contains("orders")) << Tables().join(",").toStdString();
    const auto columns = Factory->GetConnection().GetColumns("orders");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].PrimaryKey, 1);
    EXPECT_TRUE(columns[1].NotNull) << "the Not Null tick reaches the table";

    Form->SourceView().DropTable();
    // With no table selected, the drop command only shows a message.
    EXPECT_EQ(dialogs.LastMessage(), "Please select a table.");
    Select("orders");
    EXPECT_TRUE(Form->SourceView().actDropTable->isEnabled());
    // Answering no to the question leaves the table in place.
    dialogs.ConfirmAnswer = false;
    Form->SourceView().DropTable();
    EXPECT_EQ(dialogs.Confirmations.last(), "Drop table orders?");
    EXPECT_TRUE(Tables().contains("orders"));
    dialogs.ConfirmAnswer = true;
    // The table is selected again so that the second drop has a current table to act on.
    Select("orders");
    Form->SourceView().DropTable();
    EXPECT_FALSE(Tables().contains("orders"));
}

TEST_F(ObjectViewTables, ViewTableStructShowsTheTableReadOnly) {
    TDialogRecorder dialogs;
    Select("existing");
    // The dialog opens twice, so the second opening must show only the table's own rows, with none
    // kept from the first.
    for (int pass = 0; pass < 2; ++pass) {
        WhenModal([](QWidget* widget) {
            auto* dialog = qobject_cast<TCreateTableDlg*>(widget);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->IsReadOnly());
            EXPECT_FALSE(Child<QPushButton>(dialog, "btnInsertColumn")->isVisibleTo(dialog));
            EXPECT_EQ(dialog->TableNameEdit()->text(), "existing");
            QTableWidget* grid = dialog->ColumnsGrid();
            ASSERT_EQ(grid->rowCount(), 2) << "no rows left from an earlier view";
            EXPECT_EQ(grid->item(0, TCreateTableDlg::colFieldName)->text(), "k");
            EXPECT_EQ(grid->item(0, TCreateTableDlg::colPrimaryKey)->checkState(), Qt::Checked);
            EXPECT_EQ(grid->item(1, TCreateTableDlg::colNotNull)->checkState(), Qt::Checked);
            // The default is shown with its quotes, as SQLite holds it in the table.
            EXPECT_EQ(grid->item(1, TCreateTableDlg::colDefault)->text(), "'x'");
            ASSERT_EQ(dialog->IndexesGrid()->rowCount(), 1);
            EXPECT_EQ(dialog->IndexesGrid()->item(0, TCreateTableDlg::colIndexType)->text(), "UNIQUE");
            Child<QPushButton>(dialog, "btnOK")->click();
        });
        Form->SourceView().ViewTableStruct();
    }
    // Pressing OK in the read-only view must leave the database unchanged.
    EXPECT_EQ(Tables(), QStringList{"existing"}) << "OK never creates anything";
}

} // namespace
} // namespace corvessa
