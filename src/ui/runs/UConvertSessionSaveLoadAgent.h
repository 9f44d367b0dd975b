// The save/load agent of a session window: closing asks "Save changed session now?", "Save
// Session" validates and stores the pages before the save dialog, and a session file is loaded
// into the session and shown on the pages; the application's session manager asks the questions.
#pragma once

#include "ui/editor/UConvertSessionViewConfiguration.h"

namespace corvessa {

class TSessionManager;

class TConvertSessionSaveLoadAgent : public TSessionSaveLoadAgent {
    CORVESSA_CLASS(TConvertSessionSaveLoadAgent)

public:
    bool QuerySaveOnClose() override;
    bool SaveSessionAs() override;
    void LoadSessionFile(const std::string& fileName) override;
    // The application's manager is used when none is set.
    void SetSessionManager(TSessionManager* manager) { Manager_ = manager; }

private:
    TSessionManager* Manager() const;
    TSessionManager* Manager_ = nullptr; // not owned
};

} // namespace corvessa
