// The row loop, its stop conditions and the error bookkeeping of one item run.
#include "engine/UIterativeConverter.h"

#include "log/ULog.h"

namespace corvessa {

void (*TIterativeConverter::ProcessMessages)() = nullptr;
void (*TIterativeConverter::CheckStopRequest)() = nullptr;

TIterativeConverter::TIterativeConverter() = default;
TIterativeConverter::~TIterativeConverter() {
    Stop();
}

bool TIterativeConverter::Execute() {
    CurrentStep_.clear();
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
    if (!Stopped_) Status_.FixTotalRows();
    Status_.EndRun();
}

void TIterativeConverter::RunLoop() {
    LoopCount_ = 0;
    CurrentStep_ = "HasNext";
    while (HasNext() && !ShouldStop()) {
        CurrentStep_ = "ConvertOneRecord";
        ConvertOneRecord();
        CurrentStep_ = "DoAfterConvertSome";
        DoAfterConvertSome(false);
        CurrentStep_ = "Next";
        Next();
        ++LoopCount_;
    }
    FlushConvert();
}

bool TIterativeConverter::ShouldStop() {
    if (Stopped_) return true;
    if (MaxErrors_ > 0 && Status_.ErrorRows > MaxErrors_) {
        if (!LimitReported_) {
            LimitReported_ = true;
            Status_.Message = "Maxinum error count (" + std::to_string(MaxErrors_) + ") exceeded. ";
            TLog::Global().Info(Status_.Message);
            Status_.FireMessage();
        }
        return true;
    }
    // A row range ends after its last row. A reader still before the range's first row (an empty
    // range is never moved onto it) has no row of the range to give.
    const int rangeEnd = RowRangeEnd();
    return rangeEnd >= 0 && (CurrentIndex() > rangeEnd || CurrentIndex() < 1);
}

void TIterativeConverter::DoAfterConvertSome(bool final) {
    int converted = CurrentIndex() - Status_.ErrorRows - UnwrittenRows() - (final && !NextFailed_ ? 1 : 0);
    Status_.ConvertedRows = converted < 0 ? 0 : converted;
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
