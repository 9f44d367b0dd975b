// The session executor: runs a loaded session item by item. For each item it has the session
// prepare it, runs the row converter on it, lets the session finish it, judges the result
// ("Success", "Partly", "Failed") and reports everything to the run outputer (and, for many-item
// runs in the window, to a batch outputer). After the last item it writes the totals.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {

class TConvertSession;
class TOutputer;
class TConvertOutputer;
class TBatchOutputer;
class TConvertItem;
class TGridDataConverter;
class TParallelSessionRun;
class TWorkerConnections;
class TRunCheckpoint;

class TSessionExecutor {
public:
    virtual ~TSessionExecutor() = default;
    virtual void SetSession(TConvertSession* session) { Session_ = session; }
    virtual bool Execute() = 0;
    virtual void Stop() = 0;
    void SetOutputer(TOutputer* outputer) { Outputer_ = outputer; }

protected:
    TConvertSession* Session_ = nullptr; // not owned
    TOutputer* Outputer_ = nullptr;      // not owned
};

// What the items of a run add up to, for the totals after the last one.
struct TItemTally {
    long long TotalRecords = 0;
    long long NotAttempted = 0; // rows of items that ended early, where they could be counted
    int UncountedItems = 0;     // items that ended early before rows their source could not count
    int Started = 0;
    std::vector<std::pair<int, std::string>> Failed; // index and name of each failed (partly) item
    bool EveryItemCompleted = true;                  // every item was converted to its end

    void Add(const TItemTally& other);
};

class TConvertSessionExecutor : public TSessionExecutor {
public:
    TConvertSessionExecutor();
    ~TConvertSessionExecutor() override;

    // True when the run ended without an error escaping the item loop.
    bool Execute() override;
    // Ends the run after the current item (the converter stops its own row loop); on several
    // connections, every connection's item.
    void Stop() override;
    virtual void ConvertAll();

    void SetBatchOutputer(TBatchOutputer* batchOutputer) { BatchOutputer_ = batchOutputer; }
    TGridDataConverter& Converter() { return *Converter_; }

    // Writes the last-run dump ("recent.<ext>" in the data folder) before a run; the window's runs set it.
    bool DumpLastRun = false;
    // Continues the interrupted run that the session's checkpoint holds: finished items are
    // skipped, the others go on after their last confirmed row, and nothing is emptied again.
    // Without a checkpoint the run starts from the beginning (and says so).
    bool Resume = false;
    // Opens the run's checkpoint beside the session file (a session without a file has none): a
    // new one, or with Resume the one there. Raises ECheckpointRefused when that one does not
    // match the session or its source. Execute calls it when it was not called before.
    void OpenCheckpoint();
    // False: the run keeps no checkpoint (a sync pass, whose rows are no resumable run's).
    bool UseCheckpoint = true;
    // Called for each item once the session selected it, before it is converted (a sync pass
    // narrows its rows and load type there), and after it was converted without an error.
    std::function<void(TConvertItem&)> OnItemSelected;
    std::function<void(TConvertItem&)> OnItemConverted;
    // The connections the items of a many-table run may use at once (runs without a window set it
    // from config.ini); 1 converts them one after another on the session's own connections.
    int Connections = 1;
    // On several connections, a table of more rows than this is split by rowid ranges over them when
    // its collection is its own and emptied first (see TParallelSessionRun); 0 splits none.
    int SplitTablesOver = 0;
    // Opens the connections of each further one (see TParallelSessionRun); without it, one is used.
    std::function<std::unique_ptr<TWorkerConnections>()> NewWorkerConnections;
    std::atomic<bool> Stopped = false;
    int ItemCount = 0;
    long long TotalRecords = 0;

private:
    friend class TParallelSessionRun;

    // Readies the converter and the session's item for a run of items.
    void StartItems();
    // Converts the item of that index and adds its outcome to the tally.
    void ConvertItemAt(int index, TItemTally& tally);
    // Keeps or removes the checkpoint and writes the totals.
    void EndItems(const TItemTally& tally);
    // Passes text to the outputer and logs it at debug level.
    void Announce(const std::string& text);
    void Output(const std::string& text);
    void ReportItemError(const std::string& place, const std::exception& error);
    void ItemResult(const std::string& word);
    void WriteLastRunDump();
    // The current source item's name; empty when it cannot be had (a failed item may have none).
    std::string SourceItemNameOrEmpty() const;

    std::unique_ptr<TGridDataConverter> Converter_;
    std::unique_ptr<TRunCheckpoint> OwnCheckpoint_;
    TRunCheckpoint* Checkpoint_ = nullptr; // the run's: its own, or that of the run it works for
    std::string PreviousItemName_;
    std::atomic<TParallelSessionRun*> ParallelRun_ = nullptr; // the run on several connections in progress
    bool CheckpointOpened_ = false;
    TBatchOutputer* BatchOutputer_ = nullptr; // not owned
};

// Saves the session's options, as it runs with them, into a new private temporary file; its name.
std::string SaveOptionsToTemporaryFile(TConvertSession& session);

// The digest of every option the session runs with (items, field maps, load types and settings),
// as it would save them: equal digests mean the same conversion.
std::string SessionDigest(TConvertSession& session);

// True when the error text means a file busy or locked by another program: "I/O error 32" and
// the Linux errors of the same meaning.
bool IsFileInUseError(const std::string& message);

} // namespace corvessa
