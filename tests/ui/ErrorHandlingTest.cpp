// Unhandled errors and logged errors of window mode: logged, shown in the error report, and the
// error memory cleared afterwards.
#include "UiTestSupport.h"

#include "app/UApp.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "platform/UAppSettings.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

// A window-mode application whose window run is the test body.
class TWindowRunApp : public TApp {
public:
    TWindowRunApp(std::function<void()> body) : TApp({}, "/opt/corvessa-ui-test"), Body(std::move(body)) {}
    int RunGUI() override {
        Body();
        return ExitSuccess;
    }
    std::function<void()> Body;
};

TEST(WindowErrors, HandleExceptionAndShowLoggedErrors) {
    test::TDialogRecorder dialogs;
    TWindowRunApp app([&dialogs] {
        ASSERT_TRUE(IsGUIMode());
        ASSERT_NE(ErrorMemoryLog(), nullptr);

        ShowLoggedErrors("Run finished with errors");
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << "nothing logged, nothing shown";

        TLog::Global().Error("row 3 failed");
        ShowLoggedErrors("Run finished with errors");
        EXPECT_EQ(dialogs.LastMessage(), "Run finished with errors");
        EXPECT_EQ(ErrorMemoryLog()->GetText(), "");

        HandleException("disk full");
        EXPECT_EQ(dialogs.LastMessage(), "disk full");
        EXPECT_EQ(ErrorMemoryLog()->GetText(), "");
    });
    EXPECT_EQ(app.Run(), ExitSuccess);
    const std::string log = ReadFileText(GetAppDataFolder("corvessa-ui-test") + "exception.log");
    EXPECT_NE(log.find("[error]\trow 3 failed"), std::string::npos) << log;
    EXPECT_NE(log.find("[error]\tdisk full"), std::string::npos) << log;
}

} // namespace
} // namespace corvessa
