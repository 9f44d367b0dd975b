// Interrupted runs resumed: the built program is killed (SIGKILL) at each point of a table of
// kill points in its conversation with FerretDB, seen through a relay; the run with resume=1 then
// leaves every source row in the collection exactly once, nothing of what the collection held
// before the Replace run, and no checkpoint. A checkpoint that does not match the session or its
// source is refused.
#include "base/UFileUtils.h"
#include "mongo/CuttingRelay.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UAppSettings.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

namespace corvessa::test {
namespace {

constexpr int RowCount = 55;
constexpr int BatchRows = 10;

struct TKillPoint {
    const char* Name;
    const char* Command; // the command at which the program is killed
    int Occurrence;      // its how-manieth one
    bool Replied;        // after the server's reply arrived (the command was carried out), before the program read it
};

const TKillPoint KillPoints[] = {
    {"before the first batch", "insert", 1, false},
    {"between batches", "insert", 3, false},
    {"after a batch was stored, before its reply was read", "insert", 2, true},
    {"after the last batch was stored, before its reply was read", "insert", 6, true},
    {"during Replace's drop", "drop", 1, false},
    {"after Replace's drop, before its reply was read", "drop", 1, true},
};

class ResumeTest : public ::testing::Test {
protected:
    ResumeTest() : Source("resume.db") {
        Source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(RowCount) + ") INSERT INTO items SELECT i, printf('item %03d', i) FROM n;");
        Source.Close();
        // One connection: the relay serves one.
        WriteFile(Config, "[MongoDB]\nInsertBatchSize=" + std::to_string(BatchRows) + "\nConnections=1\n");
        // No "_id" of the rows' own: the program makes every document's.
        WriteFile(Session, TableSessionText("items", "id|name"));
    }
    ~ResumeTest() override { DeleteFile(Config); }

    std::vector<std::string> Parameters(int port, bool resume) const {
        std::vector<std::string> parameters = {"session=" + Session, "logfile=" + Run.File("run.log"),
                                               "sqlite_database=" + Source.Path(), "mongo_host=127.0.0.1",
                                               "mongo_port=" + std::to_string(port), "mongo_database=" + Database};
        if (resume) parameters.push_back("resume=1");
        return parameters;
    }

    // The collection holds a document of an earlier run, which Replace must remove.
    void StoreEarlierDocument() {
        TMongoWire wire(Database);
        wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
        try {
            wire.Command(BuildBSON({"drop", "items"}));
        } catch (const std::exception&) {
            // Not there yet.
        }
        wire.Command(JsonToBSON(R"({"insert": "items", "documents": [{"_id": -1, "id": -1, "name": "earlier"}]})"));
    }

    // How many documents the collection holds of each source id.
    std::map<int64_t, int> StoredIds(const std::string& collection = "items") {
        TMongoWire wire(Database);
        wire.Connect(MongoTestServer().Host, MongoTestServer().Port);
        std::map<int64_t, int> ids;
        TMongoWireQuery cursor(wire);
        cursor.Query(collection, NewBSON());
        for (IBSONDocument document = NewBSON(); cursor.Next(document); document = NewBSON())
            ++ids[document->Item(IdField).AsInt64()];
        return ids;
    }

    std::string IdField = "id"; // the field of the source's id in the documents

