// Sync passes (sync=1) of the built program against FerretDB, over a WAL database that a second
// connection changes between passes and while a pass runs: inserts, updates, deletes and key
// changes of a table with an integer key and of one with a composite key (text and integer, one
// part a BLOB). After every pass each collection holds exactly the table's rows; a pass killed
// part-way and run again converges; the passes that cannot run are refused. Documents that embed
// other tables' rows are rebuilt when those rows change, as a fresh load would make them.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "mongo/CuttingRelay.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UAppSettings.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <map>
#include <random>
#include <thread>

namespace corvessa::test {
namespace {

// One table's content as "key" -> "fields", from either side.
using TContent = std::map<std::string, std::string>;

// Two lowercase hex digits per byte, high nibble first. Bytes 0x0A 0xFF give "0aff".
std::string HexText(const void* data, size_t size) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// A value as both sides are compared by: numbers as integers, texts as they are, bytes in hex.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    // The type letter keeps integer 5 and text "5" from comparing equal. Real values fall to the
    // default and compare as SQLite's text of them.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return "i" + std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_BLOB: return "b" + HexText(sqlite3_column_blob(statement, column), sqlite3_column_bytes(statement, column));
    case SQLITE_NULL: return "null";
    default: return "t" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    }
}

// The MongoDB side of ColumnText. Null and empty become "null", 32- and 64-bit integers become
// "i", and a byte array becomes "b" plus hex. Anything else is taken as its string.
std::string VariantText(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return "null";
    if (value.VarType() == varInteger || value.VarType() == varInt64) return "i" + std::to_string(value.AsInt64());
    if (value.IsArray()) return "b" + HexText(value.AsBytes().data(), value.AsBytes().size());
    return "t" + value.AsString();
}

