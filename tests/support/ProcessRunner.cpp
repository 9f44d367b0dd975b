/*
 * Runs child processes by fork and execv, with all three ways sharing Exec (apply the environment
 * changes, then become the program) and ExitStatusOf. RunProgram feeds standard input through one
 * pipe and collects standard output and error together through another, then reaps the child.
 * RunOnTerminal does the same over a pseudo-terminal from forkpty. TBackgroundProgram sends both
 * output streams to a file and owns the process ID until Wait or its destructor reaps it.
 */
#include "support/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace corvessa::test {

namespace {

// In the child: sets its environment and becomes the program.
[[noreturn]] void Exec(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
    // This runs after fork, so setting or unsetting changes only the child's environment; an empty
    // value unsets the variable.
    for (const auto& [name, value] : environment) {
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // execv does no PATH search, so arguments[0] must be a path such as /bin/sh; the strings stay
    // valid because arguments outlives the call.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // If execv returns, _exit(127) ends the child without running the parent's static destructors,
    // so the forked copy of objects like the test servers' owner does not stop servers.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Everything readable from the descriptor until its end (or EIO, once a terminal's program has
// closed it).
std::string ReadToEnd(int handle) {
    std::string text;
    char buffer[4096];
    while (true) {
        // A read interrupted by a signal is retried; end of file, and any other error such as EIO
        // on a pseudo-terminal whose program has gone, ends the text.
        const ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, size_t(count));
    }
    return text;
}

int WaitFor(pid_t child) {
    int status = 0;
    // Retries only on EINTR; any other waitpid error leaves status at 0.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int ExitStatusOf(int status) {
    // Exit 3 gives 3; a child killed by SIGKILL (signal 9) gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ProcessResult RunProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::string& standardInput) {
    int output[2], input[2];
    // Only the child's standard streams hold the pipes: no other child started meanwhile, nor one
    // the program leaves running (a server the test-server script starts), keeps them open.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Both pipes are O_CLOEXEC, so only the dup2 copies on descriptors 0, 1 and 2 survive the
    // child's exec.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        Exec(arguments, environment);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The parent has already closed its copies of the child's ends, so reading output ends once
    // every holder of the write end exits. The whole input goes in one write; closing input[1]
    // then gives the child end of file, at once when there is no input.
    if (!standardInput.empty()) {
        ssize_t ignored = ::write(input[1], standardInput.data(), standardInput.size());
        (void)ignored;
    }
    ::close(input[1]);
    ProcessResult result;
    // Output is read to its end before waiting, so the child never blocks on a full pipe while the
    // parent waits.
    result.Output = ReadToEnd(output[0]);
    ::close(output[0]);
    result.ExitStatus = ExitStatusOf(WaitFor(child));
    return result;
}

ProcessResult RunOnTerminal(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment) {
    int terminal = -1;
    // forkpty gives the child the pseudo-terminal as its standard streams; terminal is the
    // parent's master side.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) Exec(arguments, environment);
    ProcessResult result;
    result.Output = ReadToEnd(terminal);
    ::close(terminal);
    result.ExitStatus = ExitStatusOf(WaitFor(child));
    return result;
}

TBackgroundProgram::TBackgroundProgram(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       const std::string& outputFile) {
    // O_CLOEXEC keeps the parent's descriptor out of other children; the child's dup2 copies on 1
    // and 2 survive exec, and the file is truncated for each program.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot create " + outputFile);
    Pid_ = ::fork();
    if (Pid_ < 0) {
        ::close(output);
        throw std::runtime_error("fork failed");
    }
    if (Pid_ == 0) {
        ::dup2(output, 1);
        ::dup2(output, 2);
        Exec(arguments, environment);
    }
    ::close(output);
}

// Only a program not yet waited for is killed and reaped; Wait sets Pid_ to -1, so the destructor
// then does nothing.
TBackgroundProgram::~TBackgroundProgram() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGKILL);
    WaitFor(Pid_);
}

// Returns the raw wait status, not ExitStatusOf's form, and -1 once the program has been waited
// for.
int TBackgroundProgram::Wait() {
    if (Pid_ <= 0) return -1;
    const int status = WaitFor(Pid_);
    Pid_ = -1;
    return status;
}

} // namespace corvessa::test
