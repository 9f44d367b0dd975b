// Query source options: one SQL query of the source database, run as written; the column choice is
// applied to its result by a column-map reader. Session-file key "Sql" after the base keys.
#pragma once

#include "engine/USourceOptions.h"

namespace corvessa {

class TQuerySourceOptions : public TSourceOptions {
    CORVESSA_CLASS(TQuerySourceOptions)
public:
    TQuerySourceOptions();

    TSourceQueryOptions QueryOptions;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    std::string Describe() const override;

    std::unique_ptr<TTableStruct> CreateTableStruct() override;
    std::unique_ptr<TDBReader> CreateDataReader() override;
    // The query with blanks trimmed and one final ";" removed.
    void ConfigureDataReader(const TConvertItemPlan& plan) override;
    void BuildTableStruct(const TConvertItemPlan& plan) override;
    // The query when shorter than 85 characters, else its first 80 followed by " ...".
    std::string DisplayName() const override;
    std::string SourceItemName() const override { return ItemName; }
    void SetItemName(const std::string&) override {}

    // The SQL the reader runs.
    std::string ReaderSql() const;
};

} // namespace corvessa
