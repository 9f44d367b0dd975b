// Registration of the MongoDB destination's by-name classes.
#pragma once

namespace corvessa {

// Registers "UMongoCollectionDestOptions.TMongoCollectionDestOptions",
// "UMongoCollectionsContainOptions.TMongoCollectionsContainOptions" and
// "UMongoCollectionItemMapDestColumnOptions.TMongoCollectionItemMapDestColumnOptions".
void RegisterMongoDestClasses();

} // namespace corvessa
