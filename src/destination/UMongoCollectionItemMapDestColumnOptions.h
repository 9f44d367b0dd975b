// The destination column of the many-to-many item list: the source-table-to-collection pairs
// ("CollectionMaps") and one field map per source table ("FieldsMaps"), and the choice of each
// item's field map before it is converted.
#pragma once

#include "base/UNameValueList.h"
#include "engine/UItemMapOptions.h"

#include <string>

namespace corvessa {

class TMongoCollectionItemMapDestColumnOptions : public TItemMapDestColumnOptions {
    CORVESSA_CLASS(TMongoCollectionItemMapDestColumnOptions)
public:
    TNameValueList FieldsMaps; // source item name = its field-map text

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void SelectSourceItem(const std::string& sourceName) override;
    std::string DestItemName(int index) const override;
    std::vector<std::pair<std::string, std::string>> ColumnFields(const std::string& sourceName) const override;

    // "CollectionMaps" text of the items: "-1;source;collection" per item, joined with "|".
    static std::string CollectionMapsText(const TItemMapItems& items);

private:
    void SelectEveryColumn(const std::string& sourceName);
};

// The check of the item list before the item-map page moves on: "" when it is complete, else
// "please config dest collection #<row>" for the first checked row without a collection, or
// "please select collections" when no row is checked.
std::string ValidateCollectionItems(const TItemMapItems& items);

} // namespace corvessa
