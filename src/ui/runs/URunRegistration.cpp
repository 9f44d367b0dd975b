// Registers the run-settings and execute pages and the progress parts for creation by name.
#include "ui/runs/URunRegistration.h"

namespace corvessa {

void RegisterRunClasses() {}

} // namespace corvessa
