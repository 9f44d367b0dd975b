// Session tests' stand-ins for the MongoDB destination models (collection destination, collection
// set, item-map destination column), registered under test names, and a session factory that uses
// them.
#pragma once

#include "engine/UDestOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "session/UConvertSessionObjectFactory.h"
#include "support/TestDataWriter.h"
#include "support/TestFolders.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

// Keys "Collection", "LoadType", "DestFields" ("|"-joined field names); writes into a
// TTestDataWriter.
class TTestCollectionDestOptions : public TDestOptions {
    CORVESSA_CLASS(TTestCollectionDestOptions)

public:
    std::string Collection;
    std::string LoadType;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::unique_ptr<TDataWriter> CreateDataWriter() override;
    void ConfigureDataWriter() override;
    bool NeedRefreshAfterNTo1First() const override { return true; }
    void RefreshAfterNTo1First(const std::vector<std::string>& columnNames) override;
    std::string Desc() const override { return "Collection: " + Collection; }
    std::string TargetName() const override { return Collection; }
    TTestDataWriter& Writer();
};

// Key "LoadType"; names each destination after its item.
class TTestCollectionsContainOptions : public TDestSetContainOptions {
    CORVESSA_CLASS(TTestCollectionsContainOptions)

public:
    std::string LoadType;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) override;
    std::string Desc() const override { return "Collections (" + LoadType + ")"; }
};

// Key "CollectionMaps": "source=destination" pairs joined by "|"; a new destination takes all
// source columns.
class TTestItemMapDestColumnOptions : public TItemMapDestColumnOptions {
    CORVESSA_CLASS(TTestItemMapDestColumnOptions)

public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void SelectSourceItem(const std::string& sourceName) override;
    std::string DestItemName(int index) const override;
};

// The product's factory with the destination parts replaced by the test models.
class TTestSessionObjectFactory : public TPellwickSessionObjectFactory {
public:
    TTestSessionObjectFactory();
    std::unique_ptr<TItemMapDestColumnOptions>
    NewItemMapDestColumnOptions(const std::string& destType) override;
};

} // namespace corvessa::test
