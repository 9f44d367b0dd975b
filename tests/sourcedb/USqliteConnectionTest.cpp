// The access layer against real SQLite files: opening, value texts with their storage classes,
// the one-statement rule of queries, the script runner and the catalogue metadata.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "sourcedb/USqliteConnection.h"
#include "support/SqliteTestDatabase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

namespace {

// strtod rather than stod: stod refuses subnormal values.
double ParseDouble(std::string_view text) {
    // The text is copied into a std::string so that strtod gets a buffer ending in a null
    // character, which a string_view need not have; any text after the number is ignored because
    // the end pointer is not asked for.
    return std::strtod(std::string(text).c_str(), nullptr);
}

// Each test gets its own test database and a connection that is not yet open. A test that needs a
// password, read-only mode or a busy time-out sets it on Connection before calling Open, because
// Open only sets the path and connects.
struct SqliteConnection : ::testing::Test {
    SqliteTestDatabase Db;
    TSqliteConnection Connection;
    void Open() {
        Connection.Database = Db.Path();
        Connection.Connect();
    }
};

} // namespace

// Connecting to a file that does not exist must fail with a message naming both the path and the
// reason. It must leave the connection closed and must not create the file.
TEST_F(SqliteConnection, AMissingFileIsAnErrorAndIsNotCreated) {
    const std::string missing = Db.Folder().File("missing.db");
    Connection.Database = missing;
    try {
        Connection.Connect();
        FAIL() << "a missing file opened";
    } catch (const ESqliteError& error) {
        EXPECT_NE(error.Message().find(missing), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("does not exist"), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(Connection.Connected());
    EXPECT_FALSE(FileExists(missing));
    // An empty database name is refused as well, rather than being opened as some temporary
    // database.
    Connection.Database = "";
    EXPECT_THROW(Connection.Connect(), ESqliteError);
}

// The test database is created under the literal name "file:odd.db?mode=rwc". The last check
// proves the connection opened that file by its plain name: had it read the name as a URI, it
// would have opened or created "odd.db".
TEST_F(SqliteConnection, ANameThatLooksLikeAUriIsAPlainFileName) {
    SqliteTestDatabase odd("file:odd.db?mode=rwc");
    odd.Exec("create table t(a); insert into t values ('odd');");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The name is relative, so the working directory must point at the database's folder while
    // Connect runs. It is restored right after the connection is made.
    std::filesystem::current_path(odd.Folder().Path());
    Connection.Database = "file:odd.db?mode=rwc";
    Connection.Connect();
    std::filesystem::current_path(previous);
    TSqliteQuery query(Connection);
    query.Open("select a from t");
    EXPECT_EQ(query.AsText(0), "odd");
    EXPECT_FALSE(FileExists(odd.Folder().File("odd.db"))) << "the URI's own file was created";
}

// A file of 4096 'x' bytes is not a database. Connecting to it must fail with the same message
// both with and without a password, and each attempt must leave the connection closed.
TEST_F(SqliteConnection, AFileThatIsNotADatabaseSaysSo) {
    const std::string path = Db.Folder().File("notes.db");
    test::WriteFile(path, std::string(4096, 'x'));
    for (const std::string password : {"", "secret"}) {
        Connection.Database = path;
        Connection.Password = password;
        try {
            Connection.Connect();
            FAIL() << "a text file opened as a database";
        } catch (const ESqliteError& error) {
            EXPECT_NE(error.Message().find("is encrypted or is not a database"), std::string::npos)
                << error.Message();
        }
        EXPECT_FALSE(Connection.Connected());
    }
}

// A password given for an unencrypted file is ignored. The single quote inside it must not break
// the connect either.
TEST_F(SqliteConnection, APlainFileOpensWhateverPasswordIsGiven) {
    Db.Exec("create table t(a); insert into t values (1);");
    Connection.Password = "any password with ' quote";
    Open();
    TSqliteQuery query(Connection);
    query.Open("select a from t");
    EXPECT_EQ(query.AsText(0), "1");
}

// Covers the 64-bit integer limits, the shortest round-trip text of a real ("0.30000000000000004"
// for 0.1 + 0.2), a whole real keeping ".0" ("3.0") and a subnormal real rendered by FloatToText.
// It also covers NULL read as empty text, blobs as uppercase hex (an empty blob as "") and
// non-ASCII text bytes passed through unchanged.
TEST_F(SqliteConnection, ValuesCarryTheirStorageClassAndExactText) {
    Db.Exec("create table v(x);"
            "insert into v values (0), (-9223372036854775808), (9223372036854775807),"
            " (0.1 + 0.2), (1e300), (3.0), (-2.5e-310), (NULL), (''), ('text'), ('00123'),"
            " (x'0AFF00'), (x''), ('\xC3\xA9\xE6\x97\xA5');");
    Open();
    struct Case {
        TStorageClass Class;
        std::string Text;
    };
    // The rows are listed in insertion order, which the query reproduces with "order by rowid".
    const std::vector<Case> expected = {
        {TStorageClass::Integer, "0"},
        {TStorageClass::Integer, "-9223372036854775808"},
        {TStorageClass::Integer, "9223372036854775807"},
        {TStorageClass::Real, "0.30000000000000004"},
        {TStorageClass::Real, "1e+300"},
        {TStorageClass::Real, "3.0"},
        {TStorageClass::Real, FloatToText(-2.5e-310)},
        {TStorageClass::Null, ""},
        {TStorageClass::Text, ""},
        {TStorageClass::Text, "text"},
        {TStorageClass::Text, "00123"},
        {TStorageClass::Blob, "0AFF00"},
        {TStorageClass::Blob, ""},
        {TStorageClass::Text, "\xC3\xA9\xE6\x97\xA5"},
    };
    TSqliteQuery query(Connection);
    query.Open("select x from v order by rowid");
    for (const Case& row : expected) {
        ASSERT_FALSE(query.Eof());
        const TDataValue value = query.Value(0);
        EXPECT_EQ(value.StorageClass, row.Class) << row.Text;
        // Value with TextOf and AsText must give the same text, so either path can be used for
        // display.
        EXPECT_EQ(TextOf(value), row.Text);
        EXPECT_EQ(query.AsText(0), row.Text);
        EXPECT_EQ(value.IsNull(), row.Class == TStorageClass::Null);
        // For reals, parsing the text back must give exactly the double that AsDouble returns, so
        // no precision is lost in the text.
        if (row.Class == TStorageClass::Real) {
            EXPECT_EQ(ParseDouble(TextOf(value)), query.AsDouble(0));
        }
        query.Next();
    }
    EXPECT_TRUE(query.Eof());
}

// Each double is inserted with %.17g, which is enough digits to round-trip any double, and must
// read back with the same value and sign. The text must also contain "." or "e", so that a whole
// value such as 123456789012345678.0 is not shown like an integer.
TEST_F(SqliteConnection, RealsReadBackToTheSameDouble) {
    Db.Exec("create table r(x real)");
    const std::vector<double> doubles = {0.1 + 0.2,
                                         1e300,
                                         -1e-300,
                                         1.0 / 3.0,
                                         123456789012345678.0,
                                         std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::min(),
                                         5e-324,
                                         -7.25};
    for (double d : doubles) {
        char sql[64];
        // The longest text here, such as a negative value with a three-digit exponent, fits well
        // within the 64-byte buffer.
        std::snprintf(sql, sizeof sql, "insert into r values (%.17g)", d);
        Db.Exec(sql);
    }
    Open();
    TSqliteQuery query(Connection);
    size_t i = 0;
    // The counter i advances with each row and selects the double inserted in the same position.
    for (query.Open("select x from r order by rowid"); !query.Eof(); query.Next(), ++i) {
        const std::string text(query.AsText(0));
        EXPECT_EQ(ParseDouble(text), doubles[i]) << text;
        EXPECT_EQ(std::signbit(ParseDouble(text)), std::signbit(doubles[i])) << text;
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text << " reads like an integer";
    }
    EXPECT_EQ(i, doubles.size());
}

// Bytes such as 00, 80 and FF must come through whole in Bytes. The hex text takes two uppercase
// digits per byte: 7 bytes give the 14 digits "000AFF7F80207A", where the blank is 20 and "z" is
// 7A.
TEST_F(SqliteConnection, BlobBytesComeWholeBesideTheirHex) {
    Db.Exec("create table b(id integer, value blob)");
    // The explicit length 7 is needed because the literal starts with a zero byte, where the plain
    // char* constructor would stop.
    const std::string bytes("\x00\x0A\xFF\x7F\x80 z", 7);
    Db.InsertBlob("b", 1, bytes);
    Open();
    TSqliteQuery query(Connection);
    query.Open("select value from b");
    const TDataValue value = query.Value(0);
    ASSERT_EQ(value.StorageClass, TStorageClass::Blob);
    EXPECT_EQ(TextOf(value), "000AFF7F80207A");
    ASSERT_EQ(value.Bytes.size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.Bytes.data()), value.Bytes.size()), bytes);
}

