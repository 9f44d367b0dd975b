// Runs programs as child processes: to the end, collecting what they printed (standard output and
// error together, through a pipe or a pseudo-terminal) and their exit status; or in the background,
// for a test that signals them.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvessa::test {

struct ProcessResult {
    int ExitStatus = -1; // 128 + signal number when it was killed
    std::string Output;
};

// environment (here and below): variables to set for the child; an empty value removes the variable.
ProcessResult RunProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& standardInput = "");

// Runs the program with standard output, error and input on a pseudo-terminal, as in a terminal
// window.
ProcessResult RunOnTerminal(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment = {});

// A program started in the background, its standard output and error going to the output file;
// one still running when the object goes is killed.
class TBackgroundProgram {
public:
    TBackgroundProgram(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::string& outputFile);
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    pid_t Pid() const { return Pid_; }
    // Waits until the program has ended; its wait status (WIFEXITED and the like read it).
    int Wait();

private:
    pid_t Pid_ = -1;
};

} // namespace corvessa::test
