/*
 * Runs a reader's SQL on a SQLite connection and counts the rows it will give. SetConnection must
 * come first: it creates the query and the helper that builds limit and count statements. Open
 * runs the statement, then either counts rows now (a table count, the query's own count or a
 * count(1) wrapper) or leaves them to a counter on another thread, which TakeCountedRows brings
 * in. OpenFirst opens a sample or only prepares the statement for its column names. Every open
 * refuses a statement that writes, and a count that fails gives -1 instead of an exception.
 */
#include "engine/UDBReader.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "platform/UFolders.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UDBUtils.h"

#include <climits>

namespace corvessa {

namespace {

// A long SQL text as "<first 40>   ......   <last 20>".
std::string ShortSqlText(const std::string& sql) {
    // Texts up to 256 UTF-16 units stay whole; a 1,000-unit query keeps only its first 40 and last
    // 20 units around the dots.
    if (Utf16Length(sql) <= 256) return sql;
    return Utf16Head(sql, 40) + "   ......   " + Utf16Tail(sql, 20);
}

} // namespace

// ---- TDBReader ------------------------------------------------------------------------------

std::string TDBReader::Desc() const {
    // Any source type other than "Table" is described by its SQL.
    if (SourceType != "Table") return "From Query: " + ShortSqlText(Sql);
    const std::string name = SchemaName.empty() ? TableName : SchemaName + "." + TableName;
    return "From Table: " + EscapeControlCharacters(name);
}

std::string TDBReader::BadFileName() const {
    // The folder is created when it is missing, so the returned path's folder exists.
    const std::string folder = IncludeTrailingPathDelimiter(DocumentsFolder()) + "Corvessa/";
    if (!DirectoryExists(folder)) ForceDirectories(folder);
    // A table name is not a path: a separator in it must not lead the file elsewhere.
    std::string name = LowerCase(TableName);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return folder + name + "_bad.csv";
}

// ---- TUniDBReader ---------------------------------------------------------------------------

TUniDBReader::TUniDBReader() = default;

TUniDBReader::~TUniDBReader() = default;

void TUniDBReader::SetConnection(TSqliteConnection* connection) {
    Connection_ = connection;
    // A null connection also drops the query and the helper. A new query starts with its own count
    // on, a flag that OpenStatement carries over to each query it makes.
    Query_ = connection ? std::make_unique<TSqliteQuery>(*connection) : nullptr;
    if (Query_) Query_->QueryRecCount = true;
    DBHelper_ =
        connection ? TDBObjectFactory::CreateDBHelper(NormalizeDBType(connection->ProviderName)) : nullptr;
}

void TUniDBReader::OpenReadingStatement() {
    Query_->Prepare(Sql);
    // A source is read, never changed: a statement that writes would run again at every open
    // (the sample included) and lose data.
    if (!Query_->IsReadOnly())
        throw ESqliteError("A source query can only read data; this statement would change the database: " +
                           Query_->StatementText());
    Query_->Open();
}

void TUniDBReader::RunStatement() {
    try {
        OpenReadingStatement();
    } catch (const Exception& error) {
        // The error goes to both the global debug log and the "cmdline" logger, and the same
        // exception is rethrown to the caller.
        TLog::Global().Debug("Script Error: " + Sql + "\r\n" + error.Message());
        TLog::GetLogger("cmdline").Error("Run sql error: " + Sql + "\r\n" + error.Message());
        throw;
    }
}

void TUniDBReader::Open() {
    // Drops a count still running from an earlier open before a new statement replaces the query.
    Counter_.reset();
    OpenStatement();
    // A query source gets -1 (total unknown) when counting is off or runs beside the reading.
    // Tables, and queries counted in place, are counted now.
    if (SourceType == "Query" && (!CountQueryRows || CountQueryRowsBeside))
        RecordCountField = -1;
    else
        CalcRecordCount();
    // The counter gets the prepared statement text on the same connection; its result is only read
    // through TakeCountedRows.
    if (SourceType == "Query" && CountQueryRows && CountQueryRowsBeside)
        Counter_ = std::make_unique<TSqliteRowCounter>(*Connection_, Query_->StatementText());
    CurrentIndexField = 1;
}

bool TUniDBReader::TakeCountedRows() {
    if (!Counter_) return false;
    // An empty result means the count is still running; the caller asks again later.
    const std::optional<int64_t> rows = Counter_->Result();
    if (!rows) return false;
    // A negative result is a failed count. It is logged with the count SQL and stored as it is, so
    // RecordCount turns negative.
    if (*rows < 0)
        TLog::Global().Debug("count query error: " + TSqliteQuery::CountSql(Query_->StatementText()) + "\r\n" +
                             Counter_->Error());
    // A result of 3,000,000,000 is stored as INT_MAX, 2,147,483,647.
    RecordCountField = static_cast<int>(std::min<int64_t>(*rows, INT_MAX));
    // The count is taken once; later calls return false.
    Counter_.reset();
    return true;
}

void TUniDBReader::OpenStatement() {
    TLogger& log = TLog::Global();
    log.Debug("TUniDBReader.Open");
    log.Debug(Sql);
    if (!Connection_) throw Exception("The reader has no connection.");
    // The previous query's count flag carries over to the new query; with no previous query it is
    // on.
    const bool recordCount = Query_ ? Query_->QueryRecCount : true;
    if (Query_) Query_->Close();
    Query_ = std::make_unique<TSqliteQuery>(*Connection_);
    const std::string lowerSql = LowerCase(Sql);
    // The query is forward-only unless the SQL contains "declare ".
    Query_->UniDirectional = lowerSql.find("declare ") == std::string::npos;
    // A statement containing " pivot" or " unpivot" turns off the query's own count, so
    // CalcRecordCount falls back to a count(1) wrapper.
    Query_->QueryRecCount = recordCount && lowerSql.find(" pivot") == std::string::npos &&
                            lowerSql.find(" unpivot") == std::string::npos;
    RunStatement();
    // Column names are read only when none are set yet, so names from the caller or from an
    // earlier open are kept.
    if (FieldNames.empty())
        for (int i = 0; i < Query_->FieldCount(); ++i)
            FieldNames.push_back(Query_->FieldName(i));
}

void TUniDBReader::OpenFirst(int maxRows) {
    SampleError.clear();
    if (SourceType != "Query") {
        // Only the first rows are read: a count of the whole table would read all of it. Without
        // a sample nothing is counted: the opened statement gives the column names.
        OpenStatement();
        // With a helper, the count runs over the limited statement, so a 100-row sample of a
        // million-row table counts at most 100 rows.
        if (maxRows <= 0)
            RecordCountField = 0;
        else if (DBHelper_)
            RecordCountField = CountRows(DBHelper_->GetLimitSql(Query_->StatementText(), maxRows));
        else
            CalcRecordCount();
        CurrentIndexField = 1;
        return;
    }
    if (!Connection_ || !Query_) throw Exception("The reader has no connection.");
    if (maxRows <= 0) {
        PrepareColumnsOnly();
        return;
    }
    // Sql itself is replaced by the limited text, so the reader keeps that text afterwards.
    Sql = DBHelper_->GetLimitSql(Sql, maxRows);
    TLog::Global().Debug("TUniDBReader.OpenFirst");
    TLog::Global().Debug(Sql);
    Query_->Close();
    Query_->UniDirectional = true;
    bool retry = false;
    try {
        OpenReadingStatement();
    } catch (const Exception& error) {
        // Only an error whose trimmed message is exactly "Invalid expression" is retried, once.
        // The retry sits outside the try, so a second failure reaches the caller.
        retry = Trim(error.Message()) == "Invalid expression";
        // A sample is optional: other failures are only recorded, and the full open reports them.
        if (!retry) {
            TLog::Global().Debug("TUniDBReader.OpenFirst: " + error.Message());
            SampleError = error.Message();
        }
    }
    if (retry) OpenReadingStatement();
    // After a failed sample the query is not active and FieldNames stays as it was.
    if (FieldNames.empty() && Query_->Active())
        for (int i = 0; i < Query_->FieldCount(); ++i)
            FieldNames.push_back(Query_->FieldName(i));
    // The rows are counted even when the sample failed; a count that cannot run gives -1 instead
    // of throwing.
    CalcRecordCount();
}

void TUniDBReader::PrepareColumnsOnly() {
    TLog::Global().Debug("TUniDBReader.PrepareColumnsOnly");
    TLog::Global().Debug(Sql);
    // With the query closed no rows are active, so HasNext gives false.
    Query_->Close();
    RecordCountField = 0;
    try {
        Query_->Prepare(Sql);
    } catch (const Exception& error) {
        // As for a sample: the failure is recorded, and the full open reports it.
        TLog::Global().Debug("TUniDBReader.PrepareColumnsOnly: " + error.Message());
        SampleError = error.Message();
        return;
    }
    if (FieldNames.empty())
        for (int i = 0; i < Query_->FieldCount(); ++i)
            FieldNames.push_back(Query_->FieldName(i));
}

void TUniDBReader::CalcRecordCount() {
    if (SourceType == "Table" && DBHelper_ && !TableName.empty()) {
        // A table is read whole (in some order): its rows are those of the table, and SQLite
        // counts them without the reading statement around the count.
        RecordCountField = CountTableRows();
        return;
    }
    // The query's own count is tried only when it is prepared, its flag is on and the helper
    // accepts the SQL; a count that throws falls through to count(1).
    if (Query_ && Query_->Prepared() && Query_->QueryRecCount && DBHelper_ &&
        DBHelper_->CanCountRecords(*Connection_, Sql)) {
        try {
            RecordCountField = static_cast<int>(std::min<int64_t>(Query_->CountRecords(), INT_MAX));
            return;
        } catch (const Exception&) {
            // the count query below decides
        }
    }
    // Wraps the prepared statement text when there is one, and the raw Sql otherwise.
    RecordCountField = CountRows(Query_ && Query_->Prepared() ? Query_->StatementText() : Sql);
}

int TUniDBReader::CountTableRows() {
    return RunCount("select count(*) from " + DBHelper_->QualifyName(SchemaName, TableName));
}

int TUniDBReader::CountRows(const std::string& statement) {
    // A "--" in the statement adds a newline before ")", so a line comment cannot hide the
    // parenthesis: "select x from t -- c" becomes "select count(1) from (select x from t -- c\n)
    // a".
    return RunCount("select count(1) from (" + statement + (statement.find("--") != std::string::npos ? "\n" : "") +
                    ") a");
}

int TUniDBReader::RunCount(const std::string& countSql) {
    try {
        // Thrown inside the try, so a missing connection also gives -1.
        if (!Connection_) throw Exception("The reader has no connection.");
        TSqliteQuery count(*Connection_);
        count.Open(countSql);
        return static_cast<int>(std::min<int64_t>(count.AsInt64(0), INT_MAX));
    } catch (const Exception& error) {
        TLog::Global().Debug("count query error: " + countSql + "\r\n" + error.Message());
        return -1;
    }
}

void TUniDBReader::Close() {
    // The running count is stopped and the names are forgotten, so the next open reads the columns
    // again.
    Counter_.reset();
    FieldNames.clear();
    if (Query_) Query_->Close();
    RecordCountField = 0;
}

bool TUniDBReader::HasNext() {
    // False with no query, with an inactive query, or at the end.
    return Query_ && Query_->Active() && !Query_->Eof();
}

void TUniDBReader::Next() {
    // The row index moves even when there is no query.
    ++CurrentIndexField;
    if (Query_) Query_->Next();
}

void TUniDBReader::GotoIndex(int index) {
    TLog::Global().Debug("TUniDBReader.GotoIndex, param index: " + std::to_string(index) +
                         ", self index: " + std::to_string(CurrentIndexField) +
                         ", RecNo: " + std::to_string(Query_ ? Query_->RecNo() : 0));
    // Asked for row 1 while on another row, these checks throw when the query cannot be read;
    // otherwise the loop below does nothing, since the reader only moves forward.
    if (index == 1 && CurrentIndexField != 1) {
        if (!Query_) throw Exception("Query is nil");
        if (!Query_->Active()) throw Exception("Query is not active");
        if (Query_->Eof()) throw Exception("Query is end");
    }
    // From row 2, GotoIndex(5) calls Next three times; an index at or below the current row moves
    // nothing.
    while (CurrentIndexField < index)
        Next();
}

std::string TUniDBReader::FieldName(int i) const {
    // The index is checked against the query's columns, not FieldNames.
    if (!Query_ || i < 0 || i >= Query_->FieldCount())
        throw Exception("Field index out of range: " + std::to_string(i));
    return Query_->FieldName(i);
}

std::string TUniDBReader::Value(int i) {
    return TextOf(DataValue(i));
}

TDataValue TUniDBReader::DataValue(int i) {
    if (!Query_ || i < 0 || i >= Query_->FieldCount())
        throw Exception("Field index out of range: " + std::to_string(i));
    return Query_->Value(i);
}

} // namespace corvessa