// Trailing semicolons, blanks, line ends, comments and empty statements after the one statement
// are accepted. CountRecords reports 2 without using up the rows, since the loop that follows
// still counts 2.
TEST_F(SqliteConnection, AQueryIsOneStatement) {
    Db.Exec("create table t(a); insert into t values (1), (2);");
    Open();
    TSqliteQuery query(Connection);
    for (const std::string sql : {"select a from t;", "select a from t ;  \n", "select a from t; -- done",
                                  "select a from t /* c */ ;;"}) {
        query.Open(sql);
        EXPECT_EQ(query.StatementText().substr(0, 15), "select a from t") << sql;
        EXPECT_EQ(query.CountRecords(), 2) << sql;
        int rows = 0;
        for (; !query.Eof(); query.Next())
            ++rows;
        EXPECT_EQ(rows, 2) << sql;
    }
    // Any second statement is refused by Prepare with "Only one SQL statement", even the stray "x"
    // that is not valid SQL.
    for (const std::string sql :
         {"select a from t; delete from t", "select a from t; select 1;", "select 1; x"}) {
        try {
            query.Prepare(sql);
            FAIL() << sql;
        } catch (const ESqliteError& error) {
            EXPECT_NE(error.Message().find("Only one SQL statement"), std::string::npos) << error.Message();
        }
    }
    // A count of 2 shows that the refused "delete from t" never ran: it was rejected before
    // execution, not after it.
    query.Open("select count(*) from t");
    EXPECT_EQ(query.AsText(0), "2") << "the refused statements must not have run";
    // Text holding only a comment is refused, and so is a statement naming an unknown column.
    EXPECT_THROW(query.Prepare("  -- nothing\n"), ESqliteError);
    EXPECT_THROW(query.Prepare("select nope from t"), ESqliteError);
}

