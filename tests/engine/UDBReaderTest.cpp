// The database reader and its wrappers over real SQLite files: whole tables, row ranges, column
// maps, query texts, counts, samples, descriptions and the values with their storage classes.
#include "base/ULog.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "sourcedb/USourceDBRegistration.h"
#include "support/SqliteTestDatabase.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

namespace {

// Each test gets a new SQLite file holding items, 100 rows, and twelve, a copy of its first 12
// rows. The fixture connects to that file and points the factory at the connection, so every
// reader the factory makes reads this file.
struct DBReader : ::testing::Test {
    void SetUp() override {
        RegisterSourceDBClasses();
        std::string sql =
            "begin; create table items(id integer primary key, name text, price real, data blob, note text);";
        // Row i is (i, 'item i', i.5, a two-byte blob of 0A then FF for odd i or 00 for even i,
        // 'n' or NULL when i is a multiple of 3). Row 3, for example, is (3, 'item 3', 3.5,
        // x'0AFF', NULL).
        for (int i = 1; i <= 100; ++i)
            sql += "insert into items values (" + std::to_string(i) + ", 'item " + std::to_string(i) + "', " +
                   std::to_string(i) + ".5, x'0A" + (i % 2 ? "FF" : "00") + "', " + (i % 3 ? "'n'" : "NULL") +
                   ");";
        // twelve is a short table that a row range can run past. The whole script runs as one
        // transaction through a single Exec.
        sql += "create table twelve as select * from items where id <= 12; commit;";
        Db.Exec(sql);
        Connection.Database = Db.Path();
        Connection.Connect();
        // The factory keeps the address of the fixture's connection. That member is declared
        // before the factory, so it is destroyed after it.
        Factory.Connection = &Connection;
    }
    // The table name is bracketed in the SQL so any name is quoted as one SQLite identifier.
    // TableName on its own feeds Desc and BadFileName.
    std::unique_ptr<TUniDBReader> TableReader(const std::string& table) {
        auto reader = Factory.CreateDataReader();
        reader->SourceType = "Table";
        reader->TableName = table;
        reader->Sql = "select * from [" + table + "]";
        return reader;
    }
    // A query reader has no TableName, which is why its bad-file name has nothing before
    // "_bad.csv".
    std::unique_ptr<TUniDBReader> QueryReader(const std::string& sql) {
        auto reader = Factory.CreateDataReader();
        reader->SourceType = "Query";
        reader->Sql = sql;
        return reader;
    }
    // Reads the way the converter does: from row 1 while CurrentIndex <= RecordCount and rows remain.
    static std::vector<std::string> ReadColumn(TDataReader& reader, int column) {
        std::vector<std::string> values;
        reader.GotoIndex(1);
        // HasNext ends a whole table. The RecordCount bound ends a range reader whose count is
        // below the rows left: rows 11 to 15 of items stop once CurrentIndex reaches 6.
        while (reader.HasNext() && reader.CurrentIndex() <= reader.RecordCount()) {
            values.push_back(reader.Value(column));
            reader.Next();
        }
        return values;
    }
    // Returns decimal texts from first to last. The result is empty when last is below first, as
    // Ids(150, 149) for a range with no rows.
    static std::vector<std::string> Ids(int first, int last) {
        std::vector<std::string> ids;
        for (int i = first; i <= last; ++i)
            ids.push_back(std::to_string(i));
        return ids;
    }
    SqliteTestDatabase Db;
    TSqliteConnection Connection;
    TDBConvertObjectFactory Factory;
};

} // namespace

