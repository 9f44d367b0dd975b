#include "sourcedb/USqliteConnection.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"

#include <algorithm>
#include <charconv>
#include <sqlite3.h>

namespace corvessa {

namespace {

// FieldTypeName indexes this array by the integer value of a TFieldType, so entry i is the name
// given to the value i.
const char* const FieldTypeNames[] = {
    "ftUnknown",  "ftString",   "ftWideString", "ftSmallint", "ftInteger",  "ftWord",           "ftBoolean",
    "ftFloat",    "ftCurrency", "ftBCD",        "ftDate",     "ftTime",     "ftDateTime",       "ftBytes",
    "ftVarBytes", "ftAutoInc",  "ftBlob",       "ftMemo",     "ftGraphic",  "ftFmtMemo",        "ftLargeint",
    "ftOraBlob",  "ftOraClob",  "ftTimeStamp",  "ftWideMemo", "ftShortint", "ftTimeStampOffset"};

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The declared type without its parenthesised size, trimmed, in lower case; the numbers inside
// the parentheses go to sizes.
std::string SplitDeclaredType(std::string_view declared, std::vector<std::string>& sizes) {
    // For "VARCHAR(20)" the result is "varchar" with sizes {"20"}. For " Decimal(10, 2) " it is
    // "decimal" with sizes {"10", "2"}. Without a ")" the sizes run to the end of the text.
    const size_t open = declared.find('(');
    if (open == std::string_view::npos) return LowerCase(Trim(declared));
    const size_t close = declared.find(')', open);
    const std::string_view inside = declared.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    for (const std::string& part : SplitString(inside, ','))
        sizes.push_back(Trim(part));
    return LowerCase(Trim(declared.substr(0, open)));
}

// The first statement's text: up to where the next one would start, without trailing blanks and ";".
std::string FirstStatementText(std::string_view sql, size_t length) {
    // The length is where SQLite's tail pointer stopped, so "SELECT 1;  " becomes "SELECT 1".
    // Spaces and control characters are trimmed together with semicolons.
    std::string_view text = sql.substr(0, length);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == ';'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::string QuoteIdentifier(const std::string& name) {
    // Embedded double quotes are doubled, so a"b becomes "a""b", which SQLite reads back as the
    // name a"b.
    return "\"" + ReplaceAll(name, "\"", "\"\"") + "\"";
}

std::string QuoteLiteral(const std::string& text) {
    // Embedded single quotes are doubled, so it's becomes 'it''s'.
    return "'" + ReplaceAll(text, "'", "''") + "'";
}

std::string FieldTypeName(TFieldType type) {
    return FieldTypeNames[static_cast<int>(type)];
}

TFieldType FieldTypeOfDeclaredType(std::string_view declaredType) {
    std::vector<std::string> sizes;
    const std::string type = SplitDeclaredType(declaredType, sizes);
    // A column declared without a type is read as a string.
    if (type.empty()) return TFieldType::ftString;
    // The exact tests for tinyint and smallint must come before the "int" substring test, which
    // would otherwise give ftLargeint. Any other type holding "int", such as "bigint" or "unsigned
    // big int", becomes ftLargeint.
    if (type == "tinyint") return TFieldType::ftShortint;
    if (type == "smallint") return TFieldType::ftSmallint;
    if (Contains(type, "bool")) return TFieldType::ftBoolean;
    if (Contains(type, "int")) return TFieldType::ftLargeint;
    if (type == "date") return TFieldType::ftDate;
    if (type == "time") return TFieldType::ftTime;
    if (type == "datetime") return TFieldType::ftDateTime;
    // "datetime" is matched exactly above, so only names containing "timestamp" reach ftTimeStamp.
    if (Contains(type, "timestamp")) return TFieldType::ftTimeStamp;
    // The national character types are matched exactly before the "char" test, which would
    // otherwise make them ftString.
    if (type == "nchar" || type == "nvarchar" || type == "national varchar" || type == "native character")
        return TFieldType::ftWideString;
    // "clob" and "text" are tested before "char", so a type naming both becomes ftMemo.
    if (Contains(type, "clob") || Contains(type, "text")) return TFieldType::ftMemo;
    if (Contains(type, "char")) return TFieldType::ftString;
    if (Contains(type, "blob")) return TFieldType::ftBlob;
    if (type == "varbinary") return TFieldType::ftVarBytes;
    if (type == "binary") return TFieldType::ftBytes;
    // "floa" and "doub" catch "float" and "double precision". The sizes were split off earlier, so
    // "decimal(10,2)" reaches the ftBCD test below as "decimal".
    if (Contains(type, "real") || Contains(type, "floa") || Contains(type, "doub"))
        return TFieldType::ftFloat;
    if (type == "decimal" || type == "numeric") return TFieldType::ftBCD;
    if (Contains(type, "money") || type == "currency") return TFieldType::ftCurrency;
    return TFieldType::ftString;
}

// ---- TSqliteConnection ----------------------------------------------------------------------

TSqliteConnection::~TSqliteConnection() {
    // Disconnect finalizes the cached metadata statements before closing the handle.
    Disconnect();
}

std::string TSqliteConnection::SpecificOption(const std::string& name) const {
    // The option name is matched case-insensitively and the first match wins. An unknown option
    // gives an empty string, which Connect reads as "no key".
    for (const auto& [key, value] : SpecificOptions)
        if (SameText(key, name)) return value;
    return "";
}

bool TSqliteConnection::SupportsEncryption() {
    return sqlite3_compileoption_used("HAS_CODEC") != 0;
}

void TSqliteConnection::Connect() {
    // Calling Connect on an open connection does nothing.
    if (Connected()) return;
    // These checks run before SQLite is called so the error can name the exact problem. The open
    // flags carry no SQLITE_OPEN_CREATE, so a missing file would not be created anyway.
    if (Trim(Database).empty()) throw ESqliteError("No SQLite database file is given.", SQLITE_CANTOPEN);
    if (DirectoryExists(Database))
        throw ESqliteError("The database file \"" + Database + "\" is a folder, not a SQLite database file.",
                           SQLITE_CANTOPEN);
    if (!FileExists(Database))
        throw ESqliteError("The database file \"" + Database + "\" does not exist.", SQLITE_CANTOPEN);

    sqlite3* handle = nullptr;
    // One thread uses a connection at a time, so SQLite's own per-call locking is left out.
    const int flags = (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // The linked SQLite may read names that start with "file:" as URIs with their own options
    // (mode=rwc creates files); a leading "./" keeps such a name a plain file name.
    const std::string fileName = StartsText("file:", Database) ? "./" + Database : Database;
    int rc = sqlite3_open_v2(fileName.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails. The message comes from that
        // handle when there is one and from the result code otherwise, and the handle is closed in
        // both cases.
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw ESqliteError("Can not open the database file \"" + Database + "\": " + message, rc);
    }
    // Extended result codes make ResultCode carry the detailed code, which is why the primary code
    // is masked out below.
    sqlite3_extended_result_codes(handle, 1);
    // A locked database is retried for up to BusyTimeoutMs before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(handle, BusyTimeoutMs);
    // Handle_ is set before the key and the probe, because ExecSql and TSqliteQuery read the
    // handle through Handle().
    Handle_ = handle;

    try {
        // The EncryptionKey option takes precedence, and Password is the fallback. The key is sent
        // only when the linked SQLite was built with a codec.
        std::string key = SpecificOption("EncryptionKey");
        if (key.empty()) key = Password;
        if (!key.empty() && SupportsEncryption())
            ExecSql("PRAGMA key = '" + ReplaceAll(key, "'", "''") + "'");
        // Reading the catalogue is what tells a readable database from an encrypted or foreign file.
        TSqliteQuery probe(*this);
        probe.Open("SELECT count(*) FROM sqlite_master");
    } catch (const ESqliteError& error) {
        // Closing here leaves a failed Connect unconnected rather than holding an unreadable
        // handle.
        Disconnect();
        // The low byte of an extended result code is its primary code, so any extended form of
        // SQLITE_NOTADB is caught.
        if ((error.ResultCode & 0xFF) == SQLITE_NOTADB)
            throw ESqliteError("The database file \"" + Database + "\" is encrypted or is not a database (" +
                                   error.Message() + ").",
                               error.ResultCode);
        throw ESqliteError("Can not read the database file \"" + Database + "\": " + error.Message(),
                           error.ResultCode);
    }
}

void TSqliteConnection::Disconnect() {
    // The cached statements are finalized before the handle is closed. sqlite3_close_v2 would
    // otherwise keep the database open until they are finalized.
    ColumnsQuery_.reset();
    IndexListQuery_.reset();
    IndexKeysQuery_.reset();
    if (!Handle_) return;
    sqlite3_close_v2(Handle_);
    Handle_ = nullptr;
}

std::string TSqliteConnection::LastErrorMessage() const {
    return Handle_ ? sqlite3_errmsg(Handle_) : "";
}

// Parameters are bound as text to ?1 through ?n in order. Prepare accepts a single statement only.
void TSqliteConnection::ExecSql(const std::string& sql, const std::vector<std::string>& params) {
    TSqliteQuery query(*this);
    query.Prepare(sql);
    for (size_t i = 0; i < params.size(); ++i)
        query.BindText(static_cast<int>(i) + 1, params[i]);
    query.Open();
    // Stepping through every row runs the statement to its end. Any rows it returns are discarded.
    while (!query.Eof())
        query.Next();
}

std::vector<std::string> TSqliteConnection::GetObjectNames(const std::string& type) {
    TSqliteQuery query(*this);
    // SQLite's internal "sqlite_" objects are left out, except sqlite_sequence. The ESCAPE clause
    // makes "_" literal, because in LIKE it matches any character; so "sqlite_stat1" is left out
    // but "sqlitex" is kept.
    query.Prepare("SELECT name FROM sqlite_master WHERE type = ?1 "
                  "AND (name NOT LIKE 'sqlite\\_%' ESCAPE '\\' OR name = 'sqlite_sequence')");
    query.BindText(1, type);
    std::vector<std::string> names;
    for (query.Open(); !query.Eof(); query.Next())
        names.emplace_back(query.AsText(0));
    return names;
}

// The statement is prepared once per connection and reused by later calls until Disconnect
// releases it.
TSqliteQuery& TSqliteConnection::MetadataQuery(std::unique_ptr<TSqliteQuery>& query, const char* sql) {
    if (!query) {
        auto prepared = std::make_unique<TSqliteQuery>(*this);
        prepared->Prepare(sql);
        query = std::move(prepared);
    }
    // Reset: a read that failed half-way may have left it on a row, and binding needs it reset.
    query->Close();
    return *query;
}

std::vector<TSqliteColumnInfo> TSqliteConnection::GetColumns(const std::string& table) {
    TSqliteQuery& query =
        MetadataQuery(ColumnsQuery_, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    query.BindText(1, table);
    std::vector<TSqliteColumnInfo> columns;
    for (query.Open(); !query.Eof(); query.Next()) {
        TSqliteColumnInfo column;
        column.Name = query.AsText(0);
        column.DeclaredType = query.AsText(1);
        std::vector<std::string> sizes;
        column.DataType = SplitDeclaredType(column.DeclaredType, sizes);
        // For decimal and numeric the sizes are precision and scale; DECIMAL(10,2) gives 10 and 2.
        // Other types take the first size as both length and precision, so VARCHAR(30) gives 30
        // for each.
        if (column.DataType == "decimal" || column.DataType == "numeric") {
            if (!sizes.empty()) column.DataPrecision = sizes[0];
            if (sizes.size() > 1) column.DataScale = sizes[1];
        } else if (!sizes.empty()) {
            column.DataLength = sizes[0];
            column.DataPrecision = sizes[0];
            if (sizes.size() > 1) column.DataScale = sizes[1];
        }
        column.NotNull = query.AsInt64(2) != 0;
        // A missing default stays unset, which tells it apart from a default of empty text.
        if (!query.IsNull(3)) column.DefaultValue = std::string(query.AsText(3));
        // The key position runs 1..n for primary key columns and is 0 for the others;
        // ChangeKeyColumns relies on this.
        column.PrimaryKey = static_cast<int>(query.AsInt64(4));
        columns.push_back(std::move(column));
    }
    // The statement is reset so it is ready to be bound again on the next call.
    query.Close();
    return columns;
}

std::vector<TSqliteIndexInfo> TSqliteConnection::GetIndexes(const std::string& table) {
    std::vector<TSqliteIndexInfo> indexes;
    {
        // In the order they were made (the list numbers the newest 0).
        TSqliteQuery& query = MetadataQuery(
            IndexListQuery_, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY seq DESC");
        query.BindText(1, table);
        for (query.Open(); !query.Eof(); query.Next()) {
            TSqliteIndexInfo index;
            index.Name = query.AsText(0);
            index.Unique = query.AsInt64(1) != 0;
            index.Origin = query.AsText(2);
            index.Partial = query.AsInt64(3) != 0;
            indexes.push_back(std::move(index));
        }
        query.Close();
    }
    // A table without indexes skips the column and key queries.
    if (indexes.empty()) return indexes;
    std::vector<std::string> notNullColumns;
    // Names are lower-cased on both sides because SQLite compares column names without regard to
    // case.
    for (const TSqliteColumnInfo& column : GetColumns(table))
        if (column.NotNull) notNullColumns.push_back(LowerCase(column.Name));
    // The key parts only: index_xinfo also lists the columns an index carries without sorting by them.
    TSqliteQuery& keys = MetadataQuery(
        IndexKeysQuery_, "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    for (TSqliteIndexInfo& index : indexes) {
        // Each index rebinds the same cached statement, which needs it reset first.
        keys.Close();
        keys.BindText(1, index.Name);
        for (keys.Open(); !keys.Eof(); keys.Next()) {
            TSqliteIndexKey key;
            key.Expression = keys.AsInt64(0) == -2;
            // The rowid key (cid -1) has a NULL name, so it also keeps an empty Column.
            if (!key.Expression && !keys.IsNull(1)) key.Column = keys.AsText(1);
            key.Descending = keys.AsInt64(2) != 0;
            key.Collation = keys.AsText(3);
            key.NotNull = std::find(notNullColumns.begin(), notNullColumns.end(), LowerCase(key.Column)) !=
                          notNullColumns.end();
            // Columns stays parallel to Keys, with an empty entry for each expression or rowid
            // key.
            index.Columns.push_back(key.Column);
            index.Keys.push_back(std::move(key));
        }
    }
    keys.Close();
    return indexes;
}

std::vector<TSqliteForeignKey> TSqliteConnection::GetForeignKeys(const std::string& table) {
    std::vector<TSqliteForeignKey> keys;
    {
        TSqliteQuery query(*this);
        // The rows of one foreign key share an id and are ordered by seq. So FOREIGN KEY (a, b)
        // REFERENCES p (x, y) gives two rows with the same id and becomes one entry with Columns
        // {a, b} and ParentColumns {x, y}.
        query.Prepare("SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?1) ORDER BY id, seq");
        query.BindText(1, table);
        int64_t currentId = -1;
        for (query.Open(); !query.Eof(); query.Next()) {
            // The empty() test starts the first key regardless of currentId's starting value.
            if (keys.empty() || query.AsInt64(0) != currentId) {
                currentId = query.AsInt64(0);
                keys.push_back({table, {}, std::string(query.AsText(1)), {}});
            }
            keys.back().Columns.emplace_back(query.AsText(2));
            // The "to" column is NULL when the key names only the parent table. Such keys get
            // their parent columns from the loop below.
            if (!query.IsNull(3)) keys.back().ParentColumns.emplace_back(query.AsText(3));
        }
    }
    for (TSqliteForeignKey& key : keys) {
        if (!key.ParentColumns.empty()) continue;
        std::vector<std::pair<int, std::string>> primaryKey;
        for (const TSqliteColumnInfo& column : GetColumns(key.ParentTable))
            if (column.PrimaryKey > 0) primaryKey.emplace_back(column.PrimaryKey, column.Name);
        // The parent columns are put in primary key order by sorting on the key position.
        std::sort(primaryKey.begin(), primaryKey.end());
        for (auto& [position, name] : primaryKey) key.ParentColumns.push_back(std::move(name));
    }
    return keys;
}

// ---- TSqliteQuery ---------------------------------------------------------------------------

TSqliteQuery::TSqliteQuery(TSqliteConnection& connection) : Connection_(connection) {}

TSqliteQuery::~TSqliteQuery() {
    Reset();
}

// Finalizing and clearing the state lets the same query be prepared again and leaves the
// destructor nothing to double-free.
void TSqliteQuery::Reset() {
    if (Statement_) sqlite3_finalize(Statement_);
    Statement_ = nullptr;
    Active_ = false;
    Eof_ = true;
    RecNo_ = 0;
}

// Prepare discards any earlier statement first, so a query object can be reused for new SQL.
void TSqliteQuery::Prepare(const std::string& sql) {
    Reset();
    sqlite3* db = Connection_.Handle();
    if (!db) throw ESqliteError("The database connection is not open.");
    const char* tail = nullptr;
    // Only the first statement is compiled. tail is left pointing just past it.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &Statement_, &tail);
    if (rc != SQLITE_OK) {
        Reset();
        throw ESqliteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db), sql);
    }
    // Text holding only blanks or comments compiles to SQLITE_OK with no statement.
    if (!Statement_) throw ESqliteError("The SQL text holds no statement.", SQLITE_MISUSE, sql);
    StatementText_ = FirstStatementText(sql, static_cast<size_t>(tail - sql.data()));

    // What follows may only be blanks, comments and semicolons.
    const char* end = sql.data() + sql.size();
    // Each remaining piece must compile to no statement. "SELECT 1; -- done" is accepted, while
    // "SELECT 1; SELECT 2" is rejected. The nextTail <= tail test stops a loop that makes no
    // progress.
    while (tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* nextTail = nullptr;
        rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &nextTail);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next || nextTail <= tail) {
            Reset();
            throw ESqliteError("Only one SQL statement can run here; found more after: " + StatementText_,
                               SQLITE_MISUSE, sql);
        }
        tail = nextTail;
    }

    // Names and declared types are read once per prepare. An expression column has no declared
    // type and gets "".
    const int count = sqlite3_column_count(Statement_);
    FieldNames_.resize(count);
    DeclaredTypes_.resize(count);
    Buffers_.resize(count);
    Classes_.assign(static_cast<size_t>(count), UnknownClass);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(Statement_, i);
        const char* declared = sqlite3_column_decltype(Statement_, i);
        FieldNames_[i] = name ? name : "";
        DeclaredTypes_[i] = declared ? declared : "";
    }
}

bool TSqliteQuery::IsReadOnly() const {
    return Statement_ && sqlite3_stmt_readonly(Statement_) != 0;
}

void TSqliteQuery::BindText(int index, std::string_view text) {
    if (!Statement_) throw ESqliteError("No statement is prepared.");
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view only has to live through this call.
    sqlite3_bind_text(Statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void TSqliteQuery::BindInt64(int index, int64_t value) {
    if (!Statement_) throw ESqliteError("No statement is prepared.");
    sqlite3_bind_int64(Statement_, index, value);
}

void TSqliteQuery::BindNull(int index) {
    if (!Statement_) throw ESqliteError("No statement is prepared.");
    sqlite3_bind_null(Statement_, index);
}

void TSqliteQuery::Open() {
    if (!Statement_) throw ESqliteError("No statement is prepared.");
    // The reset lets Open rerun the statement from its start. Bound values are kept across the
    // reset.
    sqlite3_reset(Statement_);
    RecNo_ = 0;
    Active_ = true;
    Eof_ = false;
    // Open steps to the first row, so an empty result is at Eof right away.
    Step();
}

void TSqliteQuery::Step() {
    const int rc = sqlite3_step(Statement_);
    if (rc == SQLITE_ROW) {
        ++RecNo_;
        // The storage class cache is cleared for every new row.
        std::fill(Classes_.begin(), Classes_.end(), UnknownClass);
        return;
    }
    Eof_ = true;
    // The message and code are read before the reset, which could change the connection's error
    // state. The reset then leaves the statement ready to be opened again.
    if (rc != SQLITE_DONE) {
        sqlite3* db = Connection_.Handle();
        const std::string message = sqlite3_errmsg(db);
        const int code = sqlite3_extended_errcode(db);
        sqlite3_reset(Statement_);
        throw ESqliteError(message, code, StatementText_);
    }
}

void TSqliteQuery::Next() {
    // Next after the last row, or on a closed query, does nothing.
    if (!Active_ || Eof_) return;
    Step();
}

void TSqliteQuery::Close() {
    // The statement and its bindings are kept, so Open can run it again.
    if (Statement_) sqlite3_reset(Statement_);
    Active_ = false;
    Eof_ = true;
}

const std::string& TSqliteQuery::FieldName(int i) const {
    return FieldNames_.at(i);
}

const std::string& TSqliteQuery::FieldDeclaredType(int i) const {
    return DeclaredTypes_.at(i);
}

TFieldType TSqliteQuery::FieldType(int i) const {
    return FieldTypeOfDeclaredType(DeclaredTypes_.at(i));
}

// Names are matched case-insensitively and the first match wins; -1 means no such column.
int TSqliteQuery::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < FieldNames_.size(); ++i)
        if (SameText(FieldNames_[i], name)) return static_cast<int>(i);
    return -1;
}

TStorageClass TSqliteQuery::StorageClass(int i) const {
    // Out of range, closed or past the end all read as Null, so AsInt64 gives 0 and AsBytes gives
    // an empty span.
    if (!Active_ || Eof_ || i < 0 || i >= FieldCount()) return TStorageClass::Null;
    // The class is taken once per row, before any conversion of the value could change it.
    int8_t& known = Classes_[static_cast<size_t>(i)];
    if (known != UnknownClass) return static_cast<TStorageClass>(known);
    TStorageClass storageClass = TStorageClass::Null;
    switch (sqlite3_column_type(Statement_, i)) {
    case SQLITE_INTEGER:
        storageClass = TStorageClass::Integer;
        break;
    case SQLITE_FLOAT:
        storageClass = TStorageClass::Real;
        break;
    case SQLITE_TEXT:
        storageClass = TStorageClass::Text;
        break;
    case SQLITE_BLOB:
        storageClass = TStorageClass::Blob;
        break;
    default:
        break;
    }
    known = static_cast<int8_t>(storageClass);
    return storageClass;
}

std::string_view TSqliteQuery::AsText(int i) {
    return TextOf(Value(i), Buffers_.at(i));
}

int64_t TSqliteQuery::AsInt64(int i) const {
    return StorageClass(i) == TStorageClass::Null ? 0 : sqlite3_column_int64(Statement_, i);
}

double TSqliteQuery::AsDouble(int i) const {
    return StorageClass(i) == TStorageClass::Null ? 0.0 : sqlite3_column_double(Statement_, i);
}

std::span<const std::byte> TSqliteQuery::AsBytes(int i) const {
    // Only a BLOB value is returned as bytes. Text and numbers give an empty span.
    if (StorageClass(i) != TStorageClass::Blob) return {};
    const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(Statement_, i));
    const int size = sqlite3_column_bytes(Statement_, i);
    // A zero-length blob can come back as a null pointer; it is returned as an empty span.
    return data ? std::span<const std::byte>(data, static_cast<size_t>(size)) : std::span<const std::byte>();
}