// Each test gets a temporary folder, a WAL source with items (400 rows, integer key) and lines
// (300 rows, key of text and BLOB), a session file and a MongoDB database with a unique name.
class SyncPassTest : public ::testing::Test {
protected:
    // order_no is 'o' plus i / 4 in integer division, so the 300 lines fall into orders o0 to o75,
    // up to four each, told apart by a random 3-byte part. qty is i % 17.
    SyncPassTest() : Source("sync.db") {
        // The writer waits while a pass removes its applied change rows.
        Source.Exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=20000;"
                    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                    "CREATE TABLE lines (order_no TEXT, part BLOB, note TEXT, PRIMARY KEY (order_no, part)) WITHOUT ROWID;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                    "INSERT INTO items SELECT i, printf('item %d', i), i % 17 FROM n;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                    "INSERT INTO lines SELECT printf('o%d', i / 4), randomblob(3), printf('note %d', i) FROM n;");
        // The body runs after every member is initialized, so Session already has its path.
        // IdFromPrimaryKey is what lets a pass find documents by key; refusal cases rewrite these
        // keys.
        WriteSession("IdFromPrimaryKey=1\nTypesFromSchema=1\n");
    }

    // Both tables go to same-named collections, with Replace loading and every row. The given keys
    // are appended last, so callers add or drop IdFromPrimaryKey, Relations, SyncCapture and the
    // like.
    void WriteSession(const std::string& keys) {
        WriteFile(Session, "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                           "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=items,lines\n"
                           "IncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=-1;items;items|-1;lines;lines\n"
                           "LoadRowsType=All\n" + keys);
    }

    // The session is always first and mongo_database always last. The query-session and fresh-load
    // checks overwrite those two positions by index.
    std::vector<std::string> Parameters(int port, const std::vector<std::string>& extra) const {
        std::vector<std::string> parameters = {"session=" + Session, "logfile=" + Run.File("run.log"),
                                               "sqlite_database=" + Source.Path(), "mongo_host=127.0.0.1",
                                               "mongo_port=" + std::to_string(port), "mongo_database=" + Database};
        parameters.insert(parameters.end(), extra.begin(), extra.end());
        return parameters;
    }

    ProcessResult Pass(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> parameters = {"sync=1"};
        parameters.insert(parameters.end(), extra.begin(), extra.end());
        return RunUnattended(Parameters(MongoTestServer().Port, parameters));
    }

    // sync_setup=1 installs the capture that passes read. The later checks show it leaves a
    // corvessa_changes table and triggers in the source.
    void SetUpCapture() {
        const ProcessResult setup = RunUnattended(Parameters(MongoTestServer().Port, {"sync_setup=1"}));
        ASSERT_EQ(setup.ExitStatus, 0) << setup.Output;
    }

    // A writer's round of changes: inserts, updates (some of them to the key), deletes.
    void Change(std::mt19937& random, int changes) {
        // One IMMEDIATE transaction per round, so a pass sees a round either whole or not at all.
        std::string sql = "BEGIN IMMEDIATE;";
        std::uniform_int_distribution<int> kind(0, 5);
        // Keys reach 500 while items starts at 1 to 400, so inserts also add rows, and updates or
        // deletes sometimes find nothing.
        std::uniform_int_distribution<int> id(1, 500);
        for (int i = 0; i < changes; ++i) {
            const std::string n = std::to_string(id(random));
            const std::string m = std::to_string(id(random));
            switch (kind(random)) {
            case 0: sql += "INSERT OR REPLACE INTO items VALUES (" + n + ", 'new " + n + "', " + m + ");"; break;
            case 1: sql += "UPDATE items SET qty = qty + 1, name = name || '+' WHERE id = " + n + ";"; break;
            case 2: sql += "DELETE FROM items WHERE id = " + n + ";"; break;
            // OR REPLACE lets the key move onto an existing id m and delete that row: a key change
            // and a delete for the pass to follow.
            case 3: sql += "UPDATE OR REPLACE items SET id = " + m + " WHERE id = " + n + ";"; break;
            case 4:
                // A 1-byte part cannot equal the 3-byte ones, so this adds a line to order 'o' n/4
                // (n = 37 gives o9). It then marks every line of another order.
                sql += "INSERT OR REPLACE INTO lines VALUES (printf('o%d', " + n + " / 4), randomblob(1), 'added');"
                       "UPDATE lines SET note = note || '+' WHERE order_no = printf('o%d', " + m + " / 4);";
                break;
            default:
                // Deletes the smallest-part line of one order and renames another order by
                // appending "x", which changes the text part of each of its lines' keys.
                sql += "DELETE FROM lines WHERE order_no = printf('o%d', " + n + " / 4) "
                       "AND part = (SELECT min(part) FROM lines WHERE order_no = printf('o%d', " + n + " / 4));"
                       "UPDATE OR REPLACE lines SET order_no = order_no || 'x' WHERE order_no = printf('o%d', " + m +
                       " / 4);";
                break;
            }
        }
        Source.Exec(sql + "COMMIT;");
    }

    // Opens its own connection per call. Every column but the last joins into the key, each
    // followed by "|", and the last becomes the value: SELECT id, qty on row (5, 5) gives "i5|" ->
    // "i5".
    TContent TableContent(const std::string& sql) {
        sqlite3* handle = nullptr;
        EXPECT_EQ(sqlite3_open(Source.Path().c_str(), &handle), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        TContent content;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int keyParts = sqlite3_column_count(statement) - 1;
            std::string key;
            for (int i = 0; i < keyParts; ++i) key += ColumnText(statement, i) + "|";
            content[key] = ColumnText(statement, keyParts);
        }
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        return content;
    }

    // The collection as "key" -> "fields": the _id (or the parts of an _id document) and one field.
    TContent CollectionContent(const std::string& collection, const std::vector<std::string>& keyParts,
                               const std::string& field) {
        TMongoWire wire(Database);
        wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
        TMongoWireQuery cursor(wire);
        cursor.Query(collection, NewBSON());
        TContent content;
        for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON()) {
            const Variant& id = document->Item("_id");
            std::string key;
            // With no key parts the whole _id is the key, matching TableContent's "i5|". Otherwise
            // each named part of the _id document is taken in order, as for the key columns of
            // lines.
            if (keyParts.empty()) key = VariantText(id) + "|";
            else
                for (const std::string& part : keyParts) key += VariantText(id.AsDocument()->Item(part)) + "|";
            // A second document for one key would otherwise vanish, since the map keeps only the
            // last.
            EXPECT_EQ(content.count(key), 0u) << "one document per key: " << key;
            content[key] = VariantText(document->Item(field));
        }
        return content;
    }

    void ExpectCollectionsEqualTables() {
        // items is compared twice, on qty and on name, because a TContent holds one field per key.
        EXPECT_EQ(CollectionContent("items", {}, "qty"), TableContent("SELECT id, qty FROM items"));
        EXPECT_EQ(CollectionContent("items", {}, "name"), TableContent("SELECT id, name FROM items"));
        EXPECT_EQ(CollectionContent("lines", {"order_no", "part"}, "note"),
                  TableContent("SELECT order_no, part, note FROM lines"));
    }

    int64_t ChangeRows() {
        const TContent rows = TableContent("SELECT 'all', count(*) FROM corvessa_changes");
        // The count comes back as "i<n>", and substr(1) drops the type letter. -1 when the query
        // returns no row.
        return rows.empty() ? -1 : std::stoll(rows.begin()->second.substr(1));
    }

    TempDir Run;
    SqliteTestDatabase Source;
    const std::string Session = Run.File("shop.ula");
    // A unique name per test keeps each test's documents apart.
    const std::string Database = UniqueDatabaseName("sync");
};