TEST_F(DBReader, ReadsAWholeTableWithCountNamesAndValues) {
    auto reader = TableReader("items");
    // Clearing first makes the search below find only what Open logged.
    TDebugHelper::ClearLog();
    reader->Open();
    EXPECT_NE(TDebugHelper::GetLog().find("TUniDBReader.Open"), std::string::npos);
    EXPECT_EQ(reader->RecordCount(), 100);
    EXPECT_EQ(reader->FieldNames, (std::vector<std::string>{"id", "name", "price", "data", "note"}));
    EXPECT_EQ(reader->FieldCount(), 5);
    EXPECT_EQ(reader->FieldName(2), "price");
    // Indexes are 1-based, and an opened reader already stands on row 1 without a Next.
    EXPECT_EQ(reader->CurrentIndex(), 1);
    EXPECT_EQ(reader->Value(1), "item 1");
    EXPECT_EQ(reader->Value(2), "1.5");
    // A blob reads as upper-case hex of its bytes: row 1's x'0AFF' gives "0AFF", and DataValue
    // holds its two bytes.
    EXPECT_EQ(reader->Value(3), "0AFF");
    EXPECT_EQ(reader->DataValue(3).Bytes.size(), 2u);
    EXPECT_EQ(reader->DataValue(0).StorageClass, TStorageClass::Integer);
    EXPECT_EQ(reader->DataValue(2).StorageClass, TStorageClass::Real);
    EXPECT_EQ(reader->FilteredValue(1), "item 1");
    EXPECT_EQ(ReadColumn(*reader, 0), Ids(1, 100));
    EXPECT_FALSE(reader->HasNext());
    // Reading all 100 rows leaves the reader one past the end, at 101, which PositionDesc shows
    // with a leading space.
    EXPECT_EQ(reader->CurrentIndex(), 101);
    EXPECT_EQ(reader->PositionDesc(), " Row 101");
    // Column 9 lies past the five fields and throws rather than returning an empty text.
    EXPECT_THROW(reader->Value(9), Exception);
    reader->Close();
    // Close clears the count and the field names, so a closed reader reports 0 rows, not the last
    // count.
    EXPECT_EQ(reader->RecordCount(), 0);
    EXPECT_TRUE(reader->FieldNames.empty());
    reader->Open();
    EXPECT_EQ(reader->Value(0), "1") << "a closed reader opens again from the start";
}

TEST_F(DBReader, RowRangesShowPartOfTheRows) {
    struct Case {
        std::string Table;
        int First, Count, ExpectedCount;
    };
    // Each case is {table, first row counted from 1, row count, rows expected}, and the count is
    // cut at the table's end. twelve from 11 keeps rows 11 and 12, and items from 96 keeps 96 to
    // 100. A first row past the end, or a count of 0, gives no rows.
    for (const Case& c : std::vector<Case>{{"twelve", 11, 5, 2},
                                           {"items", 11, 5, 5},
                                           {"items", 1, 100, 100},
                                           {"items", 96, 10, 5},
                                           {"items", 150, 10, 0},
                                           {"items", 50, 0, 0}}) {
        auto inner = TableReader(c.Table);
        // rows reads through inner's pointer. It is declared after inner, so it is destroyed
        // before inner on each pass.
        TPartRowDataReader rows(inner.get(), c.First, c.Count);
        rows.Open();
        EXPECT_EQ(rows.RecordCount(), c.ExpectedCount) << c.Table << " " << c.First << "+" << c.Count;
        const std::vector<std::string> ids = ReadColumn(rows, 0);
        EXPECT_EQ(ids, Ids(c.First, c.First + c.ExpectedCount - 1)) << c.First;
        rows.Close();
    }
    auto inner = TableReader("items");
    TPartRowDataReader rows(inner.get(), 11, 5);
    rows.Open();
    rows.GotoIndex(1);
    EXPECT_EQ(rows.CurrentIndex(), 1);
    // CurrentIndex counts within the range, while PositionDesc names the inner row: index 1 of a
    // range starting at 11 is Row 11.
    EXPECT_EQ(rows.PositionDesc(), " Row 11") << "the position stays absolute";
    // The wrapper's own line comes first, then the wrapped reader's lines, all joined by CRLF.
    EXPECT_EQ(rows.ClassDesc(),
              "FilterDataReader class TPartRowDataReader\r\n DataReader class TUniDBReader\r\n"
              " Desc: From Table: items");
}

