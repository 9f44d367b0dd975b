// The process-wide session object factory, the application's session manager and the kind of the
// session being built or run.
#pragma once

#include "session/UConvertSessionObjectFactory.h"

namespace corvessa {

class TSessionManager;

// The published factory; without one, a TPellwickSessionObjectFactory made on first use.
TConvertSessionObjectFactory& GetSessionObjectFactory();
// Publishes factory (not owned); nullptr returns to the built-in one.
void SetSessionObjectFactory(TConvertSessionObjectFactory* factory);

// The TConvertTypeOptions of the session being built or run (not owned), or nullptr.
const TConvertTypeOptions* CurrentConvertTypeOptions();
void SetCurrentConvertTypeOptions(const TConvertTypeOptions* options);

// The application's session manager (not owned), or nullptr before the application publishes one.
TSessionManager* PublishedSessionManager();
void SetPublishedSessionManager(TSessionManager* manager);

} // namespace corvessa
