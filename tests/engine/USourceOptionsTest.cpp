// Source options against real SQLite files: their session-file keys and formats, the SQL of table
// and query sources (awkward names, trailing ";", long queries), column choices resolved by name,
// and the table-set choice with its fall-back keys.
#include "engine/EngineTestSupport.h"

#include "engine/UDBReader.h"
#include "engine/UEngineClasses.h"
#include "engine/UOptionLists.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

// The "Convert" section's lines, in file order.
Names SectionLines(const std::string& fileName) {
    Names lines;
    for (const std::string& line : SplitString(ReadFile(fileName), '\n'))
        if (!line.empty() && line[0] != '[') lines.push_back(line);
    return lines;
}

TEST(OptionListsTest, VerticalBarLists) {
    // Items are joined with "|" and no quoting, so an empty last item shows only as a trailing
    // bar.
    EXPECT_EQ(BarListText({"a", "b c", ""}), "a|b c|");
    // Blanks around the whole text are trimmed before splitting, but the space inside "b c" is
    // kept, and the trailing bar still yields an empty last item.
    EXPECT_EQ(ReadBarList("  a|b c| "), (Names{"a", "b c", ""}));
    // Text of only blanks reads as no items at all rather than as one empty item.
    EXPECT_EQ(ReadBarList("   "), Names{});
    EXPECT_EQ(ReadBarList(""), Names{});
}

TEST(OptionListsTest, DelimitedListsQuoteWhatWouldSplit) {
    struct Case {
        Names Items;
        std::string Text;
    };
    // Each case must round-trip both ways. An item is quoted only when it would otherwise split or
    // be lost: a blank, a comma, a tab, a quote or an empty item. A quote inside is doubled, so
    // say "x" becomes "say ""x""" within quotes. Non-ASCII letters alone need no quotes.
    const Case cases[] = {
        {{}, ""},
        {{"a", "b"}, "a,b"},
        {{"my table", "t"}, "\"my table\",t"},
        {{"a,b"}, "\"a,b\""},
        {{"say \"x\""}, "\"say \"\"x\"\"\""},
        {{""}, "\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"Ünïcödé", "x"}, "Ünïcödé,x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DelimitedListText(c.Items), c.Text);
        EXPECT_EQ(ReadDelimitedList(c.Text), c.Items) << c.Text;
    }
    // Reading is looser than writing: unquoted blanks split like commas, and the blank after the
    // comma adds no empty item, so "a b, c" gives three items.
    EXPECT_EQ(ReadDelimitedList("a b, c"), (Names{"a", "b", "c"})) << "unquoted blanks also separate";
    // A trailing comma still counts, so "a," reads as the two items "a" and "".
    EXPECT_EQ(ReadDelimitedList("a,"), (Names{"a", ""}));
}

TEST(OptionListsTest, TableMapsTakeTheEntriesMarkedTrue) {
    // Entries are split on "|" and then on ";". The first field is a flag and the second is the
    // name; later fields such as "x" are ignored. "1" and "-1" both count as true and "0" does
    // not, so a and c are kept.
    EXPECT_EQ(ReadTableMaps("1;a;x|0;b;y|-1;c;z"), (Names{"a", "c"}));
    // With no ";" in an entry, "#" separates flag from name, and a word flag such as "True" is
    // also taken as true.
    EXPECT_EQ(ReadTableMaps("1#a|0#b|True#c"), (Names{"a", "c"})) << "'#' stands for ';' when there is none";
    // Once an entry holds a ";", "#" is an ordinary character of the name.
    EXPECT_EQ(ReadTableMaps("1;a#b"), (Names{"a#b"}));
    EXPECT_EQ(ReadTableMaps(""), Names{});
}

class SourceOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture, and with it Db, is built anew for each test. Tables that one test drops or
        // recreates, such as abc, therefore start fresh in the next.
        RegisterEngineClasses();
        // numbers gets 12 rows. The checks below rely on ids 1 to 12, names "row N" and scores of
        // N.5, as the sample and query checks show.
        Db.CreateNumbersTable("numbers", 12);
        Db.Exec("create table abc(a INTEGER, b TEXT, c REAL); insert into abc values(1, 'one', 1.25), (2, "
                "'two', 2.5);");
    }
    std::string Session(const std::string& text) {
        // Every call writes to the same s.uld, so each session text replaces the one before it. A
        // test must load a session before asking for the next.
        const std::string fileName = Db.Folder().File("s.uld");
        WriteFile(fileName, "[Convert]\n" + text);
        return fileName;
    }

    SqliteSourceDatabase Db;
};

