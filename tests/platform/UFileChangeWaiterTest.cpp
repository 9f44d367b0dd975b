// The wait of watch mode: which writes wake it, one wake for a burst of writes, the longest wait
// without events, and a stop signal ending the wait and the watch loop.
#include "platform/UFileChangeWaiter.h"

#include "base/UExceptions.h"
#include "platform/UProcessControl.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvessa {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using test::WriteFile;

// Runs body in a child process (the stop signal's record stays there) and returns its exit code,
// or -1 when it did not exit normally.
template <typename Body> int InChild(Body body) {
    // fork runs body only in the child, and _exit ends it with body's result without running exit
    // handlers. The parent waits for the child and turns a death by signal into -1.
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only writes to the database file itself or to its "-wal" file count. Writes to "-shm", to longer
// or shorter names, or to another database's wal all let the 300 ms wait run out.
TEST(FileChangeWaiter, WakesForTheDatabaseAndItsWalFileOnly) {
    struct Case {
        const char* written;
        TFileChangeWake expected;
    };
    const Case cases[] = {
        {"app.db", TFileChangeWake::Changed},        {"app.db-wal", TFileChangeWake::Changed},
        {"app.db-shm", TFileChangeWake::TimedOut},   {"app.db-journal2", TFileChangeWake::TimedOut},
        {"other.db-wal", TFileChangeWake::TimedOut}, {"app.d", TFileChangeWake::TimedOut},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.written);
        // A fresh folder for each case keeps earlier writes from reaching the next waiter.
        TempDir folder;
        // The waiter exists before the write, so the write happens while watching is on; app.db
        // itself need not exist.
        TFileChangeWaiter waiter(folder.File("app.db"));
        WriteFile(folder.File(item.written), "page");
        EXPECT_EQ(waiter.Wait(300ms, 10ms), item.expected);
    }
}

// The waiter follows the link and watches the folder of the real file, so a wal file written
// beside real.db wakes it, even though it is absent from the links folder.
TEST(FileChangeWaiter, ADatabaseNamedThroughALinkIsWatchedWhereItLies) {
    TempDir elsewhere, links;
    WriteFile(elsewhere.File("real.db"), "");
    ASSERT_EQ(symlink(elsewhere.File("real.db").c_str(), links.File("app.db").c_str()), 0);
    TFileChangeWaiter waiter(links.File("app.db"));
    WriteFile(elsewhere.File("real.db-wal"), "page");
    EXPECT_EQ(waiter.Wait(2s, 10ms), TFileChangeWake::Changed);
}

// A transaction with two inserts and a separate update cause several writes to the database and
// its wal, yet only one wake is reported.
TEST(FileChangeWaiter, ACommitToAWalDatabaseWakesOnceAndTheNextWaitTimesOut) {
    test::SqliteTestDatabase database("live.db");
    database.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
    TFileChangeWaiter waiter(database.Path());
    database.Exec("BEGIN; INSERT INTO t(v) VALUES ('a'); INSERT INTO t(v) VALUES ('b'); COMMIT;");
    database.Exec("UPDATE t SET v = 'c' WHERE id = 1;");
    EXPECT_EQ(waiter.Wait(5s, 50ms), TFileChangeWake::Changed);
    // The writes of the burst were taken in by the first wake.
    EXPECT_EQ(waiter.Wait(200ms, 50ms), TFileChangeWake::TimedOut);
}

// Checks with a steady clock that a quiet wait really blocks for the whole limit before reporting
// TimedOut.
TEST(FileChangeWaiter, WithoutEventsTheLongestWaitPasses) {
    TempDir folder;
    WriteFile(folder.File("quiet.db"), "");
    TFileChangeWaiter waiter(folder.File("quiet.db"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.Wait(250ms, 10ms), TFileChangeWake::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

// The constructor throws EInOutError when the database's folder does not exist.
TEST(FileChangeWaiter, AFolderThatCannotBeWatchedIsAnError) {
    TempDir folder;
    EXPECT_THROW(TFileChangeWaiter(folder.File("missing/app.db")), EInOutError);
}

// Runs in a child because the handlers record the signal for the rest of the process. A thread
// sends the signal after 100 ms, and Wait, with its 60 s limit, must return Stopped well before
// then.
TEST(FileChangeWaiter, AStopSignalEndsTheWait) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const int code = InChild([signal] {
            TempDir folder;
            TFileChangeWaiter waiter(folder.File("app.db"));
            InstallStopSignalHandlers();
            std::thread sender([signal] {
                std::this_thread::sleep_for(100ms);
                kill(getpid(), signal);
            });
            const TFileChangeWake wake = waiter.Wait(60s, 10ms);
            sender.join();
            return wake == TFileChangeWake::Stopped ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
    }
}

// The first pass runs with no change made yet. It writes the wal, so the following wait wakes at
// once and a second pass runs. That pass raises SIGTERM but still returns true, and the watch then
// ends reporting it was stopped. The exit code is 1 when the watch did not report a stop, and 10
// plus the count when the number of passes is wrong.
TEST(FileChangeWaiter, TheWatchRepeatsPassesOnChangesAndFinishesThePassInFlightWhenStopped) {
    const int code = InChild([] {
        TempDir folder;
        const std::string database = folder.File("app.db");
        TFileChangeWaiter waiter(database);
        InstallStopSignalHandlers();
        int passes = 0;
        const bool stopped = WatchForChanges(
            waiter,
            [&] {
                ++passes;
                if (passes == 1) WriteFile(database + "-wal", "a change while the pass runs");
                if (passes == 2) raise(SIGTERM); // the pass goes on to its end
                return true;
            },
            60s, 10ms);
        if (!stopped) return 1;
        return passes == 2 ? 0 : 10 + passes;
    });
    EXPECT_EQ(code, 0) << "1: not ended as stopped, 1x: that many passes";
}

// A pass returning false ends the watch at once: WatchForChanges returns false and no second pass
// runs.
TEST(FileChangeWaiter, AFailedPassEndsTheWatch) {
    TempDir folder;
    TFileChangeWaiter waiter(folder.File("app.db"));
    int passes = 0;
    EXPECT_FALSE(WatchForChanges(
        waiter,
        [&] {
            ++passes;
            return false;
        },
        60s, 10ms));
    EXPECT_EQ(passes, 1);
}

} // namespace
} // namespace corvessa
