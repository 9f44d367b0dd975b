// The session saver, the session manager and the save dialog's file name checks.
#include "session/USessionManager.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "session/UConvertGlobalStore.h"
#include "session/UTaskSession.h"

#include <cerrno>
#include <exception>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvessa {

// IsBlank is checked first, so a blank session never reaches IsModified and its probe-file
// comparison.
bool TSessionSaver::AskSaveIfChanged() {
    if (Session_.IsBlank() || !Session_.IsModified()) return false;
    return AskYesNo("Save changed session now?\r\n" + Session_.DisplayName());
}

std::string TSessionSaver::SaveCaption() const {
    // Example: display name "a\r\nb" gives "Save Session (a  b)".
    return "Save Session (" + ReplaceAll(Session_.DisplayName(), "\r\n", "  ") + ")";
}

void TSessionSaver::ShowSaveDialog() {
    std::string fileName = Session_.FileName;
    // fileName goes in as the session's file and comes back as the chosen one; that name is what
    // gets saved.
    const TSaveDialogResult result = RunSaveDialog(fileName, SaveCaption());
    if (result != TSaveDialogResult::Cancel) Session_.Save(fileName);
    // Set on every run, so a cancelled dialog clears a flag left by an earlier run.
    MakeBatch = result == TSaveDialogResult::SaveAndMakeBatch;
}

TSessionDialogs& SessionDialogs() {
    // One instance, made on first call and shared by every caller; the window layer fills its
    // members.
    static TSessionDialogs dialogs;
    return dialogs;
}

bool TSessionManager::AskSaveIfChanged(TTaskSession& session) {
    // Without an installed NewSaver (no window layer) nothing is asked and nothing is saved.
    if (!SessionDialogs().NewSaver) return false;
    return SessionDialogs().NewSaver(session)->AskSaveIfChanged();
}

bool TSessionManager::SaveAs(TTaskSession& session) {
    if (!SessionDialogs().NewSaver) return false;
    std::unique_ptr<TSessionSaver> saver = SessionDialogs().NewSaver(session);
    saver->ShowSaveDialog();
    // Checked after the dialog, so a cancel on an already saved session still returns true; an
    // unsaved session with empty FileName returns false.
    const bool exists = !session.FileName.empty() && FileExists(session.FileName);
    if (exists && saver->MakeBatch && BatchFileCreator != nullptr) {
        // Fills the runner only when the creator has none, keeping one set elsewhere.
        if (!BatchFileCreator->DialogRunner) BatchFileCreator->DialogRunner = SessionDialogs().BatchFileDialog;
        BatchFileCreator->ShowDialogFor(session.FileName);
    }
    return exists;
}

TSessionManager* AppSessionManager() {
    // Falls back to a manager with no batch file creator, so its SaveAs never opens the batch
    // dialog.
    if (TSessionManager* published = PublishedSessionManager()) return published;
    static TSessionManager withoutApplication(nullptr);
    return &withoutApplication;
}

bool CheckSessionFileName(std::string& fileName, const std::string& defaultExt, std::string& errorText) {
    if (Trim(fileName).empty()) {
        errorText = "Please choose/enter Sessoin file.";
        return false;
    }
    // Completion can throw when the default session folder cannot be created; that is not caught
    // here.
    fileName = CompleteSessionFileName(fileName, defaultExt);
    if (FileExists(fileName)) return true;
    // O_EXCL makes the open fail rather than truncate a file that appeared meanwhile; the empty
    // file left behind is what Save skips backing up.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        errorText = "Can not create Session file \"" + fileName + "\": " + std::strerror(errno) +
                    ", please select another file.";
        return false;
    }
    ::close(fd);
    return true;
}

bool QuerySaveOnClose(TTaskSession& session, ISessionFormMapper& formMapper, TSessionManager* manager) {
    // result is false only on the path that returns directly, so every caught exception lets the
    // window close.
    bool result = true;
    try {
        // Stored before the question, so IsModified compares the pages' current values.
        formMapper.SaveSessionOptions();
        if (manager == nullptr || !manager->AskSaveIfChanged(session)) return true;
        result = formMapper.Validate();
        if (!result) return false;
        // The SaveAs result is ignored: the window closes even after a cancelled dialog.
        manager->SaveAs(session);
        return true;
    } catch (const std::exception&) {
        return result;
    }
}

bool SaveSessionAs(TTaskSession& session, ISessionFormMapper& formMapper, TSessionManager* manager) {
    // Validation comes first, so invalid page values never reach the session's options.
    if (!formMapper.Validate()) return false;
    formMapper.SaveSessionOptions();
    return manager != nullptr && manager->SaveAs(session);
}

void LoadSessionFile(TTaskSession& session, ISessionFormMapper& formMapper, const std::string& fileName) {
    // The session loads before the pages, which then show the loaded options.
    session.Load(fileName);
    formMapper.LoadSessionOptions();
}

} // namespace corvessa