TEST_F(SourceOptionsTest, SchemaOptionsListTablesAndOptionallyViews) {
    Db.Exec("create view v_abc as select a from abc;");
    TSourceSchemaOptions schema;
    // On construction the list holds the tables only. Their order is not relied on here, hence the
    // sort.
    Names tables = schema.TableList;
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (Names{"abc", "numbers"}));
    schema.ShowViews = true;
    // The list is refreshed by an explicit call after ShowViews is set. The view then follows the
    // two tables, making three entries.
    schema.RefreshTableList();
    EXPECT_EQ(schema.TableList.size(), 3u);
    EXPECT_EQ(schema.TableList.back(), "v_abc");
}

TEST(SourceOptionsWithoutDatabaseTest, OptionsAreMadeBeforeTheLogon) {
    TTableSourceOptions table;
    EXPECT_TRUE(table.SchemaOptions.TableList.empty());
    EXPECT_EQ(table.SchemaName(), "");
    // With no item name and no database behind it, PrepareConvert throws an Exception instead of
    // building SQL.
    EXPECT_THROW(table.PrepareConvert(), Exception);
}

TEST_F(SourceOptionsTest, TableOptionsSaveTheirKeysInOrderAndLoadThemBack) {
    TTableSourceOptions table;
    table.SetItemName("my table");
    table.Columns = {"1", "0"};
    table.SelectedColumnNames = {"b", "a"};
    table.MapColumns = true;
    const std::string fileName = Db.Folder().File("t.uld");
    // Save writes its keys in a fixed order, with the column choice first and SourceTable last.
    // Columns are stored one-based, so the indexes "1","0" appear as 2|1.
    table.Save(fileName, "Convert");
    EXPECT_EQ(SectionLines(fileName), (Names{"Columns=2|1", "SelectedColumnNames=b|a", "MapColumns=1",
                                             "SourceSchema=", "ShowViews=0", "SourceTable=my table"}));

    TTableSourceOptions loaded;
    loaded.Load(fileName, "Convert");
    // Loading subtracts one again, giving back the zero-based indexes that were saved.
    EXPECT_EQ(loaded.Columns, (Names{"1", "0"}));
    EXPECT_EQ(loaded.SelectedColumnNames, (Names{"b", "a"}));
    EXPECT_TRUE(loaded.MapColumns);
    EXPECT_EQ(loaded.TableName(), "my table");
    EXPECT_EQ(loaded.ItemName, "my table");
    // Equals takes the reloaded copy as equal, and MapColumns is part of the comparison, as
    // flipping it alone shows.
    EXPECT_TRUE(loaded.Equals(table));
    loaded.MapColumns = false;
    EXPECT_FALSE(loaded.Equals(table));
}

TEST_F(SourceOptionsTest, TableOptionsFallBackToTheOlderKeys) {
    TTableSourceOptions table;
    // The older keys Table and Schema stand in for SourceTable and SourceSchema. Blanks around bar
    // items are trimmed, and the one-based " 3 | 1 " becomes the zero-based 2 and 0.
    table.Load(Session("Columns= 3 | 1 \nTable=abc\nSchema=main\nShowViews=1\n"), "Convert");
    EXPECT_EQ(table.Columns, (Names{"2", "0"}));
    EXPECT_EQ(table.TableName(), "abc");
    EXPECT_EQ(table.SchemaName(), "main");
    // A single ShowViews key reaches both the table options and the schema options.
    EXPECT_TRUE(table.TableOptions.ShowViews);
    EXPECT_TRUE(table.SchemaOptions.ShowViews);
}

TEST_F(SourceOptionsTest, TableWithoutSavedColumnsReadsAllColumnsInSourceOrder) {
    TTableSourceOptions table;
    table.SetItemName("numbers");
    // With no saved column choice, PrepareConvert takes every column in table order. It fills
    // Columns with zero-based indexes and SelectedColumnNames with the names, and quotes each name
    // in square brackets.
    table.PrepareConvert();
    EXPECT_EQ(table.DBReader().Sql, "select [id],[name],[score] from [numbers]");
    EXPECT_EQ(table.Columns, (Names{"0", "1", "2"}));
    EXPECT_EQ(table.SelectedColumnNames, (Names{"id", "name", "score"}));
    // Only ten of the twelve rows are kept as samples. The tenth is id 10, with all values as
    // text.
    EXPECT_EQ(table.SampleRows.size(), 10u);
    EXPECT_EQ(table.SampleRows[9], (Names{"10", "row 10", "10.5"}));
    // For a table source, the data reader handed on is the DB reader object itself.
    EXPECT_EQ(table.DataReader(), &table.DBReader());
}

