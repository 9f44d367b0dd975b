// Child processes through posix_spawn: pipes for input and output, read with poll so that a
// program writing much while it is fed never blocks against us.
#include "platform/UProcess.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace corvessa {

std::string ShellQuote(const std::string& text) {
    // Example: it's becomes 'it'\''s'.
    return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

namespace {

// Both ends of a pipe, closed when the object goes.
struct TPipe {
    // -1 marks a closed end, so CloseEnd and the destructor never close an end twice.
    int Fd[2] = {-1, -1};
    TPipe() {
        // O_CLOEXEC keeps the pipes out of other children; the copies that dup2 makes in the child
        // as standard streams do not carry the flag.
        if (::pipe2(Fd, O_CLOEXEC) != 0) throw EInOutError::FromErrno(errno, "pipe");
    }
    ~TPipe() {
        CloseEnd(0);
        CloseEnd(1);
    }
    void CloseEnd(int end) {
        if (Fd[end] >= 0) ::close(Fd[end]);
        Fd[end] = -1;
    }
};

// Spawns arguments[0] with the file actions; raises when it cannot be started.
pid_t Spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers; they stay valid while arguments lives.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno.
    const int error = ::posix_spawnp(&pid, argv[0], actions, attributes, argv.data(), environ);
    if (error != 0) throw EInOutError::FromErrno(error, arguments[0]);
    return pid;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention: killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

TCommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input) {
    if (arguments.empty()) throw Exception("No program to run");
    TPipe in, out, err;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in.Fd[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out.Fd[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err.Fd[1], STDERR_FILENO);
    pid_t pid = 0;
    try {
        pid = Spawn(arguments, &actions, nullptr);
    } catch (...) {
        ::posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that its reads see end of file once the child exits.
    in.CloseEnd(0);
    out.CloseEnd(1);
    err.CloseEnd(1);

    // A program that stops reading early must not kill us with SIGPIPE.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    TCommandResult result;
    size_t written = 0;
    // With no input, standard input is closed at once, and a program reading it sees end of input.
    if (input.empty()) in.CloseEnd(1);
    char buffer[4096];
    while (out.Fd[0] >= 0 || err.Fd[0] >= 0 || in.Fd[1] >= 0) {
        // poll ignores negative descriptors, so closed ends drop out while the loop runs until all
        // three are closed.
        pollfd fds[3] = {{out.Fd[0], POLLIN, 0}, {err.Fd[0], POLLIN, 0}, {in.Fd[1], POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are taken too, so the read that returns 0 or fails happens and
            // closes the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.Output : result.Errors).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? out : err).CloseEnd(0);
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in.Fd[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // The write end closes after the last byte or on a write error such as EPIPE, which is
            // reported because SIGPIPE is ignored.
            if ((n < 0 && errno != EINTR) || written == input.size()) in.CloseEnd(1);
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Waited for only after both output pipes reached end of file.
    result.ExitStatus = WaitForExit(pid);
    return result;
}

void StartDetachedShellCommand(const std::string& command) {
    // A short-lived shell in a new session puts the command in the background and ends; the
    // command is then adopted by init, so nothing is left for us to wait for.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    try {
        // The command reaches the inner shell as $1, not as script text, so it needs no quoting;
        // the outer shell starts it in the background with every stream on /dev/null and exits.
        pid = Spawn({"/bin/sh", "-c", "\"$0\" -c \"$1\" </dev/null >/dev/null 2>&1 &", "/bin/sh", command}, nullptr,
                    &attributes);
    } catch (...) {
        ::posix_spawnattr_destroy(&attributes);
        throw;
    }
    ::posix_spawnattr_destroy(&attributes);
    // Reaps the outer shell, which ends at once, so no zombie is left.
    WaitForExit(pid);
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : text) {
        // A quote toggles grouping anywhere in an argument: a"b c"d gives "ab cd", and "" alone
        // gives an empty argument.
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

} // namespace corvessa
