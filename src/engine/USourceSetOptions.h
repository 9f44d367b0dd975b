// The source side of a session: one source (T1ItemSourceSetOptions) or a set of tables
// (TNItemSourceSetOptions) whose choice options say which tables form the items; selecting item i
// re-points the one source options object at the i-th table.
#pragma once

#include "engine/USourceOptions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvessa {

// Which items a set session has.
class TSourceSetChoiceOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceSetChoiceOptions)
public:
    virtual std::string ItemNameToDisplay(const std::string& name) const { return name; }
    virtual std::string DisplayToItemName(const std::string& name) const { return name; }
    virtual std::string FirstItemName() const = 0;
    virtual int ItemCount() const = 0;
    virtual void ApplyItem(TSourceOptions& sourceOptions, int index) = 0;
    virtual int IndexOfItem(const std::string& name) const = 0;
    virtual std::vector<std::string> ItemNames() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual std::string DestNameForItem(const std::string& name) const { return name; }
};

// The chosen items: key "SelectedItems" (a comma-delimited list), falling back to "Tables",
// "Collections" and "TableMaps".
class TSourceItemsOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceItemsOptions)
public:
    std::vector<std::string> SelectedItems;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// The names of the entries marked true in a "TableMaps" value.
std::vector<std::string> ReadTableMaps(const std::string& value);

// Makers of the source parts; the session passes its object factory's. The defaults create the
// product's classes by composed name ("Table" gives "UTableSourceOptions.TTableSourceOptions" and
// the choice "USchemaChoiceOptions.TSchemaChoiceOptions").
using TSourceOptionsMaker = std::function<std::unique_ptr<TSourceOptions>(const std::string& sourceType)>;
using TSourceSetChoiceOptionsMaker =
    std::function<std::unique_ptr<TSourceSetChoiceOptions>(const std::string& itemType)>;
std::unique_ptr<TSourceOptions> MakeSourceOptionsByName(const std::string& sourceType);
std::unique_ptr<TSourceSetChoiceOptions> MakeSourceSetChoiceOptionsByName(const std::string& itemType);

class TSourceSetOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceSetOptions)
public:
    TSourceSetOptions(std::string sourceTypeName, const TSourceOptionsMaker& makeSourceOptions);
    const std::string SourceTypeName;
    TSourceOptions& SourceOptions() { return *SourceOptions_; }
    const TSourceOptions& SourceOptions() const { return *SourceOptions_; }

    // Points the source options at the index-th item; true when that read the item's source (its
    // columns and sample rows).
    virtual bool SelectItem(int index) = 0;
    virtual int ItemCount() const = 0;
    virtual std::string DisplayName() const = 0;

protected:
    std::unique_ptr<TSourceOptions> SourceOptions_;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
    CORVESSA_CLASS(T1ItemSourceSetOptions)
public:
    explicit T1ItemSourceSetOptions(const std::string& sourceType,
                                    const TSourceOptionsMaker& makeSourceOptions = MakeSourceOptionsByName);
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    // Loads the source options and reads the source's columns and samples.
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    bool SelectItem(int) override { return false; }
    int ItemCount() const override { return 1; }
    std::string DisplayName() const override { return SourceOptions_->DisplayName(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
    CORVESSA_CLASS(TNItemSourceSetOptions)
public:
    // setType is SetTypeNTo1 or SetTypeNToN.
    TNItemSourceSetOptions(const std::string& itemType, const std::string& setType,
                           const TSourceOptionsMaker& makeSourceOptions = MakeSourceOptionsByName,
                           const TSourceSetChoiceOptionsMaker& makeChoice = MakeSourceSetChoiceOptionsByName);
    const std::string SetType;
    TSourceSetChoiceOptions& ChoiceOptions() { return *ChoiceOptions_; }
    const TSourceSetChoiceOptions& ChoiceOptions() const { return *ChoiceOptions_; }

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    // The choice, then the source options (for N-to-N only when the file holds "MapColumns="),
    // then the source options are pointed at the first chosen table and read it.
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Points the source options at the index-th chosen table and reads its columns.
    bool SelectItem(int index) override;
    int ItemCount() const override { return ChoiceOptions_->ItemCount(); }
    std::string DisplayName() const override { return ChoiceOptions_->DisplayName(); }
    int IndexOfItem(const std::string& name) const { return ChoiceOptions_->IndexOfItem(name); }
    std::vector<std::string> ItemNames() const { return ChoiceOptions_->ItemNames(); }
    std::string DestNameForItem(const std::string& name) const {
        return ChoiceOptions_->DestNameForItem(name);
    }

private:
    std::unique_ptr<TSourceSetChoiceOptions> ChoiceOptions_;
};

} // namespace corvessa
