// The SQLite dictionary, dialect, table structure and SQL executor against real database files,
// with awkward table and column names, composite keys and AUTOINCREMENT.
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UDBUtils.h"
#include "sourcedb/USourceDBRegistration.h"
#include "sourcedb/USqliteDBDictionary.h"
#include "sourcedb/USqliteDBHelper.h"
#include "sourcedb/UTableStruct.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

namespace {

// The names exercise quoting: blanks, brackets, double and single quotes, a reversed bracket pair,
// non-ASCII bytes, and a semicolon followed by SQL.
const std::vector<std::string> AwkwardNames = {"plain",
                                               "with blank",
                                               "with [brackets]",
                                               "with \"quotes\"",
                                               "it's",
                                               "]x[",
                                               "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5",
                                               "a;drop table plain"};

struct SqliteDictionary : ::testing::Test {
    void SetUp() override {
        // The Sqlite classes are registered before the factory, because the factory finds its
        // classes by composed name.
        RegisterSourceDBClasses();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
    }
    // A test creates its tables through Db first and connects afterwards.
    void Open() {
        Factory->GetConnection().Database = Db.Path();
        Factory->GetConnection().Connect();
    }
    TDBDictionary& Dictionary() { return Factory->GetDBDictionary(); }
    SqliteTestDatabase Db;
    std::unique_ptr<TDBObjectFactory> Factory;
};

} // namespace

// Names without brackets are wrapped in brackets as they stand, quotes included. A name holding
// brackets is wrapped in double quotes with each inner '"' doubled, so `x"];drop…` stays one
// identifier.
TEST(SqliteDBHelper, QuotesNamesSoNoNameCanChangeAStatement) {
    TSqliteDBHelper helper;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "[plain]"},
        {"with blank", "[with blank]"},
        {"it's \"q\"", "[it's \"q\"]"},
        {"[already]", "\"[already]\""},
        {"a]b", "\"a]b\""},
        {"x\"];drop table t;--[", "\"x\"\"];drop table t;--[\""},
        {"", "[]"},
    };
    for (const auto& [name, quoted] : cases)
        EXPECT_EQ(helper.QuoteName(name), quoted) << name;
    // Blanks around schema and table are trimmed, and an empty schema is left out of the qualified
    // name.
    EXPECT_EQ(helper.QualifyName(" s ", " t "), "[s].[t]");
    EXPECT_EQ(helper.QualifyName("", "t"), "[t]");
    EXPECT_EQ(helper.QuoteNameList({"a", "b c"}), "[a],[b c]");
    EXPECT_EQ(helper.QuoteString("it's"), "it''s");
    EXPECT_EQ(helper.GetLimitSql("select * from t", 10), "select * from t limit 10");
    // A trailing ';' and any whitespace are dropped before " limit N" is added. After a "--"
    // comment the limit goes on a new line so the comment does not swallow it.
    EXPECT_EQ(helper.GetLimitSql("select * from t ;\n", 10), "select * from t limit 10");
    EXPECT_EQ(helper.GetLimitSql("select * from t -- all", 3), "select * from t -- all\n limit 3");
    // The upsert is INSERT OR REPLACE. The values go in as given, a parameter reference or a
    // literal, and the key argument "a" does not show up in the text.
    EXPECT_EQ(helper.GetUpsertSql("", "t", {":a", "2"}, {"a", "b"}, "a"),
              "INSERT OR REPLACE INTO [t] ([a],[b])\r\nVALUES (:a,2)");
    EXPECT_EQ(helper.GetPingSql(), "");
    EXPECT_EQ(helper.GetStringToDateFunction("yyyy"), "");
    EXPECT_EQ(helper.GetCommitCount(), 1000);
    EXPECT_EQ(helper.GetParamRef("p"), ":p");
    // The base helper leaves names unquoted, adds no limit, and throws for date conversion.
    TDBHelper base;
    EXPECT_EQ(base.QuoteName("a b"), "a b");
    EXPECT_EQ(base.GetLimitSql("select 1", 5), "select 1");
    EXPECT_THROW(base.GetStringToDateFunction("x"), Exception);
}

