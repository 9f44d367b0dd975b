// Table source options and the SQL that reads a table.
#include "engine/UTableSourceOptions.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "sourcedb/UDBDictionary.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UTableStruct.h"

#include <algorithm>

namespace corvessa {

namespace {

// Returns the factory of the open source database and throws when none is open, so every caller
// below can use the result without a null check.
TDBObjectFactory& DBFactory() {
    TDBObjectFactory* factory = GetDBObjectFactory();
    if (factory == nullptr) throw Exception("No source database is open.");
    return *factory;
}

} // namespace

// Copies the schema and the view setting from SchemaOptions into TableOptions, so both hold the
// same schema from the start.
TTableSourceOptions::TTableSourceOptions() {
    TableOptions.Schema = SchemaOptions.SourceSchema;
    TableOptions.ShowViews = SchemaOptions.ShowViews;
}

TTableSourceOptions::~TTableSourceOptions() = default;

// Writes the base keys, then the schema keys, then the table keys, all into the one section.
void TTableSourceOptions::Save(TIniFile& ini, const std::string& section) const {
    TSourceOptions::Save(ini, section);
    SchemaOptions.Save(ini, section);
    TableOptions.Save(ini, section);
}

// After loading, the schema and view setting read by SchemaOptions overwrite those in
// TableOptions, so the schema keys win when the two disagree. Item name and title follow the
// loaded source table.
void TTableSourceOptions::Load(const TIniFile& ini, const std::string& section) {
    TSourceOptions::Load(ini, section);
    SchemaOptions.Load(ini, section);
    TableOptions.Load(ini, section);
    TableOptions.Schema = SchemaOptions.SourceSchema;
    TableOptions.ShowViews = SchemaOptions.ShowViews;
    ItemName = TableOptions.SourceTable;
    ItemTitle = TableOptions.SourceTable;
}

// False for any other model class: the dynamic_cast yields null before the base comparison runs.
bool TTableSourceOptions::Equals(const TDataConvertModel& other) const {
    const auto* table = dynamic_cast<const TTableSourceOptions*>(&other);
    return table != nullptr && TSourceOptions::Equals(other) && SchemaOptions.Equals(table->SchemaOptions) &&
           TableOptions.Equals(table->TableOptions);
}

std::string TTableSourceOptions::Describe() const {
    return TSourceOptions::Describe() + TableStructDescription(true);
}

// Reads the source info unless ReadMissingTableAsEmpty is set and the table is gone. In that case
// it clears the column names, the sample rows and the table structure instead, so the item shows
// no columns and no rows.
void TTableSourceOptions::AfterLoad() {
    if (!ReadMissingTableAsEmpty || TableExists()) {
        ReadSourceInfo();
        return;
    }
    OriginColumnNames.clear();
    SampleRows.clear();
    TableStruct().Clear();
}

// An empty table name counts as existing. Without a schema it looks in the dictionary's own
// schema, or in the default schema when that is empty. Names match case-insensitively, among
// tables first and then views.
bool TTableSourceOptions::TableExists() {
    const std::string table = TableName();
    if (table.empty()) return true;
    TDBDictionary& dictionary = DBFactory().GetDBDictionary();
    std::string schema = SchemaName();
    if (schema.empty())
        schema = dictionary.Schema.empty() ? dictionary.GetDefaultSchema() : dictionary.Schema;
    const auto named = [&table](const std::string& name) { return SameText(name, table); };
    return std::ranges::any_of(dictionary.GetTables(schema), named) ||
           std::ranges::any_of(dictionary.GetViews(schema), named);
}

TDBHelper& TTableSourceOptions::Helper() {
    // Created on first use for the type of the database then open, and kept for the object's
    // lifetime. It throws when no database is open.
    if (!Helper_) Helper_ = TDBObjectFactory::CreateDBHelper(DBFactory().GetDBType());
    return *Helper_;
}

// The structure is tied to whatever database factory is open when it is created.
std::unique_ptr<TTableStruct> TTableSourceOptions::CreateTableStruct() {
    auto tableStruct = std::make_unique<TDBTableStruct>();
    tableStruct->SetFactory(GetDBObjectFactory());
    return tableStruct;
}

// The plan is not used: the SELECT built in ConfigureDataReader already returns only the plan's
// columns, in the plan's order.
TDataReader* TTableSourceOptions::DataReader(const TConvertItemPlan&) {
    return &DBReader();
}

std::unique_ptr<TDBReader> TTableSourceOptions::CreateDataReader() {
    TDBConvertObjectFactory* factory = GetDBConvertObjectFactory();
    if (factory == nullptr) throw Exception("No source database is open.");
    return factory->CreateDataReader();
}

// Builds the SQL from the select list and the qualified table name. With schema "s", table "t" and
// list "*", it gives "select * from " plus the helper's qualified form of s and t. It also resets
// the item name and title to the source table.
void TTableSourceOptions::ConfigureReader(const std::string& selectList) {
    TDBReader& reader = DBReader();
    reader.SourceType = "Table";
    reader.SchemaName = SchemaName();
    reader.TableName = TableName();
    reader.Sql = "select " + selectList + " from " + Helper().QualifyName(SchemaName(), TableName());
    ItemName = TableOptions.SourceTable;
    ItemTitle = TableOptions.SourceTable;
}

void TTableSourceOptions::ConfigureDataReader(const TConvertItemPlan& plan) {
    ConfigureReader(Helper().QuoteNameList(SelectedNamesList(plan)));
}

void TTableSourceOptions::ConfigureSampleReader() {
    ConfigureReader("*");
}

// The static_cast relies on TableStruct() holding the TDBTableStruct made by CreateTableStruct.
// FillStruct reads the fields from the database. When the plan has no origin column names, no
// selection is set, so all fields stay in the structure.
void TTableSourceOptions::BuildTableStruct(const TConvertItemPlan& plan) {
    auto& tableStruct = static_cast<TDBTableStruct&>(TableStruct());
    tableStruct.Clear();
    tableStruct.Schema = SchemaName();
    tableStruct.Table = TableName();
    tableStruct.FillStruct();
    if (!plan.OriginColumnNames.empty()) tableStruct.SetSelectedFields(SelectedNamesList(plan));
}

// Only positions with both an index and a saved name are checked. The first entry whose index is
// not a non-negative number (StrToIntDef falls back to -1) throws an error that names that column.
void TTableSourceOptions::ValidateColumns(TConvertItemPlan& plan) const {
    for (size_t i = 0; i < plan.Columns.size() && i < plan.SelectedColumnNames.size(); ++i) {
        if (StrToIntDef(plan.Columns[i], -1) < 0)
            throw Exception("Column \"" + EscapeControlCharacters(plan.SelectedColumnNames[i]) +
                            "\" of the saved column choice is not in the table \"" +
                            EscapeControlCharacters(TableName()) + "\" any more.");
    }
    // An invalid index beyond the saved names clears the whole column choice and skips the base
    // checks. For example, Columns {"0","x"} with names {"a"} passes the first loop, then empties
    // Columns here.
    for (const std::string& column : plan.Columns) {
        if (StrToIntDef(column, -1) < 0) {
            plan.Columns.clear();
            return;
        }
    }
    TSourceOptions::ValidateColumns(plan);
}

std::string TTableSourceOptions::DisplayName() const {
    std::string name;
    // Without an open database the name is empty, giving "DB: , Table: t".
    if (TDBObjectFactory* factory = GetDBObjectFactory()) name = factory->GetDBDictionary().GetDatabaseName();
    std::string text = "DB: " + name + ", Table: ";
    if (!SchemaName().empty()) text += SchemaName() + ".";
    return text + TableName();
}

// Keeps the source table, the item name and the title equal.
void TTableSourceOptions::SetItemName(const std::string& name) {
    TableOptions.SourceTable = name;
    ItemName = name;
    ItemTitle = name;
}

// Sets the schema in both option sets, so SchemaName() and the saved SourceSchema agree.
void TTableSourceOptions::SetSchema(const std::string& schema) {
    SchemaOptions.SourceSchema = schema;
    TableOptions.Schema = schema;
}

} // namespace corvessa