TEST_F(SyncPassTest, AfterEveryPassTheCollectionsHoldExactlyTheTablesRows) {
    SetUpCapture();
    // A fixed seed makes every round of changes, and so any failure, repeat exactly.
    std::mt19937 random(25);
    // Changes before the first pass are in the full load and applied once more after it.
    Change(random, 300);
    ProcessResult pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    // With no position stored yet, the first pass after sync_setup loads every row.
    EXPECT_NE(pass.Output.find("this pass loads every row"), std::string::npos) << pass.Output;
    ExpectCollectionsEqualTables();
    struct stat info {};
    // The pass keeps its position in a file named after the session with ".sync" added. Only its
    // owner may read or write it.
    ASSERT_EQ(::stat((Session + ".sync").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the position is the owner's alone";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // 800 random changes per round, each followed by a pass that must leave both collections
        // equal to their tables.
        Change(random, 800);
        pass = Pass();
        ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
        EXPECT_NE(pass.Output.find("Sync total: "), std::string::npos) << pass.Output;
        EXPECT_NE(pass.Output.find("items: "), std::string::npos) << pass.Output;
        ExpectCollectionsEqualTables();
        EXPECT_EQ(ChangeRows(), 0) << "the applied change rows are removed";
    }

    // A writer busy while a pass runs: what it wrote after the pass started comes with the next pass.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::mt19937 own(7);
        // Up to 20 rounds of 50 changes on their own seed, stopping early once the pass has
        // returned.
        for (int i = 0; i < 20 && writing; ++i) Change(own, 50);
    });
    pass = Pass();
    writing = false;
    writer.join();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    // This pass brings what the writer committed after the previous pass began. verify=1 also
    // reads the written documents back, reporting once per table.
    pass = Pass({"verify=1"});
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    EXPECT_EQ(CountOf(pass.Output, "documents: all equal"), 2u) << "both tables' written documents read back" << pass.Output;
    ExpectCollectionsEqualTables();

    pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    // With the writer stopped and everything applied, a further pass finds nothing.
    EXPECT_NE(pass.Output.find("No changes since the last pass."), std::string::npos) << pass.Output;
}

TEST_F(SyncPassTest, TheCountsOfAPassSayWhatHappenedToEachTable) {
    SetUpCapture();
    ASSERT_EQ(Pass().ExitStatus, 0);
    Source.Exec("INSERT INTO items VALUES (5001, 'a', 1), (5002, 'b', 2);"
                "UPDATE items SET qty = 100 WHERE id IN (1, 2, 3);"
                "UPDATE items SET name = name WHERE id = 4;" // the same values: found, not changed
                "DELETE FROM items WHERE id IN (10, 11, 12, 13);"
                "UPDATE items SET id = 6000 WHERE id = 20;"  // the key changes: one delete, one insert
                "INSERT INTO items VALUES (7000, 'gone again', 0); DELETE FROM items WHERE id = 7000;");
    const ProcessResult pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    // Inserted: 5001, 5002 and the moved key 6000 make 3. Updated: ids 1 to 3 make 3. Deleted: 10
    // to 13 plus the old key 20 make 5. Row 7000 came and went before the pass, so it counts
    // nowhere.
    EXPECT_NE(pass.Output.find("items: 3 inserted, 3 updated, 5 deleted"), std::string::npos) << pass.Output;
    // lines was left alone, yet its counts are still reported, as zeros.
    EXPECT_NE(pass.Output.find("lines: 0 inserted, 0 updated, 0 deleted"), std::string::npos) << pass.Output;
    EXPECT_NE(pass.Output.find("Sync total: 3 inserted, 3 updated, 5 deleted"), std::string::npos) << pass.Output;
    ExpectCollectionsEqualTables();
}

