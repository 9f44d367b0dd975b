// The converter of the system: the row loop bound to one data reader and one data writer. Each
// row is read column by column as values (views into the reader's row, no copies) and handed to
// the writer; a failing row is counted, described, written to the bad file and skipped. With a
// batch writer the rows it queues are kept until a flush tells their fate, so counts, texts and
// the bad file are those of one write per row.
#pragma once

#include "base/UDataValue.h"
#include "engine/UIterativeConverter.h"
#include "engine/UReadAheadDataReader.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvessa {

class TBadFileCreator;
class TDataReader;
class TDataWriter;

class TGridDataConverter : public TIterativeConverter {
public:
    int ColumnCount() const { return ColumnCount_; }
    TDataReader* DataReader() const { return DataReader_; }
    TDataWriter* DataWriter() const { return DataWriter_; }

protected:
    void Init() override;
    void StartConvert() override;
    void FlushConvert() override;
    void EndConvert() override;
    void CloseAll() override;
    bool SkipConvert() override;
    bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    bool IsTotalUnknown() override;
    void CalcTotalRows() override;
    int CurrentIndex() override;
    int RowRangeEnd() override;
    int UnwrittenRows() override { return static_cast<int>(Queued_) + Dropped_; }

private:
    void ReadError(const std::string& message);
    void SetValueError(const std::string& message, int column, const TDataValue& value);
    void WriteError(const std::string& message);
    void WriteErrorOfQueuedRow(size_t row, const std::string& message);
    // "Col: <column>  Value: <excerpt of the trimmed text form>  Length: <its length>" and a line end.
    void AppendColumnLine(int column, const TDataValue& value);
    bool IsBatchMode() const;
    // Shows the writer's warning with the current row, the first time in this item run.
    void Warning(const std::string& message);
    // Keeps what the error text and bad-file line of the current row need, from RowValues_.
    void QueueCurrentRow();
    // Value k of queued row: 0 is its position description, 1 + i column i's value.
    TDataValue QueuedValue(size_t row, size_t k) const;
    // Sends the rows a batch writer holds and counts the failed ones.
    void FlushBatch();

    int ColumnCount_ = 0;
    TDataReader* DataReader_ = nullptr;
    TDataWriter* DataWriter_ = nullptr;
    TBadFileCreator* BadFileCreator_ = nullptr;
    std::unique_ptr<TReadAheadDataReader> ReadAhead_; // over the item's reader, when rows are read ahead

    std::vector<TDataValue> RowValues_; // the values of the row being converted
    // The rows a batch writer holds: per row its position description and its values as they
    // came, rendered as text only for a row that fails. 1 + ColumnCount_ values per row; reused.
    THeldValues QueuedValues_;
    size_t Queued_ = 0;
    int Dropped_ = 0; // queued rows a flush left unsent because the error limit was reached
    std::string ErrorText_;
    std::unordered_set<std::string> Warnings_; // the writer's warnings shown in this item run
};

} // namespace corvessa
