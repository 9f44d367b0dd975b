// Interrupted runs resumed against the scripted server, for what FerretDB cannot show: a batch the
// server stored whose reply was lost, resent by the resumed run and answered with MongoDB's own
// duplicate-key write errors (on "_id_", or on another unique index), and a batch whose reply
// carries a write-concern error.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "mongo/ScriptedPeers.h"
#include "mongo/bsonUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace corvessa::test {
namespace {

constexpr int RowCount = 30;
constexpr int BatchRows = 10;

// What the server does with the second insert of the first run: stores its documents and closes
// the connection without a reply, and then closes it at every insert of that run (LostReply); or
// stores them and replies with a write-concern error (WriteConcernError).
enum class TSecondInsert { LostReply, WriteConcernError };

// The state of the scripted server over both runs: the documents stored, by collection and "_id".
struct TStore {
    std::mutex Mutex;
    TSecondInsert Fault = TSecondInsert::LostReply;
    // How the server words a duplicate key; "{}" stands for the duplicate document's "_id".
    std::string DuplicateMessage;
    bool Resuming = false;
    int Inserts = 0;
    // The documents by collection and "_id".
    std::map<std::string, std::map<std::string, IBSONDocument>> Documents;
    // The "_id" of a document another client changed after the first run stored it; empty: none.
    std::string ChangedId;
    // How many documents of the second insert the first run's server stores before its reply is
    // lost; -1: all.
    int StoredOfLostInsert = -1;
};

IBSONDocument WriteError(int index, const std::string& message) {
    return BuildBSON({"index", index, "code", 11000, "errmsg", message});
}

Variant Documents(const std::vector<IBSONDocument>& documents) {
    TVarArray array = TVarArray::Create(varVariant, documents.size());
    for (size_t i = 0; i < documents.size(); ++i)
        array.Items[i] = Variant(documents[i]);
    return Variant(std::move(array));
}

// An insert as MongoDB carries it out: a document whose "_id" is stored already is a write error
// (an ordered insert stops at it). A server that goes down stores only the first `most` documents.
IBSONDocument Insert(TStore& store, const TBSONDocument& command, int most = -1) {
    const std::string collection = VarToStr(command.Item("insert"));
    const Variant* ordered = command.Find("ordered");
    const bool stopAtError = ordered == nullptr || ordered->VarType() != varBoolean || ordered->AsBool();
    const Variant* documents = command.Find("documents");
    size_t total = documents != nullptr && documents->IsArray() ? documents->AsArray().Items.size() : 0;
    if (most >= 0) total = std::min(total, size_t(most));
    std::vector<IBSONDocument> errors;
    int stored = 0;
    for (size_t index = 0; index < total; ++index) {
        const IBSONDocument document = documents->AsArray().Items[index].AsDocument();
        const std::string id = VarToStr(document->Item("_id"));
        if (id == store.ChangedId) document->Set_Item("name", "changed by another client");
        if (!store.Documents[collection].emplace(id, document).second) {
            errors.push_back(WriteError(int(index), ReplaceAll(store.DuplicateMessage, "{}", id)));
            if (stopAtError) break;
            continue;
        }
        ++stored;
    }
    IBSONDocument reply = BuildBSON({"ok", 1.0, "n", stored});
    if (!errors.empty()) reply->Set_Item("writeErrors", Documents(errors));
    return reply;
}

// A find of documents by "_id" ({_id: {$in: [...]}}) as one batch of the stored ones.
IBSONDocument Find(TStore& store, const TBSONDocument& command) {
    const std::string collection = VarToStr(command.Item("find"));
    std::vector<IBSONDocument> found;
    const Variant& in = command.Item("filter").AsDocument()->Item("_id").AsDocument()->Item("$in");
    for (const Variant& id : in.AsArray().Items) {
        const auto at = store.Documents[collection].find(VarToStr(id));
        if (at != store.Documents[collection].end()) found.push_back(at->second);
    }
    IBSONDocument cursor = BuildBSON({"id", int64_t(0), "ns", "resume." + collection});
    cursor->Set_Item("firstBatch", Documents(found));
    return BuildBSON({"ok", 1.0, "cursor", Variant(cursor)});
}

// An empty modern server (FaultyServer without a fault) that stores inserts in the store, finds
// them by "_id", and commits the store's fault at the first run's second insert.
TScriptedServer::TConnectionScript StoringServer(std::shared_ptr<TStore> store) {
    return TScriptedServer::TConnectionScript([store]() -> TScriptedServer::TResponder {
        return [store, plain = FaultyServer(TServerFault::None, "").MakeResponder()](
                   const TRequest& request) -> TAnswer {
            if (request.Command && request.CommandName() == "find") {
                std::lock_guard lock(store->Mutex);
                return {CommandReply(request, Find(*store, *request.Command))};
            }
            if (!request.Command || request.CommandName() != "insert") return plain(request);
            std::lock_guard lock(store->Mutex);
            const bool faulted = !store->Resuming && ++store->Inserts >= 2;
            if (faulted && store->Fault == TSecondInsert::LostReply) {
                if (store->Inserts == 2) Insert(*store, *request.Command, store->StoredOfLostInsert);
                return {"", true};
            }
            IBSONDocument reply = Insert(*store, *request.Command);
            if (faulted && store->Inserts == 2)
                reply->Set_Item("writeConcernError",
                                BuildBSON({"code", 64, "codeName", "WriteConcernFailed", "errmsg",
                                           "waiting for replication timed out"}));
            return {CommandReply(request, reply)};
        };
    });
}

struct TCase {
    const char* Name;
    const char* Table;
    TSecondInsert Fault;
    // How the server words the resumed run's duplicates; "{collection}" stands for the collection's name.
    const char* Duplicate;
    // After resuming: the exit status, the rows counted as stored by the interrupted run, and
    // the rows in the bad file.
    int ResumedStatus;
    int StoredAlready;
    size_t BadRows;
    // The "_id" of a stored document another client changed before the resumption.
    const char* ChangedId = "";
    // Of the batch whose reply was lost, the documents stored (-1: all); the session's ErrorsToAllow
    // (-1: the default).
    int StoredOfLostInsert = -1;
    int ErrorsToAllow = -1;
};

const char* const OnId =
    "E11000 duplicate key error collection: resume.{collection} index: _id_ dup key: { _id: {} }";
const char* const OnEmail = "E11000 duplicate key error collection: resume.{collection} index: email_1 dup "
                            "key: { email: \"item{}@example.com\" }";

const TCase Cases[] = {
    {"reply lost, duplicates on _id", "items", TSecondInsert::LostReply, OnId, 0, 10, 0},
    {"reply lost, duplicates on _id in the words of servers before 3.0", "items", TSecondInsert::LostReply,
     "E11000 duplicate key error index: resume.{collection}.$_id_  dup key: { : {} }", 0, 10, 0},
    {"reply lost, duplicates on another unique index", "items", TSecondInsert::LostReply, OnEmail, 1, 0, 10},
    // The collection's own name must not pass for the index's.
    {"reply lost, duplicates on another unique index of a collection named *_id_*", "badge_id_scans",
     TSecondInsert::LostReply, OnEmail, 1, 0, 10},
    {"write-concern error, duplicates on _id", "items", TSecondInsert::WriteConcernError, OnId, 0, 20, 0},
    // A duplicate of a document that is not the one the run sent is the row's error.
    {"reply lost, duplicates on _id, one of them of a document changed since", "items", TSecondInsert::LostReply,
     OnId, 1, 9, 1, "15"},
    // More duplicates in one batch than errors are allowed: the rest of the batch is still sent.
    {"reply lost after three of its documents were stored, one error allowed", "items", TSecondInsert::LostReply,
     OnId, 0, 3, 0, "", 3, 1},
};

class ResumeAgainstScriptedServer : public ::testing::Test {
protected:
    ResumeAgainstScriptedServer() {
        WriteFile(Config, "[MongoDB]\nInsertBatchSize=" + std::to_string(BatchRows) + "\n");
    }
    ~ResumeAgainstScriptedServer() override { DeleteFile(Config); }

