// The set of collections of the connected database that a many-to-many session writes into: the
// load type and the key fields of Upsert and Merge given to every destination ("LoadType",
// "KeyFields") and the names of the existing collections.
#pragma once

#include "engine/UDestSetOptions.h"
#include "engine/ULoadTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace corvessa {

// The collection names of the connected database, asked of the server when first read (none when
// MongoDB is not connected or cannot tell), not when the list is made; Refresh asks again.
class TCollectionNameList {
public:
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    const std::vector<std::string>& Names() const;
    operator const std::vector<std::string>&() const { return Names(); }
    const_iterator begin() const { return Names().begin(); }
    const_iterator end() const { return Names().end(); }
    bool operator==(const std::vector<std::string>& names) const { return Names() == names; }
    // Asks the server now; raises when MongoDB is not connected.
    void Refresh();
    // True when the server's list was read and does not hold the name; false when it holds it or
    // could not be read.
    bool SurelyLacks(const std::string& name) const;

private:
    mutable std::optional<std::vector<std::string>> Names_;
    mutable bool Listed_ = false;
};

class TMongoCollectionsContainOptions : public TDestSetContainOptions {
    CORVESSA_CLASS(TMongoCollectionsContainOptions)
public:
    TLoadType LoadType = TLoadType::None;
    // One list for every collection, as the load type is: empty finds documents by "_id".
    std::vector<std::string> KeyFields;
    TCollectionNameList CollectionNames;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { RefreshCollectionNames(); }

    // Names the destination after the item, gives it the load type, the key fields and no fields
    // yet; the set's
    // SelectItem then reads the collection's existing fields (the destination's AfterLoad).
    void ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) override;
    // The database name.
    std::string Desc() const override;
    bool EmptiesEachDestination() const override { return LoadType == TLoadType::Replace; }

    void RefreshCollectionNames() { CollectionNames.Refresh(); }
};

} // namespace corvessa
