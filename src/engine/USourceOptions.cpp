// The source options base and its schema, table and query parts.
#include "engine/USourceOptions.h"

#include "base/UStrUtils.h"
#include "engine/UDBReader.h"
#include "engine/UDataReader.h"
#include "engine/UOptionLists.h"
#include "platform/UIniFile.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteConnection.h"
#include "sourcedb/UTableStruct.h"

#include <algorithm>
#include <utility>

namespace corvessa {

namespace {

// Upper bound on the sample rows that ReadSourceInfo collects.
constexpr int SampleRowCount = 10;

std::string IndexText(int index) {
    return std::to_string(index);
}

// Position of the first exact match, or -1 when the text is absent.
int IndexOf(const std::vector<std::string>& list, const std::string& text) {
    const auto at = std::find(list.begin(), list.end(), text);
    return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

} // namespace

// One adapter is created per options object and reused for every wrapped reader that DataReader
// hands out.
TSourceOptions::TSourceOptions() : ColumnReaderAdapter_(std::make_unique<TPartColumnDataReaderAdapter>()) {}
TSourceOptions::~TSourceOptions() = default;

// Columns are held 0-based in memory but written 1-based. A choice of "0" and "2" is saved as
// "1|3". An entry that is not a number counts as -1 and is written as 0.
void TSourceOptions::Save(TIniFile& ini, const std::string& section) const {
    std::vector<std::string> oneBased;
    oneBased.reserve(Columns.size());
    for (const std::string& column : Columns)
        oneBased.push_back(IndexText(StrToIntDef(column, -1) + 1));
    ini.WriteString(section, "Columns", BarListText(oneBased));
    ini.WriteString(section, "SelectedColumnNames", BarListText(SelectedColumnNames));
    ini.WriteBool(section, "MapColumns", MapColumns);
}

void TSourceOptions::Load(const TIniFile& ini, const std::string& section) {
    Columns.clear();
    // This reverses Save. Each trimmed entry minus one is kept, so "1|3" gives "0" and "2". An
    // entry that is 0 or not a number reads as 0 and becomes -1, the not-found index.
    for (const std::string& column : ReadBarList(ini.ReadString(section, "Columns", "")))
        Columns.push_back(IndexText(StrToIntDef(Trim(column), 0) - 1));
    SelectedColumnNames = ReadBarList(ini.ReadString(section, "SelectedColumnNames", ""));
    MapColumns = ini.ReadBool(section, "MapColumns", false);
}

// Only the persisted choice counts. Origin names, sample rows and readers are not compared.
bool TSourceOptions::Equals(const TDataConvertModel& other) const {
    const auto* source = dynamic_cast<const TSourceOptions*>(&other);
    return source != nullptr && Columns == source->Columns &&
           SelectedColumnNames == source->SelectedColumnNames && MapColumns == source->MapColumns;
}

std::string TSourceOptions::Describe() const {
    // DisplayName is abstract here, so the text after "Source:" comes from the concrete options
    // class.
    return TDataConvertModel::Describe() + "\r\nSource:" + DisplayName();
}

// Each field gives a CR LF line "name=type". With withDBTypes, a second block of the same form
// follows, built from DBFieldTypes.
std::string TSourceOptions::TableStructDescription(bool withDBTypes) const {
    std::string text = "\r\nSource Field Type:";
    for (const auto& [name, type] : TableStruct().GetFieldTypeNames())
        text += "\r\n" + name + "=" + type;
    if (withDBTypes) {
        text += "\r\nSource Field DB Type:";
        for (const auto& [name, type] : TableStruct().DBFieldTypes)
            text += "\r\n" + name + "=" + type;
    }
    return text;
}

std::unique_ptr<TTableStruct> TSourceOptions::CreateTableStruct() {
    return std::make_unique<TTableStruct>();
}

// The structure is created on first use through the virtual CreateTableStruct, so a derived class
// supplies its own structure type. It is then kept with the options.
TTableStruct& TSourceOptions::TableStruct() {
    if (!TableStruct_) TableStruct_ = CreateTableStruct();
    return *TableStruct_;
}

const TTableStruct& TSourceOptions::TableStruct() const {
    // Const is cast away so that const callers share the same lazy creation. A const call can
    // therefore create the structure.
    return const_cast<TSourceOptions*>(this)->TableStruct();
}

// The reader is created once and reused by ReadSourceInfo and by conversions. Each use configures
// it again before opening it.
TDBReader& TSourceOptions::DBReader() {
    if (!Reader_) Reader_ = CreateDataReader();
    return *Reader_;
}

// Also empty when no reader has been created yet.
std::string TSourceOptions::SampleError() const {
    return Reader_ ? Reader_->SampleError : std::string();
}

// Returns a copy of the current choice and of the last source read. Changing the plan does not
// change the options.
TConvertItemPlan TSourceOptions::ItemPlan(bool sourceRead) const {
    TConvertItemPlan plan;
    plan.SourceRead = sourceRead;
    plan.OriginColumnNames = OriginColumnNames;
    plan.SampleRows = SampleRows;
    plan.Columns = Columns;
    plan.SelectedColumnNames = SelectedColumnNames;
    return plan;
}

// When names are saved and mapping by name is allowed, each selected name must equal, after
// trimming, the origin name at the same position. Selected names {"id","name"} against origin
// {"id"," name"} pass. Selected names {"name","id"} do not.
bool TSourceOptions::AllColumnsInOrder(const TConvertItemPlan& plan) const {
    const std::vector<std::string>& names = plan.SelectedColumnNames;
    const std::vector<std::string>& origin = plan.OriginColumnNames;
    if (CanMapByName() && !names.empty()) {
        if (names.size() != origin.size()) return false;
        for (size_t i = 0; i < names.size(); ++i) {
            if (Trim(names[i]) != Trim(origin[i])) return false;
        }
        return true;
    }
    // Without names, only the number of Columns entries is compared with the number of source
    // columns.
    return plan.Columns.size() == origin.size();
}

// A choice of every column in order gets the bare database reader. Otherwise the adapter wraps
// that reader with a column map. The map is stored in the member ReaderColumns_ so it outlives
// this call while the wrapper holds its address.
TDataReader* TSourceOptions::DataReader(const TConvertItemPlan& plan) {
    TDBReader& reader = DBReader();
    if (AllColumnsInOrder(plan)) return &reader;
    ReaderColumns_ = plan.Columns;
    // Saved names take precedence over saved indexes. Each name is looked up among the origin
    // names, and a name that is not found maps to "-1".
    if (!plan.SelectedColumnNames.empty()) {
        ReaderColumns_.clear();
        for (const std::string& name : plan.SelectedColumnNames)
            ReaderColumns_.push_back(IndexText(IndexOf(plan.OriginColumnNames, name)));
    }
    return ColumnReaderAdapter_->Wrap(&reader, &ReaderColumns_);
}

void TSourceOptions::BuildTableStruct(const TConvertItemPlan& plan) {
    TableStruct().SetSelectedFields(plan.SelectedColumnNames);
}

// An entry that is not a number, or that lies outside the origin list, gives an empty name. The
// result thus always has one name per Columns entry.
std::vector<std::string> TSourceOptions::SelectedNamesList(const TConvertItemPlan& plan) const {
    const int originCount = static_cast<int>(plan.OriginColumnNames.size());
    std::vector<std::string> names;
    names.reserve(plan.Columns.size());
    for (const std::string& column : plan.Columns) {
        const int index = StrToIntDef(column, -1);
        names.push_back(index >= 0 && index < originCount ? plan.OriginColumnNames[static_cast<size_t>(index)]
                                                          : std::string());
    }
    return names;
}

// A single entry at or past the origin count discards the whole choice, and PrepareConvert then
// selects all columns. For example, Columns {"0","5"} with 3 origin columns is cleared. Negative
// entries such as -1 pass this check.
void TSourceOptions::ValidateColumns(TConvertItemPlan& plan) const {
    for (const std::string& column : plan.Columns) {
        if (StrToIntDef(column, -1) >= static_cast<int>(plan.OriginColumnNames.size())) {
            plan.Columns.clear();
            return;
        }
    }
}

int TSourceOptions::OriginIndexOf(const std::string& name) const {
    return IndexOf(OriginColumnNames, name);
}

// Reads into a fresh plan and moves only the column names and sample rows into the options. The
// options' own column choice is left untouched.
void TSourceOptions::ReadSourceInfo() {
    TConvertItemPlan plan;
    ReadSourceInfo(plan);
    OriginColumnNames = std::move(plan.OriginColumnNames);
    SampleRows = std::move(plan.SampleRows);
}

// The table structure is cleared and the reader configured for sampling before it opens. The
// reader is closed at the end, so a later use must open it again.
void TSourceOptions::ReadSourceInfo(TConvertItemPlan& plan) {
    plan.OriginColumnNames.clear();
    plan.SampleRows.clear();
    TableStruct().Clear();
    ConfigureSampleReader();
    TDBReader& reader = DBReader();
    // With ReadSample false the reader is opened with 0 as its argument. Field names are still
    // collected.
    reader.OpenFirst(ReadSample ? SampleRowCount : 0);
    const int rows = reader.RecordCount();
    const int fields = reader.FieldCount();
    for (int i = 0; i < fields; ++i)
        plan.OriginColumnNames.push_back(reader.FieldName(i));
    // Sampling stops at the smaller of the record count and 10, or earlier when the reader reports
    // no next row.
    const int sampleCount = std::min(rows, SampleRowCount);
    for (int r = 0; r < sampleCount && reader.HasNext(); ++r) {
        std::vector<std::string> row;
        row.reserve(static_cast<size_t>(fields));
        for (int i = 0; i < fields; ++i) {
            // A sample shows the start of a BLOB: its whole hex would only take memory.
            const TDataValue value = reader.DataValue(i);
            row.push_back(value.StorageClass == TStorageClass::Blob ? ValueExcerpt(value) : TextOf(value));
        }
        plan.SampleRows.push_back(std::move(row));
        // Next is skipped after the last wanted row, so the reader is not moved past the sample.
        if (r + 1 < sampleCount) reader.Next();
    }
    reader.Close();
    plan.SourceRead = true;
}

// Works on the plan alone. With no saved names, the saved Columns stand as they are. Example:
// Columns {"2"}, names {"email"}, origin {"id","email","name"}. Index 2 holds "name", not "email",
// so the entry becomes "1". Names beyond the end of Columns are looked up directly.
void TSourceOptions::ResolveColumnsByName(TConvertItemPlan& plan) {
    const std::vector<std::string>& names = plan.SelectedColumnNames;
    const std::vector<std::string>& origin = plan.OriginColumnNames;
    if (names.empty()) return;
    std::vector<std::string> resolved;
    resolved.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const int saved = i < plan.Columns.size() ? StrToIntDef(plan.Columns[i], -1) : -1;
        if (saved >= 0 && saved < static_cast<int>(origin.size()) &&
            origin[static_cast<size_t>(saved)] == name)
            resolved.push_back(IndexText(saved));
        else
            resolved.push_back(IndexText(IndexOf(origin, name)));
    }
    plan.Columns = std::move(resolved);
}

// The order matters. Names are resolved before validation, so stale indexes are repaired instead
// of discarding the choice. Only a choice that is still empty or invalid falls back to all
// columns. The table structure and reader are then built from the settled plan.
void TSourceOptions::PrepareConvert(TConvertItemPlan& plan) {
    BeforePrepare();
    if (!plan.SourceRead) {
        // Also these options' latest look at their source.
        ReadSourceInfo(plan);
        // Copied rather than moved, because the plan still needs its names and samples for the
        // steps below.
        OriginColumnNames = plan.OriginColumnNames;
        SampleRows = plan.SampleRows;
    }
    ResolveColumnsByName(plan);
    ValidateColumns(plan);
    if (plan.Columns.empty()) SelectAllColumns(plan);
    BuildTableStruct(plan);
    ConfigureDataReader(plan);
}

// The plan starts with sourceRead false, so the source is always read again. The settled choice is
// then moved back into the options.
void TSourceOptions::PrepareConvert() {
    TConvertItemPlan plan = ItemPlan(false);
    PrepareConvert(plan);
    Columns = std::move(plan.Columns);
    SelectedColumnNames = std::move(plan.SelectedColumnNames);
}

// Indexes 0 to count-1 as text, paired with the names in source order.
void TSourceOptions::SelectAllColumns() {
    Columns.clear();
    for (int i = 0; i < OriginColumnCount(); ++i)
        Columns.push_back(IndexText(i));
    SelectedColumnNames = OriginColumnNames;
}

void TSourceOptions::SelectAllColumns(TConvertItemPlan& plan) {
    plan.Columns.clear();
    for (size_t i = 0; i < plan.OriginColumnNames.size(); ++i)
        plan.Columns.push_back(IndexText(static_cast<int>(i)));
    plan.SelectedColumnNames = plan.OriginColumnNames;
}

// Position of column i within the choice, or -1 when it is not selected.
int TSourceOptions::SelectedPosition(int i) const {
    return IndexOf(Columns, IndexText(i));
}

void TSourceOptions::AddSelectedColumn(int i, const std::string& name) {
    Columns.push_back(IndexText(i));
    SelectedColumnNames.push_back(name);
}

void TSourceOptions::ClearSelection() {
    Columns.clear();
    SelectedColumnNames.clear();
}

// With MapColumns set, the choice survives SelectItem on an N-to-N set. PrepareConvert then
// resolves it by name against the new table.
void TSourceOptions::ResetSelectionUnlessMapped() {
    if (!MapColumns) ClearSelection();
}

TNameValueList TSourceOptions::FieldTypeNames() const {
    return TableStruct().GetFieldTypeNames();
}

// ---- schema, table and query parts ----

namespace {

// The dictionary of the open source database, or none before the logon.
TDBDictionary* OpenDictionary() {
    TDBObjectFactory* factory = GetDBObjectFactory();
    if (factory == nullptr) return nullptr;
    TDBDictionary& dictionary = factory->GetDBDictionary();
    // A factory whose dictionary has no connection, or a closed one, counts as no open database.
    return dictionary.Connection() != nullptr && dictionary.Connection()->Connected() ? &dictionary : nullptr;
}

} // namespace

// With no open database, the schema stays empty and RefreshTableList leaves TableList empty.
TSourceSchemaOptions::TSourceSchemaOptions() {
    if (TDBDictionary* dictionary = OpenDictionary())
        SourceSchema = dictionary->Schema.empty() ? dictionary->GetDefaultSchema() : dictionary->Schema;
    RefreshTableList();
}

void TSourceSchemaOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "SourceSchema", SourceSchema);
    ini.WriteBool(section, "ShowViews", ShowViews);
}

