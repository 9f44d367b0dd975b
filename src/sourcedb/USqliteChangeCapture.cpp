// The change table and the capture triggers, created and dropped in one transaction each.
#include "sourcedb/USqliteChangeCapture.h"

#include "base/UStrUtils.h"
#include "sourcedb/USqliteConnection.h"

#include <algorithm>
#include <exception>

namespace corvessa {

namespace {

// Every capture and relay trigger name starts with this text, and AnyCaptureTriggerLeft finds
// leftover triggers by it before the change table is dropped.
constexpr const char* TriggerPrefix = "corvessa_sync_";

// The JSON array text of the key values of the row "NEW" or "OLD", or with row empty of the row
// a statement on the table reads.
std::string KeyExpression(const std::string& row, const std::vector<std::string>& columns) {
    // With columns {"id"} and row "NEW" the result is json_array(CASE typeof(NEW."id") WHEN 'blob'
    // THEN json_object('blob', hex(NEW."id")) ELSE NEW."id" END), so a key of 7 is recorded as
    // [7].
    std::string parts;
    for (const std::string& column : columns) {
        // With row empty the column stays unqualified, which lets ChangeKeyExpression use the same
        // text in a plain statement on the table.
        const std::string value = (row.empty() ? "" : row + ".") + QuoteIdentifier(column);
        if (!parts.empty()) parts += ", ";
        parts += "CASE typeof(" + value + ") WHEN 'blob' THEN json_object('blob', hex(" + value + ")) ELSE " +
                 value + " END";
    }
    return "json_array(" + parts + ")";
}

// Whether the schema holds an object of the type ("table", "trigger") of that name.
bool SchemaObjectExists(TSqliteConnection& connection, const char* type, const std::string& name) {
    TSqliteQuery query(connection);
    // Type and name are bound as parameters, so a name holding quotes needs no escaping.
    query.Prepare("SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
    query.BindText(1, type);
    query.BindText(2, name);
    query.Open();
    return !query.Eof();
}

bool AnyCaptureTriggerLeft(TSqliteConnection& connection) {
    TSqliteQuery query(connection);
    // The prefix is compared with substr of its own length rather than LIKE, because "_" in the
    // prefix would be a LIKE wildcard and would match other names.
    query.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND substr(name, 1, ?2) = ?1");
    query.BindText(1, TriggerPrefix);
    query.BindInt64(2, static_cast<int64_t>(std::string(TriggerPrefix).size()));
    query.Open();
    return !query.Eof();
}

// Builds the insert, update and delete triggers of one captured table from its current change key
// columns.
void CreateTriggers(TSqliteConnection& connection, const std::string& table) {
    const std::vector<std::string> names = CaptureTriggerNames(table);
    const std::vector<std::string> key = ChangeKeyColumns(connection, table);
    const std::string quotedTable = QuoteIdentifier(table);
    const std::string tableLiteral = QuoteLiteral(table);
    const std::string newKey = KeyExpression("NEW", key);
    const std::string oldKey = KeyExpression("OLD", key);
    const std::string insertChange =
        std::string("INSERT INTO ") + ChangeTableName + " (table_name, row_key, operation) ";
    // The old triggers are dropped first, so running InstallChangeCapture again rebuilds them from
    // the table's current key.
    for (const std::string& name : names)
        connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[0]) + " AFTER INSERT ON " + quotedTable +
                       " BEGIN " + insertChange + "VALUES (" + tableLiteral + ", " + newKey + ", 'I'); END");
    // When the key is unchanged the update is recorded as one 'U'. When the key changes, the old
    // key is recorded as 'D' and then the new one as 'I'. For example, updating key [1] to [2]
    // gives the rows (t,[1],D) and (t,[2],I). IS and IS NOT compare the key texts with NULL
    // counted as a value.
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[1]) + " AFTER UPDATE ON " + quotedTable +
                       " BEGIN " + insertChange + "SELECT " + tableLiteral + ", " + oldKey + ", 'D' WHERE " +
                       oldKey + " IS NOT " + newKey + "; " + insertChange + "SELECT " + tableLiteral + ", " +
                       newKey + ", CASE WHEN " + oldKey + " IS " + newKey + " THEN 'U' ELSE 'I' END; END");
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[2]) + " AFTER DELETE ON " + quotedTable +
                       " BEGIN " + insertChange + "VALUES (" + tableLiteral + ", " + oldKey + ", 'D'); END");
}