TEST_F(SyncPassTest, ASourceLockedForWritingLeavesTheAppliedChangeRowsToALaterPass) {
    SetUpCapture();
    ASSERT_EQ(Pass().ExitStatus, 0);
    // Ten rows change, so ten change rows wait for the pass.
    Source.Exec("UPDATE items SET qty = 500 WHERE id <= 10;");
    // The application holds the write lock longer than the pass waits for it.
    const std::string config = GetAppDataFolder("Corvessa") + "config.ini";
    WriteFile(config, "[DBRead]\nBusyTimeout=200\n");
    // In WAL mode this holds the write lock while readers go on. The pass can read and apply the
    // changes but cannot delete their change rows.
    Source.Exec("BEGIN IMMEDIATE;");
    ProcessResult pass = Pass();
    Source.Exec("COMMIT;");
    DeleteFile(config);
    // Failing to delete applied change rows does not fail the pass.
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    EXPECT_NE(pass.Output.find("The applied change rows stay in corvessa_changes (database is locked): a later pass "
                               "removes them."),
              std::string::npos)
        << pass.Output;
    ExpectCollectionsEqualTables();
    EXPECT_EQ(ChangeRows(), 10);

    // The ten leftover rows were already applied, so this pass reports no changes and removes
    // them.
    pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    EXPECT_NE(pass.Output.find("No changes since the last pass."), std::string::npos) << pass.Output;
    EXPECT_EQ(ChangeRows(), 0);
}

// Kills the program when the relay sees the occurrence-th request of the command: before it is
// passed on, or after the server carried it out and before the program read the reply.
struct TKillPoint {
    const char* Name;
    const char* Command;
    // Counted from 1: "update" with 2 lets the first upsert request through and kills at the
    // second.
    int Occurrence;
    bool Replied;
};

TEST_F(SyncPassTest, APassKilledPartWayConvergesWhenRunAgain) {
    const TKillPoint points[] = {
        {"before the first upserts", "update", 1, false},
        {"after upserts were stored, before their reply was read", "update", 2, true},
        {"after the deletes were done, before their reply was read", "delete", 1, true},
    };
    SetUpCapture();
    ASSERT_EQ(Pass().ExitStatus, 0);
    std::mt19937 random(3);
    for (const TKillPoint& point : points) {
        SCOPED_TRACE(point.Name);
        Change(random, 600);
        // A fresh relay per point stands between the program and the server, so the kill lands at
        // the chosen request.
        TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
        const TKilledRun killed =
            RunKilledAt(relay, Parameters(relay.Port(), {"sync=1"}),
                        KillPointAt(point.Command, point.Occurrence, point.Replied), Run.File("killed.out"));
        ASSERT_TRUE(killed.Killed) << ReadFile(Run.File("killed.out"));
        // The end must be the relay's SIGKILL, not the program exiting by itself.
        ASSERT_TRUE(WIFSIGNALED(killed.Status) && WTERMSIG(killed.Status) == SIGKILL);
        EXPECT_GT(ChangeRows(), 0) << "the change rows stay until their pass is confirmed";
        // New changes on top of the killed pass's leftovers, so the next pass must apply both.
        Change(random, 100);
        const ProcessResult again = Pass();
        ASSERT_EQ(again.ExitStatus, 0) << again.Output;
        ExpectCollectionsEqualTables();
        EXPECT_EQ(ChangeRows(), 0);
    }
}

