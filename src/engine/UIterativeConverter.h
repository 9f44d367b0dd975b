// The generic row-loop driver of one item run: start, the loop over rows with its stop conditions
// (Stop, the error limit, the end of a row range), end, and the error bookkeeping that turns row
// failures into status texts, events and a capped number of error-level log lines.
#pragma once

#include "engine/UConvertStatus.h"

#include <atomic>
#include <string>

namespace corvessa {

class TConvertItem;

class TIterativeConverter {
public:
    TIterativeConverter();
    virtual ~TIterativeConverter();

    // Runs the current item: Init, then (unless SkipConvert) StartConvert, the row loop and
    // EndConvert; CloseAll in every case. Errors of Init and StartConvert propagate.
    bool Execute();
    void Stop() { Stopped_ = true; }
    bool IsStopped() const { return Stopped_; }

    TConvertStatus& Status() { return Status_; }
    const TConvertStatus& Status() const { return Status_; }
    const std::string& CurrentStep() const { return CurrentStep_; }
    int LoopCount() const { return LoopCount_; }
    int MaxErrors() const { return MaxErrors_; }

    TConvertItem* Item = nullptr; // borrowed; set by the executor before Execute

    // Lets the window system process its pending input after every row (so progress is painted
    // and Stop can be pressed). The window mode sets it; without it nothing is dispatched.
    static void (*ProcessMessages)();
    // Asked after every row whether a stop was requested from outside the run (a signal to an
    // unattended run); when so, it stops the run as the window's Stop does. Unset, nothing is asked.
    static void (*CheckStopRequest)();

protected:
    virtual void Init() {}
    virtual void StartConvert();
    virtual void FlushConvert() {}
    virtual void EndConvert();
    virtual void CloseAll() {}
    virtual bool SkipConvert() { return false; }
    virtual bool HasNext() = 0;
    virtual void Next() = 0;
    virtual void ConvertOneRecord() = 0;
    virtual bool IsTotalUnknown() { return Status_.TotalRows == -1; }
    virtual void CalcTotalRows() = 0;
    virtual int CurrentIndex() = 0;
    // The last row index of a row range, or -1 when the run reads every row.
    virtual int RowRangeEnd() { return -1; }
    // Rows the writer holds but has not written, and rows it dropped unsent.
    virtual int UnwrittenRows() { return 0; }

    bool ShouldStop();
    // The loop ended before the source's (or its row range's) end: stopped, over the error limit,
    // or the source failed.
    bool EndedEarly() const { return Stopped_ || LimitReported_ || NextFailed_; }
    // True once more rows failed than the error limit allows; the first time, says so.
    bool ErrorLimitExceeded();
    void DoAfterConvertSome();
    void AddError(const std::string& text, const std::string& message);
    void ReportException(const std::string& message);

    std::atomic<bool> Stopped_ = false;
    bool LimitReported_ = false;
    int MaxErrors_ = 0;
    TConvertStatus Status_;
    int LoggedErrorCount_ = 0;
    std::string CurrentStep_;
    int LoopCount_ = 0;
    // Set when moving to the next row failed: the source cannot give the rows after it.
    bool NextFailed_ = false;

private:
    void RunLoop();
    // The rows of the source the loop left untried; -1 when they cannot be counted.
    int CountNotAttemptedRows();
    bool SourceExhausted_ = false; // the loop ended because the source had no more rows
};

} // namespace corvessa
