// Engine tests' fixtures (their source database is support/SqliteTestDatabase.h): a destination whose writer
// is the contract-honouring test writer, and helpers that run one item through the converter.
#pragma once

#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UDestOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UGridDataConverter.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestDataWriter.h"
#include "support/TestFolders.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

// A destination whose field list is given by the test; its writer is a TTestDataWriter. Collection
// names the destination (set by the contain options of destination sets).
class TSinkDestOptions : public TDestOptions {
    CORVESSA_CLASS(TSinkDestOptions)
public:
    std::string Collection = "sink";
    // Filled by ConfigureDataWriter when no field is given: one field per selected source column.
    const std::vector<std::string>* SourceColumns = nullptr;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    std::unique_ptr<TDataWriter> CreateDataWriter() override { return std::make_unique<TTestDataWriter>(); }
    void ConfigureDataWriter() override;
    bool NeedRefreshAfterNTo1First() const override { return true; }
    void RefreshAfterNTo1First(const std::vector<std::string>& columnNames) override;
    std::string Desc() const override { return "Collection: " + Collection; }
    std::string TargetName() const override { return Collection; }
    TTestDataWriter& Writer() { return dynamic_cast<TTestDataWriter&>(*DataWriter()); }
};

// Names each destination of a set after its item and clears its field list (it then takes the
// source's columns); records every selection.
class TSinkContainOptions : public TDestSetContainOptions {
    CORVESSA_CLASS(TSinkContainOptions)
public:
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    void ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) override;
    std::string Desc() const override { return "Sinks"; }
    std::vector<TReferableItems> Selected;
};

// The written rows of a test writer, each as its texts joined by ",".
std::vector<std::string> WrittenTexts(const TTestDataWriter& writer);

// One item with its options: the source options given, a sink destination, rows selection and
// misc options, and the converter.
struct TItemRun {
    explicit TItemRun(TSourceOptions& source);
    TSinkDestOptions Dest;
    TConvertRowsSelectOptions Rows;
    TConvertMiscOptions Misc;
    TConvertItem Item;
    TGridDataConverter Converter;
    bool Execute() { return Converter.Execute(); }
};

} // namespace corvessa::test