TDataValue TSqliteQuery::Value(int i) {
    TDataValue value;
    value.StorageClass = StorageClass(i);
    if (value.StorageClass == TStorageClass::Null) return value;
    if (value.StorageClass == TStorageClass::Text) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Statement_, i));
        // The length is read after sqlite3_column_text, so it is the byte count of that text. The
        // view points into SQLite's row memory and is not valid after the query moves on.
        value.Text = std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(Statement_, i)));
        return value;
    }
    // Numbers and bytes go as they are; their text is rendered only if a row needs it.
    switch (value.StorageClass) {
    case TStorageClass::Integer:
        value.HasNumber = true;
        value.Integer = sqlite3_column_int64(Statement_, i);
        break;
    case TStorageClass::Real:
        value.HasNumber = true;
        value.Real = sqlite3_column_double(Statement_, i);
        break;
    default:
        // The bytes are a view into SQLite's row memory, not a copy.
        value.Bytes = AsBytes(i);
        break;
    }
    return value;
}

std::string TSqliteQuery::CountSql(const std::string& statement) {
    // A trailing line comment would swallow the closing parenthesis: end the line first.
    const bool lineComment = statement.find("--") != std::string::npos;
    // For example, "select a from t -- all" becomes "select count(*) from (select a from t --
    // all\n)".
    return "select count(*) from (" + statement + (lineComment ? "\n" : "") + ")";
}

