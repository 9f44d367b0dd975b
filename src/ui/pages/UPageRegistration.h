// Registers the session editor's page packages and controllers for creation by name.
#pragma once

namespace corvessa {

void RegisterPageClasses();

} // namespace corvessa
