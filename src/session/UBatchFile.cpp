// Batch file options, the script text, its shell quoting and the masked logon texts.
#include "session/UBatchFile.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/UMyIniFile.h"
#include "platform/UProcess.h"
#include "sourcedb/UDBLogonOption.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace corvessa {

// Example: user="a" password="x" becomes user="a" password="******". The search runs on a
// lowercase copy, so Password=" is found too. from stops at the closing quote, so the next piece
// copies that quote and the next search starts there.
std::string MaskPasswords(const std::string& text) {
    static const std::string marker = "password=\"";
    std::string result;
    size_t from = 0;
    for (;;) {
        const size_t at = LowerCase(text).find(marker, from);
        if (at == std::string::npos) break;
        const size_t valueStart = at + marker.size();
        const size_t valueEnd = text.find('"', valueStart);
        if (valueEnd == std::string::npos) break;
        // An empty password stays empty: stars would suggest one is stored.
        result += text.substr(from, valueStart - from) + (valueEnd > valueStart ? "******" : "");
        from = valueEnd;
    }
    return result + text.substr(from);
}

// option is changed for the duration of the call and restored on both the normal path and the
// throwing one. MaskPasswords then also covers any other password=" in the text.
std::string MaskedCmdLineText(TLogonOption& option) {
    // The password is replaced before the text is made, so no character of it can show.
    const std::string password = option.Password;
    option.Password = password.empty() ? "" : "******";
    std::string text;
    try {
        text = option.GetCmdLineText();
    } catch (...) {
        option.Password = password;
        throw;
    }
    option.Password = password;
    return MaskPasswords(text);
}

// --- TBatchOptions ----------------------------------------------------------------------------

bool TBatchOptions::Validate() {
    // The names are checked in order, and only the first empty one is reported.
    if (SessionFile.empty()) {
        ErrorMessage = "Please enter sessoin file name.";
        return false;
    }
    if (LogFile.empty()) {
        ErrorMessage = "Please enter log file name.";
        return false;
    }
    if (BatchFile.empty()) {
        ErrorMessage = "Please enter batch file name.";
        return false;
    }
    return true;
}

std::string TBatchOptions::RunningProgramFile() {
    char path[PATH_MAX];
    // readlink does not end the path with a NUL, so the returned length sizes the string. On
    // failure the bare name is used, which sh looks up in PATH.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "corvessa";
    return std::string(path, size_t(length));
}

std::string TBatchOptions::BatchFileText() const {
    const std::string program = ProgramFile.empty() ? RunningProgramFile() : ProgramFile;
    return "#!/bin/sh\n" + ShellQuote(program) + "  " + ShellQuote(ParamName + "=" + ExpandFileName(SessionFile)) + " " +
           ShellQuote("logfile=" + ExpandFileName(LogFile)) + "\n";
}

void TBatchOptions::CreateBatchFile() {
    WriteFileAtomically(BatchFile, BatchFileText());
    // Mode 0755 lets the script run directly; a failure raises EInOutError carrying errno and the
    // file name.
    if (::chmod(BatchFile.c_str(), 0755) != 0) throw EInOutError::FromErrno(errno, BatchFile);
}

namespace {
std::string ReplaceExtension(const std::string& sessionFile, const std::string& newExt) {
    const std::string ext = ExtractFileExt(sessionFile);
    // Without an extension the new one is appended: "job" gives "job.log". Otherwise "job.ini"
    // gives "job.log".
    if (ext.empty()) return sessionFile + newExt;
    const size_t at = sessionFile.find(ext);
    return sessionFile.substr(0, at) + newExt + sessionFile.substr(at + ext.size());
}
} // namespace

std::string TBatchOptions::DefaultLogFileFor(const std::string& sessionFile) {
    return ReplaceExtension(sessionFile, ".log");
}

std::string TBatchOptions::DefaultBatchFileFor(const std::string& sessionFile) {
    return ReplaceExtension(sessionFile, std::string(".") + DefaultExt);
}

// --- TLogonBatchOptions -----------------------------------------------------------------------

bool TLogonBatchOptions::Validate() {
    // Source is checked before target, null options are skipped, and the first failing option's
    // message is copied.
    for (TLogonOption* option : {static_cast<TLogonOption*>(SourceLogonOption), DestLogonOption}) {
        if (option != nullptr && !option->Validate()) {
            ErrorMessage = option->ErrorMessage;
            return false;
        }
    }
    return TBatchOptions::Validate();
}

void TLogonBatchOptions::CreateBatchFile() {
    const bool holdsPassword = (SourceLogonOption != nullptr && !SourceLogonOption->Password.empty()) ||
                               (DestLogonOption != nullptr && !DestLogonOption->Password.empty());
    // The session file is made private before the password goes in; its rewrites keep the mode.
    if (holdsPassword && !SetFileMode(SessionFile, 0600)) throw EInOutError::FromErrno(errno, SessionFile);
    TMyIniFile ini(SessionFile);
    // Both sections are written inside one update bracket, and only after EndUpdate is the batch
    // file written.
    ini.BeginUpdate();
    if (SourceLogonOption != nullptr) SourceLogonOption->WriteIni(ini, "SourceDB");
    if (DestLogonOption != nullptr) DestLogonOption->WriteIni(ini, "TargetDB");
    ini.EndUpdate();
    TBatchOptions::CreateBatchFile();
}

std::string TLogonBatchOptions::SourceTypeText() const {
    // Returns "" when there is no option or it has no type.
    if (SourceLogonOption == nullptr || SourceLogonOption->GetDBType().empty()) return "";
    return SourceLogonOption->GetDBType() + " (Source DB)";
}

std::string TLogonBatchOptions::DestTypeText() const {
    if (DestLogonOption == nullptr || DestLogonOption->GetDBType().empty()) return "";
    return DestLogonOption->GetDBType() + " (Target DB)";
}

std::string TLogonBatchOptions::SourceOptionText() const {
    return SourceLogonOption == nullptr ? "" : MaskedCmdLineText(*SourceLogonOption);
}

std::string TLogonBatchOptions::DestOptionText() const {
    return DestLogonOption == nullptr ? "" : MaskedCmdLineText(*DestLogonOption);
}

// --- TLogonBatchFileCreator -------------------------------------------------------------------

bool TLogonBatchFileCreator::ShowDialog() {
    if (!DialogRunner) return false;
    // The options are built anew on each call, so the three file names start empty; ShowDialogFor
    // fills them from the session file.
    TLogonBatchOptions options(SourceLogonOption, DestLogonOption);
    return DialogRunner(options);
}

bool TLogonBatchFileCreator::ShowDialogFor(const std::string& sessionFile) {
    if (!DialogRunner) return false;
    TLogonBatchOptions options(SourceLogonOption, DestLogonOption);
    options.SessionFile = sessionFile;
    options.LogFile = TBatchOptions::DefaultLogFileFor(sessionFile);
    options.BatchFile = TBatchOptions::DefaultBatchFileFor(sessionFile);
    return DialogRunner(options);
}

} // namespace corvessa