// The field type follows the declared type: integer gives ftLargeint, real ftFloat, blob ftBlob,
// datetime ftDateTime and text ftMemo. An untyped column and the computed "calc" have an empty
// declared type and fall back to ftString, like varchar(20).
TEST_F(SqliteConnection, ColumnsHaveNamesDeclaredTypesAndFieldTypes) {
    Db.Exec("create table t(a integer, b varchar(20), c real, d blob, e datetime, f text, g)");
    Open();
    TSqliteQuery query(Connection);
    query.Open("select *, a + 1 as calc from t");
    const std::vector<std::tuple<std::string, std::string, TFieldType>> expected = {
        {"a", "integer", TFieldType::ftLargeint},  {"b", "varchar(20)", TFieldType::ftString},
        {"c", "real", TFieldType::ftFloat},        {"d", "blob", TFieldType::ftBlob},
        {"e", "datetime", TFieldType::ftDateTime}, {"f", "text", TFieldType::ftMemo},
        {"g", "", TFieldType::ftString},           {"calc", "", TFieldType::ftString}};
    ASSERT_EQ(query.FieldCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < query.FieldCount(); ++i) {
        EXPECT_EQ(query.FieldName(i), std::get<0>(expected[i]));
        // The declared type is compared with SameText, so its letter case is not checked.
        EXPECT_TRUE(SameText(query.FieldDeclaredType(i), std::get<1>(expected[i])))
            << query.FieldDeclaredType(i);
        EXPECT_EQ(query.FieldType(i), std::get<2>(expected[i])) << query.FieldName(i);
    }
    // The table is empty, yet names and types are still known. StorageClass on a result with no
    // current row reports Null.
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.StorageClass(0), TStorageClass::Null);
}

