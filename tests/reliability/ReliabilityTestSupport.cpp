// Reliability tests' session texts, unattended runs, bad-file rows and log messages.
#include "reliability/ReliabilityTestSupport.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "mongo/CuttingRelay.h"
#include "support/MongoTestServer.h"
#include "support/TestFolders.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

namespace corvessa::test {

std::string TableSessionText(const std::string& table, const std::string& destFields, const std::string& extra) {
    // The extra text is appended after LoadRowsType as it stands, so it must end its own lines
    // with a newline.
    return "[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\nSourceTable=" +
           table + "\nCollection=" + table + "\nLoadType=Replace\nDestFields=" + destFields + "\nLoadRowsType=All\n" +
           extra;
}

ProcessResult RunUnattended(std::vector<std::string> parameters) {
    // The program path becomes the first argument. Both password variables are given to the child
    // empty.
    parameters.insert(parameters.begin(), CORVESSA_BINARY);
    return RunProgram(parameters, {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}});
}

TKilledRun RunKilledAt(TCuttingRelay& relay, std::vector<std::string> parameters,
                       std::function<bool(const std::string& command, bool replied)> isKillPoint,
                       const std::string& outputFile) {
    // Shared with the relay's thread, which may still be leaving the kill point when this returns.
    struct TTarget {
        std::atomic<pid_t> Pid{0};
        std::atomic<bool> Killed{false};
    };
    // The state is held by a shared pointer so that it outlives this call for the relay thread's
    // sake.
    auto target = std::make_shared<TTarget>();
    relay.Watch = [target, isKillPoint = std::move(isKillPoint)](const std::string& command, bool replied) {
        // After the kill, the watch answers false to every command, so it kills at most once.
        if (target->Killed || !isKillPoint(command, replied)) return false;
        while (target->Pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        target->Killed = true; // before the kill: Wait returns as soon as the program is gone
        ::kill(target->Pid, SIGKILL);
        return true;
    };
    parameters.insert(parameters.begin(), CORVESSA_BINARY);
    TKilledRun run;
    TBackgroundProgram program(parameters, {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}},
                               outputFile);
    target->Pid = program.Pid();
    run.Status = program.Wait();
    run.Killed = target->Killed;
    return run;
}

std::function<bool(const std::string& command, bool replied)> KillPointAt(std::string command, int occurrence,
                                                                          bool replied) {
    // The counter is shared by every copy of the lambda, so the count survives being copied into
    // the relay.
    auto seen = std::make_shared<int>(0);
    return [command = std::move(command), occurrence, replied, seen](const std::string& name, bool withReply) {
        if (name != command) return false;
        // Only requests are counted, and replies are matched against the count. With occurrence 2
        // and replied true, the second request sets seen to 2, but it matches only when that
        // request's reply arrives.
        if (!withReply) ++*seen;
        return withReply == replied && *seen == occurrence;
    };
}

ProcessResult ConvertTableToTestServer(const std::string& session, const std::string& log,
                                       const std::string& database, const std::string& table,
                                       const std::string& destFields, const std::string& mongoDatabase) {
    WriteFile(session, TableSessionText(table, destFields));
    // Deleting the log first means that what the test reads afterwards comes only from this run.
    DeleteFile(log);
    return RunUnattended({"session=" + session, "logfile=" + log, "sqlite_database=" + database,
                          "mongo_host=" + MongoTestServer().Host,
                          "mongo_port=" + std::to_string(MongoTestServer().Port), "mongo_database=" + mongoDatabase});
}

size_t CountOf(const std::string& haystack, const std::string& text) {
    size_t count = 0;
    // Each search restarts one byte past the last match, so overlapping matches count: "aa" in
    // "aaa" gives 2.
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++count;
    return count;
}

std::vector<std::string> BadFileRows(const std::string& path) {
    std::string text = ReadFile(path);
    // A byte-order mark is removed only at the very start of the file.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> rows;
    for (const std::string& line : SplitString(text, '\n'))
        if (!Trim(line).empty()) rows.push_back(Trim(line));
    return rows;
}

std::vector<std::string> LogMessages(const std::string& logText) {
    // A stamp is a bracketed prefix and a space at the start of a line. Elapsed times become
    // "Elapsed: T", so "Elapsed: 00:00:01.234" compares the same on every run.
    static const std::regex stamp(R"(^\[[^\]]*\] )");
    static const std::regex elapsed(R"(Elapsed: \d\d:\d\d:\d\d\.\d{3})");
    std::vector<std::string> messages;
    for (std::string line : SplitString(logText, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (std::regex_search(line, stamp))
            messages.push_back(std::regex_replace(std::regex_replace(line, stamp, ""), elapsed, "Elapsed: T"));
        else if (!messages.empty())
            messages.back() += "\n" + line;
    }
    return messages;
}

} // namespace corvessa::test
