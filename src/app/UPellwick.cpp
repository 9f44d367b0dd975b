#include "app/UPellwick.h"

#include "app/UExceptions.h"
#include "log/ULog.h"

#include <iostream>

namespace corvessa {

namespace {
TGUIRunner& GUIRunner() {
    static TGUIRunner runner;
    return runner;
}
} // namespace

void SetGUIRunner(TGUIRunner runner) { GUIRunner() = std::move(runner); }

int TPellwick::RunCmdLine() {
    TLog::Global().Debug("No session given: nothing to convert.");
    std::cerr << AppName << ": no session given; nothing to convert.\n";
    return ExitSuccess;
}

int TPellwick::RunGUI() {
    if (!GUIRunner()) {
        std::cerr << AppName << ": cannot open the main window: this build has no window mode.\n"
                  << "Run a session from the command line instead: " << AppName << " session=FILE\n";
        return ExitUsageError;
    }
    return GUIRunner()(*this);
}

TPellwick& GetPellwickApp() {
    auto* app = dynamic_cast<TPellwick*>(TApp::Instance());
    if (!app) throw Exception("TPellwick not create.");
    return *app;
}

TApp& TCorvessa::GetApp(std::vector<std::string> arguments, const std::string& programPath) {
    if (TApp* existing = TApp::Instance()) return *existing;
    static std::unique_ptr<TCorvessa> app;
    app = std::make_unique<TCorvessa>(std::move(arguments), programPath);
    return *app;
}

} // namespace corvessa
