// Item maps: one-to-one, many tables into one destination, many tables into many destinations.
#include "engine/UItemMapOptions.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UOptionLists.h"
#include "platform/UIniFile.h"

namespace corvessa {

// Builds the item's plan from whatever the source and destination options currently hold, so it is
// only meaningful after both have been pointed at the item; the two flags just pass on what that
// selection read.
TConvertItemPlan TItemMapOptions::PlanOfSelection(bool sourceRead, bool destRead) const {
    return PlanItem(SourceSet->SourceOptions(), DestSet->DestOptions(), sourceRead, destRead);
}

// Every item writes into one shared destination, and only item 0 is flagged as its first item; the
// destination is not reselected, so its read flag is always false.
TConvertItemPlan TNTo1ItemMapOptions::SelectItem(int index) {
    const bool sourceRead = SourceSet->SelectItem(index);
    TDestOptions& dest = DestSet->DestOptions();
    dest.IsSharedDest = true;
    dest.IsFirstItem = index == 0;
    return PlanOfSelection(sourceRead, false);
}

void TItemMapSourceColumnOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteBool(section, "IncludeAllSourceItems", IncludeAllSourceItems);
}

// An absent key leaves IncludeAllSourceItems true.
void TItemMapSourceColumnOptions::Load(const TIniFile& ini, const std::string& section) {
    IncludeAllSourceItems = ini.ReadBool(section, "IncludeAllSourceItems", true);
}

// Unequal whenever the other model is not of this column type, because the cast yields null.
bool TItemMapSourceColumnOptions::Equals(const TDataConvertModel& other) const {
    const auto* column = dynamic_cast<const TItemMapSourceColumnOptions*>(&other);
    return column != nullptr && IncludeAllSourceItems == column->IncludeAllSourceItems;
}

// Rebuilds the borrowed list in place, so Items must already point at the map's list (the N-to-N
// constructor does this); repeated names give repeated items.
void TItemMapSourceColumnOptions::SetItemsFromNames(const std::vector<std::string>& names) {
    Items->clear();
    for (const std::string& name : names) {
        auto item = std::make_unique<TItemMapItem>();
        item->Selected = true;
        item->SourceName = name;
        Items->push_back(std::move(item));
    }
}

// The first key with a non-empty list wins; if all three are empty, the item list ends up cleared.
void TTableItemMapSourceColumnOptions::Load(const TIniFile& ini, const std::string& section) {
    std::vector<std::string> names;
    for (const char* key : {"SelectedItems", "SelectedTables", "Tables"}) {
        names = ReadDelimitedList(ini.ReadString(section, key, ""));
        if (!names.empty()) break;
    }
    SetItemsFromNames(names);
}

std::unique_ptr<TItemMapSourceColumnOptions> MakeItemMapSourceColumnOptions(const std::string&) {
    return std::make_unique<TTableItemMapSourceColumnOptions>();
}

// Everything from the first "Set" onward is dropped: "MongoCollectionSet" becomes
// "MongoCollection", then "MongoCollectionItemMapDestColumnOptions", which is created by its
// qualified name.
std::unique_ptr<TItemMapDestColumnOptions> MakeItemMapDestColumnOptionsByName(const std::string& destType) {
    std::string itemType = destType;
    const size_t set = itemType.find("Set");
    if (set != std::string::npos) itemType.erase(set);
    const std::string name = itemType + "ItemMapDestColumnOptions";
    return TRttiUtil::CreateObjectAs<TItemMapDestColumnOptions>(QualifiedClassName(name),
                                                                "TItemMapDestColumnOptions");
}

TNToNItemMapOptions::TNToNItemMapOptions(const std::string& sourceType, const std::string& destType,
                                         const TItemMapSourceColumnOptionsMaker& makeSourceColumn,
                                         const TItemMapDestColumnOptionsMaker& makeDestColumn)
    : SourceColumnOptions_(makeSourceColumn(sourceType)), DestColumnOptions_(makeDestColumn(destType)) {
    // Both column parts borrow this map's own Items, so a load through either one fills the list
    // that SelectItem and ItemCount read.
    SourceColumnOptions_->Items = &Items;
    DestColumnOptions_->Items = &Items;
}

const std::vector<TRelation>& TItemMapOptions::Relations() const {
    // A static empty list, so the returned reference stays valid after the call.
    static const std::vector<TRelation> none;
    return none;
}

TRelationTable TItemMapOptions::RelationTable(const std::string& table) const {
    // Path separators become underscores ("dbo/orders" gives "dbo_orders"), and that name is the
    // default collection.
    return {ReplaceAll(ReplaceAll(table, "\\", "_"), "/", "_"), {}};
}

