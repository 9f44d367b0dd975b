// Tests of the table creator: statements built from table infos, name cleaning and checks,
// NumberedName, and tables created in real SQLite files.
#include "base/UExceptions.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"
#include "sourcedb/USqliteConnection.h"
#include "sourcedb/USqliteDBDictionary.h"
#include "sourcedb/USqliteTableCreator.h"
#include "sourcedb/UTableCreator.h"
#include "support/SqliteTestDatabase.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// Flags are strings, as the dialog stores them: "0" means off, and any other value such as "-1",
// "1" or "2" means on. The defaults give a nullable column that is not a key, not auto-increment
// and has no default.
struct TColumn {
    TColumn(std::string name, std::string type, std::string notNull = "0", std::string primaryKey = "0",
            std::string autoIncrement = "0", std::string defaultValue = "")
        : Name(std::move(name)), Type(std::move(type)), NotNull(std::move(notNull)), PrimaryKey(std::move(primaryKey)),
          AutoIncrement(std::move(autoIncrement)), Default(std::move(defaultValue)) {}
    std::string Name;
    std::string Type;
    std::string NotNull;
    std::string PrimaryKey;
    std::string AutoIncrement;
    std::string Default;
};

// Columns is one comma-separated text, which the creator splits. Kind "UNIQUE" makes a unique
// index.
struct TIndex {
    TIndex(std::string name, std::string columns, std::string kind = "NON_UNIQUE")
        : Name(std::move(name)), Columns(std::move(columns)), Kind(std::move(kind)) {}
    std::string Name;
    std::string Columns;
    std::string Kind;
};

// A table info as the create-table dialog fills it: one entry per row, appended.
TTableInfo MakeInfo(const std::string& table, const std::vector<TColumn>& columns,
                    const std::vector<TIndex>& indexes = {}) {
    // Each column property is stored as a pair of column name and value, appended in column order.
    // The index properties are keyed by index name in the same way.
    TTableInfo info;
    info.TableName = table;
    for (const TColumn& column : columns) {
        info.Columns.push_back(column.Name);
        info.Types.emplace_back(column.Name, column.Type);
        info.NotNull.emplace_back(column.Name, column.NotNull);
        info.PrimaryKey.emplace_back(column.Name, column.PrimaryKey);
        info.AutoIncrement.emplace_back(column.Name, column.AutoIncrement);
        info.Defaults.emplace_back(column.Name, column.Default);
    }
    for (const TIndex& index : indexes) {
        info.IndexColumns.emplace_back(index.Name, index.Columns);
        info.IndexKinds.emplace_back(index.Name, index.Kind);
    }
    return info;
}

struct TBuildCase {
    const char* Title;
    TTableInfo Info;
    std::string Create;
    std::vector<std::string> Indexes;
};

