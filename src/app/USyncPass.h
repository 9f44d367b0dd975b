// The sync pass: brings the collections of a session up to date with what changed in its source
// tables since the last pass, and keeps the position it got to in "<session>.sync".
//
// With trigger capture (USqliteChangeCapture.h) a pass reads the change rows after its position
// up to the last one there when it starts; per table, the rows of the changed keys that exist now
// are read through the session's own reader, field map and typing and written by upsert on "_id"
// (an existing document is replaced, a missing one inserted), and the documents of the keys whose
// row is gone are deleted by "_id". Once the server confirmed all of it, the position is written
// and then the applied change rows are deleted, in a write transaction of their own. A pass that
// fails part-way leaves the position where it was: the next one applies the same changes again,
// which upserts and deletes by "_id" make harmless. A change written while a pass runs comes after
// its last change row and is applied by the next pass.
//
// With watermark capture a table's rows whose watermark column (or rowid) reached the last pass's
// largest value are written by upsert; deletes are not seen.
//
// The first pass of a session without a position loads every row as a run of the session does,
// recording as its position the change rows (or watermarks) there before the load started, and
// then applies what changed meanwhile (triggers) or leaves it to the next pass (watermark).
//
// A pass needs documents keyed by the primary key (IdFromPrimaryKey): the "_id" of a deleted row
// is made from its key. A table without a declared primary key (keyed by its rowid, which a
// VACUUM may renumber) is refused. Documents that embed rows of other tables are rebuilt whole when
// one of those rows changes: the capture's relays record such a change as an update of each row
// whose document holds it.
#pragma once

#include "base/UExceptions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvessa {

class IMongoWireProvider;
class TConvertSession;
class TConvertSessionExecutor;
class TSqliteConnection;

// A pass that cannot run as the session stands (no capture, no key, a position of another
// source): the run ends with ExitUsageError.
class ESyncRefused : public Exception {
public:
    using Exception::Exception;
};

// The tables of a session: its table, or the tables chosen; a query session has none (raises).
std::vector<std::string> SessionTableNames(TConvertSession& session);

// The digest of the session's options that a position belongs to, without the keys that change
// what a pass checks rather than what it writes (Verify).
std::string PassSessionDigest(TConvertSession& session);

// What one pass did to a table's collection.
struct TSyncTableCounts {
    std::string Table;
    int64_t Inserted = 0;
    int64_t Updated = 0; // documents found and changed
    int64_t Deleted = 0;
};

// The position of a session's passes: "<session>.sync" beside the session file, owner-only,
// replaced durably (a kill never leaves a torn file).
struct TSyncPosition {
    static std::string FileNameFor(const std::string& sessionFile) { return sessionFile + ".sync"; }

    std::string SourceDigest;  // of the source database's path
    std::string SessionDigest; // of the session's options
    // Triggers: the last change row applied.
    int64_t Sequence = 0;
    // Watermark: per table, the largest watermark value applied, as an SQL literal.
    std::map<std::string, std::string> Watermarks;

    // False when there is no file; raises ESyncRefused for a file that is no position.
    bool Load(const std::string& fileName);
    void Save(const std::string& fileName) const;
};

class TSyncPass {
public:
    // Runs the session's items with an executor that setup has set up, as the unattended run does;
    // returns the run's exit status.
    using TRunItems = std::function<int(const std::function<void(TConvertSessionExecutor&)>& setup)>;

    TSyncPass(TConvertSession& session, std::string sessionFile, TSqliteConnection& source,
              IMongoWireProvider& destination, TRunItems runItems);

    // Runs one pass and returns its exit status (ExitSuccess, ExitItemFailed, a signal's status);
    // raises ESyncRefused when the pass cannot run.
    int Run();
    // The session's digest as it was loaded (PassSessionDigest); empty: taken when the pass runs.
    // A watch takes it once before its first pass: the items a pass runs leave state behind in the
    // session that its saved options show.
    std::string SessionDigest;
    // The pass's counts per table, in the session's order.
    const std::vector<TSyncTableCounts>& Counts() const { return Counts_; }
    // The pass loaded every row (the session had no position).
    bool LoadedAll() const { return LoadedAll_; }

private:
    struct TTablePlan;
    void CheckKeys();
    void CheckCapture();
    int LoadAll(TSyncPosition& position);
    int ApplyChanges(TSyncPosition& position);
    int ApplyWatermarks(TSyncPosition& position);
    // Runs the items over the rows each table's filter selects, by upsert on "_id".
    int UpsertRows(std::map<std::string, TTablePlan>& plans);
    void DeleteDocuments(TTablePlan& plan);
    // Deletes the session's change rows up to sequence, once the position is past them; a database
    // locked beyond the busy time-out leaves them to a later pass, with a warning.
    void RemoveAppliedChanges(int64_t sequence);
    bool AppliedChangesLeft(int64_t sequence);
    // The session's tables as a list of SQL literals.
    std::string TableList() const;
    void LogCounts();
    int64_t LastSequence();
    // The table's largest watermark value now, as an SQL literal; empty for an empty table.
    std::string WatermarkNow(const std::string& table);
    std::string WatermarkColumn() const;

    TConvertSession& Session_;
    std::string SessionFile_;
    TSqliteConnection& Source_;
    IMongoWireProvider& Destination_;
    TRunItems RunItems_;
    std::vector<std::string> Tables_;
    std::vector<TSyncTableCounts> Counts_;
    bool LoadedAll_ = false;
};

} // namespace corvessa
