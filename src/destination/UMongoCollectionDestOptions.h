// The one-collection MongoDB destination: collection name, load type, destination field names and
// the key fields of Upsert and Merge, persisted as "Collection", "LoadType", "DestFields" and
// "KeyFields", and for fields of a chosen type "DestTypes" (a list parallel to "DestFields"); it
// creates and configures the writer.
#pragma once

#include "engine/UDestOptions.h"
#include "engine/ULoadTypes.h"

#include <string>
#include <vector>

namespace corvessa {

class TIniFile;
class TMongoWriter;

// The "KeyFields" key: written when there are key fields, removed when there are none; read
// trimmed, without empty names.
void WriteKeyFields(TIniFile& ini, const std::string& section, const std::vector<std::string>& keyFields);
std::vector<std::string> ReadKeyFields(const TIniFile& ini, const std::string& section);

class TMongoCollectionDestOptions : public TDestOptions {
    CORVESSA_CLASS(TMongoCollectionDestOptions)
public:
    TMongoCollectionDestOptions();

    std::string Collection;
    TLoadType LoadType = TLoadType::None; // only Replace empties the collection first
    // The destination fields Upsert and Merge find a row's document by; empty: "_id".
    std::vector<std::string> KeyFields;
    // Top-level fields of the collection's first document, read by AfterLoad unless
    // ReadDestination is off.
    std::vector<std::string> ExistingFieldNames;
    // Set for an item of a run without a window whose collection the run's list of collections
    // does not hold: "Replace" has nothing to drop.
    bool CollectionIsNew = false;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override;
    std::string Describe() const override;

    std::unique_ptr<TDataWriter> CreateDataWriter() override;
    void ConfigureDataWriter() override;
    bool NeedRefreshAfterNTo1First() const override { return true; }
    void RefreshAfterNTo1First(const std::vector<std::string>& columnNames) override;
    std::string Desc() const override { return "Collection: " + Collection; }
    std::string TargetName() const override { return Collection; }

    TMongoWriter& MongoWriter();

private:
    // The type names of the named fields ("" for a field without a chosen type).
    std::vector<std::string> FieldTypesOf(const std::vector<std::string>& names) const;
};

} // namespace corvessa
