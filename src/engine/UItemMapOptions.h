// The item map of a session: how many items it converts and how item i is selected, pointing the
// one source options and the one destination options at it. One-to-one, many tables into one
// collection (the writer shared by all items), and many tables into as many collections, whose
// item list pairs each source table with its destination ("To Be Created" names it after the
// table).
#pragma once

#include "engine/UDestSetOptions.h"
#include "engine/URelations.h"
#include "engine/USourceSetOptions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TItemMapItem {
public:
    bool Selected = false;
    std::string SourceName;
    std::string DestName;
    bool operator==(const TItemMapItem& other) const = default;
};

using TItemMapItems = std::vector<std::unique_ptr<TItemMapItem>>;

class TItemMapOptions : public TDataConvertModel {
    CORVESSA_CLASS(TItemMapOptions)
public:
    TSourceSetOptions* SourceSet = nullptr; // borrowed
    TDestSetOptions* DestSet = nullptr;     // borrowed

    virtual void SetSourceSet(TSourceSetOptions* sourceSet) { SourceSet = sourceSet; }
    virtual void SetDestSet(TDestSetOptions* destSet) { DestSet = destSet; }
    virtual int ItemCount() const { return SourceSet->ItemCount(); }
    // Points the source and destination options at item index and returns the item's plan: their
    // column choice and field list, and what the selection read of the source and destination.
    virtual TConvertItemPlan SelectItem(int index) = 0;
    virtual void AfterConvertItem(int) {}
    // The relations between the session's tables (none for a session of one destination), and
    // what they need to know of a table.
    virtual const std::vector<TRelation>& Relations() const;
    virtual TRelationTable RelationTable(const std::string& table) const;

protected:
    TConvertItemPlan PlanOfSelection(bool sourceRead, bool destRead) const;
};

class T1To1ItemMapOptions : public TItemMapOptions {
    CORVESSA_CLASS(T1To1ItemMapOptions)
public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    TConvertItemPlan SelectItem(int) override { return PlanOfSelection(false, false); }
};

class TNTo1ItemMapOptions : public TItemMapOptions {
    CORVESSA_CLASS(TNTo1ItemMapOptions)
public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    // Selects the i-th table and marks the shared destination's first item.
    TConvertItemPlan SelectItem(int index) override;
};

// The source column of the N-to-N item list: which source items the list holds.
class TItemMapSourceColumnOptions : public TDataConvertModel {
    CORVESSA_CLASS(TItemMapSourceColumnOptions)
public:
    TItemMapItems* Items = nullptr;         // borrowed
    TSourceSetOptions* SourceSet = nullptr; // borrowed
    bool IncludeAllSourceItems = true;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // One selected item per name, in order, with no destination yet.
    void SetItemsFromNames(const std::vector<std::string>& names);
};

// The table source column: the list is read from "SelectedItems", else "SelectedTables", else
// "Tables" (comma-delimited lists).
class TTableItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
    CORVESSA_CLASS(TTableItemMapSourceColumnOptions)
public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Load(const TIniFile& ini, const std::string& section) override;
};

// The destination column of the N-to-N item list; the MongoDB subclass persists the list and the
// field map of every item.
class TItemMapDestColumnOptions : public TDataConvertModel {
    CORVESSA_CLASS(TItemMapDestColumnOptions)
public:
    TItemMapItems* Items = nullptr;         // borrowed
    TSourceSetOptions* SourceSet = nullptr; // borrowed
    TDestSetOptions* DestSet = nullptr;     // borrowed

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    virtual void SelectSourceItem(const std::string&) {}
    virtual std::string ResolveDestName(const std::string& name) { return name; }
    virtual void AfterConvertItem() {}
    virtual std::string DestItemName(int index) const = 0;
    // The stored field map of a source item: source column and field name of each mapped column;
    // empty when none is stored.
    virtual std::vector<std::pair<std::string, std::string>> ColumnFields(const std::string& sourceName) const {
        (void)sourceName;
        return {};
    }
};

// Makers of the two column parts; the session passes its object factory's. The defaults give a
// TTableItemMapSourceColumnOptions for table sets and create the destination column by composed
// name ("MongoCollectionSet" gives
// "UMongoCollectionItemMapDestColumnOptions.TMongoCollectionItemMapDestColumnOptions").
using TItemMapSourceColumnOptionsMaker =
    std::function<std::unique_ptr<TItemMapSourceColumnOptions>(const std::string& sourceType)>;
using TItemMapDestColumnOptionsMaker =
    std::function<std::unique_ptr<TItemMapDestColumnOptions>(const std::string& destType)>;
std::unique_ptr<TItemMapSourceColumnOptions> MakeItemMapSourceColumnOptions(const std::string& sourceType);
std::unique_ptr<TItemMapDestColumnOptions> MakeItemMapDestColumnOptionsByName(const std::string& destType);

inline constexpr const char* ToBeCreatedDestName = "To Be Created";

class TNToNItemMapOptions : public TItemMapOptions {
    CORVESSA_CLASS(TNToNItemMapOptions)
public:
    TNToNItemMapOptions(
        const std::string& sourceType, const std::string& destType,
        const TItemMapSourceColumnOptionsMaker& makeSourceColumn = MakeItemMapSourceColumnOptions,
        const TItemMapDestColumnOptionsMaker& makeDestColumn = MakeItemMapDestColumnOptionsByName);

    TItemMapItems Items;
    // "Relations": how the tables' rows shape each other's documents (empty: every table flat).
    std::vector<TRelation> RelationList;
    TItemMapSourceColumnOptions& SourceColumnOptions() { return *SourceColumnOptions_; }
    TItemMapDestColumnOptions& DestColumnOptions() { return *DestColumnOptions_; }

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void SetSourceSet(TSourceSetOptions* sourceSet) override;
    void SetDestSet(TDestSetOptions* destSet) override;
    // The number of selected items.
    int ItemCount() const override;
    TConvertItemPlan SelectItem(int index) override;
    void AfterConvertItem(int) override { DestColumnOptions_->AfterConvertItem(); }
    const std::vector<TRelation>& Relations() const override { return RelationList; }
    // The table's collection: its item's, else one named after it; its item's field map.
    TRelationTable RelationTable(const std::string& table) const override;
    // The position in Items of the index-th selected item.
    int GetOriginIndex(int index) const;
    // The destination the index-th selected item is meant for, known without selecting it (the
    // server may still match it to an existing collection's spelling).
    std::string PlannedDestName(int index) const;

private:
    std::unique_ptr<TItemMapSourceColumnOptions> SourceColumnOptions_;
    std::unique_ptr<TItemMapDestColumnOptions> DestColumnOptions_;
};

} // namespace corvessa