TEST(TableCreatorBuild, StatementsForEachCase) {
    // A column with an empty type gets NVARCHAR(255), and key columns get "not null". An
    // AUTOINCREMENT column takes PRIMARY KEY AUTOINCREMENT inline, and no constraint line is
    // written, even when there are other key columns. Names that collide regardless of case are
    // numbered, so "id" becomes "id_2". Single quotes in defaults are doubled, and names
    // containing "]" are quoted with double quotes instead of brackets.
    const std::vector<TBuildCase> cases = {
        {"auto increment key renders in the column, no constraint line",
         MakeInfo("people", {{"id", "INTEGER", "0", "-1", "-1"}, {"name", ""}}),
         "create table [people] (\r\n[id] INTEGER not null  PRIMARY KEY AUTOINCREMENT,\r\n[name] NVARCHAR(255)\r\n)",
         {}},
        {"plain key gets a quoted constraint line",
         MakeInfo("people", {{"id", "INTEGER", "0", "-1"}, {"name", ""}}),
         "create table [people] (\r\n[id] INTEGER not null ,\r\n[name] NVARCHAR(255),\r\nCONSTRAINT [pk_people] "
         "PRIMARY KEY([id])\r\n)",
         {}},
        {"auto increment column wins over further key columns",
         MakeInfo("t", {{"id", "INTEGER", "0", "-1", "-1"}, {"code", "TEXT", "0", "-1"}}),
         "create table [t] (\r\n[id] INTEGER not null  PRIMARY KEY AUTOINCREMENT,\r\n[code] TEXT not null \r\n)",
         {}},
        {"the user's not-null tick reaches the statement",
         MakeInfo("t", {{"a", "INTEGER", "-1"}, {"b", "TEXT"}}),
         "create table [t] (\r\n[a] INTEGER not null ,\r\n[b] TEXT\r\n)",
         {}},
        {"a colliding column is numbered and keeps its own type and flags",
         MakeInfo("t", {{"ID", "INTEGER"}, {"id", "REAL", "-1"}}),
         "create table [t] (\r\n[ID] INTEGER,\r\n[id_2] REAL not null \r\n)",
         {}},
        {"constraint name loses spaces, dashes become underscores",
         MakeInfo("my-big table", {{"k", "INTEGER", "0", "1"}, {"j", "INTEGER", "0", "2"}}),
         "create table [my-big table] (\r\n[k] INTEGER not null ,\r\n[j] INTEGER not null ,\r\nCONSTRAINT "
         "[pk_my_bigtable] PRIMARY KEY([k],[j])\r\n)",
         {}},
        {"default text with quotes stays one literal",
         MakeInfo("t", {{"a", "TEXT", "0", "0", "0", "x'); drop table t; --"}}),
         "create table [t] (\r\n[a] TEXT DEFAULT 'x''); drop table t; --' \r\n)",
         {}},
        {"names with brackets are quoted so they cannot end the quoting",
         MakeInfo("t]x", {{"a] TEXT, [b", "INTEGER"}}),
         "create table \"t]x\" (\r\n\"a] TEXT, [b\" INTEGER\r\n)",
         {}},
        {"index names get the table name; a unique index spans split columns",
         MakeInfo("people", {{"a", "TEXT"}, {"b", "TEXT"}},
                  {{"idx", "a, b", "UNIQUE"}, {"ix_people", "a"}, {"IDX2_PEOPLE", "b"}}),
         "create table [people] (\r\n[a] TEXT,\r\n[b] TEXT\r\n)",
         {"create unique index [idx_people] on [people] ([a],[ b])", "create index [ix_people] on [people] ([a])",
          "create index [IDX2_PEOPLE] on [people] ([b])"}},
        {"an index over a key column is left out; a one-column unique index makes its column not null",
         MakeInfo("t", {{"id", "INTEGER", "0", "-1"}, {"code", "TEXT"}}, {{"byid", "id"}, {"bycode", "code", "UNIQUE"}}),
         "create table [t] (\r\n[id] INTEGER not null ,\r\n[code] TEXT not null ,\r\nCONSTRAINT [pk_t] "
         "PRIMARY KEY([id])\r\n)",
         {"create unique index [bycode_t] on [t] ([code])"}},
        {"dots in index names become underscores, spaces go",
         MakeInfo("t", {{"a", "TEXT"}}, {{"my idx.a", "a"}}),
         "create table [t] (\r\n[a] TEXT\r\n)",
         {"create index [myidx_a_t] on [t] ([a])"}},
    };
    // One creator serves every case. The cases without indexes expecting an empty list show that
    // Build drops the previous case's statements.
    TSqliteTableCreator creator;
    for (const TBuildCase& testCase : cases) {
        // The creator keeps a pointer to the table info, so each case passes a copy that lives
        // until its checks are done.
        TTableInfo info = testCase.Info;
        creator.SetTableInfo(&info);
        creator.Build();
        // Index names get "_" and the table name appended unless they already contain the table
        // name in any letter case, as with ix_people and IDX2_PEOPLE. An index over a key column
        // is dropped, and a one-column unique index makes its column not null.
        EXPECT_EQ(creator.CreateStatement(), testCase.Create) << testCase.Title;
        EXPECT_EQ(creator.IndexStatements(), testCase.Indexes) << testCase.Title;
    }
}

