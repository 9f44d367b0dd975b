// Where a run's text goes. A run outputer receives the executor's lines and the converter's
// status events and writes them (TLogConvertOutputer: into the log file, for the command line);
// a batch outputer receives one result per item of a many-item run. Also the rules every
// progress display follows: the progress step, the elapsed-time texts and the status line.
#pragma once

#include <string>

namespace corvessa {

class TConvertStatus;

class TOutputer {
public:
    virtual ~TOutputer() = default;
    virtual void Attach() = 0;
    virtual void Reset() {}
    // Appends Text as a time-stamped line to LogFile when one is set.
    virtual void Output(const std::string& text);
    void SetLogFile(const std::string& fileName) { LogFile = fileName; }

    std::string LogFile;
};

class TConvertOutputer : public TOutputer {
public:
    void SetStatus(TConvertStatus* status) { Status_ = status; }
    // Binds the five event operations to the status.
    void Attach() override;
    virtual void OnError() = 0;
    virtual void OnMessage() = 0;
    virtual void OnStart() = 0;
    virtual void OnEnd() = 0;
    virtual void OnProgress() = 0;

protected:
    TConvertStatus* Status_ = nullptr; // not owned
};

// The command line's outputer: everything goes to LogFile.
class TLogConvertOutputer : public TConvertOutputer {
public:
    void OnError() override;
    void OnMessage() override;
    void OnStart() override {}
    // The source and destination descriptions (when both are set), then
    // "<n> records    Elapsed: <long time>", ".  <k> rows can not convert." when rows failed and
    // the rows not attempted (NotAttemptedText) when the run ended early.
    void OnEnd() override;
    void OnProgress() override {}
};

// One result per item of a many-item run.
class TBatchOutputer {
public:
    virtual ~TBatchOutputer() = default;
    virtual void SelectItem(const std::string& sourceItemName) = 0;
    virtual void SetResult(const std::string& word) = 0;
    virtual void SetRecords(int count) = 0;
    virtual void SetDestName(const std::string& name) = 0;
    virtual void Reset() = 0;
    virtual void SetItemCount(int count) = 0;
    virtual void SetTotalRecords(int count) = 0;
};

// Turns counts into a progress display; the window's monitor draws a bar and labels.
class TProgressMonitor {
public:
    virtual ~TProgressMonitor() = default;
    // A total of -1 means unknown.
    virtual void SetMax(long long total) = 0;
    // Moves the display to count when count is a multiple of the step.
    virtual void Progress(long long count) = 0;
    virtual void SetPosition(long long count) = 0;
    virtual void Reset() = 0;
    virtual void SetNotice(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // A step below 1 is stored as 1.
    void SetStep(int step) { Step_ = step < 1 ? 1 : step; }
    int GetStep() const { return Step_; }

protected:
    int Step_ = 1;
};

// The monitor of callers without a window: it shows nothing.
class TNullProgressMonitor : public TProgressMonitor {
public:
    void SetMax(long long) override {}
    void Progress(long long) override {}
    void SetPosition(long long) override {}
    void Reset() override {}
    void SetNotice(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
};

// The progress step for a total of n rows: 1 below 100, 10 below 1,000, 100 up to 9,999,
// otherwise n / 100 rounded up; never above maxStep (MaxProgressStep, 1,000 when unset).
int ProgressStep(long long totalRows, int maxStep = 0);
// "hh:mm:ss.zzz"
std::string ElapsedTextLong(double milliseconds);
// "hh:mm:ss", the seconds rounded to the nearest whole second.
std::string ElapsedTextShort(double milliseconds);
// "<count> <unit> / <total text> <unit>    Elapsed: <short>    Remaining: <short>", the total text
// being the total, or "> " + count when the total is unknown (not above 0).
std::string ProgressStatusText(long long count, long long total, const std::string& unit, double elapsedMs);
// count × 100 / total as "%.0f %%".
std::string ProgressPercentText(long long count, long long total);
// What an item's end line says of the rows its run never tried: "<n> rows not attempted.", or,
// when the source could not count them, "Rows after row <tried> not attempted."; empty when the
// run tried every row.
std::string NotAttemptedText(const TConvertStatus& status);

} // namespace corvessa
