// Registration of the conversion engine's classes that sessions create by qualified name.
#pragma once

namespace corvessa {

// Registers "UTableSourceOptions.TTableSourceOptions", "UQuerySourceOptions.TQuerySourceOptions"
// and "USchemaChoiceOptions.TSchemaChoiceOptions" with TRttiUtil.
void RegisterEngineClasses();

} // namespace corvessa
