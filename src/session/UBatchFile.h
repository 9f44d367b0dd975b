// Batch files: a shell script that runs a saved session unattended with its log file. Making one
// writes the current source and MongoDB logon settings into the session file's "SourceDB" and
// "TargetDB" sections, from which the command line logs on. The dialog that asks for the three
// file names belongs to the window layer and is reached through the batch file creator.
#pragma once

#include <functional>
#include <string>

namespace corvessa {

class TDBLogonOption;
class TLogonOption;

// The option text with the value after every password=" (up to the next double quote) replaced
// by "******".
std::string MaskPasswords(const std::string& text);
// The logon settings' command-line text with the password shown as "******" whatever it holds.
std::string MaskedCmdLineText(TLogonOption& option);

class TBatchOptions {
public:
    virtual ~TBatchOptions() = default;

    // Checks the three file names: "Please enter sessoin file name.", "Please enter log file name.",
    // "Please enter batch file name." in ErrorMessage when one is empty.
    virtual bool Validate();
    // Writes the batch file (replacing one that exists), executable.
    virtual void CreateBatchFile();

    // The script: "#!/bin/sh", then the program, two blanks, session=<file> and logfile=<file>,
    // each word shell-quoted.
    std::string BatchFileText() const;

    std::string ParamName = "session";
    std::string SessionFile;
    std::string LogFile;
    std::string BatchFile;
    std::string ErrorMessage;
    std::string ProgramFile; // the full path of the program; the running one by default

    // The extension of batch files, without the dot.
    static constexpr const char* DefaultExt = "sh";
    // The session file with the first occurrence of its extension replaced by ".log" / ".sh".
    static std::string DefaultLogFileFor(const std::string& sessionFile);
    static std::string DefaultBatchFileFor(const std::string& sessionFile);
    // The full path of the running program.
    static std::string RunningProgramFile();
};

class TLogonBatchOptions : public TBatchOptions {
public:
    TLogonBatchOptions(TDBLogonOption* sourceLogonOption, TLogonOption* destLogonOption)
        : SourceLogonOption(sourceLogonOption), DestLogonOption(destLogonOption) {}

    // The logon settings' own validation first, then the file names.
    bool Validate() override;
    // The two logon sections into the session file (readable by its owner only when a password
    // is stored), then the batch file.
    void CreateBatchFile() override;

    std::string SourceTypeText() const;
    std::string DestTypeText() const;
    // The command-line texts of the two logon settings, the password masked.
    std::string SourceOptionText() const;
    std::string DestOptionText() const;

    TDBLogonOption* SourceLogonOption; // not owned
    TLogonOption* DestLogonOption;     // not owned
};

class TBatchFileCreator {
public:
    virtual ~TBatchFileCreator() = default;
    // Runs the dialog; true when a batch file was made.
    virtual bool ShowDialog() = 0;
};

// Runs the "Create Batch File" dialog on the options; installed by the window layer.
using TBatchFileDialogRunner = std::function<bool(TLogonBatchOptions& options)>;

class TLogonBatchFileCreator : public TBatchFileCreator {
public:
    void SetSourceLogonOption(TDBLogonOption* option) { SourceLogonOption = option; }
    void SetDestLogonOption(TLogonOption* option) { DestLogonOption = option; }
    // False without a dialog runner (no window layer).
    bool ShowDialog() override;
    // The dialog with the session file, log file and batch file names filled in.
    bool ShowDialogFor(const std::string& sessionFile);

    TBatchFileDialogRunner DialogRunner;
    TDBLogonOption* SourceLogonOption = nullptr; // not owned
    TLogonOption* DestLogonOption = nullptr;     // not owned
};

} // namespace corvessa