TEST_F(DBReader, ColumnMapsSelectReorderRepeatAndBlankColumns) {
    auto inner = TableReader("items");
    // Each entry is a source column number as text, and a number may repeat. "-1" makes a blank
    // column with an empty name and a NULL value. This map therefore reads note, id, blank, id,
    // price.
    const std::vector<std::string> map = {"4", "0", "-1", "0", "2"};
    TPartColumnDataReaderAdapter adapter;
    TPartColumnDataReader* columns = adapter.Wrap(inner.get(), &map);
    // The range wraps the column map, which wraps the table, so the rows seen here are items 2 and
    // 3.
    TPartRowDataReader rows(columns, 2, 2);
    rows.Open();
    EXPECT_EQ(columns->FieldCount(), 5);
    std::vector<std::string> names;
    for (int i = 0; i < columns->FieldCount(); ++i)
        names.push_back(columns->FieldName(i));
    EXPECT_EQ(names, (std::vector<std::string>{"note", "id", "", "id", "price"}));
    // Row 2 has id 2, price 2.5 and note 'n', since 2 is no multiple of 3; hence the Text class.
    rows.GotoIndex(1);
    EXPECT_EQ(columns->Value(1), "2");
    EXPECT_EQ(columns->Value(3), "2");
    EXPECT_EQ(columns->Value(2), "");
    EXPECT_EQ(columns->DataValue(2).StorageClass, TStorageClass::Null);
    EXPECT_EQ(columns->Value(4), "2.5");
    EXPECT_EQ(columns->DataValue(0).StorageClass, TStorageClass::Text);
    rows.Next();
    EXPECT_EQ(columns->Value(1), "3");
    EXPECT_EQ(columns->DataValue(0).StorageClass, TStorageClass::Null) << "row 3 has no note";
    EXPECT_EQ(columns->Value(0), "");

    // A second map over the same inner reader starts where that reader stands, row 3, without
    // reopening it.
    const std::vector<std::string> other = {"1"};
    TPartColumnDataReader* again = adapter.Wrap(inner.get(), &other);
    EXPECT_EQ(again->FieldCount(), 1);
    EXPECT_EQ(again->Value(0), "item 3");
    const std::vector<std::string> bad = {"x"};
    // A map entry that is not a number is refused when the reader is constructed.
    EXPECT_THROW(TPartColumnDataReader(inner.get(), &bad), EConvertError);
}

TEST_F(DBReader, QueriesWithATrailingSemicolonOpenAndCount) {
    // The trailing semicolon and newline do not stop the statement from opening. Ids above 90 give
    // 10 rows.
    auto reader = QueryReader("select id, name from items where id > 90 ;\n");
    reader->Open();
    EXPECT_EQ(reader->RecordCount(), 10);
    EXPECT_EQ(ReadColumn(*reader, 0), Ids(91, 100));

    // Two statements in one text are refused as an SQLite error.
    auto two = QueryReader("select 1; delete from items");
    EXPECT_THROW(two->Open(), ESqliteError);
    // Every writing statement is refused with "can only read data". The insert is refused too,
    // even though RETURNING would give it rows.
    for (const std::string writing : {"delete from items", "update items set name = 'x'", "drop table items",
                                      "insert into items(id) select id + 1000 from items returning id"}) {
        auto reader = QueryReader(writing);
        try {
            reader->Open();
            FAIL() << writing;
        } catch (const ESqliteError& error) {
            EXPECT_NE(error.Message().find("can only read data"), std::string::npos) << error.Message();
        }
        // OpenFirst on a refused statement does not throw and leaves no fields.
        reader->OpenFirst(10);
        EXPECT_EQ(reader->FieldCount(), 0) << writing;
    }
    // The count and the minimum show that none of the refused statements changed items. "item 1"
    // is the textual minimum, coming before "item 10".
    auto count = QueryReader("select count(*), min(name) from items");
    count->Open();
    EXPECT_EQ(count->Value(0), "100") << "no refused statement ran";
    EXPECT_EQ(count->Value(1), "item 1");
}

TEST_F(DBReader, ValuesKeepTheirStorageClassThroughTheReader) {
    // Column x has no declared type, so each value keeps the storage class SQLite gave it. 0.1 +
    // 0.2 and 1e300 are real, '' is text, NULL is null, 7 is integer and x'0aff' is a blob.
    Db.Exec("create table v(x); insert into v values (0.1 + 0.2), (1e300), (''), (NULL), (7), (x'0aff');");
    auto reader = TableReader("v");
    reader->Open();
    // Reals read as the shortest text that gives back the same double: 0.1 + 0.2 shows as
    // 0.30000000000000004, and 1e300 as "1e+300". The last two checks parse them back.
    const std::vector<std::pair<TStorageClass, std::string>> expected = {
        {TStorageClass::Real, "0.30000000000000004"},
        {TStorageClass::Real, "1e+300"},
        {TStorageClass::Text, ""},
        {TStorageClass::Null, ""},
        {TStorageClass::Integer, "7"},
        {TStorageClass::Blob, "0AFF"}};
    for (const auto& [storageClass, text] : expected) {
        // ASSERT stops the loop if the table has fewer rows than expected, instead of reading past
        // its end.
        ASSERT_TRUE(reader->HasNext());
        const TDataValue value = reader->DataValue(0);
        EXPECT_EQ(value.StorageClass, storageClass) << text;
        EXPECT_EQ(TextOf(value), text);
        EXPECT_EQ(reader->Value(0), text);
        reader->Next();
    }
    EXPECT_EQ(std::stod("0.30000000000000004"), 0.1 + 0.2);
    EXPECT_EQ(std::stod("1e+300"), 1e300);
}

