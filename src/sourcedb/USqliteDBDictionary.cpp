#include "sourcedb/USqliteDBDictionary.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/USqliteConnection.h"

#include <algorithm>

namespace corvessa {

namespace {
// Column name and "pk" of every column of the table, in table order.
std::vector<std::pair<std::string, int64_t>> PrimaryKeyPositions(TSqliteConnection& connection,
                                                                 const std::string& table) {
    TSqliteQuery query(connection);
    // pk is 0 for a column outside the primary key, else its 1-based position in the key; an
    // unknown table gives no rows.
    query.Prepare("SELECT name, pk FROM pragma_table_info(?1)");
    query.BindText(1, table);
    std::vector<std::pair<std::string, int64_t>> columns;
    for (query.Open(); !query.Eof(); query.Next())
        columns.emplace_back(query.AsText(0), query.AsInt64(1));
    return columns;
}
} // namespace

std::vector<std::string> TSqliteDBDictionary::GetTables(const std::string& schema) {
    std::vector<std::string> tables = TUniDBDictionary::GetTables(schema);
    std::erase_if(tables, [](const std::string& name) { return SameText(name, "sqlite_sequence"); });
    return tables;
}

void TSqliteDBDictionary::GetConstraints(const std::string& schema, const std::string& table,
                                         TTableInfo& info) {
    TLog::Global().Info("TSqliteDBDictionary.GetConstraints: " + schema + "." + table);
    std::string lastKey;
    // lastKey ends as the key column that comes last in the table, not the one with the highest
    // position: for columns a (pk 2) then b (pk 1) it is b.
    for (const auto& [name, pk] : PrimaryKeyPositions(CheckedConnection(), table)) {
        if (pk == 0) continue;
        SetNameValue(info.PrimaryKey, name, std::to_string(pk));
        lastKey = name;
    }
    if (lastKey.empty()) return;
    // The lookup fails when the database has no sqlite_sequence table, which SQLite creates only
    // for AUTOINCREMENT tables; the failure is logged and the primary key found so far stands.
    try {
        TSqliteQuery count(CheckedConnection());
        count.Prepare("SELECT COUNT(1) c FROM sqlite_sequence WHERE name=?1");
        count.BindText(1, table);
        count.Open();
        if (count.AsInt64(0) > 0) SetNameValue(info.AutoIncrement, lastKey, "-1");
    } catch (const Exception& error) {
        TLog::Global().Info("TSqliteDBDictionary.GetConstraints: " + error.Message());
    }
}

std::vector<std::string> TSqliteDBDictionary::GetUniqueIndexFields(const std::string& schema,
                                                                   const std::string& table) {
    TLog::Global().Info("TSqliteDBDictionary.GetUniqueIndexFields: " + schema + "." + table);
    std::vector<std::string> fields;
    // A table without a declared primary key gives an empty list.
    for (const auto& [name, pk] : PrimaryKeyPositions(CheckedConnection(), table))
        if (pk != 0) fields.push_back(name);
    return fields;
}

} // namespace corvessa