// The relays' trigger names in order, each relay numbered among those between the same two tables.
std::vector<std::vector<std::string>> RelayTriggerNameList(const std::vector<TCaptureRelay>& relays) {
    // Each result entry holds three trigger names and lines up with the relay at the same position
    // in relays.
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> pairs;
    for (const TCaptureRelay& relay : relays) {
        // Steps must not be empty, because back() is read here.
        const std::string pair = relay.Table + "\n" + relay.Steps.back().ToTable;
        pairs.push_back(pair);
        // The number is the count of relays so far, this one included, that join the same two
        // tables. For relays A→C, B→C, A→C the numbers are 1, 1, 2. The names therefore depend on
        // the order of the list, so the install, remove and check calls need the relays in the
        // same order.
        names.push_back(RelayTriggerNames(relay, static_cast<int>(std::count(pairs.begin(), pairs.end(), pair))));
    }
    return names;
}

// "INSERT ... SELECT" of a "U" change of each captured row whose document holds the row "NEW" or "OLD".
std::string RelayChange(TSqliteConnection& connection, const TCaptureRelay& relay, const std::string& row) {
    // Steps must hold at least one step: with none, size() - 1 wraps around.
    const size_t last = relay.Steps.size() - 1;
    // The table reached by Steps[i] is given the alias r(i+1), so the captured table is r(last+1).
    const auto alias = [](size_t step) { return "r" + std::to_string(step + 1); };
    // Produces "l.a = r.x AND l.b = r.y" from paired column lists. rightColumns is indexed by the
    // size of leftColumns, so it must be at least as long.
    const auto equal = [](const std::string& left, const std::vector<std::string>& leftColumns,
                          const std::string& right, const std::vector<std::string>& rightColumns) {
        std::string text;
        for (size_t i = 0; i < leftColumns.size(); ++i)
            text += std::string(i == 0 ? "" : " AND ") + left + "." + QuoteIdentifier(leftColumns[i]) + " = " +
                    right + "." + QuoteIdentifier(rightColumns[i]);
        return text;
    };
    const std::string& target = relay.Steps[last].ToTable;
    // The captured table's rows are recorded with the same key expression its own triggers use.
    // DISTINCT records a captured row once per statement even when several join paths reach it.
    std::string sql = std::string("INSERT INTO ") + ChangeTableName + " (table_name, row_key, operation) SELECT DISTINCT " +
                      QuoteLiteral(target) + ", " + KeyExpression(alias(last), ChangeKeyColumns(connection, target)) +
                      ", 'U' FROM " + QuoteIdentifier(target) + " " + alias(last);
    // The joins run back from the captured table to the first step's table. A step's FromColumns
    // belong to the table reached by the step before it.
    for (size_t step = last; step > 0; --step)
        sql += " JOIN " + QuoteIdentifier(relay.Steps[step - 1].ToTable) + " " + alias(step - 1) + " ON " +
               equal(alias(step - 1), relay.Steps[step].FromColumns, alias(step), relay.Steps[step].ToColumns);
    // The first step's table is tied to the trigger row. For Table "line" with the single step
    // [order_id]→"orders"[id], the statement ends in FROM "orders" r1 WHERE r1."id" =
    // NEW."order_id" and has no JOIN.
    return sql + " WHERE " + equal(alias(0), relay.Steps[0].ToColumns, row, relay.Steps[0].FromColumns);
}

void CreateRelayTriggers(TSqliteConnection& connection, const TCaptureRelay& relay, const std::vector<std::string>& names) {
    // Only the relay's own table is checked here. The tables reached by the steps are not.
    if (!SchemaObjectExists(connection, "table", relay.Table))
        throw ESqliteError("The table \"" + relay.Table + "\" does not exist: its changes cannot be captured.");
    const std::string quotedTable = QuoteIdentifier(relay.Table);
    for (const std::string& name : names)
        connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[0]) + " AFTER INSERT ON " + quotedTable + " BEGIN " +
                       RelayChange(connection, relay, "NEW") + "; END");
    // A row moved to another owner changes the documents of both.
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[1]) + " AFTER UPDATE ON " + quotedTable + " BEGIN " +
                       RelayChange(connection, relay, "OLD") + "; " + RelayChange(connection, relay, "NEW") + "; END");
    connection.ExecSql("CREATE TRIGGER " + QuoteIdentifier(names[2]) + " AFTER DELETE ON " + quotedTable + " BEGIN " +
                       RelayChange(connection, relay, "OLD") + "; END");
}

} // namespace