// GetSql joins the create statement and then each index statement, each followed by "\r\n".
TEST(TableCreatorBuild, GetSqlListsEveryStatementFollowedByALineEnd) {
    TSqliteTableCreator creator;
    TTableInfo plain = MakeInfo("t", {{"a", "TEXT"}});
    creator.SetTableInfo(&plain);
    creator.Build();
    EXPECT_EQ(creator.GetSql(), creator.CreateStatement() + "\r\n");

    TTableInfo indexed = MakeInfo("t", {{"a", "TEXT"}}, {{"i1", "a"}, {"i2", "a"}});
    creator.SetTableInfo(&indexed);
    creator.Build();
    EXPECT_EQ(creator.GetSql(), creator.CreateStatement() + "\r\n" + creator.IndexStatements()[0] + "\r\n" +
                                    creator.IndexStatements()[1] + "\r\n");
}

// "idx_t" and "IDX_T" collide regardless of case. The first index keeps its name, and the second
// gets a new one whose random tail cannot be predicted, so only its "ID_" start is checked.
TEST(TableCreatorBuild, DuplicateIndexNamesGetARandomSuffix) {
    TSqliteTableCreator creator;
    TTableInfo info = MakeInfo("t", {{"a", "TEXT"}}, {{"idx_t", "a"}, {"IDX_T", "a"}});
    creator.SetTableInfo(&info);
    creator.Build();
    ASSERT_EQ(creator.IndexStatements().size(), 2u);
    EXPECT_EQ(creator.IndexStatements()[0], "create index [idx_t] on [t] ([a])");
    const std::string& second = creator.IndexStatements()[1];
    EXPECT_EQ(second.rfind("create index [ID_", 0), 0u) << second;
    EXPECT_NE(second, "create index [IDX_T] on [t] ([a])");
}

// Each check returns "" for an acceptable name, or a message listing the characters it found. A
// length of 255 is allowed and 256 is not, and non-ASCII names pass.
TEST(TableCreatorNames, ChecksGiveTheirMessages) {
    struct TCase {
        std::string Name;
        std::string TableMessage;
    };
    const std::vector<TCase> cases = {
        {"people", ""},
        {"a#b", "Table Name can not contain char \" #  \"."},
        {"a b(c)", "Table Name can not contain char \" ( )    \"."},
        {"x.y,z", "Table Name can not contain char \" . ,  \"."},
        {"tab\there", "Table Name can not contain char \" \t  \"."},
        {"a<br>b", "Table Name can not contain char \" <br>  \"."},
        {std::string(255, 'x'), ""},
        {std::string(256, 'x'), "Table Name length can not > 255."},
        {"\xE4\xB8\xAD\xE6\x96\x87", ""},
    };
    TSqliteTableCreator creator;
    for (const TCase& testCase : cases) {
        EXPECT_EQ(creator.CheckTableName(testCase.Name), testCase.TableMessage) << testCase.Name;
        std::string field = testCase.TableMessage;
        // Field and index checks give the same message with the first 10 characters, "Table Name",
        // replaced by their own kind.
        if (!field.empty()) field.replace(0, 10, "Field Name");
        EXPECT_EQ(creator.CheckFieldName(testCase.Name), field) << testCase.Name;
        std::string index = testCase.TableMessage;
        if (!index.empty()) index.replace(0, 10, "Index Name");
        EXPECT_EQ(creator.CheckIndexName(testCase.Name), index) << testCase.Name;
    }
}

// Cleaning trims blanks, drops brackets and double quotes, turns punctuation, "<br>" tags and the
// multibyte characters of the eighth row into "_", and cuts names to 255 characters. Table and
// field cleaning differ for dotted names: "orders.order.id" gives "orders_order_id" as a table
// name but "order_id" as a field.
TEST(TableCreatorNames, CleaningMakesNamesAcceptable) {
    struct TCase {
        std::string Text;
        std::string Table;
        std::string Field;
    };
    const std::vector<TCase> cases = {
        {"  people  ", "people", "people"},
        {"[order \"items\"]", "order_items", "order_items"},
        {"price ($)", "price_", "price_"},
        {"a<br/>b<br>c", "a_b_c", "a_b_c"},
        {"orders.order.id", "orders_order_id", "order_id"},
        {"item-name.name", "item_name_name", "item_name"},
        {"x|y/z;w:v-u+t", "x_y_z_w_v_u_t", "x_y_z_w_v_u_t"},
        {"a\xEF\xBC\x88" "b\xEF\xBC\x89", "a_b_", "a_b_"},
        {std::string(300, 'n'), std::string(255, 'n'), std::string(255, 'n')},
    };
    TSqliteTableCreator creator;
    for (const TCase& testCase : cases) {
        EXPECT_EQ(creator.CleanTableName(testCase.Text), testCase.Table) << testCase.Text;
        EXPECT_EQ(creator.CleanFieldName(testCase.Text), testCase.Field) << testCase.Text;
        // Every cleaned field name must pass CheckFieldName, so cleaning always yields an
        // acceptable name for these inputs.
        EXPECT_EQ(creator.CheckFieldName(creator.CleanFieldName(testCase.Text)), "") << testCase.Text;
    }
}

