// Registration of the MongoDB logon classes.
#include "mongo/UMongoLogonClasses.h"

#include "app/URttiUtil.h"
#include "mongo/UMongoLogonOption.h"

namespace corvessa {

void RegisterMongoLogonClasses() {
    TRttiUtil::RegisterClass<TMongoLogonOption>("UMongoLogonOption");
}

} // namespace corvessa
