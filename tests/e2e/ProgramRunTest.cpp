// The built program run as a user runs it.
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

using corvessa::test::RunProgram;

TEST(ProgramRun, AnyParameterSelectsTheCommandLine) {
    // No window opens even without a display: an unknown parameter is refused by its name, and
    // without a session there is nothing to log on with.
    const auto unknown = RunProgram({CORVESSA_BINARY, "anything=1"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(unknown.ExitStatus, 2) << unknown.Output;
    EXPECT_NE(unknown.Output.find("Unknown parameter: anything. See corvessa --help"), std::string::npos)
        << unknown.Output;
    EXPECT_EQ(unknown.Output.find("main window"), std::string::npos) << unknown.Output;
    const auto noSession = RunProgram({CORVESSA_BINARY, "logfile="}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(noSession.ExitStatus, 2) << noSession.Output;
    EXPECT_NE(noSession.Output.find("Can not logon Source DB, no cmd params, no ini values."), std::string::npos)
        << noSession.Output;
    EXPECT_EQ(noSession.Output.find("main window"), std::string::npos) << noSession.Output;
}

TEST(ProgramRun, ASessionFileAloneSelectsTheMainWindow) {
    // As the desktop opens a double-clicked session file: without a display the window cannot open,
    // and the run says so rather than refusing the file as a parameter.
    const auto result = RunProgram({CORVESSA_BINARY, "/nowhere/shop orders.ULQ"},
                                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(result.ExitStatus, 2) << result.Output;
    EXPECT_NE(result.Output.find("cannot open the main window"), std::string::npos) << result.Output;
    EXPECT_EQ(result.Output.find("Unknown parameter"), std::string::npos) << result.Output;
}

TEST(ProgramRun, WithoutParametersOrDisplayItSaysWhyNoWindowOpens) {
    const auto result = RunProgram({CORVESSA_BINARY}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(result.ExitStatus, 2) << result.Output;
    EXPECT_NE(result.Output.find("cannot open the main window"), std::string::npos) << result.Output;
}
