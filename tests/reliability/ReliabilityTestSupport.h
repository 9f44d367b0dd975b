// Reliability tests' helpers for whole runs of the built program: the session file of one table
// converted into a MongoDB collection, the unattended run, and the rows of the bad file it leaves.
#pragma once

#include "support/ProcessRunner.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvessa::test {

constexpr size_t MiB = 1024 * 1024;

// The ".uld" session text that converts every row of the table into a collection of the same name,
// replacing what it held; extra lines end its [Convert] section.
std::string TableSessionText(const std::string& table, const std::string& destFields, const std::string& extra = "");

// Runs the built program with the parameters, no password coming from the environment.
ProcessResult RunUnattended(std::vector<std::string> parameters);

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
