// Registers the run-settings and execute pages and the save/load agent for creation by name, and
// gives the session manager its window dialogs.
#include "ui/runs/URunRegistration.h"

#include "base/URttiUtil.h"
#include "ui/runs/UConvertExecutePages.h"
#include "ui/runs/UConvertSessionSaveLoadAgent.h"
#include "ui/runs/URunSettingsPages.h"
#include "ui/runs/USessionSaveDlg.h"

namespace corvessa {

// The strings are the names pages are created by, written with "U" where the classes use "T";
// changing one breaks every page that asks for that name, and none of them can be created before
// this runs.
void RegisterRunClasses() {
    TRttiUtil::RegisterClass<TConvertRowsSelectUIPackage>("UConvertRowsSelectUIPackage");
    TRttiUtil::RegisterClass<TConvertRowsSelectController>("UConvertRowsSelectController");
    TRttiUtil::RegisterClass<TConvertMiscUIPackage>("UConvertMiscUIPackage");
    TRttiUtil::RegisterClass<TConvertMiscController>("UConvertMiscController");
    TRttiUtil::RegisterClass<TConvertExecuteUIPackage>("UConvertExecuteUIPackage");
    TRttiUtil::RegisterClass<TNItemConvertExecuteUIPackage>("UNItemConvertExecuteUIPackage");
    TRttiUtil::RegisterClass<TConvertSessionExecuteController>("UConvertSessionExecuteController");
    TRttiUtil::RegisterClass<TNItemConvertSessionExecuteController>("UNItemConvertSessionExecuteController");
    TRttiUtil::RegisterClass<TNullPreviewController>("UNullPreviewController");
    TRttiUtil::RegisterClass<TConvertSessionSaveLoadAgent>("UConvertSessionSaveLoadAgent");
    // After the classes, the session manager gets its window dialogs.
    InstallSessionDialogs();
}

} // namespace corvessa
