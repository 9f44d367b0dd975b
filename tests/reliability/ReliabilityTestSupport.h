// Reliability tests' helpers for whole runs of the built program: the session file of one table
// converted into a MongoDB collection, the unattended run, and the rows of the bad file it leaves.
#pragma once

#include "support/ProcessRunner.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace corvessa::test {

constexpr size_t MiB = 1024 * 1024;

// The ".uld" session text that converts every row of the table into a collection of the same name,
// replacing what it held; extra lines end its [Convert] section.
std::string TableSessionText(const std::string& table, const std::string& destFields, const std::string& extra = "");

// Runs the built program with the parameters, no password coming from the environment.
ProcessResult RunUnattended(std::vector<std::string> parameters);

class TCuttingRelay;

// How a run killed at a point of its conversation with the server ended.
struct TKilledRun {
    bool Killed = false; // the kill point was reached
    int Status = 0;      // the program's wait status
};

// Runs the built program with the parameters (no password from the environment), its output going
// to the output file, and kills it with SIGKILL where isKillPoint first answers true for a command
// the relay in front of its server sees: before it is passed on (replied false), or once its reply
// has arrived (replied true). The relay then drops both connections.
TKilledRun RunKilledAt(TCuttingRelay& relay, std::vector<std::string> parameters,
                       std::function<bool(const std::string& command, bool replied)> isKillPoint,
                       const std::string& outputFile);

// The kill point of RunKilledAt at the occurrence-th request of the command: before it is passed
// on, or with replied once its reply has arrived.
std::function<bool(const std::string& command, bool replied)> KillPointAt(std::string command, int occurrence,
                                                                          bool replied = false);

// Writes the table's session file (TableSessionText) and runs it against the FerretDB test server's
// database, the run's log going to the log file (removed first).
ProcessResult ConvertTableToTestServer(const std::string& session, const std::string& log,
                                       const std::string& database, const std::string& table,
                                       const std::string& destFields, const std::string& mongoDatabase);

// Occurrences of the text in the haystack.
size_t CountOf(const std::string& haystack, const std::string& text);

// The rows of a bad file: its lines without the byte-order mark, trimmed, blank ones left out.
std::vector<std::string> BadFileRows(const std::string& path);

// The messages of a run's log text without their time stamps, the elapsed times blanked out; a
// line without a stamp continues the message before it.
std::vector<std::string> LogMessages(const std::string& logText);

} // namespace corvessa::test
