// The row loop, its stop conditions and the error bookkeeping of one item run.
#include "engine/UIterativeConverter.h"

#include "base/ULog.h"

#include <algorithm>

namespace corvessa {

void (*TIterativeConverter::ProcessMessages)() = nullptr;
void (*TIterativeConverter::CheckStopRequest)() = nullptr;

TIterativeConverter::TIterativeConverter() = default;
TIterativeConverter::~TIterativeConverter() {
    Stop();
}

bool TIterativeConverter::Execute() {
    CurrentStep_.clear();
    // An item left unconverted (SkipConvert) reports nothing of the item before it.
    Status_.Clear();
    try {
        Init();
        if (!SkipConvert()) {
            StartConvert();
            RunLoop();
            EndConvert();
        }
    } catch (...) {
        try {
            CloseAll();
        } catch (const std::exception& e) {
            TLog::Global().Error(e.what());
        }
        throw;
    }
    CloseAll();
    return true;
}

void TIterativeConverter::StartConvert() {
    Stopped_ = false;
    LoggedErrorCount_ = 0;
    LimitReported_ = false;
    NextFailed_ = false;
    CalcTotalRows();
    Status_.BeginRun();
}

void TIterativeConverter::EndConvert() {
    Status_.NotAttemptedRows = CountNotAttemptedRows();
    if (!Stopped_) Status_.FixTotalRows();
    Status_.EndRun();
}

void TIterativeConverter::RunLoop() {
    LoopCount_ = 0;
    SourceExhausted_ = false;
    CurrentStep_ = "HasNext";
    while (true) {
        if (!HasNext()) {
            SourceExhausted_ = !NextFailed_;
            break;
        }
        if (ShouldStop()) break;
        CurrentStep_ = "ConvertOneRecord";
        ConvertOneRecord();
        CurrentStep_ = "DoAfterConvertSome";
        DoAfterConvertSome();
        CurrentStep_ = "Next";
        Next();
        ++LoopCount_;
    }
    FlushConvert();
    // A last flush that left rows unsent did so for the error limit: it ends the run as the limit
    // ends the loop, with the same notice.
    if (UnwrittenRows() > 0) ErrorLimitExceeded();
}

bool TIterativeConverter::ShouldStop() {
    if (Stopped_) return true;
    if (ErrorLimitExceeded()) return true;
    // A row range ends after its last row. A reader still before the range's first row (an empty
    // range is never moved onto it) has no row of the range to give.
    const int rangeEnd = RowRangeEnd();
    return rangeEnd >= 0 && (CurrentIndex() > rangeEnd || CurrentIndex() < 1);
}

bool TIterativeConverter::ErrorLimitExceeded() {
    if (MaxErrors_ <= 0 || Status_.ErrorRows <= MaxErrors_) return false;
    if (!LimitReported_) {
        LimitReported_ = true;
        Status_.Message = "Maxinum error count (" + std::to_string(MaxErrors_) + ") exceeded. ";
        TLog::Global().Info(Status_.Message);
        Status_.FireMessage();
    }
    return true;
}

int TIterativeConverter::CountNotAttemptedRows() {
    // The loop that read the source to its end (or to the end of its row range) tried every row
    // but those a flush left unsent.
    if (SourceExhausted_ || !EndedEarly()) return UnwrittenRows();
    if (Status_.TotalRows < 0) return -1;
    return std::max(0, Status_.TotalRows - Status_.ConvertedRows - Status_.ErrorRows);
}

void TIterativeConverter::DoAfterConvertSome() {
    Status_.FireProgress();
    if (ProcessMessages != nullptr) ProcessMessages();
    if (CheckStopRequest != nullptr) CheckStopRequest();
}

void TIterativeConverter::AddError(const std::string& text, const std::string& message) {
    Status_.LastError = text + "\r\n" + message;
    Status_.FireError();
    if (LoggedErrorCount_ < 5) {
        TLog::Global().Error(message);
        ++LoggedErrorCount_;
    }
}

void TIterativeConverter::ReportException(const std::string& message) {
    Status_.LastError =
        "On record index " + std::to_string(CurrentIndex() - UnwrittenRows()) + ", " + message;
    Status_.FireError();
    TLog::Global().Error(message);
}

} // namespace corvessa