TEST(DBUtils, TypeNamesCategoriesAndEmptyTexts) {
    const std::vector<std::pair<std::string, std::string>> types = {
        {"SQLite", "Sqlite"}, {"PostgreSQL", "Postgres"}, {"SQL Server", "MsSql"},
        {"MySQL", "Mysql"},   {"dbf files", "DBF"},       {"Oracle", "Oracle"}};
    for (const auto& [input, normal] : types)
        EXPECT_EQ(NormalizeDBType(input), normal);
    // The class name takes the form "U<type><kind>.T<type><kind>", with the type normalised first.
    EXPECT_EQ(ComposeClassName("SQLite", "DBDictionary"), "USqliteDBDictionary.TSqliteDBDictionary");
    EXPECT_TRUE(IsBlobType(TFieldType::ftBlob));
    EXPECT_FALSE(IsBlobType(TFieldType::ftMemo));
    EXPECT_TRUE(IsMemoType(TFieldType::ftWideMemo));
    EXPECT_TRUE(IsLobType(TFieldType::ftOraClob));
    EXPECT_TRUE(IsDateTimeType(TFieldType::ftTimeStampOffset));
    EXPECT_TRUE(IsNumericType(TFieldType::ftLargeint));
    EXPECT_FALSE(IsNumericType(TFieldType::ftString));
    // The null check is case-sensitive: "null" and "(null)" match, while "NULL" does not.
    EXPECT_TRUE(IsNullText("null"));
    EXPECT_TRUE(IsNullText("(null)"));
    EXPECT_FALSE(IsNullText("NULL"));
    for (const std::string empty : {"", "-", "--", "n/a", "N/A"})
        EXPECT_TRUE(IsEmptyValueText(empty)) << empty;
    // The empty texts are exactly "", "-", "--", "n/a" and "N/A", so a third dash no longer
    // counts.
    EXPECT_FALSE(IsEmptyValueText("---"));
    EXPECT_EQ(FieldTypeName(TFieldType::ftMemo), "ftMemo");
}

TEST_F(SqliteDictionary, ListsTablesAndViewsWithAwkwardNames) {
    for (const std::string& name : AwkwardNames) {
        // The test builds its SQL with plain double-quote escaping, independent of the helper
        // under test.
        auto quote = [](const std::string& text) { return "\"" + ReplaceAll(text, "\"", "\"\"") + "\""; };
        Db.Exec("create table " + quote(name) +
                " (id integer primary key autoincrement, v text);"
                "create view " +
                quote("v " + name) + " as select v from " + quote(name) + ";");
    }
    Open();
    // AUTOINCREMENT makes SQLite create sqlite_sequence, which GetTables leaves out. The rest come
    // back in creation order.
    EXPECT_EQ(Dictionary().GetTables(""), AwkwardNames) << "no sqlite_sequence";
    std::vector<std::string> views;
    for (const std::string& name : AwkwardNames)
        views.push_back("v " + name);
    EXPECT_EQ(Dictionary().GetViews(""), views);
    EXPECT_TRUE(Dictionary().GetSchemas().empty());
    EXPECT_EQ(Dictionary().GetDefaultSchema(), "");
    EXPECT_FALSE(Dictionary().SupportsSchema());
    EXPECT_EQ(Dictionary().GetConnectionName(), Db.Path());
    EXPECT_EQ(Dictionary().GetDatabaseName(), Db.Path());

    // The select text of every name reads that table, whatever the name holds.
    for (const std::string& name : AwkwardNames) {
        // Each table gets a row whose v holds the table's own name. Reading column 1 (v, after id)
        // through GetSelectSql therefore shows that the right table was read.
        Db.Exec("insert into \"" + ReplaceAll(name, "\"", "\"\"") + "\"(v) values ('" +
                ReplaceAll(name, "'", "''") + "')");
        TSqliteQuery query(Factory->GetConnection());
        query.Open(Dictionary().GetSelectSql("", name));
        ASSERT_FALSE(query.Eof()) << name;
        EXPECT_EQ(query.AsText(1), name);
    }
    // The table count is unchanged, so the name with ";drop table plain" never ran as a statement.
    EXPECT_EQ(Dictionary().GetTables("").size(), AwkwardNames.size()) << "nothing was dropped";
}

