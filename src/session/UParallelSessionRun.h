// A many-table run on several connections at once. Each connection is a worker with its own
// session object (loaded from the session's options), its own source and MongoDB connections and
// its own converter; the workers take the items from one queue. Items of one destination go to
// one worker, in session order, so a collection is emptied once, before any of them writes into
// it, and its later items take the first one's field map as they do on one connection.
//
// A large table alone in a collection that is emptied first (Replace) may be split by rowid ranges
// into as many parts as there are workers, each converted by whichever worker takes it: the first
// part empties the collection and the others wait for that; the parts share the table's bad file,
// keep no checkpoint entries of their rows (the table is recorded done when every part is, else a
// resumption converts it again) and count as one item.
//
// The lines of an item (the run log's, the log's and its result) are held until it ends and
// written by the run's own thread in session order; the totals come out as on one connection.
#pragma once

#include "session/UConvertSessionExecutor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class TConvertItem;
class TConvertSession;

// The source and MongoDB connections of one worker, opened like the run's own by the application.
class TWorkerConnections {
public:
    virtual ~TWorkerConnections() = default;
    // Makes them the connections of the calling thread, in place of the process's.
    virtual void UseOnThisThread() = 0;
    // The calling thread goes back to the process's connections.
    virtual void LeaveThisThread() = 0;
};
// Opens a worker's connections; raises when they cannot be opened.
using TWorkerConnectionsMaker = std::function<std::unique_ptr<TWorkerConnections>()>;

class TParallelSessionRun {
public:
    // The run of the executor's session, on up to its Connections.
    explicit TParallelSessionRun(TConvertSessionExecutor& executor);
    ~TParallelSessionRun();
    TParallelSessionRun(const TParallelSessionRun&) = delete;
    TParallelSessionRun& operator=(const TParallelSessionRun&) = delete;

    // Whether the executor's items go on several connections: it may use more than one and can open
    // them, has no item hooks (a sync pass), its session is a many-table session (.ula) whose items
    // have more than one destination, or one table to split, and it is not verified (the findings
    // of all items share one file). Plans the run that Execute then carries out.
    bool Applies();
    // The items of one destination, in session order, each list in the order of its first item.
    static std::vector<std::vector<int>> DestinationGroups(TConvertSession& session);

    // Converts every item (until stopped), writing each item's lines in session order, and adds
    // the items' outcomes to tally. Called once Applies said yes.
    void Execute(TItemTally& tally);
    // Stops every worker after the batch it has in flight; callable from any thread.
    void Stop();

private:
    struct TItemLines;
    struct TSplitTable;
    struct TTask;
    struct TWorker;
    struct TRowidSpan;

    // The rowids of the group's table when it is to be split: the group is a single table item
    // whose collection is emptied first, of more rows than the executor's SplitTablesOver, not
    // started by an interrupted run, with rowids, and the session shapes no documents by relations
    // and converts every row.
    std::optional<TRowidSpan> SplitSpan(const std::vector<int>& group) const;
    // The queue: a task for each destination group, or one for each part of a table split into
    // as many parts as there are workers.
    void PlanTasks();

    // A worker besides the first (which runs on the session's own connections): its connections
    // opened like the session's, its session loaded from the session's options.
    std::unique_ptr<TWorker> NewWorker(const std::string& optionsFile);
    void RunWorker(TWorker& worker);
    // Converts the task's items, or its part of a table.
    void RunTask(TWorker& worker, const TTask& task);
    // Readies the worker's item for the task it runs: a part's rows, its bad file, its wait for the
    // first part to start the collection.
    void ReadyItem(TWorker& worker, TConvertItem& item);
    // Adds an ended part to its table; the last one to end (or the run, for a table a stop left
    // unfinished) finishes the table.
    void EndPart(TWorker& worker, const TTask& task, const TItemTally& partTally);
    // The table's outcome from its parts: its result and tally, its bad file closed, its checkpoint
    // entry when every part ended complete. Its lines go after those of its last part, through the
    // worker's recorder; the outcome goes to tally. Called with the run's lock held.
    void FinishSplitTable(TSplitTable& table, TWorker& worker, TItemTally& tally);
    // Writes the lines of the items ended so far, in session order, up to the first that has not.
    void WriteEndedItems(std::unique_lock<std::mutex>& lock);
    void WriteLines(std::vector<std::function<void()>>& lines);

    TConvertSessionExecutor& Executor_;
    std::vector<std::vector<int>> Groups_;
    std::vector<std::optional<TRowidSpan>> Spans_; // of each group, when its table is to be split
    std::vector<TTask> Tasks_;
    std::vector<std::unique_ptr<TSplitTable>> SplitTables_;
    std::atomic<size_t> NextTask_ = 0;
    std::vector<std::unique_ptr<TWorker>> Workers_;
    std::vector<std::unique_ptr<TItemLines>> Items_;
    std::mutex Lock_;
    std::condition_variable Changed_;
    // A first part started its table's collection or ended.
    std::condition_variable FirstPartPast_;
    int Running_ = 0;        // workers whose threads have not ended
    size_t NextToWrite_ = 0; // the first item whose lines are not written yet
    std::atomic<bool> Stopping_ = false;
    std::atomic<bool> StopToAnnounce_ = false;
};

} // namespace corvessa
