// The SQL window over a real SQLite file: queries into the grid, scripts with affected counts and
// their progress, PRAGMA, selections, DEFINE and "&name" substitution, errors, streaming of long
// results, the navigator, the copy modes, pasting into a table's row and the grid's font.
#include "UiTestSupport.h"

#include "sourcedb/UDBObjectFactory.h"
#include "support/SqliteTestDatabase.h"
#include "ui/UAppearance.h"
#include "ui/UPanDBGrid.h"
#include "ui/USqlForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFontDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// Each test gets a SQLite file with a three-row people table (Ann has a two-byte blob, the others
// null), opened through a TDBObjectFactory with a TSqlForm over it.
class SqlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Database.Exec("create table people (id integer primary key, name text, photo blob);"
                      "insert into people values (1, 'Ann', x'0A0B'), (2, 'Bo', null), (3, 'Cy', null);");
        // The helper's own connection is closed before the factory connects to the same file.
        // Later tests call Exec and Close again to change the file under the open form.
        Database.Close();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
        Factory->GetConnection().Database = Database.Path();
        Factory->GetConnection().Connect();
        Form = std::make_unique<TSqlForm>(*Factory);
    }

    // With no selection set, Run executes the whole text.
    void Run(const QString& text) {
        Form->SetText(text);
        Form->Run();
    }
    TSqlDataModel& Model() { return *Form->Grid()->DataModel(); }
    void Trigger(const char* action) { test::Child<QAction>(Form.get(), action)->trigger(); }
    // The value SQLite holds, read through a fresh query of the window.
    QString Stored(const QString& sql) {
        Run(sql);
        EXPECT_TRUE(Form->ShowsGrid()) << Info().toStdString();
        return Model().rowCount() > 0 ? Model().Value(0, 0) : QString("(no row)");
    }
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
    // The blob x'0A0B' is shown as hex digits.
    EXPECT_EQ(Model().Value(0, 2), "0A0B");
    // Row numbers start at 1: the vertical header of row index 2 reads 3.
    EXPECT_EQ(Model().headerData(2, Qt::Vertical).toInt(), 3) << "rows are numbered";
    // Status format: the count, "record(s)", two spaces, the time, then " second(s)".
    EXPECT_TRUE(Form->StatusText().startsWith("3 record(s)  ")) << Form->StatusText().toStdString();
    EXPECT_TRUE(Form->StatusText().endsWith(" second(s)"));
}

TEST_F(SqlWindow, ClickingATextOrBlobCellShowsItInTheTextViewer) {
    Run("select id, name, photo, 2.5 from people order by id");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    // The form is sized and shown so visualRect gives real geometry to click at.
    Form->resize(900, 600);
    Form->show();
    TPanDBGrid* grid = Form->Grid();
    struct TCase {
        int Row, Column;
        const char* Shown; // nullptr: no viewer
    };
    // Text and blob cells open the viewer. An integer id, Bo's null blob and the real 2.5 do not.
    const TCase cases[] = {{0, 1, "Ann"},   {0, 2, "0A0B"},  {1, 1, "Bo"},
                           {0, 0, nullptr}, {1, 2, nullptr}, {0, 3, nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Row) + "," + std::to_string(c.Column));
        // Hiding any viewer left open by the previous case keeps it from passing the next case's
        // visibility check.
        if (auto* viewer = Form->findChild<QPlainTextEdit*>("memText")) viewer->window()->hide();
        const QModelIndex cell = Model().index(c.Row, c.Column);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        auto* viewer = Form->findChild<QPlainTextEdit*>("memText");
        if (c.Shown == nullptr) {
            EXPECT_TRUE(viewer == nullptr || !viewer->isVisible());
            continue;
        }
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->toPlainText(), c.Shown);
        EXPECT_EQ(viewer->window()->windowTitle(), "Text");
    }
}

TEST_F(SqlWindow, PragmaRunsAsAQueryWithoutCounting) {
    // table_info gives one row per column of people: id, name and photo make 3 rows.
    Run("PRAGMA table_info(people)");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_FALSE(Form->StatusText().contains("record(s)")) << Form->StatusText().toStdString();
}

