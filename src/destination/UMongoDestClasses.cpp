// Registration of the MongoDB destination's by-name classes.
#include "destination/UMongoDestClasses.h"

#include "base/URttiUtil.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoCollectionItemMapDestColumnOptions.h"
#include "destination/UMongoCollectionsContainOptions.h"

namespace corvessa {

void RegisterMongoDestClasses() {
    // Each of the three classes is registered under its unit name; the header lists the names that
    // result, in "Unit.Class" form.
    TRttiUtil::RegisterClass<TMongoCollectionDestOptions>("UMongoCollectionDestOptions");
    TRttiUtil::RegisterClass<TMongoCollectionsContainOptions>("UMongoCollectionsContainOptions");
    TRttiUtil::RegisterClass<TMongoCollectionItemMapDestColumnOptions>("UMongoCollectionItemMapDestColumnOptions");
}

} // namespace corvessa
