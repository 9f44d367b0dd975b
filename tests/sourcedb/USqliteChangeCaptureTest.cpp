// Change capture by triggers on real SQLite files: which key each kind of table records for each
// kind of write, setting up and removing again, and that a failed setup leaves the file as it was.
#include "sourcedb/USqliteChangeCapture.h"
#include "sourcedb/USqliteConnection.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

namespace {

// "table|key|operation" per change row, in sequence order.
std::vector<std::string> ChangeRows(TSqliteConnection& connection) {
    std::vector<std::string> rows;
    TSqliteQuery query(connection);
    query.Open("SELECT table_name, row_key, operation FROM corvessa_changes ORDER BY sequence");
    for (; !query.Eof(); query.Next())
        rows.push_back(std::string(query.AsText(0)) + "|" + std::string(query.AsText(1)) + "|" +
                       std::string(query.AsText(2)));
    return rows;
}

// Names of one sqlite_master object type, sorted, with the type bound as parameter 1.
std::vector<std::string> ObjectNames(TSqliteConnection& connection, const std::string& type) {
    std::vector<std::string> names;
    TSqliteQuery query(connection);
    query.Prepare("SELECT name FROM sqlite_master WHERE type = ?1 ORDER BY name");
    query.BindText(1, type);
    query.Open();
    for (; !query.Eof(); query.Next())
        names.emplace_back(query.AsText(0));
    return names;
}

// Each test gets a fresh database file, and the connection is opened on it before any capture is
// installed.
class ChangeCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection.Database = Db.Path();
        Connection.Connect();
    }

    SqliteTestDatabase Db;
    TSqliteConnection Connection;
};

// Changes holds the rows ChangeRows must return after Writes, as "table|key|operation".
struct KeyCase {
    const char* Name;
    const char* Create; // creates table "t"
    const char* Writes; // an insert, an update of a non-key column, a key change, a delete
    std::vector<std::string> Changes;
};

} // namespace