TEST_F(SqlWindow, ScriptsReportTheirAffectedRows) {
    // The update changes ids 2 and 3 and the insert adds one row. The counts add up to a single
    // line "3 Affected", followed by a timing line.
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
    EXPECT_TRUE(Form->InfoPane()->styleSheet().contains(ErrorTextColor().name()));

    // The first delete removes one row and reports "1 Affected". The insert into a missing table
    // fails, and the final delete must not run.
    Run("delete from people where id = 1; insert into nowhere values (1); delete from people;");
    EXPECT_TRUE(Info().contains("no such table: nowhere")) << Info().toStdString();
    EXPECT_TRUE(Info().contains("1 Affected")) << Info().toStdString();
    Run("select count(*) from people");
    // 3 rows minus Ann leaves 2. The last delete would have left 0.
    EXPECT_EQ(Model().Value(0, 0), "2") << "the statement after the failing one did not run";
}

TEST_F(SqlWindow, OnlyTheSelectionRuns) {
    Form->SetText("select 1 as first;\nselect 2 as second");
    QTextCursor cursor = Form->Editor()->textCursor();
    // "select 1 as first;\n" is 19 characters, so the selection starts at the second statement and
    // runs to the end.
    cursor.setPosition(static_cast<int>(QString("select 1 as first;\n").size()));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Form->Editor()->setTextCursor(cursor);
    Form->Run();
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().ColumnLabel(0), "second");
}

TEST_F(SqlWindow, DefinedValuesAreSubstituted) {
    // DEFINE sets who to Bo, so '&&who' is replaced even inside quotes and the filter becomes name
    // = 'Bo', giving id 2. &&nobody has no DEFINE and stays as written.
    Run("DEFINE who = Bo\nselect id, '&&nobody' as other from people where name = '&&who'");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    ASSERT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Model().Value(0, 0), "2");
    EXPECT_EQ(Model().Value(0, 1), "&&nobody") << "an undefined name stays";
}

TEST_F(SqlWindow, LongScriptsShowTheirProgressEveryThousandAffectedRows) {
    // The new table is added through the helper while the form's connection stays open.
    Database.Exec("create table t (a integer);");
    Database.Close();
    QStringList progress;
    QObject::connect(Form.get(), &TSqlForm::ProgressShown, [&progress](const QString& text) { progress << text; });
    QString script = "begin;\n";
    // 1500 single-row inserts in one transaction. The running total passes 1000 only once, so
    // exactly one progress text, with the total at that moment, is expected.
    for (int i = 1; i <= 1500; ++i) script += "insert into t values (" + QString::number(i) + ");\n";
    Run(script + "commit;");
    EXPECT_EQ(progress, QStringList{"Executing... 1000 Affected"});
    EXPECT_EQ(Info().split('\n').value(0), "1500 Affected") << Info().toStdString();

    // One statement past two thousands shows once; statements that change nothing add nothing.
    progress.clear();
    // One insert of 2500 rows crosses both 1000 and 2000 in a single step, so one progress text
    // shows 2500. The 1500 rows from the first script plus these 2500 give the 4000 counted below.
    Run("insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
        "select i from n;\ncreate table other (b);\nselect count(*) from t;");
    EXPECT_EQ(progress, QStringList{"Executing... 2500 Affected"});
    EXPECT_EQ(Info().split('\n').value(0), "2500 Affected") << Info().toStdString();
    EXPECT_EQ(Stored("select count(*) from t"), "4000");
}

TEST_F(SqlWindow, AStatementWithoutResultRunAsAQueryReportsItsAffectedRows) {
    // A statement starting with WITH that deletes: doomed is 2, so ids 2 and 3 go (2 Affected) and
    // only Ann remains.
    Run("with doomed as (select 2) delete from people where id >= (select * from doomed)");
    EXPECT_FALSE(Form->ShowsGrid());
    EXPECT_EQ(Info().split('\n').value(0), "2 Affected") << Info().toStdString();
    EXPECT_EQ(Stored("select count(*) from people"), "1");
}

