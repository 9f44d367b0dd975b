// Waiting for another program to write a SQLite database: inotify on the database's folder sees
// writes to the database file and to its "-wal" file; a longest wait stands in when no event comes
// (a file system that sends none), and a stop signal (SIGINT, SIGTERM, SIGHUP) ends the wait at
// once. The watch mode repeats its sync passes between such waits.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace corvessa {

enum class TFileChangeWake {
    Changed,  // one of the files was written (and the settle time has passed)
    TimedOut, // the longest wait passed without a write
    Stopped,  // a stop signal arrived
};

class TFileChangeWaiter {
public:
    // Watches the folder of databaseFile (of the file it leads to, when it is a link). Raises
    // EInOutError when inotify cannot watch it.
    explicit TFileChangeWaiter(const std::string& databaseFile);
    ~TFileChangeWaiter();
    TFileChangeWaiter(const TFileChangeWaiter&) = delete;
    TFileChangeWaiter& operator=(const TFileChangeWaiter&) = delete;

    // Waits at most longest for a write to the database or its "-wal" file. After the first write
    // it lets settle pass, taking in the writes that follow, so that one transaction of the writing
    // program (its pages, then its commit) wakes the caller once. Writes made before the call are
    // not waited for again once a wait has taken them in.
    TFileChangeWake Wait(std::chrono::milliseconds longest, std::chrono::milliseconds settle);

private:
    // Reads the pending events; true when one concerns a watched file.
    bool TakeEvents();

    std::string DatabaseName_; // the file's name within its folder
    std::string WalName_;
    int Inotify_ = -1;
};

// Runs pass, then waits for the next change (or the longest wait) and runs it again, until a stop
// signal arrives; a pass under way when it arrives is finished first. pass returns false to end
// the watch (its failure); the watch then returns false, after a stop signal true.
bool WatchForChanges(TFileChangeWaiter& waiter, const std::function<bool()>& pass, std::chrono::milliseconds longest,
                     std::chrono::milliseconds settle);

} // namespace corvessa
