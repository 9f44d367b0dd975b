// Unit names, unit text and the user manager's steps of the watch service.
#include "platform/USystemdService.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "platform/UFolders.h"
#include "platform/UProcess.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace corvessa {

std::string SystemdUserUnitFolder() { return ConfigHomeFolder() + "/systemd/user"; }

std::string ServiceUnitNameFor(const std::string& sessionFile) {
    const std::string fileName = ExtractFileName(sessionFile);
    std::string stem = fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size());
    for (char& character : stem) {
        const bool safe = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                          (character >= '0' && character <= '9') || character == '_' || character == '.' ||
                          character == '-';
        if (!safe) character = '_';
    }
    return "corvessa-" + stem + ".service";
}

// Each byte of the word is copied, escaped or replaced on its own, so a multi-byte character
// passes through unchanged. The "\x" escape needs the five-byte buffer: four characters (byte 0x01
// gives "\x01") plus the terminating zero. A tab or newline gets its short C escape rather than
// the hex form.
std::string SystemdQuote(const std::string& word) {
    std::string quoted = "\"";
    for (const char character : word) {
        switch (character) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '%': quoted += "%%"; break;
        case '$': quoted += "$$"; break;
        case '\n': quoted += "\\n"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(character));
                quoted += escape;
            } else {
                quoted += character;
            }
        }
    }
    return quoted + "\"";
}

namespace {

// A description line's text: specifiers escaped, control characters (which would end the line) as
// blanks.
std::string DescriptionText(const std::string& text) {
    // Each "%" is doubled so systemd takes it literally. Any control byte, including a newline,
    // becomes one blank, so the text stays on the Description line.
    std::string line;
    for (const char character : text) {
        if (character == '%')
            line += "%%";
        else if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f)
            line += ' ';
        else
            line += character;
    }
    return line;
}

} // namespace

// The words are quoted one by one and joined with single blanks, so {"/bin/x", "a b"} becomes
// "\"/bin/x\" \"a b\"" on the ExecStart line.
std::string ServiceUnitText(const std::string& sessionFile, const std::vector<std::string>& commandLine) {
    std::string command;
    for (const std::string& word : commandLine) command += (command.empty() ? "" : " ") + SystemdQuote(word);
    return "# Made by Corvessa (install_service=1); removed by remove_service=1.\n"
           "[Unit]\n"
           "Description=" + DescriptionText("Corvessa keeps MongoDB in step with " + sessionFile) + "\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + command + "\n"
           "Restart=on-failure\n"
           "RestartSec=30\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

// "show-environment" only queries the user manager, so a zero exit status means a manager
// answered. If systemctl cannot be started, RunCommand raises EInOutError and this returns false.
// Any other exception still propagates.
bool TSystemdUserServices::ManagerAnswers() const {
    std::vector<std::string> arguments = Systemctl_;
    arguments.insert(arguments.end(), {"--user", "show-environment"});
    try {
        return RunCommand(arguments).ExitStatus == 0;
    } catch (const EInOutError&) {
        return false; // no systemctl
    }
}

// The message prefers systemctl's error output and falls back to its normal output. Trailing line
// breaks are trimmed. The shown command always reads "systemctl --user", even when Systemctl_
// names another program.
void TSystemdUserServices::Systemctl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = Systemctl_;
    command.emplace_back("--user");
    command.insert(command.end(), arguments.begin(), arguments.end());
    const TCommandResult result = RunCommand(command);
    if (result.ExitStatus == 0) return;
    std::string words = result.Errors.empty() ? result.Output : result.Errors;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    std::string shown = "systemctl --user";
    for (const std::string& argument : arguments) shown += " " + argument;
    throw Exception(shown + " failed: " + words);
}

// UnitFile is set before anything can fail, so the returned change always names the path.
TServiceChange TSystemdUserServices::Install(const std::string& unitName, const std::string& unitText) const {
    TServiceChange change;
    change.UnitFile = UnitFolder_ + "/" + unitName;
    if (!DirectoryExists(UnitFolder_) && !ForceDirectories(UnitFolder_))
        throw EInOutError(0, "Cannot create \"" + UnitFolder_ + "\"");
    WriteFileDurably(change.UnitFile, unitText, 0644);
    // The manager is asked only after the unit file is written. daemon-reload must come before
    // enable so the manager sees the new or replaced unit.
    if (ManagerAnswers()) {
        Systemctl({"daemon-reload"});
        Systemctl({"enable", "--now", unitName});
        change.ManagerDidIt = true;
    } else {
        // Only the unit name is shell-quoted here; the commands themselves are fixed text.
        change.CommandsToRun = {"systemctl --user daemon-reload",
                                "systemctl --user enable --now " + ShellQuote(unitName)};
    }
    return change;
}

TServiceChange TSystemdUserServices::Remove(const std::string& unitName) const {
    TServiceChange change;
    change.UnitFile = UnitFolder_ + "/" + unitName;
    // Whether the manager answers is asked once, so the disabling step and the final reload follow
    // the same branch.
    const bool answers = ManagerAnswers();
    // Disabling runs only while the unit file still exists, before it is deleted below.
    if (answers && FileExists(change.UnitFile)) Systemctl({"disable", "--now", unitName});
    // Without a manager the enabling link is removed here, as disabling would.
    const std::string enablingLink = UnitFolder_ + "/default.target.wants/" + unitName;
    // A missing link or unit file (ENOENT) is not an error, so calling Remove again on a removed
    // service succeeds. Any other unlink failure raises EInOutError with the path.
    if (::unlink(enablingLink.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno, enablingLink);
    if (::unlink(change.UnitFile.c_str()) != 0 && errno != ENOENT)
        throw EInOutError::FromErrno(errno, change.UnitFile);
    if (answers) {
        // The reload comes after both files are gone, so the manager forgets the unit.
        Systemctl({"daemon-reload"});
        change.ManagerDidIt = true;
    } else {
        // Without a manager, the user is told to stop the service first and then reload.
        change.CommandsToRun = {"systemctl --user stop " + ShellQuote(unitName), "systemctl --user daemon-reload"};
    }
    return change;
}

} // namespace corvessa