TEST_F(SourceOptionsTest, SavedColumnsSelectAndOrderTheTableColumns) {
    TTableSourceOptions table;
    table.Load(Session("Columns=2|1\nSelectedColumnNames=b|a\nSourceTable=abc\n"), "Convert");
    // AfterLoad is called after Load, before the run, and reads the table's columns against the
    // loaded choice.
    table.AfterLoad();
    TItemRun run(table);
    run.Execute();
    // Columns=2|1 becomes the indexes 1 and 0, so b is read before a. Each written row starts with
    // the text column, as in "one,1".
    EXPECT_EQ(table.DBReader().Sql, "select [b],[a] from [abc]");
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()), (Names{"one,1", "two,2"}));
    EXPECT_EQ(run.Dest.Columns, (Names{"b", "a"}));
}

TEST_F(SourceOptionsTest, ADroppedTableFailsUnlessAskedToReadAsNoColumnsAndAlwaysWhenConverted) {
    Db.Exec("create table gone(x INTEGER); insert into gone values (1); create view v_gone as select x from "
            "gone;");
    TTableSourceOptions view;
    view.ReadMissingTableAsEmpty = true;
    // The name is stored in upper case as V_GONE, while the view was created as v_gone. It is
    // given with ShowViews=1 and with the flag that reads a missing table as having no columns.
    view.Load(Session("SourceTable=V_GONE\nShowViews=1\n"), "Convert");
    view.AfterLoad();
    EXPECT_EQ(view.OriginColumnNames, (Names{"x"})) << "a view of that name counts, in any case";

    TTableSourceOptions table;
    table.Load(Session("Columns=1\nSourceTable=gone\n"), "Convert");
    table.AfterLoad();
    EXPECT_EQ(table.OriginColumnNames, (Names{"x"}));
    EXPECT_TRUE(table.TableExists());
    Db.Exec("drop view v_gone; drop table gone;");
    // TableExists reflects the drop at once, without the options being loaded again.
    EXPECT_FALSE(table.TableExists());
    // Each read must throw an Exception whose text is exactly SQLite's message. Getting through
    // without one is only recorded as a failure, so the checks after it still run.
    const auto expectNoSuchTable = [](const std::function<void()>& read, const char* what) {
        try {
            read();
            ADD_FAILURE() << what << " of a dropped table must fail";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "no such table: gone") << what;
        }
    };
    // By default AfterLoad on a dropped table fails in the same way as reading from it would.
    expectNoSuchTable([&table] { table.AfterLoad(); }, "loading");

    table.ReadMissingTableAsEmpty = true;
    // With ReadMissingTableAsEmpty set, AfterLoad succeeds. It leaves no columns and no samples
    // and keeps the stored index choice untouched.
    table.AfterLoad();
    EXPECT_TRUE(table.OriginColumnNames.empty());
    EXPECT_TRUE(table.SampleRows.empty());
    EXPECT_EQ(table.Columns, (Names{"0"})) << "the saved choice stays for when the table is back";
    // The flag only softens loading: PrepareConvert still fails with SQLite's message.
    expectNoSuchTable([&table] { table.PrepareConvert(); }, "converting");
}

TEST_F(SourceOptionsTest, AwkwardTableAndColumnNamesCannotChangeTheStatement) {
    Db.Exec("create table \"odd [x]; drop table abc\"(\"a b\" INTEGER, \"c]d\" TEXT, \"é\" TEXT, \"q\"\"t\" "
            "TEXT);"
            "insert into \"odd [x]; drop table abc\" values(7, 'x', 'y', 'z');");
    TTableSourceOptions table;
    table.SetItemName("odd [x]; drop table abc");
    TItemRun run(table);
    run.Execute();
    // A name is put in square brackets unless it holds "]". Such a name, like "c]d" and the table
    // name, goes in double quotes instead. The ";" and "drop table" stay inside the identifier,
    // and the " in q"t needs no doubling within brackets.
    EXPECT_EQ(table.DBReader().Sql, "select [a b],\"c]d\",[é],[q\"t] from \"odd [x]; drop table abc\"");
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()), Names{"7,x,y,z"});
    EXPECT_EQ(run.Dest.Columns, (Names{"a b", "c]d", "é", "q\"t"}));

    TTableSourceOptions abc;
    abc.SetItemName("abc");
    EXPECT_NO_THROW(abc.PrepareConvert()) << "the other table is still there";
}