// The second insert repeats key 1. The error names UNIQUE and carries the failing statement
// without its semicolon, OnError receives the same text, ExecutedCount is 1, and the third insert
// never runs, leaving only 1 in the table.
TEST_F(SqliteConnection, TheScriptStopsAtTheFirstFailingStatement) {
    Db.Exec("create table t(a integer primary key)");
    Open();
    TSqliteScript script(Connection);
    std::string reported;
    script.OnError = [&](const std::string& statement, const std::string&) { reported = statement; };
    try {
        script.Execute("insert into t values (1);\n insert into t values (1);\n insert into t values (3);");
        FAIL() << "the duplicate key went through";
    } catch (const ESqliteError& error) {
        EXPECT_NE(error.Message().find("UNIQUE"), std::string::npos) << error.Message();
        EXPECT_EQ(error.Statement, "insert into t values (1)");
    }
    EXPECT_EQ(reported, "insert into t values (1)");
    EXPECT_EQ(script.ExecutedCount(), 1);
    TSqliteQuery query(Connection);
    query.Open("select group_concat(a) from t");
    EXPECT_EQ(query.AsText(0), "1");

    // The comment-only and empty pieces are not counted, so only the insert and the select make
    // ExecutedCount 2. The select runs without error inside a script.
    script.Execute("-- a comment only\ninsert into t values (5); select * from t; ; ");
    EXPECT_EQ(script.ExecutedCount(), 2);
    // Statements that ran before a failure are not undone: 6 is stored before "bogus statement"
    // fails, and 7 is never inserted, giving "1,5,6".
    EXPECT_THROW(script.Execute("insert into t values (6); bogus statement; insert into t values (7)"),
                 ESqliteError);
    query.Open("select group_concat(a) from t");
    EXPECT_EQ(query.AsText(0), "1,5,6");
}

