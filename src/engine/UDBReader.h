// The database readers: TDBReader holds the SQL and the source's names, TUniDBReader runs the
// SQL as one forward-only query on the source connection.
#pragma once

#include "engine/UDataReader.h"
#include "sourcedb/UDBHelper.h"
#include "sourcedb/USqliteConnection.h"
#include "sourcedb/USqliteRowCounter.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TDBReader : public TDataReader {
    CORVESSA_CLASS(TDBReader)
public:
    std::string Sql;
    std::string SchemaName;
    std::string TableName;
    int RecordCountField = 0; // 0 before the first count, -1 when counting failed
    std::vector<std::string> FieldNames;
    // Why the last OpenFirst could not open its statement; empty when it could.
    std::string SampleError;
    // False: Open leaves the rows of a query source uncounted (RecordCount -1, the total unknown),
    // so that the query runs once.
    bool CountQueryRows = true;
    // With CountQueryRows: Open leaves a query source's rows uncounted (RecordCount -1) and counts
    // them on a thread of its own while they are read; TakeCountedRows brings the count in.
    bool CountQueryRowsBeside = false;

    int RecordCount() const override { return RecordCountField; }
    // True once a count run beside the reading is done: RecordCount is then its number (-1 when
    // the rows could not be counted). False while it runs, and when there is none.
    virtual bool TakeCountedRows() { return false; }
    int FieldCount() const override { return static_cast<int>(FieldNames.size()); }
    // "From Query: <sql shortened>" or "From Table: [<schema>.]<table>"
    std::string Desc() const override;
    // <documents>/Corvessa/<table in lower case>_bad.csv
    std::string BadFileName() const override;
};

class TUniDBReader : public TDBReader {
    CORVESSA_CLASS(TUniDBReader)
public:
    TUniDBReader();
    ~TUniDBReader() override;

    // Opens the statement in Sql (one statement; a trailing ";" is fine), fills FieldNames when
    // empty, counts the rows and stands on row 1.
    void Open() override;
    void Close() override;
    // Opens for a sample of the first maxRows rows, counting only those: a query source's Sql
    // gets " limit <maxRows>"; a table is opened whole. With maxRows 0 there is no sample: a
    // query source is only prepared, for its column names (the query does not run), a table is
    // opened and not counted.
    void OpenFirst(int maxRows) override;
    void GotoIndex(int index) override;
    bool HasNext() override;
    void Next() override;
    std::string FieldName(int i) const override;
    std::string Value(int i) override;
    std::string FilteredValue(int i) override { return Value(i); }
    TDataValue DataValue(int i) override;
    virtual void CalcRecordCount();
    bool TakeCountedRows() override;
    virtual void SetConnection(TSqliteConnection* connection);

    TSqliteQuery* Query() const { return Query_.get(); }
    TDBHelper* DBHelper() const { return DBHelper_.get(); }

private:
    // Open without the count.
    void OpenStatement();
    // Prepares Sql without running it and fills FieldNames when empty; no rows, RecordCount 0.
    void PrepareColumnsOnly();
    // The rows the statement gives (count(1) over it), or -1 when it cannot be counted.
    int CountRows(const std::string& statement);
    // The rows of the table TableName (count(*) of it), or -1 when it cannot be counted.
    int CountTableRows();
    // The number the count statement countSql gives, or -1 when it fails.
    int RunCount(const std::string& countSql);
    void RunStatement();
    // Prepares Sql, refuses a statement that would change the database, and opens it.
    void OpenReadingStatement();

    TSqliteConnection* Connection_ = nullptr;
    std::unique_ptr<TSqliteQuery> Query_;
    std::unique_ptr<TSqliteRowCounter> Counter_; // the count running beside the reading
    std::unique_ptr<TDBHelper> DBHelper_;
};

} // namespace corvessa
