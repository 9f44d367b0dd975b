// The "Save Session" dialog (file name with the session's filter and extension, a description,
// "OK", "Cancel" and "Save && Make Batch File"), the window saver that asks its questions with
// message boxes and this dialog, and the installation of both for the session manager.
#pragma once

#include "session/USessionManager.h"

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace corvessa {

class TFileNameEdit;

class TSessionSaveDlg : public QDialog {
    Q_OBJECT

public:
    explicit TSessionSaveDlg(QWidget* parent = nullptr);

    void SetFileName(const std::string& fileName);
    std::string FileName() const;
    void SetFilter(const std::string& filter, const std::string& defaultExt);
    void SetDescription(const std::string& text);
    // How the dialog ended (Cancel until "OK" or "Save && Make Batch File" accepted it).
    TSaveDialogResult Result() const { return Result_; }

private:
    // Checks and completes the name; on success ends the dialog with result.
    void Accept(TSaveDialogResult result);

    TFileNameEdit* FileEdit_;
    QLabel* Description_;
    std::string DefaultExt_;
    TSaveDialogResult Result_ = TSaveDialogResult::Cancel;
};

// Asks with a Yes/No message box and the "Save Session" dialog.
class TGUISessionSaver : public TSessionSaver {
public:
    TGUISessionSaver(TTaskSession& session, QWidget* parent) : TSessionSaver(session), Parent_(parent) {}

protected:
    bool AskYesNo(const std::string& text) override;
    TSaveDialogResult RunSaveDialog(std::string& fileName, const std::string& caption) override;

private:
    QWidget* Parent_;
};

// Gives the session manager its window dialogs (save questions, save dialog, batch file dialog).
void InstallSessionDialogs();

} // namespace corvessa
