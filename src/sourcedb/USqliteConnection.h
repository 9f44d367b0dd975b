// The data-access layer over the SQLite C API: a connection to an existing database file,
// forward-only prepared queries that expose every value's text form and storage class without
// allocating per row, the metadata read from the schema catalogue and PRAGMA functions, and a
// script runner that executes statement after statement.
#pragma once

#include "base/UDataValue.h"
#include "base/UExceptions.h"
#include "base/URttiUtil.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvessa {

// An error reported by SQLite or by this layer. ResultCode is SQLite's (extended) result code,
// 0 when the layer itself refused.
class ESqliteError : public Exception {
public:
    ESqliteError(const std::string& message, int resultCode = 0, std::string statement = "")
        : Exception(message), ResultCode(resultCode), Statement(std::move(statement)) {}
    int ResultCode;
    std::string Statement; // the failing statement of a script, when known
};

// The field types a query reports for its columns, derived from the declared column types.
enum class TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftLargeint,
    ftOraBlob,
    ftOraClob,
    ftTimeStamp,
    ftWideMemo,
    ftShortint,
    ftTimeStampOffset
};
// A name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(const std::string& name);
// A text as an SQL string literal, for statements that take no bound parameters (trigger bodies).
std::string QuoteLiteral(const std::string& text);

// "ftString", "ftInteger", ...
std::string FieldTypeName(TFieldType type);
// The field type of a declared column type, by SQLite's affinity rules refined by common type
// names ("date", "datetime", "varchar(20)", "boolean", ...). An empty declaration gives ftMemo.
TFieldType FieldTypeOfDeclaredType(std::string_view declaredType);

// One column as PRAGMA table_info describes it, with the declared type split into its parts.
struct TSqliteColumnInfo {
    std::string Name;
    std::string DeclaredType;  // as written in CREATE TABLE
    std::string DataType;      // the declared type's name in lower case, without its size: "varchar"
    std::string DataLength;    // "20" of "varchar(20)"; empty when not given
    std::string DataPrecision; // "10" of "decimal(10,2)"; empty when not given
    std::string DataScale;     // "2" of "decimal(10,2)"; empty when not given
    bool NotNull = false;
    std::optional<std::string> DefaultValue;
    int PrimaryKey = 0; // position in the primary key, 0 when not part of it
};

// One foreign key of a table as PRAGMA foreign_key_list describes it: the table's columns and the
// parent table's columns they refer to, in key order (several for a composite key). A key that
// names no parent columns refers to the parent's primary key, whose columns are filled in.
struct TSqliteForeignKey {
    std::string Table;
    std::vector<std::string> Columns;
    std::string ParentTable;
    std::vector<std::string> ParentColumns;
};

// One key part of an index, as PRAGMA index_xinfo describes it.
struct TSqliteIndexKey {
    std::string Column;      // the table column; empty for an expression
    bool Expression = false; // the part is an expression, not a column
    bool Descending = false;
    std::string Collation; // "BINARY", "NOCASE", "RTRIM" or the name of another
    bool NotNull = false;  // the column is declared NOT NULL
};

struct TSqliteIndexInfo {
    std::string Name;
    bool Unique = false;
    std::vector<std::string> Columns;  // in index order ("" for an expression)
    std::string Origin;                // "c" CREATE INDEX, "u" a UNIQUE constraint, "pk" the primary key
    bool Partial = false;              // the index has a WHERE clause
    std::vector<TSqliteIndexKey> Keys; // in index order
};

class TSqliteQuery;

// A connection to one SQLite database file. Connect never creates a file: a missing file is an
// error. Provider options ("UseUnicode", "Direct", "NativeDate", "EncryptionAlgorithm",
// "EncryptionKey") are kept as given; a password or encryption key is applied with PRAGMA key
// only when the linked SQLite has an encryption codec.
class TSqliteConnection {
public:
    TSqliteConnection() = default;
    ~TSqliteConnection();
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;

    // The fields a logon shows and applies. For a SQLite file only Database and Password matter.
    std::string Database;
    std::string Password;
    std::string Server;
    std::string Username;
    int Port = 0;
    std::string ProviderName = "SQLite";
    bool LoginPrompt = false;
    bool ReadOnly = false;  // open read-only (readers that only read)
    int BusyTimeoutMs = 5000; // how long a locked file is waited for
    std::map<std::string, std::string> SpecificOptions;

    std::string SpecificOption(const std::string& name) const; // "" when not set

    // Opens the file. Raises ESqliteError for an empty name, a missing file, a file SQLite cannot
    // open, and a file that is encrypted or not a database (checked by reading its catalogue).
    void Connect();
    void Disconnect();
    bool Connected() const { return Handle_ != nullptr; }
    sqlite3* Handle() const { return Handle_; }

    // Whether the linked SQLite can apply a key to an encrypted file (an encryption codec).
    static bool SupportsEncryption();

    // Runs one statement that returns no rows, with text parameters bound as ?1, ?2, ...
    void ExecSql(const std::string& sql, const std::vector<std::string>& params = {});

    // Metadata. type is "table" or "view"; internal "sqlite_" tables are left out except
    // "sqlite_sequence". Names come in catalogue order.
    std::vector<std::string> GetObjectNames(const std::string& type);
    std::vector<TSqliteColumnInfo> GetColumns(const std::string& table);
    std::vector<TSqliteIndexInfo> GetIndexes(const std::string& table);
    std::vector<TSqliteForeignKey> GetForeignKeys(const std::string& table);

