// The base of a session's source options: which columns of one table or query are converted and
// in which order, the source's column names and sample rows, the reader that delivers its rows,
// and the session-file keys "Columns" (1-based, "|"-separated), "SelectedColumnNames" and
// "MapColumns". Also the parts the table and query options are made of.
#pragma once

#include "base/UNameValueList.h"
#include "engine/UConvertItemPlan.h"
#include "engine/UDataConvertModel.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TDataReader;
class TDBReader;
class TPartColumnDataReaderAdapter;
class TTableStruct;

inline constexpr const char* SetType1To1 = "SetType1To1";
inline constexpr const char* SetTypeNTo1 = "SetTypeNTo1";
inline constexpr const char* SetTypeNToN = "SetTypeNToN";

class TSourceOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceOptions)
public:
    TSourceOptions();
    ~TSourceOptions() override;

    std::string SetType = SetType1To1;
    std::string ItemName;
    std::string ItemTitle;
    bool MapColumns = false;
    std::vector<std::string> Columns; // 0-based indexes into OriginColumnNames as text; -1: not found
    std::vector<std::string> SelectedColumnNames;
    std::vector<std::string> OriginColumnNames;
    std::vector<std::vector<std::string>> SampleRows; // at most 10, as text (a BLOB: ValueExcerpt)
    // False for a run without a window: no sample rows. A query source takes its column names
    // from the prepared statement, so that the query is not run for them; a table's rows are not
    // counted for a sample.
    bool ReadSample = true;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Reads the source's column names and up to 10 sample rows.
    void AfterLoad() override { ReadSourceInfo(); }
    std::string Describe() const override;

    // The options' own column choice and what was last read of the source, as an item's plan;
    // sourceRead says that reading is this item's.
    TConvertItemPlan ItemPlan(bool sourceRead) const;

    virtual std::unique_ptr<TTableStruct> CreateTableStruct();
    // The reader of the conversion for the options' own column choice, or for an item's plan: the
    // database reader, or a column-map wrapper around it.
    TDataReader* DataReader() { return DataReader(ItemPlan(false)); }
    virtual TDataReader* DataReader(const TConvertItemPlan& plan);
    virtual std::unique_ptr<TDBReader> CreateDataReader() = 0;
    // Sets the reader's source type, schema, table and SQL for the plan's column choice.
    virtual void ConfigureDataReader(const TConvertItemPlan& plan) = 0;
    virtual void ConfigureSampleReader() { ConfigureDataReader(ItemPlan(false)); }
    virtual void BuildTableStruct(const TConvertItemPlan& plan);
    // For each entry of the plan's Columns, the name at that index of its OriginColumnNames.
    virtual std::vector<std::string> SelectedNamesList(const TConvertItemPlan& plan) const;
    virtual void ValidateColumns(TConvertItemPlan& plan) const;
    virtual bool CanMapByName() const { return true; }
    virtual void BeforePrepare() {}
    virtual int OriginIndexOf(const std::string& name) const;
    virtual std::string DisplayName() const = 0;
    virtual std::string SourceItemName() const = 0;
    virtual void SetItemName(const std::string& name) = 0;

    // Reads the source's column names and up to 10 sample rows into these options, or into an
    // item's plan.
    void ReadSourceInfo();
    void ReadSourceInfo(TConvertItemPlan& plan);
    // Why the last ReadSourceInfo found no sample: the reader's error, empty when it could read.
    std::string SampleError() const;
    // Reads the source (unless the plan was read for the item; a read is kept as these options'
    // column names and samples too), settles the plan's column choice (by saved names where they
    // are known, else all columns), builds the table structure and configures the reader. The
    // options' own column choice stays as it is.
    void PrepareConvert(TConvertItemPlan& plan);
    // The same for the options' own column choice, which keeps the settled choice.
    void PrepareConvert();
    void SelectAllColumns();
    static void SelectAllColumns(TConvertItemPlan& plan);

    int SelectedColumnCount() const { return static_cast<int>(Columns.size()); }
    int OriginColumnCount() const { return static_cast<int>(OriginColumnNames.size()); }
    bool IsColumnSelected(int i) const { return SelectedPosition(i) >= 0; }
    int SelectedPosition(int i) const;
    void AddSelectedColumn(int i, const std::string& name);
    void ClearSelection();
    void ResetSelectionUnlessMapped();
    TNameValueList FieldTypeNames() const;

    // The database reader, created by CreateDataReader on first use and kept with the options.
    TDBReader& DBReader();
    TTableStruct& TableStruct();
    const TTableStruct& TableStruct() const;

protected:
    // Settles the plan's Columns from its SelectedColumnNames by name: a saved index that no longer
    // points at its named column follows the name. A name the source does not have gets -1.
    static void ResolveColumnsByName(TConvertItemPlan& plan);
    // True when the plan's choice is every source column in source order.
    bool AllColumnsInOrder(const TConvertItemPlan& plan) const;
    std::string TableStructDescription(bool withDBTypes) const;

    std::unique_ptr<TDBReader> Reader_;
    std::unique_ptr<TTableStruct> TableStruct_;
    std::unique_ptr<TPartColumnDataReaderAdapter> ColumnReaderAdapter_;
    // The column map of the wrapped reader.
    std::vector<std::string> ReaderColumns_;
};

// The schema part of table sources and of the table-set choice: the schema and its table list.
class TSourceSchemaOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceSchemaOptions)
public:
    // The schema starts as the dictionary's current schema, or its default one (empty for SQLite).
    TSourceSchemaOptions();
    std::string SourceSchema;
    bool ShowViews = false;
    std::vector<std::string> TableList;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    // Reads "SourceSchema" (falling back to "Schema") and "ShowViews", then refreshes TableList.
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // The tables of the schema, followed by its views when ShowViews, when a database is open.
    void RefreshTableList();
};

class TSourceTableOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceTableOptions)
public:
    std::string SourceTable;
    std::string Schema;
    bool ShowViews = false;

    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    // Reads "SourceTable", falling back to "Table".
    void Load(const TIniFile& ini, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TSourceQueryOptions : public TDataConvertModel {
    CORVESSA_CLASS(TSourceQueryOptions)
public:
    std::string Sql;

    // "Sql" with every line break (CR LF, LF or CR) written as "{<br>}"; read back as CR LF.
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    // The trimmed texts, line breaks of any kind counting as the same.
    bool Equals(const TDataConvertModel& other) const override;
};

std::string EncodeSqlLineBreaks(const std::string& sql);
std::string DecodeSqlLineBreaks(const std::string& text);

} // namespace corvessa
