// A data writer for engine tests: it honours the writer contract (row by row, or in batches),
// keeps every written row as texts with storage classes, records the order of its calls, and
// can be told to fail chosen rows, columns or cells, or to warn of chosen columns.
#pragma once

#include "engine/UDataWriter.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvessa::test {

class TTestDataWriter : public TDataWriter {
    CORVESSA_CLASS(TTestDataWriter)

public:
    struct TCell {
        TStorageClass StorageClass;
        std::string Text;
        bool operator==(const TCell&) const = default;
    };
    using TRow = std::vector<TCell>;

    explicit TTestDataWriter(std::vector<std::string> columns = {}, std::string desc = "To Test: sink");

    const std::vector<std::string>& Columns() const override { return Columns_; }
    void SetColumns(std::vector<std::string> columns) { Columns_ = std::move(columns); }
    void SetDesc(std::string desc) { Desc_ = std::move(desc); }
    std::string Desc() const override { return Desc_; }
    void BeforeWork() override;
    void ContinueWork() override;
    void AfterWork() override;
    void BeginRecord() override;
    void SetValue(int index, const TDataValue& value) override;
    void Write() override;

    bool IsBatchMode() const override { return BatchSize > 0; }
    void FlushBatch(int failureBudget) override;
    bool IsBatchFull() const override;
    int BatchPendingCount() const { return static_cast<int>(Pending_.size()); }
    int BatchProcessedCount() const { return Processed_; }
    std::span<const TBatchRowFailure> BatchFailures() const override { return Failures_; }

    // Failure plan. Records are numbered from 1 in the order BeginRecord starts them.
    std::set<int> FailWriteRecords; // Write fails (or, in batches, the flush lists them)
    bool FailEveryWrite = false;
    std::set<int> FailColumns;               // SetValue fails for this column in every record
    std::set<std::pair<int, int>> FailCells; // (record, column)
    std::set<int> WarnColumns;               // SetValue warns of this column in every record
    std::string FailureText = "test writer refuses the row";
    int BatchSize = 0; // above 0: batch mode with this many rows a batch

    std::vector<TRow> Written;      // rows written, in order
    std::vector<std::string> Calls; // "BeforeWork", "ContinueWork", "AfterWork", "Flush" (of a batch) in call order
    int RecordCount = 0;            // records begun

private:
    bool WriteFails(int record) const { return FailEveryWrite || FailWriteRecords.count(record) > 0; }

    std::vector<std::string> Columns_;
    std::string Desc_;
    TRow Current_;
    std::vector<std::pair<int, TRow>> Pending_; // record number and values of queued rows
    std::vector<TBatchRowFailure> Failures_;
    int Processed_ = 0;
};

} // namespace corvessa::test
