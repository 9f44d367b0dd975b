// The converter of the system: the row loop bound to one data reader and one data writer. Each
// row is read column by column as values (views into the reader's row, no copies) and handed to
// the writer through the row batch, which keeps each row until a flush tells its fate (a
// row-by-row writer flushes every row), so counts, texts and the bad file are those of one write
// per row; a failing row is counted, described, written to the bad file and skipped.
#pragma once

#include "base/UDataValue.h"
#include "engine/UIterativeConverter.h"
#include "engine/UReadAheadDataReader.h"
#include "engine/URowBatch.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvessa {

class TBadFileCreator;
class TDataReader;
class TDataWriter;
class TDBReader;
class TRelationEmbedder;

// The converter's tuning, handed in by whoever makes it.
struct TConverterSettings {
    // Without a window, the rows of an item of many rows are read ahead on a second thread.
    bool ReadAhead = true;
    // An empty source item is not converted at all (nothing is started or written for it).
    bool NotCreateEmptyExportFile = false;
    // Without a window, the rows of a query source are counted before the run (a second run of
    // the query); else the progress shows rows and rate without a total. The window always counts.
    bool CountQueryRows = false;
};

class TGridDataConverter : public TIterativeConverter {
public:
    TConverterSettings Settings;

    int ColumnCount() const { return ColumnCount_; }
    // The last item run read its source (or row range) to the end, or had nothing to convert.
    bool ItemCompleted() const { return ItemCompleted_; }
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
    int UnwrittenRows() override { return static_cast<int>(Batch_.Count()) + Dropped_; }

private:
    void ReadError(const std::string& message);
    void SetValueError(const std::string& message, int column, const TDataValue& value);
    // A row the writer refused: counted, described with its position and values, and written to
    // the bad file.
    void WriteError(std::string_view message, std::string_view position, std::span<const TDataValue> values);
    // "Col: <column>  Value: <excerpt of the trimmed text form>  Length: <its length>" and a line end.
    void AppendColumnLine(int column, const TDataValue& value);
    // Shows the writer's warning with the current row, the first time in this item run.
    void Warning(const std::string& message);
    // Shows a message of the run (an orphan row of a relation).
    void Notice(const std::string& message);
    // The total of rows counted beside the reading, once the count is done.
    void TakeCountedTotal();
    // Sends the rows the writer holds and counts each by its fate.
    void FlushBatch();
    // Checkpointed runs: gives the writer the run's keys and the rows the interrupted run may have
    // stored, before the destination is started.
    void StartResumableRows();
    // Moves the reader past the rows the interrupted run confirmed.
    void SkipConfirmedRows();
    // Records in the checkpoint what the flush of the rows from firstRow on confirmed.
    void SaveCheckpoint(int64_t firstRow, int dropped);
    // Has the writer read back what it wrote; logs what it found, the keys going to the verify file.
    void VerifyWritten();

    int ColumnCount_ = 0;
    TDataReader* DataReader_ = nullptr;
    TDataWriter* DataWriter_ = nullptr;
    TBadFileCreator* BadFileCreator_ = nullptr;
    TRelationEmbedder* Embedder_ = nullptr; // the item's, when relations shape its documents
    std::unique_ptr<TReadAheadDataReader> ReadAhead_; // over the item's reader, when rows are read ahead
    TDBReader* CountingReader_ = nullptr; // the item's reader while it counts its rows beside the reading

    std::vector<TDataValue> RowValues_; // the values of the row being converted
    // The rows the writer holds, with their positions and values, rendered as text only for a
    // row that fails.
    TRowBatch Batch_;
    int Dropped_ = 0; // queued rows a flush left unsent because the error limit was reached
    // Row numbers in the reader's order from 1 (rows of the interrupted run included): the first
    // row this run converts and the last one queued for the writer.
    int64_t FirstRow_ = 1;
    int64_t LastQueuedRow_ = 0;
    int64_t ResumeRows_ = 0;       // the rows the checkpoint says the interrupted run confirmed
    // The rows the interrupted run may have stored without confirming them (none: From > To).
    int64_t MaybeStoredFrom_ = 1;
    int64_t MaybeStoredTo_ = 0;
    bool CheckpointHeld_ = false;  // a send failed without a reply: the checkpoint stays before it
    bool ItemCompleted_ = false;
    std::string ErrorText_;
    std::unordered_set<std::string> Warnings_; // the writer's warnings shown in this item run
};

} // namespace corvessa
