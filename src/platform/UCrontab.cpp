// Reading and writing the crontab through the crontab program, and the line grammar of crontab(5).
#include "platform/UCrontab.h"

#include "base/UStrUtils.h"
#include "platform/UCronSchedule.h"
#include "platform/UProcess.h"

#include <cctype>

namespace corvessa {

namespace {
// Command is taken by value, so Command_ keeps no added argument.
std::vector<std::string> WithArgument(std::vector<std::string> command, const char* argument) {
    command.emplace_back(argument);
    return command;
}

std::string Reason(const TCommandResult& result) {
    const std::string errors = Trim(result.Errors);
    // The error output is preferred; without it, for example, "exit status 1".
    return errors.empty() ? "exit status " + std::to_string(result.ExitStatus) : errors;
}
} // namespace

std::string TCrontab::ReadText() const {
    TCommandResult result;
    try {
        // Failures to run the program are rewrapped, so callers catch one error type.
        result = RunCommand(WithArgument(Command_, "-l"));
    } catch (const Exception& error) {
        throw ESchedulerError("Cannot read the crontab: " + error.Message());
    }
    if (result.ExitStatus == 0) return result.Output;
    // crontab -l fails this way when the user has no crontab, which is read as empty text.
    if (ContainsText(result.Errors, "no crontab for")) return "";
    throw ESchedulerError("Cannot read the crontab: " + Reason(result));
}

void TCrontab::WriteText(const std::string& text) const {
    TCommandResult result;
    try {
        // The new text goes to the program as its input.
        result = RunCommand(WithArgument(Command_, "-"), text);
    } catch (const Exception& error) {
        throw ESchedulerError("Cannot write the crontab: " + error.Message());
    }
    if (result.ExitStatus != 0) throw ESchedulerError("Cannot write the crontab: " + Reason(result));
}

std::vector<std::string> SplitCrontabLines(const std::string& text) {
    std::vector<std::string> lines = SplitString(text, '\n');
    // Dropping the empty last element lets JoinCrontabLines rebuild the text: "a\nb\n" gives two
    // lines and back.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string JoinCrontabLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::optional<TCrontabEntry> SplitCrontabEntry(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    // Leading blanks are allowed before a comment.
    if (at == std::string::npos || line[at] == '#') return std::nullopt;
    const auto skipWord = [&line](size_t from) {
        const size_t end = line.find_first_of(" \t", from);
        return end == std::string::npos ? line.size() : end;
    };
    const auto skipBlanks = [&line](size_t from) {
        const size_t next = line.find_first_not_of(" \t", from);
        return next == std::string::npos ? line.size() : next;
    };
    const size_t start = at;
    // The "@" word is not checked here; TCronSchedule::Parse does that.
    if (line[at] == '@') {
        at = skipWord(at);
    } else if (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == '*') {
        // Fields are only counted, not checked.
        for (int field = 0; field < 5; ++field) {
            if (field > 0) at = skipBlanks(at);
            // A line with fewer than five fields is no entry.
            if (at == line.size()) return std::nullopt;
            at = skipWord(at);
        }
    } else {
        return std::nullopt; // a variable setting or something cron would refuse
    }
    TCrontabEntry entry;
    entry.Schedule = line.substr(start, at - start);
    entry.Command = line.substr(skipBlanks(at));
    // A schedule with no command is no entry.
    if (entry.Command.empty()) return std::nullopt;
    return entry;
}

std::string CronEscapeCommand(const std::string& shellCommand) {
    std::string escaped;
    bool quoted = false;
    bool afterBackslash = false; // outside quotes a backslash makes the next character plain
    for (const char c : shellCommand) {
        // Inside quotes a backslash is plain, so only an unescaped quote toggles quoting.
        if (c == '\'' && !afterBackslash) quoted = !quoted;
        // A second backslash clears the flag, so "\\'" still toggles quoting.
        afterBackslash = !quoted && !afterBackslash && c == '\\';
        if (c != '%') {
            escaped += c;
        } else if (quoted) {
            // Leave the quotes for the escape, so no backslash of the word can pair with it.
            escaped += "'\\%'";
        } else {
            // date +%F becomes date +\%F.
            escaped += "\\%";
        }
    }
    return escaped;
}

} // namespace corvessa
