// The corvessa program: with any parameter it runs a session from the command line, without
// parameters it opens the main window.
#include "app/UApp.h"
#include "app/UClassRegistration.h"
#include "app/UPellwick.h"
#include "platform/UProcessControl.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef CORVESSA_HAS_UI
#include "ui/UGUIRunner.h"
#include "ui/editor/UEditorRegistration.h"
#endif

int main(int argc, char** argv) {
    using namespace corvessa;
    ProtectProcess();
    try {
        RegisterAllClasses();
#ifdef CORVESSA_HAS_UI
        RegisterEditorClasses();
        SetGUIRunner(RunMainWindow);
#endif
        std::vector<std::string> arguments(argv + 1, argv + argc);
        return TCorvessa::GetApp(std::move(arguments), argv[0]).Run();
    } catch (const std::exception& error) {
        std::cerr << "corvessa: " << error.what() << "\n";
        return ExitInternalError;
    }
}
