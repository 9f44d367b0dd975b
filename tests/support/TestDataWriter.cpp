// The engine tests' data writer.
#include "support/TestDataWriter.h"

#include "base/UExceptions.h"

namespace corvessa::test {

TTestDataWriter::TTestDataWriter(std::vector<std::string> columns, std::string desc)
    : Columns_(std::move(columns)), Desc_(std::move(desc)) {}

void TTestDataWriter::BeforeWork() {
    Calls.push_back("BeforeWork");
}

void TTestDataWriter::ContinueWork() {
    Calls.push_back("ContinueWork");
}

// Rows still queued mean a missing FlushBatch, so the test fails here.
void TTestDataWriter::AfterWork() {
    if (!Pending_.empty()) throw Exception("test writer: AfterWork with queued rows");
    Calls.push_back("AfterWork");
}

void TTestDataWriter::BeginRecord() {
    // Records are numbered from 1; failure plans and queued rows use this number.
    ++RecordCount;
    Current_.clear();
}

void TTestDataWriter::SetValue(int index, const TDataValue& value) {
    // Planned failures are checked before the column range, and a warning is sent only when
    // OnWarning is set.
    if (FailColumns.count(index) > 0 || FailCells.count({RecordCount, index}) > 0)
        throw Exception("test writer refuses column " + std::to_string(index));
    if (index >= static_cast<int>(Columns_.size()))
        throw Exception("test writer: no column " + std::to_string(index));
    if (WarnColumns.count(index) > 0 && OnWarning)
        OnWarning("test writer warns of column " + std::to_string(index));
    // Skipped columns become Null: setting column 2 first gives Null, Null, value.
    if (static_cast<int>(Current_.size()) <= index) Current_.resize(index + 1, {TStorageClass::Null, {}});
    Current_[index] = {value.StorageClass, TextOf(value)};
}

void TTestDataWriter::Write() {
    // In batch mode failures are decided at the flush, not here.
    if (IsBatchMode()) {
        Pending_.emplace_back(RecordCount, Current_);
        return;
    }
    if (WriteFails(RecordCount)) throw Exception(FailureText);
    Written.push_back(Current_);
}

bool TTestDataWriter::IsBatchFull() const {
    return static_cast<int>(Pending_.size()) >= BatchSize;
}

// Each flush resets the failures and the count processed; failures carry the row's position in the
// batch. A budget above 0 stops there and drops the rest: with records 1 to 5 queued, 2 and 3
// failing and budget 2, it processes 3, writes record 1, and fails positions 1 and 2.
void TTestDataWriter::FlushBatch(int failureBudget) {
    if (!IsBatchMode()) return; // each row was written by Write
    Calls.push_back("Flush");
    Failures_.clear();
    Processed_ = 0;
    for (size_t position = 0; position < Pending_.size(); ++position) {
        ++Processed_;
        if (WriteFails(Pending_[position].first)) {
            Failures_.push_back({static_cast<int>(position), FailureText});
            if (failureBudget > 0 && static_cast<int>(Failures_.size()) >= failureBudget) break;
        } else {
            Written.push_back(Pending_[position].second);
        }
    }
    Pending_.clear();
}

} // namespace corvessa::test