// Width counts the underscore plus the digits: a width of 4 gives "_001" and a width of 2 gives
// "_1". When the result would exceed Limit, the name is cut to Limit minus Width, so "abcdefgh"
// with 10 becomes "abcdef_001". A name of exactly Limit that already ends in such a suffix is
// incremented ("abcdef_099" gives "abcdef_100"), while "name_001" under 255 only gains another
// suffix.
TEST(TableCreatorNames, NumberedNameStaysWithinTheLimit) {
    struct TCase {
        std::string Name;
        int Limit;
        int Width;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"name", 255, 4, "name_001"},
        {"name_001", 255, 4, "name_001_001"},
        {"abcdefgh", 10, 4, "abcdef_001"},
        {"abcdef_001", 10, 4, "abcdef_002"},
        {"abcdef_099", 10, 4, "abcdef_100"},
        {"abcdefghij", 10, 4, "abcdef_001"},
        {"ab", 10, 2, "ab_1"},
    };
    for (const TCase& testCase : cases)
        EXPECT_EQ(NumberedName(testCase.Name, testCase.Limit, testCase.Width), testCase.Expected) << testCase.Name;
}

// IndexNamesPerTable is false because SQLite index names share one namespace per database, which
// is why the creator appends the table name to index names.
TEST(TableCreatorLists, SqliteTypesModesAndFeatures) {
    TSqliteTableCreator creator;
    EXPECT_EQ(creator.DataTypes(),
              (std::vector<std::string>{"NVARCHAR(255)", "VARCHAR(255)", "NCHAR(255)", "CHAR(255)", "DATE", "DATETIME",
                                        "NUMERIC", "INTEGER", "BOOLEAN", "REAL", "TEXT", "NTEXT", "BLOB", "CLOB"}));
    EXPECT_EQ(creator.NoKeyTypes(), (std::vector<std::string>{"BLOB", "CLOB", "TEXT", "NTEXT"}));
    EXPECT_EQ(creator.FieldTypeModes(), (std::vector<std::string>{"nvarchar(255)", "clob"}));
    EXPECT_EQ(creator.DefaultFieldType(), "NVARCHAR(255)");
    EXPECT_TRUE(creator.SupportsAutoIncrement());
    EXPECT_TRUE(creator.SupportsDefault());
    EXPECT_TRUE(creator.SupportsNotNull());
    EXPECT_TRUE(creator.SupportsIndexes());
    EXPECT_FALSE(creator.IndexNamesPerTable());
}

// An empty default keeps NVARCHAR(255). A set default is used for columns with an empty type but
// does not change FieldTypeModes.
TEST(TableCreatorLists, ConfiguredDefaultTypeLeavesTheModes) {
    TSqliteTableCreator creator;
    creator.SetDefaultFieldType("");
    EXPECT_EQ(creator.DefaultFieldType(), "NVARCHAR(255)") << "an empty type keeps the dialect's";
    creator.SetDefaultFieldType("TEXT");
    EXPECT_EQ(creator.DefaultFieldType(), "TEXT");
    EXPECT_EQ(creator.FieldTypeModes(), (std::vector<std::string>{"nvarchar(255)", "clob"}));
    TTableInfo info = MakeInfo("t", {{"a", ""}});
    creator.SetTableInfo(&info);
    creator.Build();
    EXPECT_EQ(creator.CreateStatement(), "create table [t] (\r\n[a] TEXT\r\n)");
}

