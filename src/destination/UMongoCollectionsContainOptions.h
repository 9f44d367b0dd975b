// The set of collections of the connected database that a many-to-many session writes into: the
// load type given to every destination ("LoadType") and the names of the existing collections.
#pragma once

#include "engine/UDestSetOptions.h"

#include <string>
#include <vector>

namespace corvessa {

class TMongoCollectionsContainOptions : public TDestSetContainOptions {
    CORVESSA_CLASS(TMongoCollectionsContainOptions)
public:
    // Reads the collection names when the database is connected.
    TMongoCollectionsContainOptions();

    std::string LoadType;
    std::vector<std::string> CollectionNames;

    void Save(const std::string& fileName, const std::string& section) const override;
    void Load(const std::string& fileName, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { RefreshCollectionNames(); }

    // Names the destination after the item, gives it the load type and no fields yet; the set's
    // SelectItem then reads the collection's existing fields (the destination's AfterLoad).
    void ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) override;
    // The database name.
    std::string Desc() const override;

    void RefreshCollectionNames();
};

} // namespace corvessa
