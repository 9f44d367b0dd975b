// The process's own protections and its stop signals, each checked in a child process of its own.
#include "platform/UProcessControl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvessa {
namespace {

// Runs body in a child process and returns its wait status.
template <typename Body> int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(ProcessControl, CoreDumpsAreOffAndAFileSizeLimitFailsWritesInsteadOfKilling) {
    const int status = InChild([] {
        ProtectProcess();
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) return 1;
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return 2;
        struct sigaction fileSize {};
        sigaction(SIGXFSZ, nullptr, &fileSize);
        return fileSize.sa_handler == SIG_IGN ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: core limit, 2: dumpable, 3: SIGXFSZ";
}

TEST(ProcessControl, TheFirstStopSignalIsRecordedAndTheSecondEndsTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int status = InChild([signal] {
            InstallStopSignalHandlers();
            if (ReceivedStopSignal() != 0) return 1;
            raise(signal);
            if (ReceivedStopSignal() != signal) return 2;
            // Another stop signal keeps the first one's record.
            raise(signal == SIGINT ? SIGTERM : SIGINT);
            return 3; // not reached: the second signal ends the process
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal == SIGINT ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(ExitStatusForSignal(SIGINT), 130);
    EXPECT_EQ(ExitStatusForSignal(SIGTERM), 143);
    EXPECT_EQ(ExitStatusForSignal(SIGHUP), 129);
}

} // namespace
} // namespace corvessa
