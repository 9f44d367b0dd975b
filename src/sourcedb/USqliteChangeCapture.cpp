// The change table and the capture triggers, created and dropped in one transaction each.
#include "sourcedb/USqliteChangeCapture.h"

#include "base/UStrUtils.h"
#include "sourcedb/USqliteConnection.h"

#include <algorithm>
#include <exception>

namespace corvessa {

namespace {

constexpr const char* TriggerPrefix = "corvessa_sync_";

// A name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(const std::string& name) {
    return "\"" + ReplaceAll(name, "\"", "\"\"") + "\"";
}

// A text as an SQL string literal (a trigger body takes no bound parameters).
std::string QuoteLiteral(const std::string& text) {
    return "'" + ReplaceAll(text, "'", "''") + "'";
}

// The JSON array text of the key values of the row "NEW" or "OLD", or with row empty of the row
// a statement on the table reads.
std::string KeyExpression(const std::string& row, const std::vector<std::string>& columns) {
    std::string parts;
    for (const std::string& column : columns) {
        const std::string value = (row.empty() ? "" : row + ".") + QuoteIdentifier(column);
        if (!parts.empty()) parts += ", ";
        parts += "CASE typeof(" + value + ") WHEN 'blob' THEN json_object('blob', hex(" + value + ")) ELSE " +
                 value + " END";
    }
    return "json_array(" + parts + ")";
}

bool TableExists(TSqliteConnection& connection, const std::string& table) {
    TSqliteQuery query(connection);
    query.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    query.BindText(1, table);
    query.Open();
    return !query.Eof();
}

bool AnyCaptureTriggerLeft(TSqliteConnection& connection) {
    TSqliteQuery query(connection);
    query.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND substr(name, 1, ?2) = ?1");
    query.BindText(1, TriggerPrefix);
    query.BindInt64(2, static_cast<int64_t>(std::string(TriggerPrefix).size()));
    query.Open();
    return !query.Eof();
}

// Runs work between BEGIN IMMEDIATE and COMMIT; an error rolls everything back.
template <typename Work> void InTransaction(TSqliteConnection& connection, Work work) {
    connection.ExecSql("BEGIN IMMEDIATE");
    try {
        work();
        connection.ExecSql("COMMIT");
    } catch (const std::exception&) {
        try {
            connection.ExecSql("ROLLBACK");
        } catch (const std::exception&) {
            // SQLite has already rolled the transaction back; the first error is the one to tell.
        }
        throw;
    }
}

void CreateTriggers(TSqliteConnection& connection, const std::string& table) {
    const std::vector<std::string> names = CaptureTriggerNames(table);
    const std::vector<std::string> key = ChangeKeyColumns(connection, table);
    const std::string quotedTable = QuoteIdentifier(table);
    const std::string tableLiteral = QuoteLiteral(table);
    const std::string newKey = KeyExpression("NEW", key);
    const std::string oldKey = KeyExpression("OLD", key);
    const std::string insertChange =
        std::string("INSERT INTO ") + ChangeTableName + " (table_name, row_key, operation) ";
    for (const std::string& name : names)
        connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[0]) + " AFTER INSERT ON " + quotedTable +
                       " BEGIN " + insertChange + "VALUES (" + tableLiteral + ", " + newKey + ", 'I'); END");
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[1]) + " AFTER UPDATE ON " + quotedTable +
                       " BEGIN " + insertChange + "SELECT " + tableLiteral + ", " + oldKey + ", 'D' WHERE " +
                       oldKey + " IS NOT " + newKey + "; " + insertChange + "SELECT " + tableLiteral + ", " +
                       newKey + ", CASE WHEN " + oldKey + " IS " + newKey + " THEN 'U' ELSE 'I' END; END");
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[2]) + " AFTER DELETE ON " + quotedTable +
                       " BEGIN " + insertChange + "VALUES (" + tableLiteral + ", " + oldKey + ", 'D'); END");
}

} // namespace

std::vector<std::string> CaptureTriggerNames(const std::string& table) {
    const std::string prefix = TriggerPrefix;
    return {prefix + "insert_" + table, prefix + "update_" + table, prefix + "delete_" + table};
}

std::string ChangeKeyExpression(const std::vector<std::string>& columns) {
    return KeyExpression("", columns);
}

std::vector<std::string> ChangeKeyColumns(TSqliteConnection& connection, const std::string& table) {
    std::vector<TSqliteColumnInfo> columns = connection.GetColumns(table);
    std::erase_if(columns, [](const TSqliteColumnInfo& column) { return column.PrimaryKey == 0; });
    std::sort(columns.begin(), columns.end(), [](const TSqliteColumnInfo& a, const TSqliteColumnInfo& b) {
        return a.PrimaryKey < b.PrimaryKey;
    });
    std::vector<std::string> key;
    for (const TSqliteColumnInfo& column : columns)
        key.push_back(column.Name);
    if (key.empty()) key.emplace_back("rowid");
    return key;
}

void InstallChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables) {
    InTransaction(connection, [&] {
        connection.ExecSql(
            std::string("CREATE TABLE IF NOT EXISTS ") + ChangeTableName +
            " (sequence INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
            "row_key TEXT NOT NULL, operation TEXT NOT NULL CHECK (operation IN ('I', 'U', 'D')))");
        for (const std::string& table : tables) {
            if (table == ChangeTableName)
                throw ESqliteError(std::string("The change table ") + ChangeTableName +
                                   " cannot capture its own changes.");
            if (!TableExists(connection, table))
                throw ESqliteError("The table \"" + table +
                                   "\" does not exist: its changes cannot be captured.");
            CreateTriggers(connection, table);
        }
    });
}

void RemoveChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables) {
    InTransaction(connection, [&] {
        for (const std::string& table : tables)
            for (const std::string& name : CaptureTriggerNames(table))
                connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
        if (!AnyCaptureTriggerLeft(connection))
            connection.ExecSql(std::string("DROP TABLE IF EXISTS ") + ChangeTableName);
    });
}

} // namespace corvessa