TRelationTable TNToNItemMapOptions::RelationTable(const std::string& table) const {
    TRelationTable result = TItemMapOptions::RelationTable(table);
    // When several items match, the last match wins. A blank destination or "To Be Created" keeps
    // the default collection name.
    for (const auto& item : Items) {
        if (!SameText(item->SourceName, table)) continue;
        result.Converted = item->Selected;
        if (!Trim(item->DestName).empty() && !SameText(item->DestName, ToBeCreatedDestName))
            result.Collection = item->DestName;
    }
    // The field map is taken even when no item matches the table.
    result.FieldMap = DestColumnOptions_->ColumnFields(table);
    return result;
}

void TNToNItemMapOptions::Save(TIniFile& ini, const std::string& section) const {
    SourceColumnOptions_->Save(ini, section);
    DestColumnOptions_->Save(ini, section);
    // The key is deleted rather than left stale when the list is empty, so an old list is not
    // reloaded.
    if (!RelationList.empty()) ini.WriteString(section, "Relations", RelationsText(RelationList));
    else if (ini.ValueExists(section, "Relations")) ini.DeleteKey(section, "Relations");
}

void TNToNItemMapOptions::Load(const TIniFile& ini, const std::string& section) {
    SourceColumnOptions_->Load(ini, section);
    DestColumnOptions_->Load(ini, section);
    RelationList = ReadRelations(ini.ReadString(section, "Relations", ""));
}

bool TNToNItemMapOptions::Equals(const TDataConvertModel& other) const {
    const auto* map = dynamic_cast<const TNToNItemMapOptions*>(&other);
    // Items is not compared directly; only the two column parts and the relations are.
    return map != nullptr && SourceColumnOptions_->Equals(*map->SourceColumnOptions_) &&
           DestColumnOptions_->Equals(*map->DestColumnOptions_) && RelationList == map->RelationList;
}

void TNToNItemMapOptions::SetSourceSet(TSourceSetOptions* sourceSet) {
    TItemMapOptions::SetSourceSet(sourceSet);
    SourceColumnOptions_->SourceSet = sourceSet;
    // Only the destination column also receives the destination set (below).
    DestColumnOptions_->SourceSet = sourceSet;
}

void TNToNItemMapOptions::SetDestSet(TDestSetOptions* destSet) {
    TItemMapOptions::SetDestSet(destSet);
    DestColumnOptions_->DestSet = destSet;
}

int TNToNItemMapOptions::ItemCount() const {
    int count = 0;
    for (const auto& item : Items)
        count += item->Selected ? 1 : 0;
    return count;
}

int TNToNItemMapOptions::GetOriginIndex(int index) const {
    int selected = -1;
    for (size_t k = 0; k < Items.size(); ++k) {
        // Counts selected items up to index. With selection [no, yes, yes], index 1 gives position
        // 2. A negative index or one past the selected count throws.
        if (Items[k]->Selected && ++selected == index) return static_cast<int>(k);
    }
    throw Exception("TNToNItemMapOptions.GetOriginIndex(" + std::to_string(index) + ")");
}

std::string TNToNItemMapOptions::PlannedDestName(int index) const {
    const int k = GetOriginIndex(index);
    const std::string destName = DestColumnOptions_->DestItemName(k);
    // "To Be Created" is replaced by the source set's name for the item, or by the source name
    // when the set is not an N-item set.
    if (!SameText(destName, ToBeCreatedDestName)) return destName;
    const auto* sourceSet = dynamic_cast<const TNItemSourceSetOptions*>(SourceSet);
    const std::string& sourceName = Items[static_cast<size_t>(k)]->SourceName;
    return sourceSet != nullptr ? sourceSet->DestNameForItem(sourceName) : sourceName;
}

TConvertItemPlan TNToNItemMapOptions::SelectItem(int index) {
    const int k = GetOriginIndex(index);
    const std::string sourceName = Items[static_cast<size_t>(k)]->SourceName;

    auto* sourceSet = CheckedCast<TNItemSourceSetOptions>(SourceSet, "TSourceSetOptions");
    // The source is selected by looking its item up by name, because positions in Items need not
    // match the source set's order.
    const bool sourceRead = sourceSet->SelectItem(sourceSet->IndexOfItem(sourceName));

    std::string destName = PlannedDestName(index);
    try {
        // A failing resolve is only logged, and the planned name is kept.
        destName = DestColumnOptions_->ResolveDestName(destName);
    } catch (const std::exception& e) {
        TLog::Global().Error(e.what());
    }
    // The chosen name is stored on the item, so later RelationTable calls use it as the
    // collection.
    Items[static_cast<size_t>(k)]->DestName = destName;
    const bool destRead = DestSet->SelectItem(TReferableItems{destName, sourceSet->SourceOptions().ItemName});
    // The destination column learns of the source item after both selections, just before the plan
    // is built.
    DestColumnOptions_->SelectSourceItem(sourceName);
    return PlanOfSelection(sourceRead, destRead);
}

} // namespace corvessa
