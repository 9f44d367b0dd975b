// The rows queued between flushes and the fates the writer's flush gives them.
#include "engine/URowBatch.h"

#include "engine/UDataWriter.h"

#include <algorithm>

namespace corvessa {

void TRowBatch::Start(TDataWriter* writer, size_t valuesPerRow) {
    Writer_ = writer;
    ValuesPerRow_ = valuesPerRow;
    Count_ = 0;
    Held_.Clear();
}

void TRowBatch::Write(std::string_view position, std::span<const TDataValue> values) {
    Writer_->Write();
    if (Count_ == 0) Held_.Clear();
    Held_.Add(TDataValue::OfText(position));
    for (size_t k = 0; k < ValuesPerRow_; ++k) Held_.Add(k < values.size() ? values[k] : TDataValue::Null());
    ++Count_;
}

bool TRowBatch::IsFull() const {
    return Writer_->IsBatchFull();
}

void TRowBatch::Flush(int failureBudget, const TResultHandler& onResult) {
    if (Count_ == 0) return;
    Writer_->FlushBatch(failureBudget);
    const std::span<const TBatchRowFailure> failures = Writer_->BatchFailures();
    // A flush that used up its budget tried nothing after the failure that used it up.
    size_t attempted = Count_;
    if (failureBudget > 0 && failures.size() >= static_cast<size_t>(failureBudget))
        attempted = std::min(attempted, static_cast<size_t>(std::max(0, failures[failureBudget - 1].Position)) + 1);
    const size_t stride = 1 + ValuesPerRow_;
    size_t next = 0; // the first failure not yet given
    for (size_t row = 0; row < Count_; ++row) {
        while (next < failures.size() && (failures[next].Position < 0 || static_cast<size_t>(failures[next].Position) < row))
            ++next;
        TRowResult result;
        result.Position = Held_.At(row * stride).Text;
        if (row >= attempted) {
            result.Fate = TRowFate::Dropped;
        } else if (next < failures.size() && static_cast<size_t>(failures[next].Position) == row) {
            result.Fate = TRowFate::Refused;
            result.Message = failures[next].Message;
            RefusedValues_.clear();
            for (size_t k = 1; k < stride; ++k) RefusedValues_.push_back(Held_.At(row * stride + k));
            result.Values = RefusedValues_;
            ++next;
        }
        onResult(result);
    }
    Count_ = 0;
}

} // namespace corvessa
