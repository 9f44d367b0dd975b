// Registers every class of the session editor for creation by name.
#include "ui/editor/UEditorRegistration.h"

#include "ui/pages/UPageRegistration.h"
#include "ui/runs/URunRegistration.h"

namespace corvessa {

void RegisterEditorClasses() {
    RegisterPageClasses();
    RegisterRunClasses();
}

} // namespace corvessa
