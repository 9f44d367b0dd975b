// The status of one item run: row counters, the texts that describe and end the run, and the five
// events through which outputers follow it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvessa {

class TConvertStatus;
// An event; an empty one is not assigned and is skipped.
using TConvertStatusEvent = std::function<void(TConvertStatus&)>;

class TConvertStatus {
public:
    TConvertStatusEvent OnStart;
    TConvertStatusEvent OnEnd;
    TConvertStatusEvent OnError;
    TConvertStatusEvent OnMessage;
    TConvertStatusEvent OnProgress;

    int TotalRows = 0;     // rows the source will deliver; -1 when the count failed
    int ConvertedRows = 0; // rows the writer confirmed written
    int ErrorRows = 0;
    // Rows of the source the run never tried because it ended early (stopped, error limit, a read
    // that failed); -1 when their number is unknown (the source could not count its rows).
    int NotAttemptedRows = 0;
    // Documents the verification after the run found differing, missing or extra.
    int64_t VerifyDifferences = 0;
    // The verification after the run could not be completed.
    bool VerifyFailed = false;
    double StartTick = 0;
    double EndTick = 0;
    std::string Message;   // notice that ended the run early
    std::string LastError; // text of the most recent error
    // What the documents hold besides the rows counted, for the line after "<n> records"
    // (", 2,240 rows embedded as tracks"); empty for flat documents.
    std::string EmbeddedText;
    std::string SourceDesc;
    std::string DestDesc;

    // Resets the counters (TotalRows to 0) and texts; for an item that is not converted at all.
    void Clear();
    // Resets the counters and texts (not TotalRows), takes the start tick, fires OnStart.
    void BeginRun();
    // Takes the end tick, fires OnEnd.
    void EndRun();
    double ElapsedMs() const;
    // When every row was converted, the converted count is the true total.
    void FixTotalRows();

    void FireError() { Fire(OnError); }
    void FireMessage() { Fire(OnMessage); }
    void FireProgress() { Fire(OnProgress); }

    // Milliseconds since an arbitrary origin, steadily increasing.
    static double TickCount();

private:
    void Fire(const TConvertStatusEvent& event) {
        if (event) event(*this);
    }
};

} // namespace corvessa
