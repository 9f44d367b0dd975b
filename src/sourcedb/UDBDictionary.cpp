/*
 * Reads a source database's structure through the bound connection: table and view names, columns
 * with their type text, nullability, defaults and indexes. It also builds drop and select
 * statements with the provider's helper. SetConnection must come first, because every method that
 * reaches the connection or the helper throws "The dictionary has no connection." without one.
 * GetTableInfo fills a TTableInfo from the connection's column list, then hands it to GetIndexes
 * and GetConstraints. The generic GetConstraints adds nothing, so PrimaryKey and AutoIncrement
 * stay empty here.
 */
#include "sourcedb/UDBDictionary.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBLogonOption.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UDBUtils.h"
#include "sourcedb/USqliteConnection.h"

namespace corvessa {

namespace {

// Exact, case-sensitive comparison, so "VARCHAR" matches none of the lower-case names and is
// returned unsized.
bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (value == name) return true;
    return false;
}

// The type text of a column: lower case, sized types with their size.
std::string ColumnTypeText(const TSqliteColumnInfo& column, bool forTableInfo) {
    const std::string& type = column.DataType;
    // Example: "decimal" with precision "10" and an empty scale gives "decimal(10,0)"; without a
    // precision it stays plain "decimal".
    if (IsOneOf(type, {"decimal", "numeric"}) && !column.DataPrecision.empty())
        return type + "(" + column.DataPrecision + "," + (column.DataScale.empty() ? "0" : column.DataScale) +
               ")";
    // "varchar2" and "nvarchar2" get their size only for table info, so GetDBFieldTypes reports
    // them bare.
    const bool sized = IsOneOf(type, {"varchar", "nvarchar", "char", "nchar", "vargraphic", "varbinary"}) ||
                       (forTableInfo && IsOneOf(type, {"varchar2", "nvarchar2"}));
    if (sized && !column.DataLength.empty())
        return type + "(" + (forTableInfo && column.DataLength == "-1" ? "MAX" : column.DataLength) + ")";
    return type;
}

} // namespace

void TDBDictionary::SetConnection(TSqliteConnection* connection) {
    Connection_ = connection;
    // The helper is replaced on every bind; binding null clears both, so later calls throw.
    Helper_ =
        connection ? TDBObjectFactory::CreateDBHelper(NormalizeDBType(connection->ProviderName)) : nullptr;
}

TDBHelper& TDBDictionary::Helper() const {
    if (!Helper_) throw Exception("The dictionary has no connection.");
    return *Helper_;
}

TSqliteConnection& TDBDictionary::CheckedConnection() const {
    if (!Connection_) throw Exception("The dictionary has no connection.");
    return *Connection_;
}

void TDBDictionary::GetIndexes(const std::string&, const std::string& table, TTableInfo& info) {
    for (const TSqliteIndexInfo& index : CheckedConnection().GetIndexes(table)) {
        // The index name keys both lists; its columns are joined in the connection's order, e.g.
        // "a,b".
        SetNameValue(info.IndexKinds, index.Name, index.Unique ? "UNIQUE" : "NON_UNIQUE");
        SetNameValue(info.IndexColumns, index.Name, JoinStrings(index.Columns, ","));
    }
}

// The generic dictionary reads no constraints and leaves info untouched.
void TDBDictionary::GetConstraints(const std::string&, const std::string&, TTableInfo&) {}

TNameValueList TDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table) {
    return GetDBFieldTypes(schema, table, CheckedConnection().GetColumns(table));
}

TNameValueList TDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table,
                                              const std::vector<TSqliteColumnInfo>& columns) {
    TLog::Global().Info("TDBDictionary.GetDBFieldTypes: " + schema + "." + table);
    TNameValueList types;
    for (const TSqliteColumnInfo& column : columns)
        types.emplace_back(column.Name, ColumnTypeText(column, false));
    return types;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    TLog::Global().Info("TDBDictionary.GetTableInfo: " + schema + "." + table);
    auto info = std::make_unique<TTableInfo>();
    info->Schema = schema;
    info->TableName = table;
    for (const TSqliteColumnInfo& column : CheckedConnection().GetColumns(table)) {
        info->Columns.push_back(column.Name);
        info->Types.emplace_back(column.Name, ColumnTypeText(column, true));
        // Uses the "-1"/"0" convention of TTableInfo::NotNull.
        info->NotNull.emplace_back(column.Name, column.NotNull ? "-1" : "0");
        // Only columns with a default get an entry, so Defaults can be shorter than Columns.
        if (column.DefaultValue) info->Defaults.emplace_back(column.Name, *column.DefaultValue);
    }
    GetIndexes(schema, table, *info);
    GetConstraints(schema, table, *info);
    return info;
}

std::vector<std::string> TDBDictionary::GetUniqueIndexFields(const std::string&, const std::string& table) {
    std::vector<std::string> fields;
    for (const TSqliteIndexInfo& index : CheckedConnection().GetIndexes(table))
        if (index.Unique && index.Columns.size() == 1) fields.push_back(index.Columns.front());
    return fields;
}

std::string TDBDictionary::GetDropTableSql(const std::string& schema, const std::string& table) const {
    // With the generic QuoteName, schema " main " and table "t" give "drop table main.t".
    return "drop table " + Helper().QualifyName(schema, table);
}

std::string TDBDictionary::GetSelectSql(const std::string& schema, const std::string& table) const {
    return "select * from " + Helper().QualifyName(schema, table);
}

std::string TDBDictionary::GetProviderName() const {
    return CheckedConnection().ProviderName;
}

std::string TDBDictionary::GetDatabaseName() const {
    return CheckedConnection().Database;
}

bool TDBDictionary::SupportsSchema() const {
    const std::string provider = LowerCase(GetProviderName());
    // Compared in lower case; any other provider name, empty included, counts as supporting
    // schemas.
    return provider != "access" && provider != "sqlite" && provider != "dbf";
}

bool TDBDictionary::CanCountRecords(const std::string& sql) const {
    // The provider's helper decides; the generic helper always answers true.
    return Helper().CanCountRecords(CheckedConnection(), sql);
}

std::string TUniDBDictionary::GetConnectionName() const {
    return ConnectionDisplayName(CheckedConnection());
}

std::vector<std::string> TUniDBDictionary::GetTables(const std::string&) {
    // The schema argument is ignored; the connection lists objects by kind.
    return CheckedConnection().GetObjectNames("table");
}

std::vector<std::string> TUniDBDictionary::GetViews(const std::string&) {
    return CheckedConnection().GetObjectNames("view");
}

} // namespace corvessa
