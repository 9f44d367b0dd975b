// Unhandled errors and logged errors of window mode: logged, shown in the error report, and the
// error memory cleared afterwards.
#include "UiTestSupport.h"

#include "app/UApp.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "platform/UAppSettings.h"
#include "ui/UDialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace corvessa {
namespace {

// A window-mode application whose window run is the test body.
class TWindowRunApp : public TApp {
public:
    // The program path ends in "corvessa-ui-test", the same name later passed to GetAppDataFolder
    // to find the error log.
    TWindowRunApp(std::function<void()> body) : TApp({}, "/opt/corvessa-ui-test"), Body(std::move(body)) {}
    // A failed ASSERT in the body only leaves the lambda, so Run still returns ExitSuccess and
    // gtest records the failure.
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

        // Nothing is logged yet, so the call must show no dialog.
        ShowLoggedErrors("Run finished with errors");
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << "nothing logged, nothing shown";

        TLog::Global().Error("row 3 failed");
        ShowLoggedErrors("Run finished with errors");
        EXPECT_EQ(dialogs.LastMessage(), "Run finished with errors");
        // Showing the logged errors empties the error memory, so they are not shown twice.
        EXPECT_EQ(ErrorMemoryLog()->GetText(), "");

        HandleException("disk full");
        EXPECT_EQ(dialogs.LastMessage(), "disk full");
        EXPECT_EQ(ErrorMemoryLog()->GetText(), "");
    });
    EXPECT_EQ(app.Run(), ExitSuccess);
    // Read after Run returns; each error, logged or handled, is written as "[error]", a tab, then
    // its text.
    const std::string log = ReadFileText(GetAppDataFolder("corvessa-ui-test") + "exception.log");
    EXPECT_NE(log.find("[error]\trow 3 failed"), std::string::npos) << log;
    EXPECT_NE(log.find("[error]\tdisk full"), std::string::npos) << log;
}

// The report shows the error's first line without the part's own prefix, with an icon; the whole
// text waits behind "Show details".
TEST(WindowErrors, TheReportLeadsWithTheErrorAndKeepsTheDetailsOneClickAway) {
    // "MongoWire: not connected" loses its prefix and gains a capital; the reader case keeps only
    // its first line; the last two keep their text before the colon, so not every leading "x: " is
    // a prefix.
    const struct {
        const char* Message;
        const char* Headline;
    } cases[] = {
        {"MongoWire: not connected", "Not connected"},
        {"TReadAheadDataReader: the reader thread stopped\nat row 7", "The reader thread stopped"},
        {"no such table: orders", "No such table: orders"},
        {"Source DB Table: \"orders\" not exists.", "Source DB Table: \"orders\" not exists."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorHeadline(c.Message), c.Headline) << c.Message;

    const std::unique_ptr<QDialog> report(NewErrorReport(nullptr, "MongoWire: not connected\nwhile inserting into orders"));
    // Shown first because the details' isVisible stays false while the dialog is hidden, which
    // would make the click check prove nothing.
    report->show();
    EXPECT_EQ(test::Child<QLabel>(report.get(), "lblError")->text(), "Not connected");
    EXPECT_FALSE(test::Child<QLabel>(report.get(), "lblErrorIcon")->pixmap().isNull());
    auto* details = test::Child<QPlainTextEdit>(report.get(), "memErrorDetails");
    EXPECT_FALSE(details->isVisible());
    test::Child<QPushButton>(report.get(), "btnShowDetails")->click();
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->toPlainText(), "MongoWire: not connected\nwhile inserting into orders");
}

} // namespace
} // namespace corvessa