TEST_F(ChangeCaptureTest, RecordsTheKeyOfEveryWriteForEachKindOfTable) {
    const std::vector<KeyCase> cases = {
        {"rowid table without primary key",
         "CREATE TABLE t (name TEXT)",
         "INSERT INTO t (rowid, name) VALUES (7, 'a'); UPDATE t SET name = 'b'; UPDATE t SET rowid = 8;"
         "DELETE FROM t;",
         {"t|[7]|I", "t|[7]|U", "t|[7]|D", "t|[8]|I", "t|[8]|D"}},
        {"integer primary key",
         "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)",
         "INSERT INTO t VALUES (1, 'a'); UPDATE t SET name = 'b'; UPDATE t SET id = 2; DELETE FROM t;",
         {"t|[1]|I", "t|[1]|U", "t|[1]|D", "t|[2]|I", "t|[2]|D"}},
        {"composite key of a WITHOUT ROWID table, declared out of column order",
         "CREATE TABLE t (b TEXT, a INTEGER, v REAL, PRIMARY KEY (a, b)) WITHOUT ROWID",
         "INSERT INTO t VALUES ('x''y', 1, 0.5); UPDATE t SET v = 1.5; UPDATE t SET b = 'z'; DELETE FROM t;",
         {R"(t|[1,"x'y"]|I)", R"(t|[1,"x'y"]|U)", R"(t|[1,"x'y"]|D)", R"(t|[1,"z"]|I)", R"(t|[1,"z"]|D)"}},
        {"text and blob keys",
         "CREATE TABLE t (k BLOB PRIMARY KEY, v TEXT)",
         "INSERT INTO t VALUES (x'00ff', 'a'); UPDATE t SET v = 'b'; UPDATE t SET k = 'text \"key\"';"
         "DELETE FROM t;",
         {R"(t|[{"blob":"00FF"}]|I)", R"(t|[{"blob":"00FF"}]|U)", R"(t|[{"blob":"00FF"}]|D)",
          R"(t|["text \"key\""]|I)", R"(t|["text \"key\""]|D)"}},
    };
    for (const KeyCase& keyCase : cases) {
        SCOPED_TRACE(keyCase.Name);
        // Dropping the change table each round keeps rows from earlier cases out of this case's
        // list.
        Db.Exec(std::string("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS corvessa_changes;") +
                keyCase.Create);
        InstallChangeCapture(Connection, {"t"});
        Db.Exec(keyCase.Writes);
        EXPECT_EQ(ChangeRows(Connection), keyCase.Changes);
        // Removing after each case drops the triggers, so the next case starts clean.
        RemoveChangeCapture(Connection, {"t"});
    }
}

TEST_F(ChangeCaptureTest, NamesFromTheDatabaseAreQuoted) {
    // The name holds quotes, brackets and a space. Triggers must quote it, while table_name
    // records it raw.
    const std::string table = "we\"ird'] [name";
    Db.Exec("CREATE TABLE \"we\"\"ird'] [name\" (\"i\"\"d\" INTEGER PRIMARY KEY)");
    InstallChangeCapture(Connection, {table});
    Db.Exec("INSERT INTO \"we\"\"ird'] [name\" VALUES (5)");
    EXPECT_EQ(ChangeRows(Connection), std::vector<std::string>{table + "|[5]|I"});
    // Each captured table gets three triggers; two tables give six, as below.
    EXPECT_EQ(ObjectNames(Connection, "trigger").size(), 3U);
}

TEST_F(ChangeCaptureTest, SettingUpAgainKeepsTheChangesAndOneSetOfTriggers) {
    Db.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY); CREATE TABLE b (id INTEGER PRIMARY KEY)");
    InstallChangeCapture(Connection, {"a", "b"});
    Db.Exec("INSERT INTO a VALUES (1)");
    // Installing again keeps the row already recorded and does not double the triggers.
    InstallChangeCapture(Connection, {"a", "b"});
    Db.Exec("INSERT INTO b VALUES (2)");
    EXPECT_EQ(ChangeRows(Connection), (std::vector<std::string>{"a|[1]|I", "b|[2]|I"}));
    EXPECT_EQ(ObjectNames(Connection, "trigger").size(), 6U);
}

TEST_F(ChangeCaptureTest, RemovingKeepsTheChangeTableWhileAnotherTableIsCaptured) {
    Db.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY); CREATE TABLE b (id INTEGER PRIMARY KEY)");
    InstallChangeCapture(Connection, {"a", "b"});
    // The change table stays while b is still captured, so only b's insert is recorded.
    RemoveChangeCapture(Connection, {"a"});
    Db.Exec("INSERT INTO a VALUES (1); INSERT INTO b VALUES (2)");
    EXPECT_EQ(ChangeRows(Connection), std::vector<std::string>{"b|[2]|I"});

    RemoveChangeCapture(Connection, {"b"});
    // Removing b a second time changes nothing. After the last removal no triggers remain and the
    // change table is gone.
    RemoveChangeCapture(Connection, {"b"});
    EXPECT_TRUE(ObjectNames(Connection, "trigger").empty());
    EXPECT_EQ(ObjectNames(Connection, "table"), (std::vector<std::string>{"a", "b", "sqlite_sequence"}));
}

TEST_F(ChangeCaptureTest, AMissingTableOrTheChangeTableLeavesTheDatabaseAsItWas) {
    Db.Exec("CREATE TABLE a (id INTEGER PRIMARY KEY)");
    // A missing table throws ESqliteError and leaves no triggers and no change table, so setup is
    // all or nothing.
    EXPECT_THROW(InstallChangeCapture(Connection, {"a", "gone"}), ESqliteError);
    EXPECT_TRUE(ObjectNames(Connection, "trigger").empty());
    EXPECT_EQ(ObjectNames(Connection, "table"), std::vector<std::string>{"a"});

    InstallChangeCapture(Connection, {"a"});
    // Capturing the change table itself throws, and a's three triggers stay in place.
    EXPECT_THROW(InstallChangeCapture(Connection, {"corvessa_changes"}), ESqliteError);
    EXPECT_EQ(ObjectNames(Connection, "trigger").size(), 3U);
}