TEST_F(SourceOptionsTest, StoredColumnChoiceFollowsTheSavedNames) {
    // Saved against abc(a, b, c) as c then a; the table now has its columns in another order.
    Db.Exec(
        "drop table abc; create table abc(c REAL, x TEXT, a INTEGER); insert into abc values(9.5, 'x', 4);");
    TTableSourceOptions table;
    table.Load(Session("Columns=3|1\nSelectedColumnNames=c|a\nSourceTable=abc\nMapColumns=1\n"), "Convert");
    // With MapColumns=1 the saved names win over the saved indexes. c and a are looked up in the
    // new table, giving indexes 0 and 2, where 3|1 alone would have meant 2 and 0.
    table.PrepareConvert();
    EXPECT_EQ(table.Columns, (Names{"0", "2"}));
    EXPECT_EQ(table.DBReader().Sql, "select [c],[a] from [abc]");

    TTableSourceOptions missing;
    missing.Load(Session("Columns=3|1\nSelectedColumnNames=gone|a\nSourceTable=abc\nMapColumns=1\n"),
                 "Convert");
    try {
        // A saved name that the table no longer has makes PrepareConvert throw, and the message
        // quotes that name.
        missing.PrepareConvert();
        FAIL() << "a lost column went unnoticed";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("\"gone\""), std::string::npos) << e.Message();
    }

    TTableSourceOptions indexesOnly;
    indexesOnly.Load(Session("Columns=5|1\nSourceTable=abc\n"), "Convert");
    // Without names to map by, 5|1 means indexes 4 and 0. Index 4 lies past the three columns, and
    // the whole choice gives way to all columns in table order rather than keeping the valid index
    // 0.
    indexesOnly.PrepareConvert();
    EXPECT_EQ(indexesOnly.DBReader().Sql, "select [c],[x],[a] from [abc]")
        << "an index beyond the columns selects all";
}

TEST_F(SourceOptionsTest, QuerySqlRoundTripsThroughLineBreakMarks) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "select a\r\nfrom abc\nwhere a > 0\rorder by a";
    query.Columns = {"0"};
    query.SelectedColumnNames = {"a"};
    const std::string fileName = Db.Folder().File("q.ulq");
    // Every line break, whether CR LF, LF or a lone CR, is saved as the mark {<br>}, so the SQL
    // stays on one line of the session file. A query source writes no table or schema keys.
    query.Save(fileName, "Convert");
    EXPECT_EQ(SectionLines(fileName), (Names{"Columns=1", "SelectedColumnNames=a", "MapColumns=0",
                                             "Sql=select a{<br>}from abc{<br>}where a > 0{<br>}order by a"}));
    TQuerySourceOptions loaded;
    loaded.Load(fileName, "Convert");
    // On loading each mark becomes CR LF, so mixed breaks come back uniform. Equals still reports
    // the two options as equal.
    EXPECT_EQ(loaded.QueryOptions.Sql, "select a\r\nfrom abc\r\nwhere a > 0\r\norder by a");
    EXPECT_TRUE(loaded.Equals(query));
    // A query source's item name is "Data", although no name was ever set.
    EXPECT_EQ(loaded.ItemName, "Data");
}

TEST_F(SourceOptionsTest, QueryRunsWithoutItsTrailingSemicolon) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "  select id, name from numbers where id < 4;  \r\n";
    TItemRun run(query);
    run.Execute();
    // Leading and trailing blanks, the final line break and the trailing ";" are stripped before
    // the SQL reaches the reader.
    EXPECT_EQ(query.DBReader().Sql, "select id, name from numbers where id < 4");
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()), (Names{"1,row 1", "2,row 2", "3,row 3"}));
}

