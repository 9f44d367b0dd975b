// Change capture by triggers: the change table "corvessa_changes" and the AFTER INSERT, UPDATE and
// DELETE triggers that record in it the key of every row written to a captured table, so that a
// sync pass can bring the copy in MongoDB up to date with what changed since the last pass.
//
// A change row holds its sequence number, the table's name, the row's key and the operation ("I",
// "U" or "D"). The key is a JSON array text of the row's primary key values in key order (one
// element for a one-column key, several for a composite key, which is also what a WITHOUT ROWID
// table always has); a table without a declared primary key is keyed by its rowid, [rowid]. A
// BLOB key value, which JSON cannot hold, is written as {"blob":"HEX"}. An update that changes the
// key records a delete of the old key and an insert of the new one.
#pragma once

#include <string>
#include <vector>

namespace corvessa {

class TSqliteConnection;

// The change table's name.
inline constexpr const char* ChangeTableName = "corvessa_changes";

// The names of a table's three capture triggers (insert, update, delete).
std::vector<std::string> CaptureTriggerNames(const std::string& table);

// The columns whose values make a table's change key: its primary key columns in key order, or
// {"rowid"} for a table without a declared primary key.
std::vector<std::string> ChangeKeyColumns(TSqliteConnection& connection, const std::string& table);

// The SQL expression that gives, in a statement on the table, a row's key as the change rows
// hold it (the text the triggers record), from the columns ChangeKeyColumns names.
std::string ChangeKeyExpression(const std::vector<std::string>& columns);

// A table whose rows are copied into the documents of a captured table (embedded in them): a change
// of one of its rows is recorded as an update ("U") of each captured row whose document holds it,
// found by following the steps from the changed row to the captured table.
struct TCaptureRelay {
    struct TStep {
        std::vector<std::string> FromColumns; // of the table before the step
        std::string ToTable;
        std::vector<std::string> ToColumns;
    };
    std::string Table;
    std::vector<TStep> Steps; // the last step's table is the captured one
};

// The names of a relay's three triggers; number tells apart relays between the same two tables.
std::vector<std::string> RelayTriggerNames(const TCaptureRelay& relay, int number);

// Creates the change table when missing and (re)creates the triggers of each table and of each
// relay, in one transaction: running it again changes nothing but refreshes the triggers. A table
// that does not exist, or the change table itself, is an error and leaves the database as it was.
void InstallChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables,
                          const std::vector<TCaptureRelay>& relays = {});

// Drops the triggers of each table and relay, and the change table once no capture trigger is left
// on any table, in one transaction; what is already gone is no error.
void RemoveChangeCapture(TSqliteConnection& connection, const std::vector<std::string>& tables,
                         const std::vector<TCaptureRelay>& relays = {});

// True when every trigger of the relays is in the database.
bool RelaysInstalled(TSqliteConnection& connection, const std::vector<TCaptureRelay>& relays);

} // namespace corvessa
