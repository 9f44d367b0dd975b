// Runs a program as a child process and collects what it printed (standard output and error
// together) and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvessa::test {

struct ProcessResult {
    int ExitStatus = -1; // 128 + signal number when it was killed
    std::string Output;
};

// environment: variables to set for the child; an empty value removes the variable.
ProcessResult RunProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& standardInput = "");

} // namespace corvessa::test
