// The user's crontab: read with "crontab -l", written with "crontab -", split into lines and
// entries, and the escaping cron asks of a command's "%" signs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class TCrontab {
public:
    // command: the crontab program and any leading arguments ("-l" or "-" is added).
    explicit TCrontab(std::vector<std::string> command = {"crontab"}) : Command_(std::move(command)) {}

    // The crontab's text; empty when the user has none. Raises ESchedulerError
    // ("Cannot read the crontab: <reason>") when crontab fails otherwise.
    std::string ReadText() const;
    // Installs the text as the user's crontab. Raises ESchedulerError ("Cannot write the
    // crontab: <reason>") when crontab refuses it; the crontab is then unchanged.
    void WriteText(const std::string& text) const;

    const std::vector<std::string>& Command() const { return Command_; }

private:
    std::vector<std::string> Command_;
};

// The lines of a crontab text without their line feeds (a carriage return stays in its line).
std::vector<std::string> SplitCrontabLines(const std::string& text);
// The lines, each ended by a line feed.
std::string JoinCrontabLines(const std::vector<std::string>& lines);

// A crontab line that runs something: its schedule (five fields or an "@" word) and its
// command as cron stores it.
struct TCrontabEntry {
    std::string Schedule;
    std::string Command;
};
// The entry on the line; none for blank lines, comments and variable settings ("NAME=value").
std::optional<TCrontabEntry> SplitCrontabEntry(const std::string& line);

// The shell command written so that cron hands it to the shell unchanged: every "%" (which cron
// would turn into a line break) is escaped, also inside single-quoted words.
std::string CronEscapeCommand(const std::string& shellCommand);

} // namespace corvessa
