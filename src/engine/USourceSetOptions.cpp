// One source or a set of source tables, and the persisted choice of tables.
#include "engine/USourceSetOptions.h"

#include "base/UStrUtils.h"
#include "engine/UOptionLists.h"
#include "platform/UIniFile.h"

#include <algorithm>

namespace corvessa {

// A delimited list that Load reads back with ReadDelimitedList.
void TSourceItemsOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "SelectedItems", DelimitedListText(SelectedItems));
}

// When the value holds no ';', '#' is taken as the field separator. An entry contributes only when
// it has at least two fields and its trimmed first field reads as true. Its second field is then
// added, untrimmed.
std::vector<std::string> ReadTableMaps(const std::string& value) {
    std::string text = value;
    if (text.find(';') == std::string::npos) std::replace(text.begin(), text.end(), '#', ';');
    std::vector<std::string> names;
    for (const std::string& entry : ReadBarList(text)) {
        const std::vector<std::string> parts = SplitString(entry, ';');
        if (parts.size() >= 2 && StrToBoolDef(Trim(parts[0]), false)) names.push_back(parts[1]);
    }
    return names;
}

// Each key is tried only while the list is still empty, in the order SelectedItems, Tables,
// Collections, TableMaps.
void TSourceItemsOptions::Load(const TIniFile& ini, const std::string& section) {
    SelectedItems = ReadDelimitedList(ini.ReadString(section, "SelectedItems", ""));
    if (SelectedItems.empty()) SelectedItems = ReadDelimitedList(ini.ReadString(section, "Tables", ""));
    if (SelectedItems.empty()) SelectedItems = ReadDelimitedList(ini.ReadString(section, "Collections", ""));
    if (SelectedItems.empty()) SelectedItems = ReadTableMaps(ini.ReadString(section, "TableMaps", ""));
}

// The comparison is order-sensitive: the same tables in a different order are not equal.
bool TSourceItemsOptions::Equals(const TDataConvertModel& other) const {
    const auto* items = dynamic_cast<const TSourceItemsOptions*>(&other);
    return items != nullptr && SelectedItems == items->SelectedItems;
}

// For example, "Table" gives "TableSourceOptions", which is qualified before the class is created.
std::unique_ptr<TSourceOptions> MakeSourceOptionsByName(const std::string& sourceType) {
    const std::string name = sourceType + "SourceOptions";
    return TRttiUtil::CreateObjectAs<TSourceOptions>(QualifiedClassName(name), "TSourceOptions");
}

std::unique_ptr<TSourceSetChoiceOptions> MakeSourceSetChoiceOptionsByName(const std::string& itemType) {
    // "Table" in any letter case maps to the schema choice. Any other type appends
    // "SetChoiceOptions", so "Query" gives "QuerySetChoiceOptions".
    const std::string name =
        SameText(itemType, "Table") ? "SchemaChoiceOptions" : itemType + "SetChoiceOptions";
    return TRttiUtil::CreateObjectAs<TSourceSetChoiceOptions>(QualifiedClassName(name),
                                                              "TSourceSetChoiceOptions");
}

// SourceTypeName is declared before SourceOptions_, so it is already initialized when the maker
// receives it. The maker therefore sees the moved-in name, not the moved-from parameter.
TSourceSetOptions::TSourceSetOptions(std::string sourceTypeName, const TSourceOptionsMaker& makeSourceOptions)
    : SourceTypeName(std::move(sourceTypeName)), SourceOptions_(makeSourceOptions(SourceTypeName)) {}

T1ItemSourceSetOptions::T1ItemSourceSetOptions(const std::string& sourceType,
                                               const TSourceOptionsMaker& makeSourceOptions)
    : TSourceSetOptions(sourceType, makeSourceOptions) {}

void T1ItemSourceSetOptions::Save(TIniFile& ini, const std::string& section) const {
    SourceOptions_->Save(ini, section);
}

// AfterLoad reads the source's columns and samples immediately, so the source must be reachable
// when Load runs.
void T1ItemSourceSetOptions::Load(const TIniFile& ini, const std::string& section) {
    SourceOptions_->Load(ini, section);
    SourceOptions_->AfterLoad();
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* set = dynamic_cast<const T1ItemSourceSetOptions*>(&other);
    return set != nullptr && SourceOptions_->Equals(*set->SourceOptions_);
}

TNItemSourceSetOptions::TNItemSourceSetOptions(const std::string& itemType, const std::string& setType,
                                               const TSourceOptionsMaker& makeSourceOptions,
                                               const TSourceSetChoiceOptionsMaker& makeChoice)
    : TSourceSetOptions(itemType, makeSourceOptions), SetType(setType), ChoiceOptions_(makeChoice(itemType)) {
    // The set's type replaces the source options' default 1-to-1 type.
    SourceOptions_->SetType = SetType;
}

void TNItemSourceSetOptions::Save(TIniFile& ini, const std::string& section) const {
    ChoiceOptions_->Save(ini, section);
    SourceOptions_->Save(ini, section);
}

// The choice loads first because the source options are then pointed at its first table.
// FirstItemName raises on an empty choice, so Load fails for a set with no tables. For N-to-N, the
// search for "MapColumns=" covers the whole file text, not just this section.
void TNItemSourceSetOptions::Load(const TIniFile& ini, const std::string& section) {
    ChoiceOptions_->Load(ini, section);
    if (SetType != SetTypeNToN || ini.Text().find("MapColumns=") != std::string::npos)
        SourceOptions_->Load(ini, section);
    SourceOptions_->SetItemName(ChoiceOptions_->FirstItemName());
    SourceOptions_->AfterLoad();
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* set = dynamic_cast<const TNItemSourceSetOptions*>(&other);
    return set != nullptr && ChoiceOptions_->Equals(*set->ChoiceOptions_) &&
           SourceOptions_->Equals(*set->SourceOptions_);
}

// ApplyItem raises for an index outside the choice. Otherwise the source is read again and the
// result is always true. For N-to-N, an unmapped column choice is cleared so the previous table's
// choice is not applied.
bool TNItemSourceSetOptions::SelectItem(int index) {
    ChoiceOptions_->ApplyItem(*SourceOptions_, index);
    if (SetType == SetTypeNToN) SourceOptions_->ResetSelectionUnlessMapped();
    SourceOptions_->AfterLoad();
    return true;
}

} // namespace corvessa
