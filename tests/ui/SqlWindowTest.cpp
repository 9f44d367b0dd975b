// The SQL window over a real SQLite file: queries into the grid, scripts with affected counts,
// PRAGMA, selections, DEFINE substitution, errors, streaming of long results and the copy modes.
#include "UiTestSupport.h"

#include "sourcedb/UDBObjectFactory.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UPanDBGrid.h"
#include "ui/USqlForm.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

class SqlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Database.Exec("create table people (id integer primary key, name text, photo blob);"
                      "insert into people values (1, 'Ann', x'0A0B'), (2, 'Bo', null), (3, 'Cy', null);");
        Database.Close();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
        Factory->GetConnection().Database = Database.Path();
        Factory->GetConnection().Connect();
        Form = std::make_unique<TSqlForm>(*Factory);
    }

    void Run(const QString& text) {
        Form->SetText(text);
        Form->Run();
    }
    TSqlDataModel& Model() { return *Form->Grid()->DataModel(); }
    QString Info() { return Form->InfoPane()->toPlainText(); }

    test::SqliteTestDatabase Database;
    std::unique_ptr<TDBObjectFactory> Factory;
    std::unique_ptr<TSqlForm> Form;
};

TEST_F(SqlWindow, QueryFillsTheGridAndCountsRecords) {
    Run("select id, name, photo from people order by id");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    ASSERT_EQ(Model().rowCount(), 3);
    ASSERT_EQ(Model().columnCount(), 3);
    EXPECT_EQ(Model().ColumnLabel(1), "name");
    EXPECT_EQ(Model().Value(0, 1), "Ann");
    EXPECT_EQ(Model().Value(0, 2), "0A0B");
    EXPECT_TRUE(Model().IsLongValue(0, 2)) << "a BLOB opens in the text viewer";
    EXPECT_EQ(Model().headerData(2, Qt::Vertical).toInt(), 3) << "rows are numbered";
    EXPECT_TRUE(Form->StatusText().startsWith("3 record(s)  ")) << Form->StatusText().toStdString();
    EXPECT_TRUE(Form->StatusText().endsWith(" second(s)"));
}

TEST_F(SqlWindow, PragmaRunsAsAQueryWithoutCounting) {
    Run("PRAGMA table_info(people)");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_FALSE(Form->StatusText().contains("record(s)")) << Form->StatusText().toStdString();
}

TEST_F(SqlWindow, ScriptsReportTheirAffectedRows) {
    Run("update people set name = upper(name) where id > 1;\ninsert into people (id, name) values (9, 'Zed');");
    EXPECT_FALSE(Form->ShowsGrid());
    const QStringList lines = Info().split('\n');
    ASSERT_EQ(lines.size(), 2) << Info().toStdString();
    EXPECT_EQ(lines[0], "3 Affected");
    EXPECT_TRUE(lines[1].endsWith(" seconds. "));
    Run("select name from people where id = 2");
    EXPECT_EQ(Model().Value(0, 0), "BO");
}

TEST_F(SqlWindow, ErrorsAreShownInRedAndStopTheScript) {
    Run("select * from nowhere");
    EXPECT_FALSE(Form->ShowsGrid());
    EXPECT_TRUE(Info().contains("no such table: nowhere")) << Info().toStdString();
    EXPECT_TRUE(Form->InfoPane()->styleSheet().contains("red"));

    Run("delete from people where id = 1; insert into nowhere values (1); delete from people;");
    EXPECT_TRUE(Info().contains("no such table: nowhere")) << Info().toStdString();
    EXPECT_TRUE(Info().contains("1 Affected")) << Info().toStdString();
    Run("select count(*) from people");
    EXPECT_EQ(Model().Value(0, 0), "2") << "the statement after the failing one did not run";
}

TEST_F(SqlWindow, OnlyTheSelectionRuns) {
    Form->SetText("select 1 as first;\nselect 2 as second");
    QTextCursor cursor = Form->Editor()->textCursor();
    cursor.setPosition(static_cast<int>(QString("select 1 as first;\n").size()));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Form->Editor()->setTextCursor(cursor);
    Form->Run();
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().ColumnLabel(0), "second");
}

TEST_F(SqlWindow, DefinedValuesAreSubstituted) {
    Run("DEFINE who = Bo\nselect id, '&&nobody' as other from people where name = '&&who'");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    ASSERT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Model().Value(0, 0), "2");
    EXPECT_EQ(Model().Value(0, 1), "&&nobody") << "an undefined name stays";
}

TEST(DefinedValuesParser, CollectsAndAppliesDefines) {
    struct TCase {
        QString Text;
        QList<std::pair<QString, QString>> Defines;
        QString Applied;
    };
    const QList<TCase> cases = {
        {"DEFINE a = 1\nselect &&a", {{"a", "1"}}, "DEFINE a = 1\nselect 1"},
        {"DEFINE a=1 b= 2\nselect &&a, &&b, &&c", {{"a", "1"}, {"b", "2"}}, "DEFINE a=1 b= 2\nselect 1, 2, &&c"},
        {"DEFINE t = \"two words\"\nselect '&&t'", {{"t", "two words"}}, "DEFINE t = \"two words\"\nselect 'two words'"},
        {"select &&x", {}, "select &&x"},
    };
    for (const TCase& testCase : cases) {
        TDefinedValuesParser parser;
        parser.SetText(testCase.Text);
        parser.CollectDefines();
        EXPECT_EQ(parser.Defines(), testCase.Defines) << testCase.Text.toStdString();
        parser.ApplyDefines();
        EXPECT_EQ(parser.Text(), testCase.Applied) << testCase.Text.toStdString();
    }
}

TEST_F(SqlWindow, LongResultsStreamIntoTheGrid) {
    Run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) select i from n");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().rowCount(), TSqlDataModel::FetchStep) << "only the first rows are read at first";
    EXPECT_TRUE(Model().canFetchMore(QModelIndex()));
    EXPECT_TRUE(Form->StatusText().startsWith("1000 record(s)"));
    Model().FetchAll();
    ASSERT_EQ(Model().rowCount(), 1000);
    EXPECT_EQ(Model().Value(999, 0), "1000");
}

TEST_F(SqlWindow, CopyModesTakeColumnRowCellOrAll) {
    Run("select id, name from people order by id");
    TPanDBGrid* grid = Form->Grid();
    emit grid->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(grid->SelectOptions().Mode, 1);
    EXPECT_EQ(grid->SelectionText(), "name\r\nAnn\r\nBo\r\nCy\r\n");
    emit grid->verticalHeader()->sectionClicked(1);
    EXPECT_EQ(grid->SelectionText(), "2\tBo");
    emit grid->clicked(Model().index(2, 1));
    EXPECT_EQ(grid->SelectionText(), "Cy");
    grid->selectAll();
    for (QAbstractButton* corner : grid->findChildren<QAbstractButton*>()) corner->click();
    EXPECT_EQ(grid->SelectOptions().Mode, 4);
    EXPECT_EQ(grid->SelectionText(), "id\tname\r\n1\tAnn\r\n2\tBo\r\n3\tCy\r\n");
    grid->CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "id\tname\r\n1\tAnn\r\n2\tBo\r\n3\tCy\r\n");

    QApplication::clipboard()->setText("before");
    Run("select * from people where id > 100");
    grid->CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "an empty result copies nothing";
}

} // namespace
} // namespace corvessa
