// The base of one destination's options: its field list (names in the order of the reader's
// columns, with per-field formats, types, NULLIF texts and flags), the writer it creates and configures,
// and the flags that tell a writer shared by several source items which item is running.
#pragma once

#include "base/UNameValueList.h"
#include "engine/UConvertItemPlan.h"
#include "engine/UDataConvertModel.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TDataWriter;
class TDateFormatMatcher;

// One field to add to a destination.
struct TDestItemInfo {
    std::string Name;
    std::string DateFormat;
    std::string NullIf;
    bool Flag = false;
    std::string FieldType = {}; // the type the user chose for the field ("" or "auto": the writer's rules)
};

class TDestOptions : public TDataConvertModel {
    CORVESSA_CLASS(TDestOptions)
public:
    TDestOptions();
    ~TDestOptions() override;

    std::vector<std::string> Columns;
    TNameValueList DateFormats;
    TNameValueList NullIfs;
    TNameValueList FieldTypes; // field name = its type name, for fields of a chosen type
    std::vector<std::string> FlaggedColumns;
    bool IsSharedDest = false;
    bool IsFirstItem = false;
    // False for a run without a window: what the destination already holds (shown only by the
    // window's pages) is not read, and the run's list of the destinations there is trusted.
    bool ReadDestination = true;

    bool Equals(const TDataConvertModel& other) const override;

    // The writer, created by CreateDataWriter on first use and owned by these options.
    TDataWriter* DataWriter();
    virtual std::unique_ptr<TDataWriter> CreateDataWriter() = 0;
    virtual void FreeDataWriter();
    // Hands the destination name, load type and Columns to the writer.
    virtual void ConfigureDataWriter() = 0;
    virtual bool NeedRefreshAfterNTo1First() const { return false; }
    // Gives the writer the field list of the current item (a later table of a shared destination);
    // the options' own field list stays as it is.
    virtual void RefreshAfterNTo1First(const std::vector<std::string>& columnNames) = 0;
    // A destination without a field list takes the given one as its own and hands it to the writer.
    void TakeFieldList(const std::vector<std::string>& columnNames);
    virtual bool CanConvert() const { return true; }
    virtual std::string Desc() const = 0;
    virtual std::string TargetName() const = 0;

    void ClearColumns();
    void AddColumn(const TDestItemInfo& info);
    void AddMappedColumn(const TDestItemInfo& info);
    const std::string& ColumnName(int i) const { return Columns.at(static_cast<size_t>(i)); }
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    std::string DateFormatOf(int i) const { return NameValue(DateFormats, ColumnName(i)); }
    std::string NullIfOf(int i) const { return NameValue(NullIfs, ColumnName(i)); }
    std::string FieldTypeOf(int i) const { return NameValue(FieldTypes, ColumnName(i)); }
    bool IsFlagged(int i) const;

    // AfterLoad (unless the plan says the item's selection has just run it), then
    // ConfigureDataWriter.
    void PrepareConvert(const TConvertItemPlan& plan);
    void PrepareConvert() { PrepareConvert(TConvertItemPlan()); }

    // Created by the subclass; a mapped column keeps its date format only when it accepts
    // formats. The MongoDB destination's matcher is disabled.
    std::unique_ptr<TDateFormatMatcher> DateFormatMatcher;

protected:
    std::unique_ptr<TDataWriter> DataWriter_;
};

} // namespace corvessa