TEST_F(SourceOptionsTest, QueryWithASecondStatementIsRefusedAndRunsNothing) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "select id from numbers; drop table abc;";
    TItemRun run(query);
    // The two-statement text is refused as a whole, and not one row reaches the writer.
    EXPECT_THROW(run.Execute(), Exception);
    EXPECT_EQ(run.Dest.Writer().RecordCount, 0);
    TTableSourceOptions abc;
    abc.SetItemName("abc");
    abc.PrepareConvert();
    EXPECT_EQ(abc.OriginColumnNames, (Names{"a", "b", "c"})) << "the second statement never ran";
}

TEST_F(SourceOptionsTest, QueryThatWouldWriteIsRefusedAndChangesNothing) {
    // Each statement would change data, with or without RETURNING. Every one must be refused with
    // a message containing "can only read data" and must write no row.
    for (const std::string writing :
         {"delete from abc returning a", "update abc set b = 'changed' returning a", "delete from abc",
          "insert into abc(a) values (99) returning a", "drop table numbers"}) {
        TQuerySourceOptions query;
        query.QueryOptions.Sql = writing;
        TItemRun run(query);
        try {
            run.Execute();
            ADD_FAILURE() << writing << " ran";
        } catch (const Exception& error) {
            EXPECT_NE(error.Message().find("can only read data"), std::string::npos) << error.Message();
        }
        EXPECT_EQ(run.Dest.Writer().RecordCount, 0) << writing;
    }
    TQuerySourceOptions check;
    // A single read then shows abc's two rows unchanged and numbers still holding 12 rows. None of
    // the refused statements ran even in part.
    check.QueryOptions.Sql = "select (select group_concat(a || b || c) from abc), (select count(*) from numbers)";
    TItemRun run(check);
    run.Execute();
    EXPECT_EQ(WrittenTexts(run.Dest.Writer()), (Names{"1one1.25,2two2.5,12"})) << "no refused statement ran";
}

TEST_F(SourceOptionsTest, QueryColumnChoiceIsAppliedByName) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql = "select a, b, c from abc";
    // Names are matched against the query's result columns, so c and a are found and "gone" is
    // not. The reader still offers three fields in the chosen order, the lost one with an empty
    // name.
    query.SelectedColumnNames = {"c", "gone", "a"};
    TItemRun run(query);
    run.Execute();
    TDataReader* reader = query.DataReader();
    ASSERT_EQ(reader->FieldCount(), 3);
    EXPECT_EQ(reader->FieldName(0), "c");
    EXPECT_EQ(reader->FieldName(1), "");
    EXPECT_EQ(reader->FieldName(2), "a");
    ASSERT_EQ(run.Dest.Writer().Written.size(), 2u);
    // The first row of abc gives c=1.25 and a=1, placed around the empty middle field.
    EXPECT_EQ(run.Dest.Writer().Written[0][0].Text, "1.25");
    EXPECT_EQ(run.Dest.Writer().Written[0][1].StorageClass, TStorageClass::Null)
        << "a lost column stays empty";
    EXPECT_EQ(run.Dest.Writer().Written[0][2].Text, "1");
}

TEST_F(SourceOptionsTest, LongQueriesAreShortenedForDisplay) {
    // The query is 8 characters of "select '", then 260 x's, then 32 characters of the tail, 300
    // in all. The assertion pins this total so the cut points below are exact.
    const std::string sql = "select '" + std::string(260, 'x') + "' as v from numbers where id = 1";
    ASSERT_EQ(sql.size(), 300u);
    TQuerySourceOptions query;
    query.QueryOptions.Sql = sql;
    query.PrepareConvert();
    // The description keeps the first 40 characters and the last 20 (300 minus 280), joined by "
    // ......   ".
    EXPECT_EQ(query.DataReader()->Desc(),
              "From Query: " + sql.substr(0, 40) + "   ......   " + sql.substr(280));
    // The display name keeps the first 80 characters and appends " ...".
    EXPECT_EQ(query.DisplayName(), sql.substr(0, 80) + " ...");

    TQuerySourceOptions shorter;
    shorter.QueryOptions.Sql = std::string(84, 'x');
    // A query of 84 characters is shown whole, although it is longer than 80. One of 100 is cut to
    // 80 plus " ...", so the limit for cutting lies above 84.
    EXPECT_EQ(shorter.DisplayName(), std::string(84, 'x'));
    shorter.QueryOptions.Sql = std::string(100, 'y');
    EXPECT_EQ(shorter.DisplayName(), std::string(80, 'y') + " ...");
}

