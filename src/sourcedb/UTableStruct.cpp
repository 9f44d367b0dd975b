#include "sourcedb/UTableStruct.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBObjectFactory.h"

#include <algorithm>
#include <utility>

namespace corvessa {

void TTableStruct::Clear() {
    Schema.clear();
    Table.clear();
    DateFormats.clear();
    FieldNames.clear();
    DBFieldTypes.clear();
    FieldTypes.clear();
    DeclaredTypes.clear();
    PrimaryKey.clear();
    Indexes.clear();
    SelectedFieldNames.clear();
}

TFieldType TTableStruct::FieldTypeOf(const std::string& fieldName) const {
    for (size_t i = 0; i < FieldNames.size() && i < FieldTypes.size(); ++i)
        if (SameText(FieldNames[i], fieldName)) return FieldTypes[i];
    return TFieldType::ftUnknown;
}

TNameValueList TTableStruct::GetFieldTypeNames() const {
    TNameValueList names;
    for (const std::string& field : SelectedFieldNames)
        names.emplace_back(field, FieldTypeName(FieldTypeOf(field)));
    return names;
}

void TDBTableStruct::SetFactory(TDBObjectFactory* factory) {
    Factory_ = factory;
    if (factory) SetDBType(factory->GetDBType());
}

void TDBTableStruct::FillStruct() {
    if (!Factory_) throw Exception("The table structure has no database factory.");
    TLogger& log = TLog::Global();
    log.Info("TDBTableStruct.FillStruct, DBType: " + DBType);
    TDBDictionary& dictionary = Factory_->GetDBDictionary();
    // The table's columns are read once, for their types and the primary key.
    const std::vector<TSqliteColumnInfo> columns = Factory_->GetConnection().GetColumns(Table);
    DBFieldTypes = dictionary.GetDBFieldTypes(Schema, Table, columns);
    log.Info("TDBTableStruct.FillStruct, GetFieldDBTypes: " + Schema + "." + Table);
    // PRAGMA table_info numbers the key's columns from 1 in key order; a view has none.
    std::vector<std::pair<int, std::string>> keyColumns;
    for (const TSqliteColumnInfo& column : columns)
        if (column.PrimaryKey > 0) keyColumns.emplace_back(column.PrimaryKey, column.Name);
    std::sort(keyColumns.begin(), keyColumns.end());
    PrimaryKey.clear();
    for (auto& [position, name] : keyColumns)
        PrimaryKey.push_back(std::move(name));
    Indexes = Factory_->GetConnection().GetIndexes(Table);
    const std::string sql = dictionary.GetSelectSql(Schema, Table) + " where 1=0";
    FetchFieldNamesAndTypes(sql);
    log.Info("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
}

void TDBTableStruct::FetchFieldNamesAndTypes(const std::string& sql) {
    if (!Factory_) throw Exception("The table structure has no database factory.");
    FieldNames.clear();
    SelectedFieldNames.clear();
    FieldTypes.clear();
    DeclaredTypes.clear();
    // Names and declared types are known once the statement is prepared; it is never run here,
    // so a query that would write changes nothing and a costly one costs nothing.
    TSqliteQuery query(Factory_->GetConnection());
    query.Prepare(sql);
    for (int i = 0; i < query.FieldCount(); ++i) {
        FieldNames.push_back(query.FieldName(i));
        SelectedFieldNames.push_back(query.FieldName(i));
        FieldTypes.push_back(query.FieldType(i));
        DeclaredTypes.push_back(query.FieldDeclaredType(i));
    }
}

} // namespace corvessa