int64_t TSqliteQuery::CountRecords() {
    // A second query on the same connection runs the whole statement to count its rows.
    TSqliteQuery count(Connection_);
    count.Open(CountSql(StatementText_));
    return count.AsInt64(0);
}

// ---- TSqliteScript --------------------------------------------------------------------------

void TSqliteScript::Execute(const std::string& sql) {
    // ExecutedCount_ is reset at the start, so after a failure it tells how many statements
    // finished before it.
    ExecutedCount_ = 0;
    sqlite3* db = Connection_.Handle();
    if (!db) throw ESqliteError("The database connection is not open.");
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    // The message is read before OnError runs, then the same error is raised to the caller.
    auto fail = [&](const std::string& statement) {
        const std::string message = sqlite3_errmsg(db);
        const int code = sqlite3_extended_errcode(db);
        if (OnError) OnError(statement, message);
        throw ESqliteError(message, code, statement);
    };
    while (at < end) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &statement, &tail) != SQLITE_OK) {
            // The failing statement reaches up to the next ";" (or the end) as far as it can be told.
            const std::string_view rest(at, static_cast<size_t>(end - at));
            // For example, with "SELEC 1; SELECT 2" left, the reported statement is "SELEC 1".
            // With no ";" the rest of the text is reported.
            fail(Trim(rest.substr(0, rest.find(';'))));
        }
        // A piece holding only blanks or comments compiles to no statement and is skipped. The
        // tail test stops a loop that makes no progress.
        if (!statement) {
            if (tail <= at) break;
            at = tail;
            continue;
        }
        const std::string text = FirstStatementText(std::string_view(at, static_cast<size_t>(tail - at)),
                                                    static_cast<size_t>(tail - at));
        int rc;
        // Rows a statement returns are stepped through and discarded.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // The message is read before sqlite3_finalize, which can change the connection's error
            // state. The statement is finalized before OnError and the throw, so it is not leaked.
            const std::string message = sqlite3_errmsg(db);
            const int code = sqlite3_extended_errcode(db);
            sqlite3_finalize(statement);
            if (OnError) OnError(Trim(text), message);
            throw ESqliteError(message, code, Trim(text));
        }
        sqlite3_finalize(statement);
        // Only statements that ran to SQLITE_DONE are counted.
        ++ExecutedCount_;
        at = tail;
    }
}

} // namespace corvessa
