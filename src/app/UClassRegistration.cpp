/*
 * Registers, once per process, the creatable classes of the source database, parsing, engine,
 * MongoDB logon and MongoDB destination modules, in that order.
 */
#include "app/UClassRegistration.h"

#include "destination/UMongoDestClasses.h"
#include "destination/UMongoLogonClasses.h"
#include "engine/UEngineClasses.h"
#include "parsing/USqliteDateFormatParser.h"
#include "sourcedb/USourceDBRegistration.h"

namespace corvessa {

void RegisterAllClasses() {
    // A function-local static runs its initializer exactly once, and C++ makes that thread-safe;
    // later calls only read the flag.
    static const bool registered = [] {
        RegisterSourceDBClasses();
        RegisterParsingClasses();
        RegisterEngineClasses();
        RegisterMongoLogonClasses();
        RegisterMongoDestClasses();
        return true;
    }();
    (void)registered;
}

} // namespace corvessa