TEST_F(SqlWindow, MarkedNamesAreAskedForOnceEach) {
    QStringList prompts;
    QString answer = "2";
    // Replaces the input dialog. Returning false for an empty answer stands for Cancel.
    DialogHooks().Input = [&](const QString& title, const QString& prompt, QString& value) {
        EXPECT_EQ(title, "Set Value");
        prompts << prompt;
        value = answer;
        return !answer.isEmpty();
    };
    // &id and &ID count as one name and are asked for once; '&id stays' is inside quotes and is no
    // macro. With 2 the filter is id = 2 or id = 20, which only Bo matches.
    Run("select name, '&id stays' as quoted from people where id = &id or id = &ID * 10");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(prompts, QStringList{"Enter value for \"id\""});
    ASSERT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Model().Value(0, 0), "Bo");
    EXPECT_EQ(Model().Value(0, 1), "&id stays");

    // Cancel gives an empty value, and the statement then fails as SQLite sees it.
    answer.clear();
    // An empty answer leaves "id = " with nothing after it, which SQLite rejects.
    Run("select name from people where id = &id");
    EXPECT_FALSE(Form->ShowsGrid());
    EXPECT_TRUE(Form->InfoPane()->styleSheet().contains(ErrorTextColor().name())) << Info().toStdString();
    // Resets the hook so later tests get the normal dialog path.
    DialogHooks().Input = nullptr;
}

// Names come back once each in order of first use, with later spellings differing only in case
// dropped. Doubled ampersands, an ampersand right after a letter or digit, one followed by a space
// or a digit, and any inside quotes, brackets, backticks or a line comment are not macros.
TEST(SqlMacros, FindsAndReplacesNamesMarkedWithOneAmpersand) {
    struct TCase {
        QString Text;
        QStringList Names;
        QString WithX; // every "&name" replaced by "X"
    };
    const QList<TCase> cases = {
        {"select &a, &b, &A", {"a", "b"}, "select X, X, X"},
        {"select &&a, a&b, flags&4, & c", {}, "select &&a, a&b, flags&4, & c"},
        {"select '&a', \"&b\", [&c], `&d` -- &e\n, &f", {"f"}, "select '&a', \"&b\", [&c], `&d` -- &e\n, X"},
        {"where x=&_n1 and y=&n_2", {"_n1", "n_2"}, "where x=X and y=X"},
    };
    for (const TCase& testCase : cases) {
        EXPECT_EQ(FindMacros(testCase.Text), testCase.Names) << testCase.Text.toStdString();
        QString text = testCase.Text;
        // Replacing "a" also replaces "&A", which is why the first case ends as "select X, X, X".
        for (const QString& name : FindMacros(text)) text = ReplaceMacro(text, name, "X");
        EXPECT_EQ(text, testCase.WithX) << testCase.Text.toStdString();
    }
}

// One DEFINE line may hold several name=value pairs with or without spaces around "=". A
// double-quoted value keeps its space and loses the quotes. CollectDefines must run before
// ApplyDefines, and the DEFINE line itself stays in the text.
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
    // Only FetchStep rows are read at first, yet the status already gives the full count of 1000.
    EXPECT_EQ(Model().rowCount(), TSqlDataModel::FetchStep) << "only the first rows are read at first";
    EXPECT_TRUE(Model().canFetchMore(QModelIndex()));
    EXPECT_TRUE(Form->StatusText().startsWith("1000 record(s)"));
    Model().FetchAll();
    ASSERT_EQ(Model().rowCount(), 1000);
    // Row index 999 holds the last value, 1000.
    EXPECT_EQ(Model().Value(999, 0), "1000");
}

TEST_F(SqlWindow, ReadingEveryRowShowsProgressAndKeepsTheStatus) {
    Run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) select i from n");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    const QString status = Form->StatusText();
    QList<int> counts;
    QObject::connect(Form.get(), &TSqlForm::ProgressShown, [&counts](const QString& text) {
        // Static, so the pattern is built once and not on every signal.
        static const QRegularExpression pattern("^Executing\\.\\.\\. (\\d+) record\\(s\\)$");
        const auto match = pattern.match(text);
        EXPECT_TRUE(match.hasMatch()) << text.toStdString();
        counts << match.captured(1).toInt();
    });
    // Clicking the grid's corner button selects everything, so the copy must read all 2500 rows.
    // Reading them emits one progress text per thousand: one between 1000 and 1999, one at 2000 or
    // more.
    for (QAbstractButton* corner : Form->Grid()->findChildren<QAbstractButton*>()) corner->click();
    Trigger("actCopyFromGrid");
    ASSERT_EQ(counts.size(), 2) << "one step per thousand rows read";
    EXPECT_GE(counts[0], 1000);
    EXPECT_GE(counts[1], 2000);
    EXPECT_LT(counts[0], 2000);
    EXPECT_EQ(Model().rowCount(), 2500);
    // The copied text ends with the last value followed by CRLF.
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("\r\n2500\r\n"));
    EXPECT_EQ(Form->StatusText(), status);
}

