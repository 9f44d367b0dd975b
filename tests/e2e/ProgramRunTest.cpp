// The built program run as a user runs it.
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

using corvessa::test::RunProgram;

TEST(ProgramRun, AnyParameterSelectsTheCommandLineAndExitsCleanly) {
    const auto result = RunProgram({CORVESSA_BINARY, "anything=1"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
}

TEST(ProgramRun, WithoutParametersOrDisplayItSaysWhyNoWindowOpens) {
    const auto result = RunProgram({CORVESSA_BINARY}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(result.ExitStatus, 2) << result.Output;
    EXPECT_NE(result.Output.find("cannot open the main window"), std::string::npos) << result.Output;
}