TEST_F(SyncPassTest, ALostConnectionAtTheDeletesFailsThePassAndTheNextOneConverges) {
    SetUpCapture();
    ASSERT_EQ(Pass().ExitStatus, 0);
    // Five updates plus ten deletes (ids 391 to 400) make the 15 change rows checked below.
    Source.Exec("UPDATE items SET qty = 700 WHERE id <= 5; DELETE FROM items WHERE id > 390;");
    TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
    // True only for a delete whose reply has not come. The relay cuts the connection there, after
    // the upserts ahead of it reached the server.
    relay.Watch = [](const std::string& command, bool replied) { return command == "delete" && !replied; };
    const ProcessResult failed = RunUnattended(Parameters(relay.Port(), {"sync=1"}));
    // Status 1 for a lost connection, unlike the 2 of a refused pass.
    EXPECT_EQ(failed.ExitStatus, 1) << failed.Output;
    EXPECT_EQ(ChangeRows(), 15) << "the position stays before the changes";
    const ProcessResult again = Pass();
    ASSERT_EQ(again.ExitStatus, 0) << again.Output;
    // The failed pass's upserts were stored: applied again, they change nothing.
    EXPECT_NE(again.Output.find("items: 0 inserted, 0 updated, 10 deleted"), std::string::npos) << again.Output;
    ExpectCollectionsEqualTables();
}

TEST_F(SyncPassTest, APassThatCannotFindItsDocumentsIsRefused) {
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        const char* Message;
    };
    // Each Arrange builds on what the earlier cases left. The first runs before any capture
    // exists, and later cases keep the capture the second one set up.
    const TCase cases[] = {
        {"no change capture", [] {}, "The changes of table \"items\" are not captured: run sync_setup=1 first."},
        {"documents not keyed by the primary key",
         [this] {
             SetUpCapture();
             WriteSession("TypesFromSchema=1\n");
         },
         "set IdFromPrimaryKey=1 in the session"},
        {"a table without a primary key",
         [this] {
             Source.Exec("CREATE TABLE loose (a TEXT); INSERT INTO loose VALUES ('x');");
             WriteFile(Session, TableSessionText("loose", "a", "IdFromPrimaryKey=1\n"));
             SetUpCapture();
         },
         "The table \"loose\" has no primary key: a sync pass cannot find the documents of its rows."},
        {"embedded rows whose changes are not captured",
         [this] { WriteSession("IdFromPrimaryKey=1\nRelations=lines;order_no;items;id;ArrayInParent;\n"); },
         "The changes of the rows the documents embed are not captured: run sync_setup=1 first."},
        {"orphans kept as documents",
         [this] { WriteSession("IdFromPrimaryKey=1\nRelations=lines;order_no;items;id;ArrayInParent;;Document\n"); },
         "keeps orphan rows as documents: a sync pass cannot keep those in step."},
        {"embedded rows found by a watermark",
         [this] {
             WriteSession("IdFromPrimaryKey=1\nSyncCapture=Watermark\nRelations=lines;order_no;items;id;ArrayInParent;\n");
         },
         "a watermark cannot see their changes"},
        {"a part of the rows",
         [this] {
             WriteSession("IdFromPrimaryKey=1\n");
             WriteFile(Session, ReplaceAll(ReadFile(Session), "LoadRowsType=All", "LoadRowsType=Part\nSkipRows=1\nLoadRows=5"));
         },
         "The session converts a part of the rows (LoadRowsType=Part): a sync pass keeps every row in step"},
        {"a watermark column the table lacks",
         [this] { WriteSession("IdFromPrimaryKey=1\nSyncCapture=Watermark\nSyncWatermark=updated_at\n"); },
         "has no watermark column \"updated_at\""},
    };
    for (const TCase& refusal : cases) {
        SCOPED_TRACE(refusal.Name);
        refusal.Arrange();
        const ProcessResult pass = Pass();
        EXPECT_EQ(pass.ExitStatus, 2) << pass.Output;
        EXPECT_NE(pass.Output.find(refusal.Message), std::string::npos) << pass.Output;
        // A refused pass stores no position file.
        EXPECT_FALSE(FileExists(Session + ".sync")) << "nothing was loaded";
    }

    // Parameters that do not go with a pass.
    const struct {
        std::vector<std::string> Extra;
        const char* Message;
    } parameters[] = {
        {{"sync_setup=1"}, "sync=, watch=, sync_setup= and sync_remove= cannot be given together."},
        {{"resume=1"}, "sync= and resume= cannot be given together."},
    };
    for (const auto& refusal : parameters) {
        SCOPED_TRACE(refusal.Message);
        const ProcessResult pass = Pass(refusal.Extra);
        EXPECT_EQ(pass.ExitStatus, 2) << pass.Output;
        EXPECT_NE(pass.Output.find(refusal.Message), std::string::npos) << pass.Output;
    }
    const std::string querySession = Run.File("picked.ulq");
    WriteFile(querySession, "[Convert]\nConvertType=QueryToMongoCollection\nSourceType=Query\nDestType=MongoCollection\n"
                            "Sql=SELECT id FROM items\nCollection=picked\nLoadType=Replace\nLoadRowsType=All\n"
                            "IdFromPrimaryKey=1\n");
    std::vector<std::string> arguments = Parameters(MongoTestServer().Port, {"sync=1"});
    // Swaps in the query session; Parameters always puts the session first.
    arguments[0] = "session=" + querySession;
    const ProcessResult query = RunUnattended(arguments);
    EXPECT_EQ(query.ExitStatus, 2) << query.Output;
    EXPECT_NE(query.Output.find("The session reads a query, not tables"), std::string::npos) << query.Output;
}

