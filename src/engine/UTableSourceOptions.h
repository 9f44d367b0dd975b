// Table source options: one table (or view) of the source database, read with a SELECT of exactly
// the chosen columns in the chosen order. Session-file keys "SourceSchema", "ShowViews" and
// "SourceTable" after the base keys.
#pragma once

#include "base/UStrUtils.h"
#include "engine/USourceOptions.h"

#include <memory>
#include <string>

namespace corvessa {

class TDBHelper;

class TTableSourceOptions : public TSourceOptions {
    CORVESSA_CLASS(TTableSourceOptions)
public:
    TTableSourceOptions();
    ~TTableSourceOptions() override;

    TSourceSchemaOptions SchemaOptions;
    TSourceTableOptions TableOptions;
    // Set by the session window, so that a saved session whose table was dropped still opens and
    // its table can be chosen again.
    bool ReadMissingTableAsEmpty = false;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string Describe() const override;
    // With ReadMissingTableAsEmpty, a named table the database no longer has (nor a view of that
    // name) reads as no columns and no rows; otherwise, and when converting, it fails on the
    // missing table.
    void AfterLoad() override;
    // False when a table is named and the database lists no table or view of that name.
    bool TableExists();

    std::unique_ptr<TTableStruct> CreateTableStruct() override;
    // The database reader itself: its SELECT already picks the columns.
    using TSourceOptions::DataReader;
    TDataReader* DataReader(const TConvertItemPlan& plan) override;
    std::unique_ptr<TDBReader> CreateDataReader() override;
    // "select [a],[b] from [table]" with the plan's columns.
    void ConfigureDataReader(const TConvertItemPlan& plan) override;
    // "select * from [table]".
    void ConfigureSampleReader() override;
    void BuildTableStruct(const TConvertItemPlan& plan) override;
    // A saved column name the table no longer has is an error: converting without it would move
    // values into other fields.
    void ValidateColumns(TConvertItemPlan& plan) const override;
    // "DB: <database>, Table: [<schema>.]<table>"
    std::string DisplayName() const override;
    std::string SourceItemName() const override { return TableName(); }
    void SetItemName(const std::string& name) override;

    void SetSchema(const std::string& schema);
    std::string SchemaName() const { return Trim(TableOptions.Schema); }
    std::string TableName() const { return Trim(TableOptions.SourceTable); }

private:
    TDBHelper& Helper();
    void ConfigureReader(const std::string& selectList);
    std::unique_ptr<TDBHelper> Helper_;
};

} // namespace corvessa
