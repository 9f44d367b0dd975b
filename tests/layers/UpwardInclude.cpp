// Engine code that includes a header of the session layer above it: the build must refuse it.
#include "session/UConvertSession.h"
