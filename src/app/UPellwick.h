// The SQLite-to-MongoDB application (TPellwick) and this product's leaf class (TCorvessa).
#pragma once

#include "app/UConvertApp.h"

#include <functional>

namespace corvessa {

// Runs the main window and returns the exit status; installed by the window layer when the
// program is built with it.
using TGUIRunner = std::function<int(TApp& app)>;
void SetGUIRunner(TGUIRunner runner);

class TPellwick : public TConvertApp {
public:
    using TConvertApp::TConvertApp;
    int RunCmdLine() override;
    int RunGUI() override;
};

// Returns the application object as a TPellwick; raises "TPellwick not create." without one.
TPellwick& GetPellwickApp();

class TCorvessa : public TPellwick {
public:
    using TPellwick::TPellwick;
    // The single application object, created on the first call.
    static TApp& GetApp(std::vector<std::string> arguments, const std::string& programPath);
};

} // namespace corvessa
