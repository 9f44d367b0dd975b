// Counters, texts and events of one item run.
#include "engine/UConvertStatus.h"

#include <chrono>

namespace corvessa {

double TConvertStatus::TickCount() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TConvertStatus::Clear() {
    TotalRows = 0;
    ConvertedRows = 0;
    ErrorRows = 0;
    NotAttemptedRows = 0;
    VerifyDifferences = 0;
    VerifyFailed = false;
    Message.clear();
    LastError.clear();
    EmbeddedText.clear();
}

void TConvertStatus::BeginRun() {
    // TotalRows is counted before the run, so it is kept through the reset that Clear does to
    // every other counter and text.
    const int total = TotalRows;
    Clear();
    TotalRows = total;
    StartTick = TickCount();
    Fire(OnStart);
}

void TConvertStatus::EndRun() {
    EndTick = TickCount();
    Fire(OnEnd);
}

double TConvertStatus::ElapsedMs() const {
    return TickCount() - StartTick;
}

void TConvertStatus::FixTotalRows() {
    // With no error rows, a converted count that differs becomes the total: a failed count of -1
    // with 500 rows converted gives 500. Any error row leaves the total as it is.
    if (ConvertedRows != TotalRows && ErrorRows == 0) TotalRows = ConvertedRows;
}

} // namespace corvessa
