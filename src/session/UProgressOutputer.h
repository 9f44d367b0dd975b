// The window's run outputers: the progress monitor that turns counts into a progress bar, a
// percentage, a status line with elapsed and remaining time and a notice; the run outputer of the
// execute page (output list, log file, the converter's progress); and the batch outputer that shows
// one step per finished item of a many-item run. The controls are reached through small interfaces,
// so this code runs without a window system (the window layer adapts its widgets to them).
#pragma once

#include "session/UConvertOutputer.h"

#include <functional>
#include <memory>
#include <string>

namespace corvessa {

class IProgressBarControl {
public:
    virtual ~IProgressBarControl() = default;
    virtual void SetMaximum(long long maximum) = 0;
    virtual long long Maximum() const = 0;
    virtual void SetPosition(long long position) = 0;
    virtual long long Position() const = 0;
};

class ITextControl {
public:
    virtual ~ITextControl() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetHint(const std::string& hint) = 0;
    // Shows the text in the notice colour (blue) with its hint on hover.
    virtual void SetNoticeStyle() = 0;
    // Shows the hint on hover.
    virtual void EnableHint() = 0;
};

class IMessageListControl {
public:
    virtual ~IMessageListControl() = default;
    virtual void Add(const std::string& line) = 0;
    virtual void Clear() = 0;
};

// Drives a bar, a status label, a percentage label and a notice label (none owned; any may be
// absent).
class TGUIProgressMonitor : public TProgressMonitor {
public:
    TGUIProgressMonitor() = default;
    TGUIProgressMonitor(IProgressBarControl* bar, ITextControl* status, ITextControl* percent,
                        ITextControl* notice);

    // Takes the controls; colours the notice label and turns on the hints of notice and status.
    void Bind(IProgressBarControl* bar, ITextControl* status, ITextControl* percent, ITextControl* notice);

    void SetMax(long long total) override;
    void Progress(long long count) override;
    void SetPosition(long long count) override;
    void Reset() override;
    void SetNotice(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    // Appends "    " + text to the status label.
    void AppendStatusText(const std::string& text);

    std::string Unit = "records";
    double StartTick = 0;
    long long Total = 0;
    bool UnknownTotal = false;
    // Milliseconds, steadily increasing; tests may replace it.
    std::function<double()> Now;

    IProgressBarControl* Bar() const { return Bar_; }

private:
    void MoveBar(long long count);
    void ShowPercent(long long count);
    double CurrentTick() const;

    IProgressBarControl* Bar_ = nullptr;
    ITextControl* Status_ = nullptr;
    ITextControl* Percent_ = nullptr;
    ITextControl* Notice_ = nullptr;
};

// The execute page's run outputer: lines go to the page's output list, then to LogFile; the
// converter's events move the monitor.
class TProgressConvertOutputer : public TConvertOutputer {
public:
    // The controls of the page (none owned; any may be absent).
    void Bind(IProgressBarControl* bar, ITextControl* status, ITextControl* percent, ITextControl* notice,
              IMessageListControl* messages);

    void Output(const std::string& text) override;
    // Clears the output list and the monitor.
    void Reset() override;
    void OnError() override;
    void OnMessage() override {}
    void OnStart() override;
    void OnEnd() override;
    void OnProgress() override;

    TGUIProgressMonitor& Monitor() { return Monitor_; }

private:
    TGUIProgressMonitor Monitor_;
    IMessageListControl* Messages_ = nullptr;
};

// The item progress of a many-item run: one step per item that did not fail.
class TProgressBatchOutputer : public TBatchOutputer {
public:
    void Bind(IProgressBarControl* bar, ITextControl* status, ITextControl* percent, ITextControl* notice) {
        Monitor_.Bind(bar, status, percent, notice);
    }

    void SelectItem(const std::string& sourceItemName) override;
    void SetResult(const std::string& word) override;
    void SetRecords(int count) override;
    void SetDestName(const std::string& name) override;
    void Reset() override;
    void SetItemCount(int count) override;
    // Appends "Total Records: <count>" to the status label.
    void SetTotalRecords(int count) override;

    TGUIProgressMonitor& Monitor() { return Monitor_; }
    int DoneCount() const { return DoneCount_; }
    int ItemCount() const { return ItemCount_; }
    int Records() const { return Records_; }

private:
    // Moves the bar once both names of the current item are known.
    void Update();

    TGUIProgressMonitor Monitor_;
    std::string SourceName_;
    std::string DestName_;
    int DoneCount_ = 0;
    int ItemCount_ = 0;
    int Records_ = 0;
};

} // namespace corvessa