// Relay trigger names carry both table names and the number, for example
// corvessa_sync_relay_insert_line_to_orders_1.
std::vector<std::string> RelayTriggerNames(const TCaptureRelay& relay, int number) {
    const std::string names = relay.Table + "_to_" + relay.Steps.back().ToTable + "_" + std::to_string(number);
    const std::string prefix = std::string(TriggerPrefix) + "relay_";
    return {prefix + "insert_" + names, prefix + "update_" + names, prefix + "delete_" + names};
}

std::vector<std::string> CaptureTriggerNames(const std::string& table) {
    const std::string prefix = TriggerPrefix;
    return {prefix + "insert_" + table, prefix + "update_" + table, prefix + "delete_" + table};
}

std::string ChangeKeyExpression(const std::vector<std::string>& columns) {
    // Lets a sync pass compute a row's key exactly as the triggers recorded it, so the two can be
    // matched.
    return KeyExpression("", columns);
}

std::vector<std::string> ChangeKeyColumns(TSqliteConnection& connection, const std::string& table) {
    std::vector<TSqliteColumnInfo> columns = connection.GetColumns(table);
    std::erase_if(columns, [](const TSqliteColumnInfo& column) { return column.PrimaryKey == 0; });
    // Sorting by that position yields key order. For PRIMARY KEY (b, a), b has position 1 and a
    // has position 2, so the result is {b, a}.
    std::sort(columns.begin(), columns.end(), [](const TSqliteColumnInfo& a, const TSqliteColumnInfo& b) {
        return a.PrimaryKey < b.PrimaryKey;
    });
    std::vector<std::string> key;
    for (const TSqliteColumnInfo& column : columns)
        key.push_back(column.Name);
    // A table without a declared primary key falls back to its rowid.
    if (key.empty()) key.emplace_back("rowid");
    return key;
}

void InstallChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables,
                          const std::vector<TCaptureRelay>& relays) {
    // All checks throw from inside the InWriteTransaction function, so the checks and the writes
    // share one transaction.
    InWriteTransaction(connection, [&] {
        // AUTOINCREMENT keeps sequence numbers growing and stops them being reused after change
        // rows are deleted. The CHECK rejects any operation other than I, U and D.
        connection.ExecSql(
            std::string("CREATE TABLE IF NOT EXISTS ") + ChangeTableName +
            " (sequence INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
            "row_key TEXT NOT NULL, operation TEXT NOT NULL CHECK (operation IN ('I', 'U', 'D')))");
        for (const std::string& table : tables) {
            if (table == ChangeTableName)
                throw ESqliteError(std::string("The change table ") + ChangeTableName +
                                   " cannot capture its own changes.");
            if (!SchemaObjectExists(connection, "table", table))
                throw ESqliteError("The table \"" + table +
                                   "\" does not exist: its changes cannot be captured.");
            CreateTriggers(connection, table);
        }
        // The names are computed over the whole list at once so that the numbering matches
        // RemoveChangeCapture and RelaysInstalled, given the same list.
        const std::vector<std::vector<std::string>> names = RelayTriggerNameList(relays);
        for (size_t i = 0; i < relays.size(); ++i) CreateRelayTriggers(connection, relays[i], names[i]);
    });
}

void RemoveChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables,
                         const std::vector<TCaptureRelay>& relays) {
    InWriteTransaction(connection, [&] {
        for (const std::string& table : tables)
            for (const std::string& name : CaptureTriggerNames(table))
                connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
        for (const std::vector<std::string>& names : RelayTriggerNameList(relays))
            for (const std::string& name : names) connection.ExecSql("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
        // The change table stays while any trigger with the prefix remains, so tables still
        // captured by another install keep recording.
        if (!AnyCaptureTriggerLeft(connection))
            connection.ExecSql(std::string("DROP TABLE IF EXISTS ") + ChangeTableName);
    });
}

bool RelaysInstalled(TSqliteConnection& connection, const std::vector<TCaptureRelay>& relays) {
    // An empty relay list yields true.
    for (const std::vector<std::string>& names : RelayTriggerNameList(relays))
        for (const std::string& name : names)
            if (!SchemaObjectExists(connection, "trigger", name)) return false;
    return true;
}

} // namespace corvessa
