// Registers the session editor's page packages and controllers for creation by name.
#include "ui/pages/UPageRegistration.h"

namespace corvessa {

void RegisterPageClasses() {}

} // namespace corvessa
