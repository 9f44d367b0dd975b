// Query source options.
#include "engine/UQuerySourceOptions.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UTableStruct.h"

namespace corvessa {

// The name set here stays: SetItemName ignores what it is given, and SourceItemName returns
// ItemName.
TQuerySourceOptions::TQuerySourceOptions() {
    ItemName = "Data";
    ItemTitle = "Data";
}

// The base keys are written first, then the query options' keys in the same section. Load reads
// them in the same order.
void TQuerySourceOptions::Save(TIniFile& ini, const std::string& section) const {
    TSourceOptions::Save(ini, section);
    QueryOptions.Save(ini, section);
}

void TQuerySourceOptions::Load(const TIniFile& ini, const std::string& section) {
    TSourceOptions::Load(ini, section);
    QueryOptions.Load(ini, section);
}

// The dynamic_cast makes a model of any other class unequal, even when its base options are the
// same.
bool TQuerySourceOptions::Equals(const TDataConvertModel& other) const {
    const auto* query = dynamic_cast<const TQuerySourceOptions*>(&other);
    return query != nullptr && TSourceOptions::Equals(other) && QueryOptions.Equals(query->QueryOptions);
}

std::string TQuerySourceOptions::Describe() const {
    return TSourceOptions::Describe() + TableStructDescription(false);
}

std::unique_ptr<TTableStruct> TQuerySourceOptions::CreateTableStruct() {
    auto tableStruct = std::make_unique<TDBTableStruct>();
    tableStruct->SetFactory(GetDBObjectFactory());
    return tableStruct;
}

// Throws before any reader is made when no convert object factory is available.
std::unique_ptr<TDBReader> TQuerySourceOptions::CreateDataReader() {
    TDBConvertObjectFactory* factory = GetDBConvertObjectFactory();
    if (factory == nullptr) throw Exception("No source database is open.");
    return factory->CreateDataReader();
}

// For example, "  select * from t;  " gives "select * from t". Only one final semicolon goes, so
// "x;;" gives "x;".
std::string TQuerySourceOptions::ReaderSql() const {
    std::string sql = Trim(QueryOptions.Sql);
    if (!sql.empty() && sql.back() == ';') sql.pop_back();
    return sql;
}

// Schema and table names are cleared so that the reader runs only Sql. The plan is not used here.
void TQuerySourceOptions::ConfigureDataReader(const TConvertItemPlan&) {
    TDBReader& reader = DBReader();
    reader.SourceType = "Query";
    reader.SchemaName.clear();
    reader.TableName.clear();
    reader.Sql = ReaderSql();
}

// Field names and types come from the same text the reader runs, so the table structure has the
// reader's columns. The plan's selected column names then pick from them.
void TQuerySourceOptions::BuildTableStruct(const TConvertItemPlan& plan) {
    auto& tableStruct = static_cast<TDBTableStruct&>(TableStruct());
    tableStruct.FetchFieldNamesAndTypes(ReaderSql());
    tableStruct.SetSelectedFields(plan.SelectedColumnNames);
}

std::string TQuerySourceOptions::DisplayName() const {
    const std::string& sql = QueryOptions.Sql;
    // Lengths are counted in UTF-16 units: a query of 84 units is shown whole, and one of 85 units
    // or more is cut.
    if (Utf16Length(sql) < 85) return sql;
    // The first 80 characters (UTF-16 units, never splitting a character).
    const size_t total = Utf16Length(sql);
    // The tail is everything after the first 80 units. The kept head is the query's bytes before
    // it; for a query of 100 units, the last 20 units are dropped and " ..." is added.
    const std::string tail = Utf16Tail(sql, total - 80);
    return sql.substr(0, sql.size() - tail.size()) + " ...";
}

} // namespace corvessa