TEST_F(SqlWindow, NavigatorMovesTheCurrentRecord) {
    Run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) select i from n");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    auto current = [this] { return Model().Value(Form->Grid()->CurrentRow(), 0); };
    Trigger("actNavFirst");
    EXPECT_EQ(current(), "1");
    Trigger("actNavNext");
    Trigger("actNavNext");
    EXPECT_EQ(current(), "3");
    Trigger("actNavPrior");
    EXPECT_EQ(current(), "2");
    const QString status = Form->StatusText();
    Trigger("actNavLast");
    // Last reaches row 1000 even though only the first rows had been read, and moving there leaves
    // the status as it was.
    EXPECT_EQ(current(), "1000") << "the last record of the whole result, not of the rows read so far";
    EXPECT_EQ(Form->StatusText(), status);
    Trigger("actNavNext");
    // Next on the last record and Prior on the first stay where they are.
    EXPECT_EQ(current(), "1000");
    Trigger("actNavFirst");
    Trigger("actNavPrior");
    EXPECT_EQ(current(), "1");
}

TEST_F(SqlWindow, PasteWritesTheClipboardIntoTheRowOfTheTable) {
    Run("select id, name from people order by id");
    // Emitting clicked and setting the current index stand in for a mouse click. Paste targets row
    // 1, column 1 (Bo's name).
    emit Form->Grid()->clicked(Model().index(1, 1));
    Form->Grid()->setCurrentIndex(Model().index(1, 1));
    // Both quote kinds in the value check that the write keeps it exactly as pasted.
    QApplication::clipboard()->setText("O'Brien \"Bo\"");
    Trigger("actPasteToGrid");
    ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    EXPECT_EQ(Model().Value(1, 1), "O'Brien \"Bo\"");
    EXPECT_EQ(Stored("select name from people where id = 2"), "O'Brien \"Bo\"");
    EXPECT_EQ(Stored("select count(*) from people where name = 'Ann' or name = 'Cy'"), "2") << "other rows kept";

    // Names that need quoting, and a number into an INTEGER column stays a number.
    Database.Exec("create table \"odd \"\"name\"\"\" (\"k\"\"ey\" text primary key, \"va lue\" integer);"
                  "insert into \"odd \"\"name\"\"\" values ('a', 1), ('b', 2);");
    Database.Close();
    Run("select * from \"odd \"\"name\"\"\" order by 1");
    emit Form->Grid()->clicked(Model().index(1, 1));
    Form->Grid()->setCurrentIndex(Model().index(1, 1));
    QApplication::clipboard()->setText("42");
    Trigger("actPasteToGrid");
    EXPECT_TRUE(Form->ShowsGrid()) << Info().toStdString();
    // typeof must report integer, so "42" is stored as a number, not as text.
    EXPECT_EQ(Stored("select typeof(\"va lue\") || ':' || \"va lue\" from \"odd \"\"name\"\"\" where \"k\"\"ey\" = 'b'"),
              "integer:42");
}

