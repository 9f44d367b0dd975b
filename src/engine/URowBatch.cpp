// The rows queued between flushes and the fates the writer's flush gives them.
#include "engine/URowBatch.h"

#include <algorithm>

namespace corvessa {

void TRowBatch::Start(TDataWriter* writer, size_t valuesPerRow) {
    Writer_ = writer;
    ValuesPerRow_ = valuesPerRow;
    Count_ = 0;
    Held_.Clear();
}

// Writer_->Write() runs before anything is queued, so a row it raises for leaves the queue
// unchanged. The held values are cleared lazily at the first row after a flush. Each row takes 1 +
// ValuesPerRow_ slots, padded with Null when fewer values are given; for example, with 3 kept
// values and 1 given, the slots are position, v0, Null, Null.
void TRowBatch::Write(std::string_view position, std::span<const TDataValue> values) {
    Writer_->Write();
    if (Count_ == 0) Held_.Clear();
    Held_.Add(TDataValue::OfText(position));
    for (size_t k = 0; k < ValuesPerRow_; ++k) Held_.Add(k < values.size() ? values[k] : TDataValue::Null());
    ++Count_;
}

TFlushCounts TRowBatch::Flush(int failureBudget, const TRefusalHandler& onRefused) {
    TFlushCounts counts;
    if (Count_ == 0) return counts;
    Writer_->FlushBatch(failureBudget);
    const std::span<const TBatchRowFailure> failures = Writer_->BatchFailures();
    // A flush that used up its budget tried nothing after the failure that used it up.
    size_t attempted = Count_;
    // Once the budget is used up, only the rows up to the failure that used it count as sent. For
    // example, with budget 2, failures at rows 3 and 7, and Count_ 10, attempted is 8: rows 8 and
    // 9 are Dropped, and Written is 8 - 2 = 6. A negative position is clamped to row 0.
    if (failureBudget > 0 && failures.size() >= static_cast<size_t>(failureBudget))
        attempted = std::min(attempted, static_cast<size_t>(std::max(0, failures[failureBudget - 1].Position)) + 1);
    const size_t stride = 1 + ValuesPerRow_;
    size_t previous = 0; // rows before this are told
    for (const TBatchRowFailure& failure : failures) {
        if (failure.Position < 0) continue;
        const size_t row = static_cast<size_t>(failure.Position);
        // Failures with no row, repeated or backward rows, and rows past the attempted ones are
        // not told. Each row is told and counted at most once, in rising order.
        if (row < previous || row >= attempted) continue;
        TRefusedRow refused;
        refused.Index = row;
        refused.Position = Held_.At(row * stride).Text;
        refused.Message = failure.Message;
        // refused.Values points into RefusedValues_, which the next refused row refills, so its
        // values hold only during that onRefused call.
        RefusedValues_.clear();
        for (size_t k = 1; k < stride; ++k) RefusedValues_.push_back(Held_.At(row * stride + k));
        refused.Values = RefusedValues_;
        ++counts.Refused;
        previous = row + 1;
        onRefused(refused);
    }
    counts.Written = static_cast<int>(attempted) - counts.Refused;
    counts.Dropped = static_cast<int>(Count_ - attempted);
    Count_ = 0;
    return counts;
}

} // namespace corvessa
