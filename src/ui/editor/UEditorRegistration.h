// Registers every class of the session editor (framework, wizard dialogs, pages) for creation by
// name, as the session object factory asks for them.
#pragma once

namespace corvessa {

void RegisterEditorClasses();

} // namespace corvessa