    TempDir Run;
    SqliteTestDatabase Source;
    const std::string Config = GetAppDataFolder("Corvessa") + "config.ini";
    const std::string Session = Run.File("items.uld");
    const std::string Checkpoint = Session + ".checkpoint";
    const std::string Database = UniqueDatabaseName("resume");
};

TEST_F(ResumeTest, AfterAKillAtEachPointResumingStoresEveryRowExactlyOnce) {
    // Rows with an "_id" the program makes, and rows whose "_id" is their own (told from a
    // duplicate of another document by the document the collection holds).
    for (const std::string idField : {"id", "_id"}) {
        IdField = idField;
        WriteFile(Session, TableSessionText("items", idField + "|name"));
        for (const TKillPoint& point : KillPoints) {
            SCOPED_TRACE(idField + ", " + point.Name);
            StoreEarlierDocument();
            DeleteFile(Checkpoint);

            // The program's connection goes through the relay, which kills the program at the point.
            TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
            const TKilledRun killed =
                RunKilledAt(relay, Parameters(relay.Port(), false),
                            KillPointAt(point.Command, point.Occurrence, point.Replied), Run.File("killed.out"));
            ASSERT_TRUE(killed.Killed) << ReadFile(Run.File("killed.out"));
            ASSERT_TRUE(WIFSIGNALED(killed.Status) && WTERMSIG(killed.Status) == SIGKILL);
            struct stat info {};
            ASSERT_EQ(::stat(Checkpoint.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u) << "the checkpoint is the owner's alone";
            std::map<int64_t, int> ids = StoredIds();
            ids.erase(-1);
            const int64_t storedBefore = static_cast<int64_t>(ids.size());
            if (point.Replied && std::string(point.Command) == "insert") {
                EXPECT_EQ(storedBefore, std::min(point.Occurrence * BatchRows, RowCount)) << "the batch was stored";
            }

            const ProcessResult resumed = RunUnattended(Parameters(MongoTestServer().Port, true));
            EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Output;
            EXPECT_NE(resumed.Output.find("Resuming the interrupted run of its checkpoint " + Checkpoint), std::string::npos)
                << resumed.Output;
            EXPECT_FALSE(FileExists(Checkpoint)) << "a clean end removes the checkpoint";
            // The rows skipped and those the server refused as stored already are the rows it held.
            const std::string resumedAfter = "Resumed after row ";
            const size_t after = resumed.Output.find(resumedAfter);
            const int64_t skipped = after == std::string::npos ? 0 : std::stoll(resumed.Output.substr(after + resumedAfter.size()));
            const int64_t storedAlready = storedBefore - skipped;
            const std::string storedAlreadyText = " of the interrupted run had been stored already and were not stored again";
            if (storedAlready > 0) {
                EXPECT_NE(resumed.Output.find("Collection \"items\": " + std::to_string(storedAlready) +
                                              (storedAlready == 1 ? " row" : " rows") + storedAlreadyText),
                          std::string::npos)
                    << resumed.Output;
            } else {
                EXPECT_EQ(resumed.Output.find(storedAlreadyText), std::string::npos) << resumed.Output;
            }
            ids = StoredIds();
            EXPECT_EQ(ids.count(-1), 0u) << "the earlier run's document is gone: the collection was replaced";
            EXPECT_EQ(ids.size(), size_t(RowCount));
            for (int64_t id = 1; id <= RowCount; ++id) EXPECT_EQ(ids.count(id) ? ids.at(id) : 0, 1) << "id " << id;
        }
    }
}

TEST_F(ResumeTest, ATablesSessionResumesItsUnfinishedTableAndSkipsTheFinishedOne) {
    Source.Exec("CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 35) "
                "INSERT INTO parts SELECT i, printf('part %03d', i) FROM n;");
    Source.Close();
    const std::string tables = Run.File("both.ula");
    WriteFile(tables, "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\n"
                      "DestType=MongoCollectionSet\nSourceSchema=\nShowViews=0\nSelectedItems=items,parts\n"
                      "IncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=-1;items;items|-1;parts;parts\n"
                      "LoadRowsType=All\n");
    const auto parametersOf = [&](int port, bool resume) {
        std::vector<std::string> parameters = Parameters(port, resume);
        parameters[0] = "session=" + tables;
        return parameters;
    };
    // items takes 6 inserts; the 8th is the second batch of parts. The reply to the first batch of
    // parts is held back a little over a second, so that the checkpoint, written ahead and
    // otherwise once a second, records items converted to its end and that batch confirmed before
    // the next.
    TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
    int inserts = 0;
    const TKilledRun killed = RunKilledAt(
        relay, parametersOf(relay.Port(), false),
        [&](const std::string& command, bool replied) {
            if (command != "insert") return false;
            if (replied) {
                if (inserts == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                return false;
            }
            return ++inserts == 8;
        },
        Run.File("killed.out"));
    ASSERT_TRUE(killed.Killed) << ReadFile(Run.File("killed.out"));
    ASSERT_TRUE(FileExists(tables + ".checkpoint"));
    EXPECT_EQ(StoredIds("parts").size(), 10u) << "the first batch of parts was confirmed";

    const ProcessResult resumed = RunUnattended(parametersOf(MongoTestServer().Port, true));
    EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Output;
    EXPECT_NE(resumed.Output.find("Skipped items: the interrupted run converted it to its end"), std::string::npos)
        << resumed.Output;
    EXPECT_NE(resumed.Output.find("Resumed after row 10: the rows before it were stored by the interrupted run"),
              std::string::npos)
        << resumed.Output;
    for (const auto& [collection, rows] : {std::pair<std::string, int>{"items", RowCount}, {"parts", 35}}) {
        const std::map<int64_t, int> ids = StoredIds(collection);
        EXPECT_EQ(ids.size(), size_t(rows)) << collection;
        for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << collection << " id " << id;
    }
    EXPECT_FALSE(FileExists(tables + ".checkpoint"));
}

TEST_F(ResumeTest, AResumedRunLeavesFinishedWorkAlone) {
    // A run ended cleanly leaves no checkpoint: resume=1 then says so and runs from the start.
    StoreEarlierDocument();
    const ProcessResult first = RunUnattended(Parameters(MongoTestServer().Port, false));
    ASSERT_EQ(first.ExitStatus, 0) << first.Output;
    EXPECT_FALSE(FileExists(Checkpoint));
    const ProcessResult again = RunUnattended(Parameters(MongoTestServer().Port, true));
    EXPECT_EQ(again.ExitStatus, 0) << again.Output;
    EXPECT_NE(again.Output.find("No checkpoint of an interrupted run (" + Checkpoint +
                                "): the run starts from the beginning"),
              std::string::npos)
        << again.Output;
    EXPECT_EQ(StoredIds().size(), size_t(RowCount));
}

TEST_F(ResumeTest, ACheckpointThatDoesNotMatchIsRefused) {
    struct TChange {
        const char* Name;
        std::function<void()> Make;
        const char* Cause;
    };
    const TChange changes[] = {
        {"a source row added",
         [this] {
             Source.Exec("INSERT INTO items VALUES (1000, 'new');");
             Source.Close();
         },
         "the source database changed since the interrupted run"},
        {"the field map changed",
         [this] { WriteFile(Session, TableSessionText("items", "id|title")); },
         "the session changed since the interrupted run"},
    };
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.Name);
        // A run killed between batches.
        TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
        const TKilledRun killed =
            RunKilledAt(relay, Parameters(relay.Port(), false), KillPointAt("insert", 2), Run.File("killed.out"));
        ASSERT_TRUE(killed.Killed) << ReadFile(Run.File("killed.out"));
        ASSERT_TRUE(FileExists(Checkpoint));
        change.Make();
        const ProcessResult refused = RunUnattended(Parameters(MongoTestServer().Port, true));
        EXPECT_EQ(refused.ExitStatus, 2) << refused.Output;
        EXPECT_NE(refused.Output.find("Cannot resume from the checkpoint " + Checkpoint + ": " + change.Cause),
                  std::string::npos)
            << refused.Output;
        EXPECT_TRUE(FileExists(Checkpoint)) << "a refused resumption leaves the checkpoint as it was";
        WriteFile(Session, TableSessionText("items", "id|name"));
    }
}

} // namespace
} // namespace corvessa::test
