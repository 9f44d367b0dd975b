#include "app/UClassRegistration.h"

#include "engine/UEngineClasses.h"
#include "mongo/UMongoDestClasses.h"
#include "mongo/UMongoLogonClasses.h"
#include "parsing/USqliteDateFormatParser.h"
#include "sourcedb/USourceDBRegistration.h"

namespace corvessa {

void RegisterAllClasses() {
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
