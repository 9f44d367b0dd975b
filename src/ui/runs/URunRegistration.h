// Registers the run-settings and execute pages and the progress parts for creation by name.
#pragma once

namespace corvessa {

void RegisterRunClasses();

} // namespace corvessa
