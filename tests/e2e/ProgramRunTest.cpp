// The built program run as a user runs it.
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

using corvessa::test::RunProgram;

TEST(ProgramRun, AnyParameterSelectsTheCommandLine) {
    // No window opens even without a display; without a session there is nothing to log on with.
    const auto result = RunProgram({CORVESSA_BINARY, "anything=1"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(result.ExitStatus, 2) << result.Output;
    EXPECT_NE(result.Output.find("Can not logon Source DB, no cmd params, no ini values."), std::string::npos)
        << result.Output;
    EXPECT_EQ(result.Output.find("main window"), std::string::npos) << result.Output;
}

TEST(ProgramRun, WithoutParametersOrDisplayItSaysWhyNoWindowOpens) {
    const auto result = RunProgram({CORVESSA_BINARY}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(result.ExitStatus, 2) << result.Output;
    EXPECT_NE(result.Output.find("cannot open the main window"), std::string::npos) << result.Output;
}
