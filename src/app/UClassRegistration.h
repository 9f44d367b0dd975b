// Start-up registration of every class that is created by qualified name, run once before the
// application object is made (and by tests that create objects by name).
#pragma once

namespace corvessa {

// Safe to call more than once: the later calls do nothing.
void RegisterAllClasses();

} // namespace corvessa