TEST_F(SourceOptionsTest, TableSetChoiceSavesQuotedNamesAndFallsBack) {
    Db.Exec("create table [my table](v);");
    TNItemSourceSetOptions set("Table", SetTypeNTo1);
    // A table set's choice options are schema choice options. The reference dynamic_cast would
    // throw std::bad_cast otherwise.
    auto& choice = dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions());
    choice.ItemsOptions.SelectedItems = {"my table", "numbers"};
    const std::string fileName = Db.Folder().File("set.uls");
    set.Save(fileName, "Convert");
    // The schema keys come first, then SelectedItems as a delimited list that quotes "my table",
    // then the keys of the set's empty table source.
    EXPECT_EQ(SectionLines(fileName),
              (Names{"SourceSchema=", "ShowViews=0", "SelectedItems=\"my table\",numbers",
                     "Columns=", "SelectedColumnNames=", "MapColumns=0", "SourceTable="}));

    TNItemSourceSetOptions loaded("Table", SetTypeNTo1);
    loaded.Load(fileName, "Convert");
    EXPECT_EQ(loaded.ItemNames(), (Names{"my table", "numbers"}));
    // Loading selects the first item, and its columns are read from the database at once.
    EXPECT_EQ(loaded.SourceOptions().ItemName, "my table");
    EXPECT_EQ(loaded.SourceOptions().OriginColumnNames, Names{"v"});
    // Selecting another item switches the source options to that table and reads its columns.
    loaded.SelectItem(1);
    EXPECT_EQ(loaded.SourceOptions().OriginColumnNames, (Names{"id", "name", "score"}));

    // When SelectedItems is absent, older keys are read instead. Tables and Collections are
    // delimited lists, split on blanks or commas. TableMaps keeps only the entries flagged true,
    // in either separator form.
    for (const char* keys : {"Tables=abc numbers\n", "Collections=abc,numbers\n",
                             "TableMaps=1;abc|0;x|1;numbers\n", "TableMaps=1#abc|1#numbers\n"}) {
        TNItemSourceSetOptions old("Table", SetTypeNTo1);
        old.Load(Session(keys), "Convert");
        EXPECT_EQ(old.ItemNames(), (Names{"abc", "numbers"})) << keys;
    }

    TNItemSourceSetOptions empty("Table", SetTypeNTo1);
    // A file with no key naming items gives an empty set, which Load refuses by throwing.
    EXPECT_THROW(empty.Load(Session("SourceSchema=\n"), "Convert"), Exception);
}

TEST_F(SourceOptionsTest, ManyToManyLoadsTheColumnChoiceOnlyWhenTheFileHasOne) {
    TNItemSourceSetOptions set("Table", SetTypeNToN);
    set.Load(Session("SelectedItems=abc\nColumns=1|2\nSelectedColumnNames=a|b\n"), "Convert");
    // Without MapColumns=1 in the file, an N-to-N set leaves the column choice empty, although
    // Columns and SelectedColumnNames are present. The set type is still passed on to the source
    // options.
    EXPECT_TRUE(set.SourceOptions().SelectedColumnNames.empty());
    EXPECT_EQ(set.SourceOptions().SetType, SetTypeNToN);

    TNItemSourceSetOptions mapped("Table", SetTypeNToN);
    mapped.Load(Session("SelectedItems=abc,numbers\nColumns=1|2\nSelectedColumnNames=a|b\nMapColumns=1\n"),
                "Convert");
    EXPECT_EQ(mapped.SourceOptions().SelectedColumnNames, (Names{"a", "b"}));
    mapped.SelectItem(1);
    // With mapping on, the names chosen for abc carry over to numbers when the second item is
    // selected.
    EXPECT_EQ(mapped.SourceOptions().SelectedColumnNames, (Names{"a", "b"})) << "mapped columns are kept";

    TNItemSourceSetOptions unmapped("Table", SetTypeNToN);
    unmapped.Load(Session("SelectedItems=abc,numbers\nColumns=1\nSelectedColumnNames=a\nMapColumns=0\n"),
                  "Convert");
    unmapped.SelectItem(1);
    // With mapping off, switching tables drops the loaded choice, so numbers starts with none.
    EXPECT_TRUE(unmapped.SourceOptions().SelectedColumnNames.empty()) << "each table gets its own columns";
}

} // namespace
} // namespace corvessa::test
