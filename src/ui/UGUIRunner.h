// The window run of the program: the Qt application, the main window and its message loop.
#pragma once

namespace corvessa {

class TApp;

// Runs the main window until it closes and returns the exit status. Without a display it says
// why no window can open and returns 2.
int RunMainWindow(TApp& app);

} // namespace corvessa
