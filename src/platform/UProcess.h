// Running other programs without a shell in between: one that is given input and whose output
// is collected, and one that is started detached and left to run on its own.
#pragma once

#include <string>
#include <vector>

namespace corvessa {

struct TCommandResult {
    int ExitStatus = -1; // 128 + signal number when the program was killed
    std::string Output;  // what it wrote to standard output
    std::string Errors;  // what it wrote to standard error
};

// Runs arguments[0] (searched on PATH) with the other arguments, feeds it input and waits for
// it. Raises EInOutError when the program cannot be started.
TCommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input = "");

// Starts the shell command text in a new session with no terminal and its output discarded,
// and returns at once; the command is not waited for and leaves no child behind.
void StartDetachedShellCommand(const std::string& command);

// The text between single quotes for the POSIX shell: every "'" becomes "'\''", so the shell
// takes any text (blanks, "$(...)", quotes, newlines) as one inert word.
std::string ShellQuote(const std::string& text);

// Splits a command-line text into arguments: blanks separate them, double quotes group blanks
// into one argument and are removed.
std::vector<std::string> SplitCommandLine(const std::string& text);

} // namespace corvessa