// Every document of the collection as its JSON text, by its _id.
TContent Documents(const std::string& database, const std::string& collection) {
    // Keyed by the _id's VariantText with the document's JSON as the value, so two collections
    // compare document by document.
    TMongoWire wire(database);
    wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
    TMongoWireQuery cursor(wire);
    cursor.Query(collection, NewBSON());
    TContent documents;
    for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON())
        documents[VariantText(document->Item("_id"))] = BSONToJson(document);
    return documents;
}

// Customer ids run 1 to 60. Order i belongs to customer 1 + i % 50, so customers 51 to 60 have
// none. Line i belongs to order 1 + i % 200.
TEST_F(SyncPassTest, ChangesOfEmbeddedRowsRebuildTheDocumentsThatHoldThem) {
    // Customers hold their orders, which hold their lines; only the customers are converted.
    Source.Exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);"
                "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total INTEGER);"
                "CREATE TABLE order_lines (order_id INTEGER, line_no INTEGER, product TEXT, PRIMARY KEY (order_id, line_no));"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                "INSERT INTO customers SELECT i, printf('customer %d', i) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "INSERT INTO orders SELECT i, 1 + i % 50, i * 10 FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                "INSERT INTO order_lines SELECT 1 + i % 200, i, printf('product %d', i % 37) FROM n;");
    // Relations embed each customer's orders as the array "orders", and each order's order_lines
    // as "lines".
    const std::string session = "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                                "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=customers\n"
                                "IncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=-1;customers;customers\n"
                                "LoadRowsType=All\nIdFromPrimaryKey=1\nTypesFromSchema=1\n"
                                "Relations=orders;customer_id;customers;id;ArrayInParent;orders|"
                                "order_lines;order_id;orders;id;ArrayInParent;lines\n";
    WriteFile(Session, session);
    const ProcessResult setup = RunUnattended(Parameters(MongoTestServer().Port, {"sync_setup=1"}));
    ASSERT_EQ(setup.ExitStatus, 0) << setup.Output;
    EXPECT_NE(setup.Output.find("the rows embedded from orders, order_lines"), std::string::npos) << setup.Output;
    ProcessResult pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;

    // A fresh load of the session into a database of its own is what the synced collection must hold.
    const auto expectSameAsAFreshLoad = [&] {
        const std::string fresh = UniqueDatabaseName("fresh");
        // With no extra parameters the last entry is mongo_database and no sync= is given, so this
        // is a plain full load into the fresh database.
        std::vector<std::string> arguments = Parameters(MongoTestServer().Port, {});
        arguments.back() = "mongo_database=" + fresh;
        const ProcessResult load = RunUnattended(arguments);
        ASSERT_EQ(load.ExitStatus, 0) << load.Output;
        const TContent expected = Documents(fresh, "customers");
        // The fresh load must hold one document per customer row; the count comes back under the
        // key "tn|".
        ASSERT_EQ(TableContent("SELECT 'n', count(*) FROM customers"), (TContent{{"tn|", "i" + std::to_string(expected.size())}}));
        EXPECT_EQ(Documents(Database, "customers"), expected);
    };
    expectSameAsAFreshLoad();

    struct TStep {
        const char* Name;
        const char* Sql;
        const char* Counts;
    };
    const TStep steps[] = {
        {"a line added, one changed, one deleted",
         "INSERT INTO order_lines VALUES (7, 9001, 'new'); UPDATE order_lines SET product = 'changed' WHERE line_no = 14;"
         "DELETE FROM order_lines WHERE line_no = 25;",
         "customers: 0 inserted, 3 updated, 0 deleted"},
        {"an order moved to another customer", "UPDATE orders SET customer_id = 55 WHERE id = 3;",
         "customers: 0 inserted, 2 updated, 0 deleted"},
        {"an order deleted: its lines are orphans now", "DELETE FROM orders WHERE id = 9;",
         "customers: 0 inserted, 1 updated, 0 deleted"},
        {"a customer added with an order, one deleted",
         "INSERT INTO customers VALUES (61, 'new customer'); INSERT INTO orders VALUES (500, 61, 1);"
         "INSERT INTO order_lines VALUES (500, 1, 'first'); DELETE FROM customers WHERE id = 2;",
         "customers: 1 inserted, 0 updated, 1 deleted"},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        Source.Exec(step.Sql);
        pass = Pass();
        ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
        EXPECT_NE(pass.Output.find(step.Counts), std::string::npos) << pass.Output;
        // Any mention of orphans would show the pass re-reading rows beyond the changed customers.
        EXPECT_EQ(pass.Output.find("orphan"), std::string::npos) << "only the changed customers are read" << pass.Output;
        expectSameAsAFreshLoad();
        EXPECT_EQ(ChangeRows(), 0);
    }

    const ProcessResult removed = RunUnattended(Parameters(MongoTestServer().Port, {"sync_remove=1"}));
    ASSERT_EQ(removed.ExitStatus, 0) << removed.Output;
    // After sync_remove=1 the source holds no triggers at all.
    EXPECT_EQ(TableContent("SELECT 'n', count(*) FROM sqlite_master WHERE type = 'trigger'"), (TContent{{"tn|", "i0"}}));
}