TEST_F(DBReader, DescriptionsAndBadFileNames) {
    // The SQL is padded with x to exactly 300 characters, so the cut below lands at known places.
    std::string longSql = "select id from items where name <> '";
    while (longSql.size() < 299)
        longSql += "x";
    longSql += "'";
    ASSERT_EQ(longSql.size(), 300u);
    auto query = QueryReader(longSql);
    // A long text keeps its first 40 and last 20 characters around "   ......   ". The 20 comes
    // from 300 - 280.
    EXPECT_EQ(query->Desc(), "From Query: " + longSql.substr(0, 40) + "   ......   " + longSql.substr(280));
    auto shortQuery = QueryReader(longSql.substr(0, 256));
    // A text of 256 characters is still shown whole, so the cut starts above that length.
    EXPECT_EQ(shortQuery->Desc(), "From Query: " + longSql.substr(0, 256));
    // Characters, not bytes, are counted and kept whole.
    std::string wide = "select '";
    // This builds 40 two-byte characters, then 250 three-byte ones. With "select '" and the
    // closing quote, the text is 299 characters but 839 bytes. Its first 40 characters are the 8
    // of "select '" plus 32 two-byte ones. Its last 20 are 19 three-byte ones plus the quote, as
    // built below.
    for (int i = 0; i < 290; ++i)
        wide += i < 40 ? "\xC3\xA9" : "\xE6\x97\xA5";
    wide += "'";
    auto wideQuery = QueryReader(wide);
    std::string expected = "From Query: select '";
    for (int i = 0; i < 32; ++i)
        expected += "\xC3\xA9";
    expected += "   ......   ";
    for (int i = 0; i < 19; ++i)
        expected += "\xE6\x97\xA5";
    EXPECT_EQ(wideQuery->Desc(), expected + "'");
    auto table = TableReader("items");
    EXPECT_EQ(table->Desc(), "From Table: items");
    // A schema name goes before the table name, joined by a dot.
    table->SchemaName = "main";
    EXPECT_EQ(table->Desc(), "From Table: main.items");
    EXPECT_EQ(table->ClassDesc(), "DataReader class TUniDBReader\r\n Desc: From Table: main.items");

    // Bad files go in a Corvessa folder under the documents folder, which exists once BadFileName
    // has been called.
    const std::string folder = DocumentsFolder() + "/Corvessa/";
    EXPECT_EQ(table->BadFileName(), folder + "items_bad.csv");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(query->BadFileName(), folder + "_bad.csv");
    // The slash becomes an underscore and the name is lower-cased. "../My Table" thus gives ".._my
    // table" inside the folder, rather than a path above it.
    table->TableName = "../My Table";
    EXPECT_EQ(table->BadFileName(), folder + ".._my table_bad.csv");
}

// A sample counts no more rows than it reads: a table stays open whole, but its count stops at
// the sample's size instead of reading the whole table.
TEST_F(DBReader, OpenFirstLimitsQueriesButNotTables) {
    auto query = QueryReader("select * from items;");
    TDebugHelper::ClearLog();
    // For a query, OpenFirst drops the trailing semicolon and appends "limit 10" to Sql itself.
    query->OpenFirst(10);
    EXPECT_EQ(query->Sql, "select * from items limit 10");
    EXPECT_NE(TDebugHelper::GetLog().find("TUniDBReader.OpenFirst"), std::string::npos);
    EXPECT_EQ(query->RecordCount(), 10);
    EXPECT_EQ(query->FieldCount(), 5);
    auto table = TableReader("items");
    // For a table, Sql is left as it was: only RecordCount is capped at 10, and every row stays
    // readable.
    table->OpenFirst(10);
    EXPECT_EQ(table->Sql, "select * from [items]");
    EXPECT_EQ(table->RecordCount(), 10);
    int rows = 0;
    for (; table->HasNext(); table->Next()) ++rows;
    EXPECT_EQ(rows, 100) << "the table is read past the sample";
}

