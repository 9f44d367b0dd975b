// Registration of the MongoDB logon classes.
#include "destination/UMongoLogonClasses.h"

#include "base/URttiUtil.h"
#include "destination/UMongoLogonOption.h"

namespace corvessa {

void RegisterMongoLogonClasses() {
    TRttiUtil::RegisterClass<TMongoLogonOption>("UMongoLogonOption");
}

} // namespace corvessa
