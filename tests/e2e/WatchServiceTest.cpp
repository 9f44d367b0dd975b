// install_service=1 and remove_service=1 run by the built program (and watch=1's refusals): the unit file it writes for a
// session whose path holds blanks, "%", "$" and quotes, what it asks of the user's service manager
// (a systemctl of the test's own on PATH) or tells the user to run when none answers, and the
// removal. No logon is made: the session's databases need not be reachable.
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvessa::test {
namespace {

// Fixture whose SetUp gives each test a fresh temporary folder holding a session file inside a
// folder with an awkward name, plus a fake systemctl that records every call it gets.
class WatchService : public ::testing::Test {
protected:
    void SetUp() override {
        // The session folder's name holds a blank, "%", "$" and double quotes, so that the unit
        // file has to escape each of them. It must exist before the session file is written into
        // it.
        ASSERT_EQ(mkdir(Dir.File("my 50% $shop \"v2\"").c_str(), 0755), 0);
        WriteFile(Session, "[Convert]\nConvertType=TableSetToMongoCollectionSet\n");
        ASSERT_EQ(mkdir(Dir.File("bin").c_str(), 0755), 0);
        // The fake systemctl appends its arguments to calls.log, one line per call. When its
        // second argument is show-environment (the first is --user), it exits with the status
        // stored in the "manager" file, which lets the test decide whether a service manager
        // answers. Every other call exits 0.
        WriteFile(Dir.File("bin/systemctl"), "#!/bin/sh\necho \"$*\" >> '" + Dir.File("calls.log") +
                                                 "'\n[ \"$2\" = show-environment ] && exit \"$(cat '" +
                                                 Dir.File("manager") + "')\"\nexit 0\n");
        ASSERT_EQ(chmod(Dir.File("bin/systemctl").c_str(), 0755), 0);
    }

    // Writes "0" (answers) or "1" (does not) to the manager file before each run. It points HOME
    // and both XDG folders into the temporary folder so the unit file lands under
    // config/systemd/user, and puts the fake bin first on PATH.
    ProcessResult Run(const std::string& parameter, bool managerAnswers) {
        WriteFile(Dir.File("manager"), managerAnswers ? "0" : "1");
        return RunProgram({CORVESSA_BINARY, "session=" + Session, parameter},
                          {{"HOME", Dir.Path()},
                           {"XDG_CONFIG_HOME", Dir.File("config")},
                           {"XDG_DATA_HOME", Dir.File("data")},
                           {"PATH", Dir.File("bin") + ":/usr/bin:/bin"}});
    }

    TempDir Dir;
    // Members are built in declaration order, so Dir already exists when Session and UnitFile call
    // Dir.File.
    const std::string Session = Dir.File("my 50% $shop \"v2\"/orders & more.ula");
    // The expected unit name has three underscores where "orders & more" has a blank, "&" and a
    // blank.
    const std::string UnitFile = Dir.File("config/systemd/user/corvessa-orders___more.service");
};

TEST_F(WatchService, InstallingWritesTheUnitAndStartsItAndRemovingTakesItAway) {
    const ProcessResult installed = Run("install_service=1", true);
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Output;
    EXPECT_NE(installed.Output.find("Service corvessa-orders___more.service written to " + UnitFile +
                                    ", enabled and started."),
              std::string::npos)
        << installed.Output;
    const std::string unit = ReadFile(UnitFile);
    // The session's folder, with systemd's escapes: "%" as "%%", "$" as "$$", quotes escaped.
    const std::string folder = Dir.Path() + "/my 50%% $$shop \\\"v2\\\"";
    // Each ExecStart argument is quoted on its own. The log file sits next to the session with the
    // same stem and ".log", and the service runs the program with watch=1.
    EXPECT_NE(unit.find("\nExecStart=\"" + std::string(CORVESSA_BINARY) + "\" \"session=" + folder +
                        "/orders & more.ula\" \"logfile=" + folder + "/orders & more.log\" \"watch=1\"\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    // On install the manager is probed first, then reloaded so it sees the new unit, and only then
    // is the unit enabled and started.
    EXPECT_EQ(ReadFile(Dir.File("calls.log")),
              "--user show-environment\n--user daemon-reload\n--user enable --now corvessa-orders___more.service\n");

    // The call log is emptied so that only the removal's calls are compared below.
    WriteFile(Dir.File("calls.log"), "");
    // "true" is accepted here as well as "1".
    const ProcessResult removed = Run("remove_service=true", true);
    ASSERT_EQ(removed.ExitStatus, 0) << removed.Output;
    EXPECT_NE(removed.Output.find("Service corvessa-orders___more.service removed"), std::string::npos)
        << removed.Output;
    EXPECT_TRUE(ReadFile(UnitFile).empty());
    // Removal reverses the install order: the unit is disabled and stopped before the reload, so
    // the manager forgets it once the file is gone.
    EXPECT_EQ(ReadFile(Dir.File("calls.log")),
              "--user show-environment\n--user disable --now corvessa-orders___more.service\n--user daemon-reload\n");
}

TEST_F(WatchService, WithoutAServiceManagerTheCommandsToRunAreGiven) {
    // The probe exits 1 here, which is how "no manager answers" is simulated.
    const ProcessResult installed = Run("install_service=1", false);
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Output;
    // The unit file is still written even when no manager answers; only the manager calls are
    // skipped.
    EXPECT_FALSE(ReadFile(UnitFile).empty());
    EXPECT_NE(installed.Output.find("does not answer here; to finish, run:\n  systemctl --user daemon-reload\n"
                                    "  systemctl --user enable --now 'corvessa-orders___more.service'"),
              std::string::npos)
        << installed.Output;
    // After the failed probe, no reload or enable call is made; the commands are printed for the
    // user instead.
    EXPECT_EQ(ReadFile(Dir.File("calls.log")), "--user show-environment\n");

    const ProcessResult removed = Run("remove_service=1", false);
    ASSERT_EQ(removed.ExitStatus, 0) << removed.Output;
    EXPECT_TRUE(ReadFile(UnitFile).empty());
    // Without a manager, removal prints the stop command for the user and still deletes the unit
    // file.
    EXPECT_NE(removed.Output.find("  systemctl --user stop 'corvessa-orders___more.service'"), std::string::npos)
        << removed.Output;
}

TEST_F(WatchService, AWatchWithAnotherModeIsAUsageError) {
    // Each case pairs the extra parameters with the refusal text expected in the output.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"watch=1", "sync=1"}, "sync=, watch=, sync_setup= and sync_remove= cannot be given together."},
        {{"watch=1", "sync_setup=1"}, "sync=, watch=, sync_setup= and sync_remove= cannot be given together."},
        {{"watch=1", "resume=1"}, "watch= and resume= cannot be given together."},
    };
    for (const auto& [parameters, message] : cases) {
        std::vector<std::string> command{CORVESSA_BINARY, "session=" + Session};
        command.insert(command.end(), parameters.begin(), parameters.end());
        const ProcessResult result = RunProgram(command, {{"HOME", Dir.Path()}, {"XDG_CONFIG_HOME", Dir.File("config")},
                                                          {"XDG_DATA_HOME", Dir.File("data")}});
        // Exit status 2 marks a usage error.
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        EXPECT_NE(result.Output.find(message), std::string::npos) << result.Output;
    }
    // Without session=, watch=1 is refused because the service would have no session to keep in
    // step.
    const ProcessResult noSession = RunProgram({CORVESSA_BINARY, "watch=1"}, {{"HOME", Dir.Path()}});
    EXPECT_EQ(noSession.ExitStatus, 2) << noSession.Output;
    EXPECT_NE(noSession.Output.find("watch= needs the session to keep in step (session=FILE)."), std::string::npos)
        << noSession.Output;
}

TEST_F(WatchService, BothAtOnceIsAUsageError) {
    // A probe would succeed here, so the refusal checked below can only come from the parameter
    // check itself.
    WriteFile(Dir.File("manager"), "0");
    const ProcessResult both = RunProgram({CORVESSA_BINARY, "session=" + Session, "install_service=1",
                                           "remove_service=1"},
                                          {{"HOME", Dir.Path()}, {"XDG_CONFIG_HOME", Dir.File("config")},
                                           {"XDG_DATA_HOME", Dir.File("data")}, {"PATH", Dir.File("bin")}});
    EXPECT_EQ(both.ExitStatus, 2) << both.Output;
    EXPECT_NE(both.Output.find("install_service= and remove_service= cannot be given together."),
              std::string::npos)
        << both.Output;
    // Nothing is written when the parameters are refused.
    EXPECT_TRUE(ReadFile(UnitFile).empty());
}

} // namespace
} // namespace corvessa::test
