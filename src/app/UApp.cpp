/*
 * Runs the application object's life and keeps its process-wide state. The constructor publishes
 * the object through a file-local pointer, which Instance, GetApp and the free IsGUIMode read, and
 * the destructor clears it. Run calls InitSettings first, then either hands over to RunCmdLine or
 * marks window mode and keeps an error-level exception log file and an error memory log on the
 * global log for as long as RunGUI lasts. SessionFileToOpen tells a lone session file from a
 * parameter, and GetSystemInfo reports the system name and the user's locale without adopting that
 * locale.
 */
#include "app/UApp.h"

#include "app/UCmdLineProcessor.h"
#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "sourcedb/UPasswordCrypt.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

namespace corvessa {

namespace {
// Set by the TApp constructor; it is cleared only by the destructor of the object it points to.
TApp* TheApp = nullptr;
// A view of the appender owned by ErrorMemoryLog_; it is non-null only between CreateLogAppenders
// and FreeLogAppenders.
TMemoryLogAppender* TheErrorMemoryLog = nullptr;

// Starts from "Linux" and replaces it with the PRETTY_NAME value from /etc/os-release when there
// is one, then appends the kernel's sysname, release and machine in parentheses.
std::string OperatingSystemName() {
    std::string name = "Linux";
    if (FileExists("/etc/os-release")) {
        try {
            for (const std::string& line : SplitString(ReadFileText("/etc/os-release"), '\n')) {
                // rfind with position 0 is a prefix test. The loop does not stop, so the last
                // PRETTY_NAME line wins.
                if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
                name = line.substr(12);
                // 12 is the length of "PRETTY_NAME=". Quotes are stripped only when both ends have
                // one, so a lone quote stays.
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            }
        } catch (const std::exception&) {
        }
    }
    utsname system{};
    // If uname fails, the name is returned without the parenthesized kernel part.
    if (::uname(&system) == 0)
        name += std::string(" (") + system.sysname + " " + system.release + " " + system.machine + ")";
    return name;
}
} // namespace

// "/opt/x/tool.exe" gives "tool". The first ".exe" is removed wherever it stands, so "a.exe.bak"
// gives "a.bak".
std::string AppNameFromPath(const std::string& programPath) {
    std::string name = ExtractFileName(programPath);
    const size_t exe = name.find(".exe");
    if (exe != std::string::npos) name.erase(exe, 4);
    return name;
}

TApp::TApp(std::vector<std::string> arguments, const std::string& programPath)
    : AppName(AppNameFromPath(programPath)), Arguments(std::move(arguments)) {
    // The last object constructed becomes the instance; an earlier one is not checked for.
    TheApp = this;
}

TApp::~TApp() {
    FreeLogAppenders();
    // The check keeps the destruction of an older object from clearing a newer instance.
    if (TheApp == this) TheApp = nullptr;
}

TApp* TApp::Instance() { return TheApp; }

TApp& TApp::GetApp() {
    if (!TheApp) throw Exception("TApp not create.");
    return *TheApp;
}

// InitSettings runs before the mode is chosen, so both RunCmdLine and RunGUI see the settings. In
// command-line mode IsGUIMode stays false and the window log appenders are never made.
int TApp::Run() {
    TLog::Global().Debug("Start " + AppName);
    InitSettings();
    if (IsCmdLineMode()) return RunCmdLine();
    IsGUIMode = true;
    CreateLogAppenders();
    const int status = RunGUI();
    FreeLogAppenders();
    return status;
}

std::string TApp::SessionFileToOpen() const {
    if (Arguments.size() != 1) return "";
    const std::string& argument = Arguments.front();
    // "session=x.ula" and the misspelt "sesion=x.ula" are parameters; "/data/a=b/x.ula" is a file
    // whose folder holds a "=".
    const std::optional<std::string> name = ParamName(argument);
    // A leading '-' marks an option. An argument whose text before '=' has no '/' is a name=value
    // parameter.
    if (argument.empty() || argument.front() == '-' || (name && name->find('/') == std::string::npos)) return "";
    const size_t dot = argument.rfind('.');
    // The dot must lie in the last path component: in "/a.b/x" a '/' follows the dot, so it is no
    // session file.
    if (dot == std::string::npos || argument.find('/', dot) != std::string::npos) return "";
    const std::string extension = argument.substr(dot);
    for (const char* sessionExtension : {".uld", ".ulq", ".uls", ".ula"})
        if (SameText(extension, sessionExtension)) return argument;
    return "";
}

void TApp::CreateLogAppenders() {
    auto exceptionLog = std::make_unique<TFileLogAppender>(GetAppDataFolder(AppName) + "exception.log");
    exceptionLog->SetErrorLevel();
    auto errorMemory = std::make_unique<TMemoryLogAppender>();
    errorMemory->SetErrorLevel();
    // The header describes this limit as 1,024 characters.
    errorMemory->MaxSize = 1024;
    // The appenders are registered before the unique_ptrs move into the members. A move transfers
    // the pointer, not the object, so the registered addresses stay valid.
    TLog::Global().AddAppender(exceptionLog.get());
    TLog::Global().AddAppender(errorMemory.get());
    ExceptionLog_ = std::move(exceptionLog);
    ErrorMemoryLog_ = std::move(errorMemory);
    TheErrorMemoryLog = ErrorMemoryLog_.get();
}

// Each appender is removed from the global log before it is destroyed, so the log never holds a
// dangling pointer. This also makes the destructor's call harmless after Run has already freed
// them.
void TApp::FreeLogAppenders() {
    if (ExceptionLog_) TLog::Global().RemoveAppender(ExceptionLog_.get());
    if (ErrorMemoryLog_) TLog::Global().RemoveAppender(ErrorMemoryLog_.get());
    ExceptionLog_.reset();
    ErrorMemoryLog_.reset();
    TheErrorMemoryLog = nullptr;
}

std::string TApp::GetSystemInfo() const {
    // The user's locale is looked at without making it the program's: numbers stay in the C locale.
    std::string language = "C";
    std::string decimalSeparator = ".";
    // newlocale with "" builds the locale from the environment. It is queried through the _l
    // functions and never installed. If it fails, "C" and "." are reported.
    if (locale_t userLocale = ::newlocale(LC_ALL_MASK, "", locale_t(nullptr))) {
        const char* languageName = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, userLocale);
        if (languageName && *languageName) language = languageName;
        const char* radix = ::nl_langinfo_l(RADIXCHAR, userLocale);
        if (radix && *radix) decimalSeparator = radix;
        ::freelocale(userLocale);
    }
    return OperatingSystemName() + "\nSystem Language: " + language + "\nSystem Decimal Separator: " +
           decimalSeparator;
}

// Calls the base settings first, then sets the password seed from the configuration, so that
// passwords read later use it.
void TDataApp::InitSettings() {
    TApp::InitSettings();
    SetPasswordSeed(AppConfig().PasswordSeed);
    MaxProgressStep = 1000;
}

bool IsGUIMode() { return TheApp && TheApp->IsGUIMode; }

TMemoryLogAppender* ErrorMemoryLog() { return TheErrorMemoryLog; }

} // namespace corvessa
