// A many-table run on several connections at once. Each connection is a worker with its own
// session object (loaded from the session's options), its own source and MongoDB connections and
// its own converter; the workers take the items from one queue. Items of one destination go to
// one worker, in session order, so a collection is emptied once, before any of them writes into
// it, and its later items take the first one's field map as they do on one connection.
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
#include <string>
#include <vector>

namespace corvessa {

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
    // have more than one destination and it is not verified (the findings of all items share one
    // file).
    static bool Applies(const TConvertSessionExecutor& executor);
    // The items of one destination, in session order, each list in the order of its first item.
    static std::vector<std::vector<int>> DestinationGroups(TConvertSession& session);

    // Converts every item (until stopped), writing each item's lines in session order, and adds
    // the items' outcomes to tally.
    void Execute(TItemTally& tally);
    // Stops every worker after the batch it has in flight; callable from any thread.
    void Stop();

private:
    struct TItemLines;
    struct TWorker;

    // A worker besides the first (which runs on the session's own connections): its connections
    // opened like the session's, its session loaded from the session's options.
    std::unique_ptr<TWorker> NewWorker(const std::string& optionsFile);
    void RunWorker(TWorker& worker);
    // Writes the lines of the items ended so far, in session order, up to the first that has not.
    void WriteEndedItems(std::unique_lock<std::mutex>& lock);
    void WriteLines(std::vector<std::function<void()>>& lines);

    TConvertSessionExecutor& Executor_;
    std::vector<std::vector<int>> Groups_;
    std::atomic<size_t> NextGroup_ = 0;
    std::vector<std::unique_ptr<TWorker>> Workers_;
    std::vector<std::unique_ptr<TItemLines>> Items_;
    std::mutex Lock_;
    std::condition_variable Changed_;
    int Running_ = 0;        // workers whose threads have not ended
    size_t NextToWrite_ = 0; // the first item whose lines are not written yet
    std::atomic<bool> Stopping_ = false;
    std::atomic<bool> StopToAnnounce_ = false;
};

} // namespace corvessa
