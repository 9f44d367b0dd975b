// The choice of a table-set session: a schema of the source database and the tables chosen from
// it, in the user's order. Session-file keys "SourceSchema", "ShowViews", "SelectedItems".
#pragma once

#include "engine/USourceSetOptions.h"

namespace corvessa {

class TSchemaChoiceOptions : public TSourceSetChoiceOptions {
    CORVESSA_CLASS(TSchemaChoiceOptions)
public:
    TSourceSchemaOptions SchemaOptions;
    TSourceItemsOptions ItemsOptions;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;

    // Raises when no table is chosen: a set session needs at least one.
    std::string FirstItemName() const override;
    int ItemCount() const override { return static_cast<int>(ItemsOptions.SelectedItems.size()); }
    // Points table source options at the schema and the index-th chosen table.
    void ApplyItem(TSourceOptions& sourceOptions, int index) override;
    int IndexOfItem(const std::string& name) const override;
    std::vector<std::string> ItemNames() const override { return ItemsOptions.SelectedItems; }
    // The schema, or the database file when the schema is empty.
    std::string DisplayName() const override;
};

} // namespace corvessa
