// The destination side of a session: one destination (T1ItemDestSetOptions) or a set of them
// (TNItemDestSetOptions), whose contain options name each destination after its source item.
#pragma once

#include "engine/UDestOptions.h"

#include <functional>
#include <memory>
#include <string>

namespace corvessa {

// The destination item to select and the source item it is made from.
struct TReferableItems {
    std::string Name;
    std::string ReferName;
};

// What a set of destinations contains, and how a destination is named after a source.
class TDestSetContainOptions : public TDataConvertModel {
    CORVESSA_CLASS(TDestSetContainOptions)
public:
    virtual void ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) = 0;
    virtual std::string Desc() const = 0;
    // The source name with every backslash and slash replaced by an underscore.
    virtual std::string DestNameFromSource(const std::string& sourceName) const;
    // Whether every destination is emptied before its items write into it (Replace): its rows may
    // then be written in any order, and a run that did not end converts them all again.
    virtual bool EmptiesEachDestination() const { return false; }
};

// Makers of the destination parts; the session passes its object factory's, the defaults create
// the product's classes by composed name ("MongoCollection" gives
// "UMongoCollectionDestOptions.TMongoCollectionDestOptions" and
// "UMongoCollectionsContainOptions.TMongoCollectionsContainOptions").
using TDestOptionsMaker = std::function<std::unique_ptr<TDestOptions>(const std::string& destType)>;
using TDestSetContainOptionsMaker =
    std::function<std::unique_ptr<TDestSetContainOptions>(const std::string& itemType)>;
std::unique_ptr<TDestOptions> MakeDestOptionsByName(const std::string& destType);
std::unique_ptr<TDestSetContainOptions> MakeDestSetContainOptionsByName(const std::string& itemType);

class TDestSetOptions : public TDataConvertModel {
    CORVESSA_CLASS(TDestSetOptions)
public:
    TDestSetOptions(std::string destTypeName, const TDestOptionsMaker& makeDestOptions);
    const std::string DestTypeName;
    TDestOptions& DestOptions() { return *DestOptions_; }
    const TDestOptions& DestOptions() const { return *DestOptions_; }
    // Points the destination options at the item; true when that read the destination (its
    // AfterLoad).
    virtual bool SelectItem(const TReferableItems& item) = 0;
    virtual std::string Desc() const = 0;

protected:
    std::unique_ptr<TDestOptions> DestOptions_;
};

class T1ItemDestSetOptions : public TDestSetOptions {
    CORVESSA_CLASS(T1ItemDestSetOptions)
public:
    explicit T1ItemDestSetOptions(const std::string& destTypeName,
                                  const TDestOptionsMaker& makeDestOptions = MakeDestOptionsByName);
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    bool SelectItem(const TReferableItems&) override { return false; }
    std::string Desc() const override { return DestOptions_->Desc(); }
};

class TNItemDestSetOptions : public TDestSetOptions {
    CORVESSA_CLASS(TNItemDestSetOptions)
public:
    explicit TNItemDestSetOptions(
        const std::string& itemType, const TDestOptionsMaker& makeDestOptions = MakeDestOptionsByName,
        const TDestSetContainOptionsMaker& makeContain = MakeDestSetContainOptionsByName);
    TDestSetContainOptions& ContainOptions() { return *ContainOptions_; }
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { ContainOptions_->AfterLoad(); }
    bool SelectItem(const TReferableItems& item) override;
    std::string Desc() const override { return ContainOptions_->Desc(); }

private:
    std::unique_ptr<TDestSetContainOptions> ContainOptions_;
};

} // namespace corvessa
