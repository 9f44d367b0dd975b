/*
 * Counts a statement's rows on a worker thread started by the constructor, through a read-only
 * connection of its own and a count(*) wrapper. The thread publishes its count to Rows_ with a
 * release store that Result reads with acquire, which also makes Error_ visible. Stop sets a flag
 * that SQLite's progress handler polls, then joins.
 */
#include "sourcedb/USqliteRowCounter.h"

#include <sqlite3.h>

namespace corvessa {

namespace {

// SQLite virtual-machine steps between two looks at the stop request.
constexpr int StepsBetweenStopChecks = 1000;

} // namespace

TSqliteRowCounter::TSqliteRowCounter(const TSqliteConnection& connection, std::string statement)
    : Database_(connection.Database), Password_(connection.Password), Options_(connection.SpecificOptions),
      Statement_(std::move(statement)) {
    // Started last, after every member the thread reads is initialised; the destructor's join
    // keeps this valid for the thread.
    Thread_ = std::thread([this] { Count(); });
}

TSqliteRowCounter::~TSqliteRowCounter() {
    Stop();
}

std::optional<int64_t> TSqliteRowCounter::Result() const {
    const int64_t rows = Rows_.load(std::memory_order_acquire);
    if (rows == Counting) return std::nullopt;
    return rows;
}

void TSqliteRowCounter::Stop() {
    Stopping_.store(true, std::memory_order_relaxed);
    if (Thread_.joinable()) Thread_.join();
}

int TSqliteRowCounter::Interrupted(void* counter) {
    return static_cast<TSqliteRowCounter*>(counter)->Stopping_.load(std::memory_order_relaxed) ? 1 : 0;
}

void TSqliteRowCounter::Count() {
    int64_t rows = -1;
    try {
        TSqliteConnection connection;
        connection.Database = Database_;
        connection.Password = Password_;
        connection.SpecificOptions = Options_;
        connection.ReadOnly = true;
        connection.Connect();
        // Installed before the query runs, so the whole count can be interrupted; an interrupted
        // step fails and the error lands in the catch below.
        sqlite3_progress_handler(connection.Handle(), StepsBetweenStopChecks, &TSqliteRowCounter::Interrupted, this);
        TSqliteQuery count(connection);
        count.Open(TSqliteQuery::CountSql(Statement_));
        rows = count.AsInt64(0);
    } catch (const std::exception& error) {
        Error_ = error.what();
    }
    // A stopped count has no result.
    if (!Stopping_.load(std::memory_order_relaxed)) Rows_.store(rows, std::memory_order_release);
}

} // namespace corvessa