void TSourceSchemaOptions::Load(const TIniFile& ini, const std::string& section) {
    SourceSchema = ini.ReadString(section, "SourceSchema", "");
    // A missing key and an empty value both lead to the "Schema" key being tried.
    if (SourceSchema.empty()) SourceSchema = ini.ReadString(section, "Schema", "");
    ShowViews = ini.ReadBool(section, "ShowViews", false);
    // The list reflects the database state at load time. A database opened later needs another
    // RefreshTableList call.
    RefreshTableList();
}

bool TSourceSchemaOptions::Equals(const TDataConvertModel& other) const {
    const auto* schema = dynamic_cast<const TSourceSchemaOptions*>(&other);
    return schema != nullptr && SourceSchema == schema->SourceSchema && ShowViews == schema->ShowViews;
}

// Clearing first means that without an open database the list ends up empty rather than stale.
// Views are appended after all the tables.
void TSourceSchemaOptions::RefreshTableList() {
    TableList.clear();
    TDBDictionary* dictionary = OpenDictionary();
    if (dictionary == nullptr) return;
    TableList = dictionary->GetTables(SourceSchema);
    if (ShowViews) {
        for (std::string& view : dictionary->GetViews(SourceSchema))
            TableList.push_back(std::move(view));
    }
}

void TSourceTableOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "SourceTable", SourceTable);
}