// An unknown database type raises an error that names the unit and class it looked for.
TEST(TableCreatorFactory, CreatesTheSqliteCreatorByName) {
    auto creator = CreateTableCreator("Sqlite");
    EXPECT_EQ(creator->ClassName(), "TSqliteTableCreator");
    try {
        CreateTableCreator("Oracle");
        FAIL() << "an unknown type must fail";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Can not find class type: UOracleTableCreator.TOracleTableCreator");
    }
}

class TableCreatorOnFile : public ::testing::Test {
protected:
    // The classes are registered before the factory and creator are made by name. The test
    // database's own handle is closed after "existing" is created, so only the factory's
    // connection uses the file. The executor links the creator to that connection.
    void SetUp() override {
        RegisterSourceDBClasses();
        Database.Exec("create table existing (x integer)");
        Database.Close();
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
        Factory->GetConnection().Database = Database.Path();
        Factory->GetConnection().Connect();
        Creator = CreateTableCreator(Factory->GetDBType());
        Creator->SetExecutor(&Factory->GetSqlExecutor());
    }

    test::SqliteTestDatabase Database;
    std::unique_ptr<TDBObjectFactory> Factory;
    std::unique_ptr<TTableCreator> Creator;
};

TEST_F(TableCreatorOnFile, CreatesTheTableItsColumnsAndIndexes) {
    // "Name" collides with "name" and becomes "Name_2". The empty type becomes NVARCHAR(255), the
    // default "it's" is stored as 'it''s', and the index "idx" becomes idx_people over "name" and
    // "odd]name".
    TTableInfo info = MakeInfo("people",
                               {{"id", "INTEGER", "0", "-1", "-1"},
                                {"name", "", "-1", "0", "0", "it's"},
                                {"Name", "REAL"},
                                {"odd]name", "TEXT"}},
                               {{"idx", "name,odd]name", "UNIQUE"}});
    Creator->SetTableInfo(&info);
    // GetSql is printed on failure so that the statements that were tried are shown.
    ASSERT_TRUE(Creator->CreateTable()) << Creator->GetSql();

    TDBDictionary& dictionary = Factory->GetDBDictionary();
    const auto tables = dictionary.GetTables("");
    EXPECT_NE(std::find(tables.begin(), tables.end(), "people"), tables.end());
    const auto columns = Factory->GetConnection().GetColumns("people");
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].Name, "id");
    EXPECT_EQ(columns[0].PrimaryKey, 1);
    EXPECT_EQ(columns[1].DeclaredType, "NVARCHAR(255)");
    EXPECT_TRUE(columns[1].NotNull);
    EXPECT_EQ(columns[1].DefaultValue.value_or(""), "'it''s'");
    EXPECT_EQ(columns[2].Name, "Name_2");
    EXPECT_EQ(columns[2].DeclaredType, "REAL");
    EXPECT_EQ(columns[3].Name, "odd]name");
    const auto indexes = Factory->GetConnection().GetIndexes("people");
    bool found = false;
    for (const auto& index : indexes)
        if (index.Name == "idx_people") {
            found = true;
            EXPECT_TRUE(index.Unique);
            EXPECT_EQ(index.Columns, (std::vector<std::string>{"name", "odd]name"}));
        }
    EXPECT_TRUE(found);
}

// The table "existing" is already there, so the create statement fails and raises. Because the
// statements stop there, no ix_existing index is created.
TEST_F(TableCreatorOnFile, AFailingCreateRaisesAndRunsNoIndexStatement) {
    TTableInfo info = MakeInfo("existing", {{"x", "INTEGER"}}, {{"ix", "x"}});
    Creator->SetTableInfo(&info);
    EXPECT_THROW(Creator->CreateTable(), Exception);
    for (const auto& index : Factory->GetConnection().GetIndexes("existing")) EXPECT_NE(index.Name, "ix_existing");
}

// Without SetExecutor, Build still produces the statements, but Execute raises.
TEST_F(TableCreatorOnFile, ACreatorWithoutExecutorOnlyPreviews) {
    auto preview = CreateTableCreator("Sqlite");
    TTableInfo info = MakeInfo("t", {{"a", "TEXT"}});
    preview->SetTableInfo(&info);
    preview->Build();
    EXPECT_EQ(preview->CreateStatement(), "create table [t] (\r\n[a] TEXT\r\n)");
    EXPECT_THROW(preview->Execute(), Exception);
}

} // namespace
} // namespace corvessa