TEST_F(SqliteDictionary, FieldTypesAreLowerCaseWithSizesOnlyForSizedTypes) {
    Db.Exec("create table t(a VARCHAR(20), b NVARCHAR(5), c CHAR(3), d DECIMAL(10,2), e NUMERIC(8),"
            " f INTEGER, g TEXT, h, i varbinary(16), j varchar2(7), k DateTime, [l m] nchar(2))");
    Open();
    // Types come back in lower case. Character, binary and decimal types keep their size,
    // numeric(8) gains a scale of 0, and an untyped column gives "". varchar2 loses its size here,
    // while GetTableInfo below keeps "varchar2(7)".
    const TNameValueList expected = {
        {"a", "varchar(20)"},   {"b", "nvarchar(5)"}, {"c", "char(3)"},  {"d", "decimal(10,2)"},
        {"e", "numeric(8,0)"},  {"f", "integer"},     {"g", "text"},     {"h", ""},
        {"i", "varbinary(16)"}, {"j", "varchar2"},    {"k", "datetime"}, {"l m", "nchar(2)"}};
    TDebugHelper::ClearLog();
    EXPECT_EQ(Dictionary().GetDBFieldTypes("", "t"), expected);
    // The call is logged with the schema, empty here, and the table name.
    EXPECT_NE(TDebugHelper::GetLog().find("TDBDictionary.GetDBFieldTypes: .t"), std::string::npos);
    const auto info = Dictionary().GetTableInfo("", "t");
    EXPECT_EQ(NameValue(info->Types, "j"), "varchar2(7)");
    EXPECT_EQ(info->Columns.size(), expected.size());
}

TEST_F(SqliteDictionary, TableInfoHasKeysIndexesDefaultsAndAutoIncrement) {
    Db.Exec("create table orders(id integer primary key autoincrement, code text not null default 'n/a',"
            " qty real default 1.5, note text);"
            "create unique index ix_code on orders(code); create index ix_two on orders(qty, note);"
            "insert into orders(code) values ('a');"
            "create table lines(\"order id\" integer, [line no] integer, item text,"
            " primary key (\"order id\", [line no]));");
    Open();
    TDebugHelper::ClearLog();
    const auto info = Dictionary().GetTableInfo("", "orders");
    EXPECT_EQ(info->TableName, "orders");
    EXPECT_EQ(info->Columns, (std::vector<std::string>{"id", "code", "qty", "note"}));
    // NOT NULL is reported as "-1" and otherwise as "0", so the integer primary key id shows "0".
    // Defaults list only columns that have one, as their SQL text with quotes.
    EXPECT_EQ(info->NotNull, (TNameValueList{{"id", "0"}, {"code", "-1"}, {"qty", "0"}, {"note", "0"}}));
    EXPECT_EQ(info->Defaults, (TNameValueList{{"code", "'n/a'"}, {"qty", "1.5"}}));
    // The primary key value is the column's position in the key, and AUTOINCREMENT is marked "-1".
    EXPECT_EQ(info->PrimaryKey, (TNameValueList{{"id", "1"}}));
    EXPECT_EQ(info->AutoIncrement, (TNameValueList{{"id", "-1"}}));
    EXPECT_EQ(NameValue(info->IndexKinds, "ix_code"), "UNIQUE");
    EXPECT_EQ(NameValue(info->IndexKinds, "ix_two"), "NON_UNIQUE");
    EXPECT_EQ(NameValue(info->IndexColumns, "ix_two"), "qty,note");
    const std::string log = TDebugHelper::GetLog();
    EXPECT_NE(log.find("TDBDictionary.GetTableInfo: .orders"), std::string::npos);
    EXPECT_NE(log.find("TSqliteDBDictionary.GetConstraints: .orders"), std::string::npos);

    const auto lines = Dictionary().GetTableInfo("", "lines");
    // Composite key columns are numbered in key order, brackets and quotes stripped from their
    // names.
    EXPECT_EQ(lines->PrimaryKey, (TNameValueList{{"order id", "1"}, {"line no", "2"}}));
    EXPECT_TRUE(lines->AutoIncrement.empty());
    // Without a unique index, the primary key columns are returned in key order.
    EXPECT_EQ(Dictionary().GetUniqueIndexFields("", "lines"),
              (std::vector<std::string>{"order id", "line no"}));
    EXPECT_EQ(Dictionary().GetUniqueIndexFields("", "orders"), std::vector<std::string>{"id"});
    EXPECT_EQ(Dictionary().GetDropTableSql("", "lines"), "drop table [lines]");
}

// Without an AUTOINCREMENT table SQLite has no sqlite_sequence. The lookup fails with SQLite's
// message, which is logged, and GetTableInfo still returns the key while leaving AutoIncrement
// empty.
TEST_F(SqliteDictionary, ADatabaseWithoutTheSequenceTableLogsTheFailedCount) {
    Db.Exec("create table t(id integer primary key, v text); insert into t(v) values ('x');");
    Open();
    TDebugHelper::ClearLog();
    const auto info = Dictionary().GetTableInfo("", "t");
    EXPECT_EQ(info->PrimaryKey, (TNameValueList{{"id", "1"}}));
    EXPECT_TRUE(info->AutoIncrement.empty());
    EXPECT_NE(
        TDebugHelper::GetLog().find("TSqliteDBDictionary.GetConstraints: no such table: sqlite_sequence"),
        std::string::npos)
        << TDebugHelper::GetLog();
}

