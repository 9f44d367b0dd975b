// The row-source contract of the converter and the readers that wrap another reader: one that
// selects, reorders or repeats columns and one that shows a range of rows. Values cross as text;
// DataValue gives the same value with its storage class and BLOB bytes, without allocating.
#pragma once

#include "base/UDataValue.h"
#include "base/URttiUtil.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TDataReader : public TObject {
    CORVESSA_CLASS(TDataReader)
public:
    bool HasFieldNameRowField = false;
    int CurrentIndexField = 0; // 1-based index of the current row
    std::string SourceType;    // "Table" or "Query"

    virtual int CurrentIndex() const { return CurrentIndexField; }
    // " Row " + CurrentIndex
    virtual std::string PositionDesc() const;
    virtual bool HasFieldNameRow() const { return HasFieldNameRowField; }
    // "DataReader class <name>\r\n Desc: <Desc>"
    virtual std::string ClassDesc() const;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void OpenFull() { Open(); }
    virtual void OpenFirst(int maxRows);
    virtual void GotoIndex(int index) = 0;
    virtual bool HasNext() = 0;
    virtual void Next() = 0;
    virtual std::string FieldName(int i) const = 0;
    virtual std::string Value(int i) = 0;
    virtual std::string FilteredValue(int i) { return Value(i); }
    virtual int RecordCount() const = 0;
    virtual int FieldCount() const = 0;
    virtual bool IsTotalUnknown() const { return false; }
    virtual std::string Desc() const = 0;
    virtual std::string BadFileName() const = 0;

    // Value i of the current row with its storage class; valid until the reader moves on. The
    // base gives Value(i) as TEXT, kept in a buffer of the reader.
    virtual TDataValue DataValue(int i);

private:
    std::string ValueBuffer_;
};

// Forwards everything to an inner reader (borrowed); OpenFull and OpenFirst end in Open.
class TFilterDataReader : public TDataReader {
    CORVESSA_CLASS(TFilterDataReader)
public:
    explicit TFilterDataReader(TDataReader* inner) : Inner(inner) {}
    TDataReader* Inner;

    int CurrentIndex() const override { return Inner->CurrentIndex(); }
    std::string PositionDesc() const override { return Inner->PositionDesc(); }
    bool HasFieldNameRow() const override { return Inner->HasFieldNameRow(); }
    // "FilterDataReader class <name>\r\n <inner ClassDesc>"
    std::string ClassDesc() const override;
    void Open() override { Inner->Open(); }
    void Close() override { Inner->Close(); }
    void GotoIndex(int index) override { Inner->GotoIndex(index); }
    bool HasNext() override { return Inner->HasNext(); }
    void Next() override { Inner->Next(); }
    std::string FieldName(int i) const override { return Inner->FieldName(i); }
    std::string Value(int i) override { return Inner->Value(i); }
    std::string FilteredValue(int i) override { return Inner->FilteredValue(i); }
    int RecordCount() const override { return Inner->RecordCount(); }
    int FieldCount() const override { return Inner->FieldCount(); }
    std::string Desc() const override { return Inner->Desc(); }
    std::string BadFileName() const override { return Inner->BadFileName(); }
    TDataValue DataValue(int i) override { return Inner->DataValue(i); }
};

// Column i shows inner column ColumnMap[i] (decimal text); "-1" is a column without value
// (empty name, empty text, storage class NULL).
class TPartColumnDataReader : public TFilterDataReader {
    CORVESSA_CLASS(TPartColumnDataReader)
public:
    TPartColumnDataReader(TDataReader* inner, const std::vector<std::string>* columnMap);
    int FieldCount() const override { return static_cast<int>(Map_.size()); }
    std::string FieldName(int i) const override;
    std::string Value(int i) override;
    std::string FilteredValue(int i) override;
    TDataValue DataValue(int i) override;

private:
    int InnerIndex(int i) const;
    std::vector<int> Map_; // the borrowed map's entries as integers, converted once
};

// Owns at most one column reader at a time.
class TPartColumnDataReaderAdapter {
public:
    TPartColumnDataReader* Wrap(TDataReader* inner, const std::vector<std::string>* columnMap);

private:
    std::unique_ptr<TPartColumnDataReader> Reader_;
};

// Rows firstRow .. firstRow + rowCount - 1 of the inner reader as rows 1 .. rowCount.
class TPartRowDataReader : public TFilterDataReader {
    CORVESSA_CLASS(TPartRowDataReader)
public:
    TPartRowDataReader(TDataReader* inner, int firstRow, int rowCount)
        : TFilterDataReader(inner), FirstRow(firstRow), RowCount(rowCount) {}
    int FirstRow;
    int RowCount;

    int CurrentIndex() const override { return Inner->CurrentIndex() - FirstRow + 1; }
    void GotoIndex(int index) override { Inner->GotoIndex(index + FirstRow - 1); }
    int RecordCount() const override;
};

} // namespace corvessa
