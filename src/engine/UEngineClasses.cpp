// Registration of the engine's by-name classes.
#include "engine/UEngineClasses.h"

#include "base/URttiUtil.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/UTableSourceOptions.h"

namespace corvessa {

// These must be registered before a session creates any of the three classes by qualified name;
// each is registered under its unit name, which prefixes the class name.
void RegisterEngineClasses() {
    TRttiUtil::RegisterClass<TTableSourceOptions>("UTableSourceOptions");
    TRttiUtil::RegisterClass<TQuerySourceOptions>("UQuerySourceOptions");
    TRttiUtil::RegisterClass<TSchemaChoiceOptions>("USchemaChoiceOptions");
}

} // namespace corvessa