TEST_F(SqlWindow, PasteThatCannotFindItsRowFailsInRedAndChangesNothing) {
    Database.Exec("create table loose (a text, b text); insert into loose values ('x', 'y');");
    Database.Close();
    struct TCase {
        QString Sql;
        int Column;
        QString Message;
    };
    // Only the first case can write, because the result holds the primary key id: row 0 is Ann,
    // who becomes "changed". The others fail because id is missing, because the column is
    // computed, or because the table has no primary key.
    const QList<TCase> cases = {
        {"select name, id from people order by id", 0, ""},
        {"select name from people order by id", 0, "Cannot update table \"people\": the result does not hold its "
                                                   "primary key column \"id\"."},
        {"select id, upper(name) as loud from people order by id", 1,
         "Cannot update \"loud\": it is not a column of a table."},
        {"select a, b from loose", 1, "Cannot update table \"loose\": it has no primary key to find the row by."},
    };
    for (const TCase& testCase : cases) {
        Run(testCase.Sql);
        ASSERT_TRUE(Form->ShowsGrid()) << Info().toStdString();
        emit Form->Grid()->clicked(Model().index(0, testCase.Column));
        Form->Grid()->setCurrentIndex(Model().index(0, testCase.Column));
        QApplication::clipboard()->setText("changed");
        Trigger("actPasteToGrid");
        if (testCase.Message.isEmpty()) {
            EXPECT_TRUE(Form->ShowsGrid()) << Info().toStdString();
            EXPECT_EQ(Stored("select name from people where id = 1"), "changed");
            continue;
        }
        EXPECT_FALSE(Form->ShowsGrid()) << testCase.Sql.toStdString();
        // The pane holds exactly the message and one newline.
        EXPECT_EQ(Info(), testCase.Message + "\n") << testCase.Sql.toStdString();
        EXPECT_TRUE(Form->InfoPane()->styleSheet().contains(ErrorTextColor().name()));
    }
    // Only the first case changed anything: one "changed" name, and loose still holds "y".
    EXPECT_EQ(Stored("select count(*) from people where name = 'changed'"), "1");
    EXPECT_EQ(Stored("select b from loose"), "y");

    // The row went away after the result was read.
    Run("select id, name from people order by id");
    // Deleted through the factory's own connection after the result was read. Grid row 2 still
    // shows id 3, and the clipboard still holds "changed" from the loop.
    Factory->GetConnection().ExecSql("delete from people where id = 3");
    emit Form->Grid()->clicked(Model().index(2, 1));
    Form->Grid()->setCurrentIndex(Model().index(2, 1));
    Trigger("actPasteToGrid");
    EXPECT_EQ(Info(), "Cannot update table \"people\": the row is no longer there.\n");
    // 3 rows minus the deleted one leaves 2; the failed paste added or changed none.
    EXPECT_EQ(Stored("select count(*) from people"), "2");
}

TEST_F(SqlWindow, GridMenuHoldsFontCopyAndPasteAndTheFontDialogSetsTheGridFont) {
    QStringList captions;
    for (QAction* action : Form->GridMenu()->actions()) captions << action->text();
    // The menu holds these three captions in this order.
    EXPECT_EQ(captions, (QStringList{"Font", "Copy", "Paste"}));
    EXPECT_EQ(test::Child<QAction>(Form.get(), "actPasteToGrid")->toolTip(), "Paste To Grid");
    EXPECT_EQ(test::Child<QAction>(Form.get(), "actCopyFromGrid")->toolTip(), "Copy From Grid");

    QFont chosen = Form->Grid()->font();
    chosen.setPointSize(Form->Grid()->font().pointSize() + 7);
    // The callback handles the next modal dialog: it picks a font 7 points larger and accepts it.
    test::WhenModal([chosen](QWidget* dialog) {
        auto* fonts = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fonts, nullptr);
        fonts->setCurrentFont(chosen);
        fonts->accept();
    });
    Trigger("actGridFont");
    EXPECT_EQ(Form->Grid()->font().pointSize(), chosen.pointSize());

    // Cancel keeps the font.
    test::WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    Trigger("actGridFont");
    EXPECT_EQ(Form->Grid()->font().pointSize(), chosen.pointSize());
}

TEST_F(SqlWindow, CopyModesTakeColumnRowCellOrAll) {
    Run("select id, name from people order by id");
    TPanDBGrid* grid = Form->Grid();
    // A column header click selects the column (mode 1). Its text is the header, then each value,
    // each followed by CRLF.
    emit grid->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(grid->SelectOptions().Mode, 1);
    EXPECT_EQ(grid->SelectionText(), "name\r\nAnn\r\nBo\r\nCy\r\n");
    // A row header click gives that row's cells joined by tabs, with no trailing CRLF.
    emit grid->verticalHeader()->sectionClicked(1);
    EXPECT_EQ(grid->SelectionText(), "2\tBo");
    emit grid->clicked(Model().index(2, 1));
    EXPECT_EQ(grid->SelectionText(), "Cy");
    grid->selectAll();
    // The corner button switches to mode 4: headers and every row, tab-separated, each line ending
    // in CRLF.
    for (QAbstractButton* corner : grid->findChildren<QAbstractButton*>()) corner->click();
    EXPECT_EQ(grid->SelectOptions().Mode, 4);
    EXPECT_EQ(grid->SelectionText(), "id\tname\r\n1\tAnn\r\n2\tBo\r\n3\tCy\r\n");
    grid->CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "id\tname\r\n1\tAnn\r\n2\tBo\r\n3\tCy\r\n");

    QApplication::clipboard()->setText("before");
    // An empty result copies nothing, so the clipboard keeps "before".
    Run("select * from people where id > 100");
    grid->CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "an empty result copies nothing";
}

} // namespace
} // namespace corvessa