TEST_F(SqliteDictionary, TableStructTakesNamesAndTypesFromTheTable) {
    Db.Exec("create table \"my [table]\"(id integer, \"na me\" varchar(9), price real, pic blob, born date)");
    Open();
    TDBTableStruct tableStruct;
    tableStruct.SetFactory(Factory.get());
    EXPECT_EQ(tableStruct.DBType, "Sqlite");
    tableStruct.Table = "my [table]";
    TDebugHelper::ClearLog();
    // FillStruct reads names and types with "select * from … where 1=0", which returns no rows.
    // Because the table name holds brackets, it is double-quoted.
    tableStruct.FillStruct();
    EXPECT_EQ(tableStruct.FieldNames, (std::vector<std::string>{"id", "na me", "price", "pic", "born"}));
    EXPECT_EQ(tableStruct.SelectedFieldNames, tableStruct.FieldNames);
    EXPECT_EQ(NameValue(tableStruct.DBFieldTypes, "na me"), "varchar(9)");
    // GetFieldTypeNames follows the selected order and maps the declared types: date to ftDate,
    // varchar to ftString, blob to ftBlob.
    tableStruct.SetSelectedFields({"born", "na me", "pic"});
    EXPECT_EQ(tableStruct.GetFieldTypeNames(),
              (TNameValueList{{"born", "ftDate"}, {"na me", "ftString"}, {"pic", "ftBlob"}}));
    EXPECT_NE(TDebugHelper::GetLog().find("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: select * from "
                                          "\"my [table]\" where 1=0"),
              std::string::npos);
    tableStruct.Clear();
    EXPECT_TRUE(tableStruct.FieldNames.empty());
    EXPECT_EQ(tableStruct.Table, "");
    EXPECT_THROW(tableStruct.FetchFieldNamesAndTypes("select nope from nowhere"), ESqliteError);
}

// Statements run one at a time, and the first failure stops the script: value 3 stays inserted, 4
// never runs, and SQLite's own message is raised.
TEST_F(SqliteDictionary, TheExecutorRunsScriptsAndStopsAtTheFailingStatement) {
    Db.Exec("create table t(a integer primary key)");
    Open();
    TSqlExecutor& executor = Factory->GetSqlExecutor();
    EXPECT_TRUE(executor.Execute("insert into t values (1); insert into t values (2);"));
    try {
        executor.Execute(
            "insert into t values (3); insert into nowhere values (1); insert into t values (4);");
        FAIL();
    } catch (const ESqliteError& error) {
        EXPECT_EQ(error.Message(), "no such table: nowhere");
    }
    TSqliteQuery query(Factory->GetConnection());
    query.Open("select group_concat(a) from t");
    EXPECT_EQ(query.AsText(0), "1,2,3");
}

TEST_F(SqliteDictionary, ClassesAreCreatedByComposedNameAndCastChecked) {
    EXPECT_EQ(Dictionary().ClassName(), "TSqliteDBDictionary");
    EXPECT_EQ(Dictionary().Helper().ClassName(), "TSqliteDBHelper");
    EXPECT_EQ(Factory->GetDBLogon().GetLogonOption().ClassName(), "TSqliteDBLogonOption");
    EXPECT_EQ(Factory->GetDBType(), "Sqlite");
    EXPECT_EQ(Factory->GetConnection().ProviderName, "SQLite");
    // A class registered under the composed name for provider "Wrong" but of the helper type makes
    // CreateDBDictionary throw EInvalidCast, and the message names the real type.
    try {
        TRttiUtil::Register("UWrongDBDictionary.TWrongDBDictionary",
                            [] { return std::make_unique<TSqliteDBHelper>(); });
        TSqliteConnection connection;
        connection.ProviderName = "Wrong";
        TDBObjectFactory::CreateDBDictionary(connection);
        FAIL();
    } catch (const EInvalidCast& error) {
        EXPECT_EQ(error.Message(), "Cast Error: TObject to TDBDictionary, Real type: TSqliteDBHelper");
    }
    try {
        // An unregistered type fails with the composed class name it looked for.
        TDBObjectFactory::CreateDBHelper("Unknown");
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Can not find class type: UUnknownDBHelper.TUnknownDBHelper");
    }
    SetDBObjectFactory(Factory.get());
    EXPECT_EQ(GetDBObjectFactory(), Factory.get());
    // The process-wide factory is reset so later tests never see a pointer to this fixture's
    // factory.
    SetDBObjectFactory(nullptr);
}