TEST_F(SqliteConnection, MetadataHandlesAwkwardNames) {
    const std::vector<std::string> tables = {
        "plain",           "with blank", "with [brackets]",
        "with \"quotes\"", "it's",       "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};
    // Each name is wrapped in double quotes with any double quote inside it doubled, so brackets,
    // blanks and single quotes stay part of the name.
    for (const std::string& table : tables)
        Db.Exec(
            "create table \"" + ReplaceAll(table, "\"", "\"\"") +
            "\" (\"my col\" varchar(10) not null default 'x', [n] decimal(10,2), id integer primary key)");
    Db.Exec(
        "create view \"a view\" as select 1 as one; create table auto(id integer primary key autoincrement);"
        "create unique index \"ix [odd]\" on \"with blank\"(\"my col\", n);");
    Open();
    std::vector<std::string> expectedTables = tables;
    expectedTables.push_back("auto");
    expectedTables.push_back("sqlite_sequence");
    // GetObjectNames lists the tables in creation order. The list includes sqlite_sequence, which
    // SQLite adds for the autoincrement table, and leaves out the view, which is listed under
    // "view".
    EXPECT_EQ(Connection.GetObjectNames("table"), expectedTables);
    EXPECT_EQ(Connection.GetObjectNames("view"), std::vector<std::string>{"a view"});
    for (const std::string& table : tables) {
        const std::vector<TSqliteColumnInfo> columns = Connection.GetColumns(table);
        ASSERT_EQ(columns.size(), 3u) << table;
        EXPECT_EQ(columns[0].Name, "my col");
        // The declared type "varchar(10)" is split into DataType "varchar" and DataLength "10".
        // Likewise "decimal(10,2)" gives precision "10" and scale "2".
        EXPECT_EQ(columns[0].DataType, "varchar");
        EXPECT_EQ(columns[0].DataLength, "10");
        EXPECT_TRUE(columns[0].NotNull);
        // A default is kept as SQL text with its quotes. A column without a default has an empty
        // optional rather than an empty string.
        EXPECT_EQ(columns[0].DefaultValue, "'x'");
        EXPECT_EQ(columns[1].DataPrecision, "10");
        EXPECT_EQ(columns[1].DataScale, "2");
        EXPECT_FALSE(columns[1].DefaultValue.has_value());
        // PrimaryKey holds the column's position in the key, starting at 1.
        EXPECT_EQ(columns[2].PrimaryKey, 1);
    }
    const std::vector<TSqliteIndexInfo> indexes = Connection.GetIndexes("with blank");
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].Name, "ix [odd]");
    EXPECT_TRUE(indexes[0].Unique);
    EXPECT_EQ(indexes[0].Columns, (std::vector<std::string>{"my col", "n"}));
    // The text with a quote, a parenthesis and "drop table" is only looked up as a table name and
    // finds none. The next line shows that "plain" still has its columns.
    EXPECT_TRUE(Connection.GetColumns("no such table').drop table plain;--").empty());
    EXPECT_EQ(Connection.GetColumns("plain").size(), 3u);
}

// Origin is "c" for a create index, "u" for a UNIQUE constraint and "pk" for the primary key, and
// Partial marks an index with a where clause. Each key part gives its column, direction and
// collation, while an expression part such as lower(d) is flagged instead.
TEST_F(SqliteConnection, IndexesTellOriginPartialnessAndEachKeyPart) {
    Db.Exec(R"(
        create table people(a INTEGER NOT NULL, b TEXT, c TEXT UNIQUE, d TEXT, PRIMARY KEY(b, a));
        create index mixed on people(b COLLATE NOCASE DESC, a, lower(d));
        create index some on people(d) where d is not null;
        create table keyed(id TEXT PRIMARY KEY, n INTEGER) without rowid;
    )");
    Open();
    // A key part as "column desc collation notnull", an expression as "(expr)".
    const auto describe = [](const TSqliteIndexInfo& index) {
        std::string text = index.Name + " " + index.Origin + (index.Unique ? " unique" : "") +
                           (index.Partial ? " partial" : "") + ":";
        for (const TSqliteIndexKey& key : index.Keys)
            text += key.Expression ? " (expr)"
                                   : " " + key.Column + (key.Descending ? " desc " : " asc ") +
                                         key.Collation + (key.NotNull ? " notnull" : "");
        return text;
    };
    std::vector<std::string> found;
    for (const TSqliteIndexInfo& index : Connection.GetIndexes("people"))
        found.push_back(describe(index));
    // The results are sorted so that the check does not depend on the order GetIndexes returns
    // them in.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "mixed c: b desc NOCASE a asc BINARY notnull (expr)",
                         "some c partial: d asc BINARY",
                         "sqlite_autoindex_people_1 u unique: c asc BINARY",
                         "sqlite_autoindex_people_2 pk unique: b asc BINARY a asc BINARY notnull",
                     }));
    // In a table created without rowid, the primary key still appears as an index with origin
    // "pk". Its key column is marked notnull.
    const std::vector<TSqliteIndexInfo> keyed = Connection.GetIndexes("keyed");
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_EQ(describe(keyed[0]), "sqlite_autoindex_keyed_1 pk unique: id asc BINARY notnull");
}

