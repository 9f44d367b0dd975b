// The destination options base: field list, writer ownership and the shared-destination flags.
#include "engine/UDestOptions.h"

#include "engine/UDataWriter.h"
#include "parsing/UDateFormatParser.h"

#include <algorithm>

namespace corvessa {

TDestOptions::TDestOptions() = default;
TDestOptions::~TDestOptions() = default;

// Only the field list and the three per-field maps are compared; FlaggedColumns, the
// shared-destination flags and ReadDestination are not, and an object that is not a TDestOptions
// never compares equal.
bool TDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* dest = dynamic_cast<const TDestOptions*>(&other);
    return dest != nullptr && Columns == dest->Columns && DateFormats == dest->DateFormats &&
           NullIfs == dest->NullIfs && FieldTypes == dest->FieldTypes;
}

// The writer is made by CreateDataWriter on the first call and then reused, so every caller gets
// the same object until FreeDataWriter resets it; the pointer is owned here and dangles after
// FreeDataWriter or destruction.
TDataWriter* TDestOptions::DataWriter() {
    if (!DataWriter_) DataWriter_ = CreateDataWriter();
    return DataWriter_.get();
}

void TDestOptions::FreeDataWriter() {
    DataWriter_.reset();
}

// The list and every per-field map are cleared together, so no later column of the same name
// inherits an old format, type, NULLIF text or flag.
void TDestOptions::ClearColumns() {
    Columns.clear();
    DateFormats.clear();
    NullIfs.clear();
    FieldTypes.clear();
    FlaggedColumns.clear();
}

void TDestOptions::AddColumn(const TDestItemInfo& info) {
    Columns.push_back(info.Name);
    if (!info.DateFormat.empty()) SetNameValue(DateFormats, info.Name, info.DateFormat);
    if (!info.NullIf.empty()) SetNameValue(NullIfs, info.Name, info.NullIf);
    if (!info.FieldType.empty()) SetNameValue(FieldTypes, info.Name, info.FieldType);
    if (info.Flag) FlaggedColumns.push_back(info.Name);
}

// Unlike AddColumn, a date format is kept only for a named column, and only when DateFormatMatcher
// exists and is enabled; otherwise the column gets no date format.
void TDestOptions::AddMappedColumn(const TDestItemInfo& info) {
    Columns.push_back(info.Name);
    if (!info.DateFormat.empty() && !info.Name.empty() && DateFormatMatcher && DateFormatMatcher->IsEnabled())
        SetNameValue(DateFormats, info.Name, info.DateFormat);
    if (!info.NullIf.empty()) SetNameValue(NullIfs, info.Name, info.NullIf);
    if (!info.FieldType.empty()) SetNameValue(FieldTypes, info.Name, info.FieldType);
    if (info.Flag) FlaggedColumns.push_back(info.Name);
}

bool TDestOptions::IsFlagged(int i) const {
    // Flags are looked up by name, so two columns with the same name share one flag; an index
    // outside Columns throws std::out_of_range from at().
    const std::string& name = ColumnName(i);
    return std::find(FlaggedColumns.begin(), FlaggedColumns.end(), name) != FlaggedColumns.end();
}

void TDestOptions::TakeFieldList(const std::vector<std::string>& columnNames) {
    Columns = columnNames;
    RefreshAfterNTo1First(columnNames);
}

void TDestOptions::PrepareConvert(const TConvertItemPlan& plan) {
    // AfterLoad runs only when the plan says the item's selection has not just read the
    // destination, so it is not run twice; the writer is configured in both cases.
    if (!plan.DestRead) AfterLoad();
    ConfigureDataWriter();
}

} // namespace corvessa
