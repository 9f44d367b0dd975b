// The "Create Batch File" dialog: the session, log and batch file names, the source and target
// logon settings that go into the session file (passwords masked), and "OK" (make the script and
// open it in a text editor) or "Create && Schedule Task" (make it and hand it to the scheduled
// tasks window).
#pragma once

#include "session/UBatchFile.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QLabel;

namespace corvessa {

class TFileNameEdit;

class TLogonBatchFileCreateDlg : public QDialog {
    Q_OBJECT

public:
    // The options are the caller's; the dialog fills their file names.
    TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent = nullptr);

    // Validates the names and the logon settings, writes the logon sections and the script; a
    // failure is shown and the dialog stays open. True when the file was made.
    bool CreateFile();

    // Opens a new batch file for reading (the desktop's text editor); tests replace it.
    static std::function<void(const QString& batchFile)>& OpenBatchFileHook();
    // Shows the scheduled-tasks window for the new batch file; tests replace it.
    static std::function<void(const QString& batchFile, QWidget* parent)>& ScheduleTaskHook();

private:
    void Ok();
    void CreateAndSchedule();
    void TakeFileNames();

    TLogonBatchOptions& Options_;
    TFileNameEdit* SessionFile_;
    TFileNameEdit* LogFile_;
    TFileNameEdit* BatchFile_;
};

// Runs the dialog modally on the options; true when a batch file was made.
bool RunBatchFileDialog(TLogonBatchOptions& options, QWidget* parent);

// "Tools > Create Batch File": the application's batch file creator with empty file names.
void ShowCreateBatchFileDialog(QWidget* parent);

} // namespace corvessa