void TSourceTableOptions::Load(const TIniFile& ini, const std::string& section) {
    SourceTable = ini.ReadString(section, "SourceTable", "");
    // As with the schema, an empty "SourceTable" leads to the "Table" key.
    if (SourceTable.empty()) SourceTable = ini.ReadString(section, "Table", "");
}

bool TSourceTableOptions::Equals(const TDataConvertModel& other) const {
    const auto* table = dynamic_cast<const TSourceTableOptions*>(&other);
    return table != nullptr && SourceTable == table->SourceTable;
}

// CR LF counts as one break, as do a lone CR and a lone LF. For example, "a\r\nb\nc" becomes
// "a{<br>}b{<br>}c".
std::string EncodeSqlLineBreaks(const std::string& sql) {
    std::string text;
    text.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\r') {
            // Skips the LF of a CR LF pair, so the pair yields one marker instead of two.
            if (i + 1 < sql.size() && sql[i + 1] == '\n') ++i;
            text += "{<br>}";
        } else if (sql[i] == '\n') {
            text += "{<br>}";
        } else {
            text += sql[i];
        }
    }
    return text;
}

std::string DecodeSqlLineBreaks(const std::string& text) {
    // Every marker becomes CR LF, so SQL saved with LF breaks reads back with CR LF.
    return ReplaceAll(text, "{<br>}", "\r\n");
}

void TSourceQueryOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "Sql", EncodeSqlLineBreaks(Sql));
}

void TSourceQueryOptions::Load(const TIniFile& ini, const std::string& section) {
    Sql = DecodeSqlLineBreaks(ini.ReadString(section, "Sql", ""));
}

bool TSourceQueryOptions::Equals(const TDataConvertModel& other) const {
    const auto* query = dynamic_cast<const TSourceQueryOptions*>(&other);
    // Encoding both sides makes CR LF, LF and CR compare equal, and trimming ignores outer
    // whitespace. For example, "select 1\n" equals "select 1\r\n ".
    return query != nullptr && EncodeSqlLineBreaks(Trim(Sql)) == EncodeSqlLineBreaks(Trim(query->Sql));
}

} // namespace corvessa