TEST_F(SyncPassTest, WatermarkPassesBringNewAndChangedRowsButNotDeletes) {
    // Every row gets one default watermark and row 1 a later one, which becomes the largest value
    // the first pass sees.
    Source.Exec("ALTER TABLE items ADD COLUMN updated_at TEXT DEFAULT '2026-01-01 09:00:00';"
                "UPDATE items SET updated_at = '2026-01-01 10:00:00' WHERE id = 1;");
    WriteFile(Session, TableSessionText("items", "id|name|qty|updated_at",
                                        "IdFromPrimaryKey=1\nTypesFromSchema=1\nSyncCapture=Watermark\n"
                                        "SyncWatermark=updated_at\n"));
    ProcessResult pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    EXPECT_NE(pass.Output.find("Watermark capture: rows deleted from the source are not seen"), std::string::npos)
        << pass.Output;
    // Written in the same second as the last pass's largest value, and later.
    Source.Exec("INSERT INTO items VALUES (9001, 'same second', 1, '2026-01-01 10:00:00');"
                "UPDATE items SET qty = 99, updated_at = '2026-01-01 10:00:05' WHERE id = 5;"
                "UPDATE items SET qty = 98 WHERE id = 6;" // its watermark stays behind: not seen
                "DELETE FROM items WHERE id = 7;");
    pass = Pass();
    ASSERT_EQ(pass.ExitStatus, 0) << pass.Output;
    // Row 1, at the last pass's largest value, is read again and found unchanged.
    EXPECT_NE(pass.Output.find("items: 1 inserted, 1 updated, 0 deleted"), std::string::npos) << pass.Output;
    TContent expected = TableContent("SELECT id, qty FROM items");
    // Row 6's change stayed below the watermark, so its document keeps qty 6 (6 % 17). Deleted row
    // 7 keeps its document with qty 7.
    expected["i6|"] = "i6";
    expected["i7|"] = "i7";
    EXPECT_EQ(CollectionContent("items", {}, "qty"), expected);
}

} // namespace
} // namespace corvessa::test
