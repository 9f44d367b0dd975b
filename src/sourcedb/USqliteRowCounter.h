// Counts the rows of a statement on a thread of its own, over its own read-only connection to the
// same database file, so that the rows can be read while they are counted.
#pragma once

#include "sourcedb/USqliteConnection.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace corvessa {

class TSqliteRowCounter {
public:
    // Starts counting the rows of statement (one SELECT) in the database file of connection,
    // opened again with its key and options.
    TSqliteRowCounter(const TSqliteConnection& connection, std::string statement);
    // Stops the count.
    ~TSqliteRowCounter();
    TSqliteRowCounter(const TSqliteRowCounter&) = delete;
    TSqliteRowCounter& operator=(const TSqliteRowCounter&) = delete;

    // Once the count is done: the rows, or -1 when they could not be counted (Error says why).
    // Empty while the count runs.
    std::optional<int64_t> Result() const;
    // Why the rows could not be counted; read it once Result is -1.
    const std::string& Error() const { return Error_; }
    // Interrupts a count still running and waits for its thread to end; Result stays empty then.
    void Stop();

private:
    void Count();
    // SQLite's progress handler: a nonzero answer interrupts the running statement.
    static int Interrupted(void* counter);

    // The file and key to open, copied for the thread.
    std::string Database_;
    std::string Password_;
    std::map<std::string, std::string> Options_;
    std::string Statement_;
    std::string Error_; // written by the thread before it publishes Rows_
    static constexpr int64_t Counting = -2;
    std::atomic<int64_t> Rows_{Counting};
    std::atomic<bool> Stopping_{false};
    std::thread Thread_;
};

} // namespace corvessa
