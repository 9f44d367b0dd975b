#include "platform/UProcessControl.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace corvessa {

namespace {

volatile std::sig_atomic_t FirstStopSignal = 0;
// The self-pipe of the stop signal: its write end gets one byte at the first stop signal.
int StopPipe[2] = {-1, -1};

// Runs in the signal's context: only a flag is set, or the default action restored and the signal
// raised again to end the process as that signal does.
void OnStopSignal(int signal) {
    if (FirstStopSignal == 0) {
        FirstStopSignal = signal;
        const int savedErrno = errno;
        if (StopPipe[1] >= 0) (void)!::write(StopPipe[1], "s", 1);
        errno = savedErrno;
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void ProtectProcess() {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::signal(SIGXFSZ, SIG_IGN);
}

void InstallStopSignalHandlers() {
    if (StopPipe[0] < 0 && ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) StopPipe[0] = StopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes carry on: the run itself decides where to stop.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int ReceivedStopSignal() { return FirstStopSignal; }

int StopSignalDescriptor() { return StopPipe[0]; }

int ExitStatusForSignal(int signal) { return 128 + signal; }

} // namespace corvessa