    // The error text of the last failed call on this connection.
    std::string LastErrorMessage() const;

private:
    // The statement of one of the metadata reads, prepared on first use and kept while the
    // connection is open: a run asks the same questions of every table.
    TSqliteQuery& MetadataQuery(std::unique_ptr<TSqliteQuery>& query, const char* sql);

    sqlite3* Handle_ = nullptr;
    std::unique_ptr<TSqliteQuery> ColumnsQuery_;
    std::unique_ptr<TSqliteQuery> IndexListQuery_;
    std::unique_ptr<TSqliteQuery> IndexKeysQuery_;
};

// Runs work between BEGIN IMMEDIATE and COMMIT; an error of the work or the COMMIT rolls
// everything back. Every error is raised.
template <typename Work> void InWriteTransaction(TSqliteConnection& connection, Work work) {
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

// A forward-only query over one prepared statement. After Open the query stands on its first row
// (Eof when there is none); Next moves on. Values are views that stay valid until the next Next
// or Close; their text buffers are reused from row to row.
class TSqliteQuery {
public:
    explicit TSqliteQuery(TSqliteConnection& connection);
    ~TSqliteQuery();
    TSqliteQuery(const TSqliteQuery&) = delete;
    TSqliteQuery& operator=(const TSqliteQuery&) = delete;

    TSqliteConnection& Connection() const { return Connection_; }

    // Compiles exactly one statement. Trailing blanks, comments and ";" are allowed; any further
    // statement raises "Only one SQL statement can run here; found more after: <first statement>".
    void Prepare(const std::string& sql);
    // Text parameters, 1-based. Call after Prepare and before Open.
    void BindText(int index, std::string_view text);
    void BindInt64(int index, int64_t value);
    void BindNull(int index);
    // Executes the prepared statement and moves to its first row.
    void Open();
    void Open(const std::string& sql) {
        Prepare(sql);
        Open();
    }
    void Next();
    void Close();

    bool Prepared() const { return Statement_ != nullptr; }
    // Whether the prepared statement leaves the database unchanged.
    bool IsReadOnly() const;
    bool Active() const { return Active_; }
    bool Eof() const { return Eof_; }
    int RecNo() const { return RecNo_; } // 1-based number of the current row, 0 before the first

    // The statement as compiled, without what followed it; the count query wraps this text.
    const std::string& StatementText() const { return StatementText_; }

    // Settings kept for the reader, which decides them per statement. The layer always reads
    // forward only and never fetches more than the current row.
    bool UniDirectional = true;
    bool QueryRecCount = true;

    int FieldCount() const { return static_cast<int>(FieldNames_.size()); }
    const std::string& FieldName(int i) const;
    const std::string& FieldDeclaredType(int i) const; // "" for expressions
    TFieldType FieldType(int i) const;
    int FieldIndex(std::string_view name) const; // -1 when not found (case-insensitive)

    TStorageClass StorageClass(int i) const;
    bool IsNull(int i) const { return StorageClass(i) == TStorageClass::Null; }
    // The text form of section 4: exact INTEGER digits, shortest round-trip REAL with ".0" when it
    // would look like an integer, TEXT as stored, upper-case hex for BLOB, "" for NULL.
    std::string_view AsText(int i);
    int64_t AsInt64(int i) const;
    double AsDouble(int i) const;
    std::span<const std::byte> AsBytes(int i) const;
    TDataValue Value(int i);

    // The number of rows the statement returns, by "select count(*) from (<statement>)".
    int64_t CountRecords();
    // "select count(*) from (<statement>)", the statement's line comment ended first.
    static std::string CountSql(const std::string& statement);

private:
    void Reset();
    void Step();

    TSqliteConnection& Connection_;
    sqlite3_stmt* Statement_ = nullptr;
    std::string StatementText_;
    std::vector<std::string> FieldNames_;
    std::vector<std::string> DeclaredTypes_;
    std::vector<std::string> Buffers_; // one text buffer per column, reused
    // The storage class of each column of the current row, UnknownClass until first asked.
    static constexpr int8_t UnknownClass = -1;
    mutable std::vector<int8_t> Classes_;
    bool Active_ = false;
    bool Eof_ = true;
    int RecNo_ = 0;
};

// Runs a script statement after statement; stops at the first failing one and raises
// ESqliteError with that statement's text and error. Rows of SELECT statements are stepped
// through and dropped; OnError is told of the failing statement before the error is raised.
class TSqliteScript {
public:
    explicit TSqliteScript(TSqliteConnection& connection) : Connection_(connection) {}
    void Execute(const std::string& sql);
    // Statements run by the last Execute.
    int ExecutedCount() const { return ExecutedCount_; }
    std::function<void(const std::string& statement, const std::string& message)> OnError;

private:
    TSqliteConnection& Connection_;
    int ExecutedCount_ = 0;
};

// The SQLite provider object of the data-access layer, created by name at logon.
class TSQLiteUniProvider : public TObject {
    CORVESSA_CLASS(TSQLiteUniProvider)
public:
    std::string GetProviderName() const { return "SQLite"; }
};

} // namespace corvessa