// The metadata reads keep their statements between calls: they still see a table changed since
// the last call, also by another connection, and work again after a new connect.
TEST_F(SqliteConnection, MetadataFollowsSchemaChangesAndReconnects) {
    Db.Exec("create table t(a INTEGER, b TEXT)");
    Open();
    ASSERT_EQ(Connection.GetColumns("t").size(), 2u);
    EXPECT_TRUE(Connection.GetIndexes("t").empty());
    // The column is added through this connection and the indexes through the test database's own
    // handle. The reads that follow must see both changes.
    Connection.ExecSql("alter table t add column c TEXT NOT NULL DEFAULT ''");
    Db.Exec("create index t_b on t(b); create index t_ca on t(c, a)");
    const std::vector<TSqliteColumnInfo> columns = Connection.GetColumns("t");
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[2].Name, "c");
    const std::vector<TSqliteIndexInfo> indexes = Connection.GetIndexes("t");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].Columns, (std::vector<std::string>{"b"}));
    EXPECT_EQ(indexes[1].Columns, (std::vector<std::string>{"c", "a"}));
    // The first key part of t_ca is c, which was added as NOT NULL, so the key reports NotNull.
    EXPECT_TRUE(indexes[1].Keys[0].NotNull);
    // After a new connect, the kept metadata statements must work again.
    Connection.Disconnect();
    Connection.Connect();
    EXPECT_EQ(Connection.GetColumns("t").size(), 3u);
    EXPECT_EQ(Connection.GetIndexes("t").size(), 2u);
}

TEST_F(SqliteConnection, ALockedDatabaseIsWaitedForUpToTheBusyTimeOut) {
    Db.Exec("create table t(a)");
    // The time-out must be set before Open because it takes effect when the connection is made.
    Connection.BusyTimeoutMs = 0;
    Open();
    // The test database's handle holds an exclusive lock with an uncommitted insert. With a
    // time-out of 0, the read fails at once instead of waiting.
    Db.Exec("begin exclusive; insert into t values (1);");
    TSqliteQuery query(Connection);
    EXPECT_THROW(query.Open("select * from t"), ESqliteError) << "without a time-out the lock fails at once";
    Db.Exec("commit");
    query.Open("select count(*) from t");
    EXPECT_EQ(query.AsText(0), "1");
    // The query is closed so that it no longer reads from the file before the second part starts.
    query.Close();

    // With the configured time-out the reader waits for the writer to finish.
    TSqliteConnection waiting;
    waiting.Database = Db.Path();
    waiting.Connect();
    Db.Exec("begin exclusive; insert into t values (2);");
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Db.Exec("commit");
    });
    TSqliteQuery waited(waiting);
    EXPECT_NO_THROW(waited.Open("select count(*) from t"));
    // The thread is joined before the result is checked and before Db can go out of scope, since
    // the thread uses Db.
    writer.join();
    EXPECT_EQ(waited.AsText(0), "2");
}

// ReadOnly takes effect on Connect, so switching to writing needs a disconnect and a new connect.
TEST_F(SqliteConnection, AReadOnlyConnectionCannotWrite) {
    Db.Exec("create table t(a)");
    Connection.ReadOnly = true;
    Open();
    EXPECT_THROW(Connection.ExecSql("insert into t values (1)"), ESqliteError);
    Connection.Disconnect();
    Connection.ReadOnly = false;
    Open();
    // The parameter list binds "x" to ?1, so the value is never spliced into the SQL text.
    Connection.ExecSql("insert into t values (?1)", {"x"});
    TSqliteQuery query(Connection);
    query.Open("select a from t");
    EXPECT_EQ(query.AsText(0), "x");
}
