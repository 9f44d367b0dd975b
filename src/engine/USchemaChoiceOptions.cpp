// The table choice of table-set sessions.
#include "engine/USchemaChoiceOptions.h"

#include "engine/UTableSourceOptions.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"

#include <algorithm>

namespace corvessa {

// Both parts write into the same section under distinct keys, so one section holds the whole
// choice. Load reads the parts back in the same order.
void TSchemaChoiceOptions::Save(TIniFile& ini, const std::string& section) const {
    SchemaOptions.Save(ini, section);
    ItemsOptions.Save(ini, section);
}

// The schema part loads first. Its Load refreshes the table list for the loaded schema when a
// database is open.
void TSchemaChoiceOptions::Load(const TIniFile& ini, const std::string& section) {
    SchemaOptions.Load(ini, section);
    ItemsOptions.Load(ini, section);
}

// The other model must itself be a schema choice. SelectedItems is compared as vectors, so the
// same tables in a different order are not equal.
bool TSchemaChoiceOptions::Equals(const TDataConvertModel& other) const {
    const auto* choice = dynamic_cast<const TSchemaChoiceOptions*>(&other);
    return choice != nullptr && SchemaOptions.Equals(choice->SchemaOptions) &&
           ItemsOptions.Equals(choice->ItemsOptions);
}

std::string TSchemaChoiceOptions::FirstItemName() const {
    if (ItemsOptions.SelectedItems.empty()) throw Exception("No table is chosen for this session.");
    return ItemsOptions.SelectedItems.front();
}

// The schema is set before the index is checked. An out-of-range index therefore still leaves the
// table options on this schema, with their item name unchanged. With 3 chosen tables, index 3
// raises "Item 3 is not among the 3 chosen tables."
void TSchemaChoiceOptions::ApplyItem(TSourceOptions& sourceOptions, int index) {
    auto* table = CheckedCast<TTableSourceOptions>(&sourceOptions, "TSourceOptions");
    table->SetSchema(SchemaOptions.SourceSchema);
    if (index < 0 || index >= ItemCount())
        throw Exception("Item " + std::to_string(index) + " is not among the " + std::to_string(ItemCount()) +
                        " chosen tables.");
    table->SetItemName(ItemsOptions.SelectedItems[static_cast<size_t>(index)]);
}

// The match is exact and case-sensitive. For a duplicate name the first position wins. A missing
// name gives -1.
int TSchemaChoiceOptions::IndexOfItem(const std::string& name) const {
    const auto& items = ItemsOptions.SelectedItems;
    const auto at = std::find(items.begin(), items.end(), name);
    return at == items.end() ? -1 : static_cast<int>(at - items.begin());
}

// With an empty schema and no object factory, the result is an empty string.
std::string TSchemaChoiceOptions::DisplayName() const {
    if (!SchemaOptions.SourceSchema.empty()) return SchemaOptions.SourceSchema;
    TDBObjectFactory* factory = GetDBObjectFactory();
    return factory != nullptr ? factory->GetDBDictionary().GetDatabaseName() : std::string();
}

} // namespace corvessa
