// The rows a data writer holds between two flushes, and the fate a flush gives each of them:
// written, refused with the error one write of that row alone would have raised, or dropped
// unsent because the flush reached its failure budget. Each row is queued with its source
// position and, when the caller keeps them, its values, so that a row that fails after the
// reader has moved on can still be described and written to the bad file. A writer that writes
// every row in Write is a batch of one: it asks for a flush after every row and reports no failure.
#pragma once

#include "base/UDataValue.h"
#include "engine/UDataWriter.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// A row the writer refused, given in queue order by TRowBatch::Flush. The views last until the
// next Write or Start.
struct TRefusedRow {
    size_t Index = 0;                   // its place among the rows of the flush, from 0
    std::string_view Position;          // as the row was queued
    std::string_view Message;           // the error one write of the row alone would have raised
    std::span<const TDataValue> Values; // its kept values
};

// What a flush made of its rows: the first Written + Refused rows were sent (the refused ones
// among them), the Dropped rows after them were not.
struct TFlushCounts {
    int Written = 0;
    int Refused = 0;
    int Dropped = 0;
};

class TRowBatch {
public:
    using TRefusalHandler = std::function<void(const TRefusedRow& row)>;

    // Starts empty for a run into the writer, keeping valuesPerRow values of every row queued.
    void Start(TDataWriter* writer, size_t valuesPerRow);

    // Has the writer take the record the caller built in it (BeginRecord, SetValue) and queues
    // the row under its position, with its first valuesPerRow values. Raises what the writer
    // raises for a failure of this row alone; that row is then not queued.
    void Write(std::string_view position, std::span<const TDataValue> values = {});
    // True when the queued rows should be flushed before the next row is written.
    bool IsFull() const { return Writer_->IsBatchFull(); }
    // Rows queued since the last flush.
    size_t Count() const { return Count_; }

    // Has the writer send the queued rows, tells each refused row to onRefused in queue order and
    // counts the fates. With failureBudget above 0 the writer stops right after the failure that
    // brings its failures to failureBudget, and the rows after it are dropped. The queue is empty
    // afterwards.
    TFlushCounts Flush(int failureBudget, const TRefusalHandler& onRefused);

private:
    TDataWriter* Writer_ = nullptr;
    size_t ValuesPerRow_ = 0;
    size_t Count_ = 0;
    // Per row its position, then its kept values; reused from flush to flush.
    THeldValues Held_;
    std::vector<TDataValue> RefusedValues_;
};

} // namespace corvessa
