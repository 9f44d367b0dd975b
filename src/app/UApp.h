// The application object and its class chain TApp -> TDataApp -> TConvertApp -> TPellwick ->
// TCorvessa: one per process, created by TCorvessa::GetApp, choosing between the command line
// (any parameter) and the main window (none, or a session file alone).
#pragma once

#include "base/ULogger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvessa {

// Exit statuses of the program.
constexpr int ExitSuccess = 0;
constexpr int ExitItemFailed = 1;     // an item failed or converted only partly
constexpr int ExitUsageError = 2;     // logon, usage or session-file error; no window possible
constexpr int ExitInternalError = 3;

class TApp {
public:
    TApp(std::vector<std::string> arguments, const std::string& programPath);
    virtual ~TApp();

    // Command-line mode: any parameter but a lone session file.
    virtual bool IsCmdLineMode() const { return !Arguments.empty() && SessionFileToOpen().empty(); }
    // The session file (".uld", ".ulq", ".uls", ".ula") given as the only parameter, as the desktop
    // passes a file opened with the program: the main window opens it. Empty otherwise.
    std::string SessionFileToOpen() const;
    virtual void InitSettings() {}
    // Runs the whole life of the process and returns its exit status.
    virtual int Run();
    virtual int RunCmdLine() { return ExitSuccess; }
    virtual int RunGUI() = 0;
    virtual std::string GetSystemInfo() const;

    // The existing application object; raises "TApp not create." when there is none.
    static TApp& GetApp();
    static TApp* Instance();

    bool IsGUIMode = false;
    std::string AppName;
    std::vector<std::string> Arguments; // the parameters, without the program itself

protected:
    void CreateLogAppenders();
    void FreeLogAppenders();

private:
    std::unique_ptr<TLogAppender> ExceptionLog_;
    std::unique_ptr<TMemoryLogAppender> ErrorMemoryLog_;
};

class TDataApp : public TApp {
public:
    using TApp::TApp;
    void InitSettings() override;
};

// True when an application object exists and runs in window mode.
bool IsGUIMode();

// The program file's name without its folder, with the first ".exe" removed (case-sensitive).
std::string AppNameFromPath(const std::string& programPath);

// The error memory log of window mode (1,024 characters at error level), when it exists.
TMemoryLogAppender* ErrorMemoryLog();

} // namespace corvessa
