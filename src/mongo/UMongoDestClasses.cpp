// Registration of the MongoDB destination's by-name classes.
#include "mongo/UMongoDestClasses.h"

#include "app/URttiUtil.h"
#include "mongo/UMongoCollectionDestOptions.h"
#include "mongo/UMongoCollectionItemMapDestColumnOptions.h"
#include "mongo/UMongoCollectionsContainOptions.h"

namespace corvessa {

// Registers three destination option classes, each under a name that is its type name with "U" in
// place of the leading "T", so that code looking a class up by that name finds it.
void RegisterMongoDestClasses() {
    TRttiUtil::RegisterClass<TMongoCollectionDestOptions>("UMongoCollectionDestOptions");
    TRttiUtil::RegisterClass<TMongoCollectionsContainOptions>("UMongoCollectionsContainOptions");
    TRttiUtil::RegisterClass<TMongoCollectionItemMapDestColumnOptions>("UMongoCollectionItemMapDestColumnOptions");
}

} // namespace corvessa