TEST_F(DBReader, FetchingAndCountingFollowTheQueryText) {
    // The alias starts with a space. This text turns QueryRecCount off and fetches one way, yet
    // RecordCount still gets 100 from a separate count query.
    auto pivot = QueryReader("select id as \" pivot\" from items");
    pivot->Open();
    EXPECT_FALSE(pivot->Query()->QueryRecCount);
    EXPECT_TRUE(pivot->Query()->UniDirectional);
    EXPECT_EQ(pivot->RecordCount(), 100) << "counted by the explicit count query";
    // "declare " is only a literal value here, yet this text gives the opposite flags to the one
    // above.
    auto declare = QueryReader("select 'declare ' as d, id from items");
    declare->Open();
    EXPECT_FALSE(declare->Query()->UniDirectional);
    EXPECT_TRUE(declare->Query()->QueryRecCount);

    auto broken = QueryReader("select nope from items");
    TDebugHelper::ClearLog();
    // CalcRecordCount on a failing text does not throw. It logs the wrapped count query with the
    // SQLite message and leaves the count at -1.
    broken->CalcRecordCount();
    EXPECT_EQ(broken->RecordCount(), -1);
    EXPECT_NE(
        TDebugHelper::GetLog().find("count query error: select count(1) from (select nope from items) a\r\n"
                                    "no such column: nope"),
        std::string::npos)
        << TDebugHelper::GetLog();
}

TEST_F(DBReader, AFailingOpenIsLoggedToBothLogs) {
    TMemoryLogAppender cmdline;
    // The appender is passed by address, so it is removed right after the failing call, before
    // cmdline leaves scope.
    TLog::GetLogger("cmdline").AddAppender(&cmdline);
    auto reader = QueryReader("select * from nowhere");
    TDebugHelper::ClearLog();
    EXPECT_THROW(reader->Open(), ESqliteError);
    TLog::GetLogger("cmdline").RemoveAppender(&cmdline);
    // The debug log labels the failure "Script Error" and the cmdline log "Run sql error". Each
    // gives the SQL, then CRLF, then the SQLite message.
    EXPECT_NE(TDebugHelper::GetLog().find("Script Error: select * from nowhere\r\nno such table: nowhere"),
              std::string::npos);
    EXPECT_NE(cmdline.GetText().find("Run sql error: select * from nowhere\r\nno such table: nowhere"),
              std::string::npos)
        << cmdline.GetText();
}

TEST_F(DBReader, GotoIndexMovesForwardOnly) {
    auto reader = TableReader("twelve");
    reader->Open();
    reader->GotoIndex(5);
    EXPECT_EQ(reader->Value(0), "5");
    // Asking for an earlier row is ignored, not an error: the reader still stands on row 5.
    reader->GotoIndex(3);
    EXPECT_EQ(reader->Value(0), "5") << "a reader never moves back";
    // 13 is past the 12 rows, so the reader reaches its end. From then on, any GotoIndex throws
    // "Query is end".
    reader->GotoIndex(13);
    try {
        reader->GotoIndex(1);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Query is end");
    }
    reader->Close();
    try {
        reader->GotoIndex(1);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Query is not active");
    }
    TUniDBReader unbound;
    // With no query bound, the index field is set by hand, and the move then fails on the missing
    // query.
    unbound.CurrentIndexField = 3;
    try {
        unbound.GotoIndex(1);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Query is nil");
    }
}

TEST_F(DBReader, TheFactoryNeedsAConnectionAndAKnownProvider) {
    TDBConvertObjectFactory unbound;
    // A factory with no connection cannot make a reader.
    EXPECT_THROW(unbound.CreateDataReader(), Exception);
    SetDBConvertObjectFactory(&Factory);
    EXPECT_EQ(GetDBConvertObjectFactory(), &Factory);
    // The global factory is reset so no later test finds a pointer to this fixture's factory after
    // it is destroyed.
    SetDBConvertObjectFactory(nullptr);
    // A provider name the factory does not know throws rather than returning nothing.
    EXPECT_THROW(Factory.CreateDateFormatParser("SQLite-missing"), Exception);
}