    const std::string Config = GetAppDataFolder("Corvessa") + "config.ini";
};

TEST_F(ResumeAgainstScriptedServer, ABatchStoredButNotConfirmedIsResentAndItsDuplicatesJudgedByTheirIndex) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string table = c.Table;
        TempDir run;
        SqliteTestDatabase source(table + ".db");
        source.Exec("CREATE TABLE " + table +
                    " (id INTEGER PRIMARY KEY, name TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(RowCount) + ") INSERT INTO " + table +
                    " SELECT i, printf('item %03d', i) FROM n;");
        source.Close();
        const std::string session = run.File(table + ".uld");
        const std::string checkpoint = session + ".checkpoint";
        const std::string badFile = DocumentsFolder() + "/Corvessa/" + table + "_" + table + "_bad.csv";
        WriteFile(session, TableSessionText(table, "_id|name",
                                            c.ErrorsToAllow < 0 ? "" : "ErrorsToAllow=" + std::to_string(c.ErrorsToAllow) + "\n"));
        DeleteFile(badFile);

        auto store = std::make_shared<TStore>();
        store->Fault = c.Fault;
        store->ChangedId = c.ChangedId;
        store->StoredOfLostInsert = c.StoredOfLostInsert;
        store->DuplicateMessage = ReplaceAll(c.Duplicate, "{collection}", table);
        TScriptedServer server(StoringServer(store));
        const auto runWith = [&](bool resume) {
            std::vector<std::string> parameters = {
                "session=" + session, "logfile=" + run.File("run.log"), "sqlite_database=" + source.Path(),
                "mongo_connection_string=mongodb://" + server.Address() + "/resume?socketTimeoutMS=2000"};
            if (resume) parameters.push_back("resume=1");
            return RunUnattended(parameters);
        };

        const ProcessResult first = runWith(false);
        EXPECT_EQ(first.ExitStatus, 1) << first.Output;
        ASSERT_TRUE(FileExists(checkpoint)) << first.Output;
        DeleteFile(badFile);

        store->Resuming = true;
        const ProcessResult resumed = runWith(true);
        EXPECT_EQ(resumed.ExitStatus, c.ResumedStatus) << resumed.Output;
        EXPECT_NE(resumed.Output.find("Resumed after row " + std::to_string(BatchRows) +
                                      ": the rows before it were stored by the interrupted run"),
                  std::string::npos)
            << "the checkpoint stayed before the unconfirmed batch\n"
            << resumed.Output;
        const std::string storedAlready = " of the interrupted run had been stored already";
        if (c.StoredAlready > 0)
            EXPECT_NE(resumed.Output.find("\": " + std::to_string(c.StoredAlready) + " rows" + storedAlready),
                      std::string::npos)
                << resumed.Output;
        else
            EXPECT_EQ(resumed.Output.find(storedAlready), std::string::npos) << resumed.Output;
        EXPECT_EQ(FileExists(badFile) ? BadFileRows(badFile).size() : 0u, c.BadRows);
        EXPECT_FALSE(FileExists(checkpoint))
            << "a run that converted its item to its end removes the checkpoint";
        std::lock_guard lock(store->Mutex);
        EXPECT_EQ(store->Documents[table].size(), size_t(RowCount)) << "every row is stored once";
    }
}

} // namespace
} // namespace corvessa::test
