// Saving sessions from the windows: the saver of one session (ask to save changes, the save dialog
// and its outcome), the process-wide session manager that the application owns (it also opens the
// batch file dialog after "Save && Make Batch File"), the checks of the "Save Session" dialog, and
// the save/load flows of a session window over its pages. The dialogs themselves belong to the
// window layer, which installs them through SessionDialogs().
#pragma once

#include "session/UBatchFile.h"

#include <functional>
#include <memory>
#include <string>

namespace corvessa {

class TTaskSession;

// How the "Save Session" dialog ended.
enum class TSaveDialogResult { Cancel, Ok, SaveAndMakeBatch };

// The saver of one session; the window layer supplies the two questions it asks.
class TSessionSaver {
public:
    explicit TSessionSaver(TTaskSession& session) : Session_(session) {}
    virtual ~TSessionSaver() = default;

    // True only for a session that is not blank, is modified, and whose user answers Yes to
    // "Save changed session now?" + CR LF + its display name.
    bool AskSaveIfChanged();
    // Runs the save dialog and saves the session to the chosen file unless it was cancelled.
    void ShowSaveDialog();
    // The dialog ended with "Save && Make Batch File".
    bool MakeBatch = false;

    // "Save Session (" + display name with every CR LF as two blanks + ")".
    std::string SaveCaption() const;

protected:
    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // The save dialog on fileName (in: the session's file, out: the chosen one).
    virtual TSaveDialogResult RunSaveDialog(std::string& fileName, const std::string& caption) = 0;

    TTaskSession& Session_;
};

// The dialogs of the window layer; empty outside window mode.
struct TSessionDialogs {
    std::function<std::unique_ptr<TSessionSaver>(TTaskSession& session)> NewSaver;
    TBatchFileDialogRunner BatchFileDialog;
};
TSessionDialogs& SessionDialogs();

// One per process, owned by the application.
class TSessionManager {
public:
    explicit TSessionManager(TLogonBatchFileCreator* batchFileCreator) : BatchFileCreator(batchFileCreator) {}

    // The saver's question; false without a window layer.
    bool AskSaveIfChanged(TTaskSession& session);
    // The save dialog; after "Save && Make Batch File" the batch file dialog for the saved file.
    // True when the session file exists afterwards.
    bool SaveAs(TTaskSession& session);

    TLogonBatchFileCreator* BatchFileCreator; // not owned
};

// The application's session manager; without a conversion application, a process-wide one that
// saves sessions but makes no batch files.
TSessionManager* AppSessionManager();

// The checks of the "Save Session" dialog on a typed name. Completes fileName (a name without a
// folder goes into the default session folder with its blanks as "_", a name without extension
// gets "." + defaultExt) and makes sure the file exists or can be made (an empty file is
// created). False with errorText "Please choose/enter Sessoin file." for a blank name, or
// "Can not create Session file \"<name>\": <reason>, please select another file.".
bool CheckSessionFileName(std::string& fileName, const std::string& defaultExt, std::string& errorText);

// The three passes of a session window over its page controllers.
class ISessionFormMapper {
public:
    virtual ~ISessionFormMapper() = default;
    // The pages' values into the session's options.
    virtual void SaveSessionOptions() = 0;
    // The session's options onto the pages.
    virtual void LoadSessionOptions() = 0;
    // Every page's checks, stopping at the first that fails.
    virtual bool Validate() = 0;
};

// May the window close: stores the pages' values; a changed session the user wants saved is
// validated (false when that fails) and goes through the save dialog, after which the window may
// close whatever the dialog did. Errors are swallowed. Without a manager the window just closes.
bool QuerySaveOnClose(TTaskSession& session, ISessionFormMapper& formMapper, TSessionManager* manager);
// Validates the pages, stores their values and runs the save dialog; true when the file exists.
bool SaveSessionAs(TTaskSession& session, ISessionFormMapper& formMapper, TSessionManager* manager);
// Loads the file into the session and shows it on the pages.
void LoadSessionFile(TTaskSession& session, ISessionFormMapper& formMapper, const std::string& fileName);

} // namespace corvessa
