// Registers every class of the session editor for creation by name.
#include "ui/editor/UEditorRegistration.h"

#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UConvertUIPackage.h"
#include "ui/editor/USetControllers.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UPageRegistration.h"
#include "ui/runs/URunRegistration.h"

namespace corvessa {

// Each class is registered under its "U" name, the name it is later created by; wizard dialogs,
// pages and run classes are registered by their own functions, called at the end.
void RegisterEditorClasses() {
    TRttiUtil::RegisterClass<TPartUIPackage>("UPartUIPackage");
    TRttiUtil::RegisterClass<TConvertUIPackage>("UConvertUIPackage");
    TRttiUtil::RegisterClass<TBatchConvertUIPackage>("UBatchConvertUIPackage");
    TRttiUtil::RegisterClass<TNItemSourceSetUIPackage>("UNItemSourceSetUIPackage");
    TRttiUtil::RegisterClass<TNItemDestSetUIPackage>("UNItemDestSetUIPackage");
    TRttiUtil::RegisterClass<TNullItemMapUIPackage>("UNullItemMapUIPackage");
    TRttiUtil::RegisterClass<T1ItemSourceSetController>("U1ItemSourceSetController");
    TRttiUtil::RegisterClass<TNItemSourceSetController>("UNItemSourceSetController");
    TRttiUtil::RegisterClass<T1ItemDestSetController>("U1ItemDestSetController");
    TRttiUtil::RegisterClass<TNItemDestSetController>("UNItemDestSetController");
    TRttiUtil::RegisterClass<TNToNItemMapController>("UNToNItemMapController");
    TRttiUtil::RegisterClass<TNullItemMapController>("UNullItemMapController");
    TRttiUtil::RegisterClass<TConvertSessionViewConfiguration>("UConvertSessionViewConfiguration");
    // These three calls register the remaining editor classes; together with the calls above they
    // make RegisterEditorClasses cover the whole session editor.
    RegisterWizardDialogs();
    RegisterPageClasses();
    RegisterRunClasses();
}

} // namespace corvessa
