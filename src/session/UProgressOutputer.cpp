// The progress monitor, the execute page's run outputer and the item-progress batch outputer.
#include "session/UProgressOutputer.h"

#include "engine/UConvertStatus.h"

#include <algorithm>

namespace corvessa {

// --- TGUIProgressMonitor ----------------------------------------------------------------------

TGUIProgressMonitor::TGUIProgressMonitor(IProgressBarControl* bar, ITextControl* status, ITextControl* percent,
                                         ITextControl* notice) {
    // The constructor does no setup of its own; Bind colours the notice label and turns on the
    // hints, so a monitor built empty and bound later ends up the same.
    Bind(bar, status, percent, notice);
}

void TGUIProgressMonitor::Bind(IProgressBarControl* bar, ITextControl* status, ITextControl* percent,
                               ITextControl* notice) {
    Bar_ = bar;
    Status_ = status;
    Percent_ = percent;
    Notice_ = notice;
    if (Notice_ != nullptr) {
        Notice_->SetNoticeStyle();
        Notice_->EnableHint();
    }
    if (Status_ != nullptr) Status_->EnableHint();
}

double TGUIProgressMonitor::CurrentTick() const {
    // Tests can set Now to drive the elapsed time; without it the converter's tick count is used.
    return Now ? Now() : TConvertStatus::TickCount();
}

void TGUIProgressMonitor::SetMax(long long total) {
    // A total of -1 marks an unknown row count: the bar starts with maximum 0 and grows as rows
    // come in. Any other negative total sets the maximum to 0.
    UnknownTotal = total == -1;
    if (Bar_ != nullptr) Bar_->SetMaximum(UnknownTotal ? 0 : std::max(0LL, total));
    Total = total;
}

void TGUIProgressMonitor::MoveBar(long long count) {
    if (Bar_ == nullptr) return;
    // With the total unknown, the maximum stays one above the count, so the bar never shows full
    // while rows still arrive. For example, count 500 gives maximum 501 and position 500.
    if (UnknownTotal) Bar_->SetMaximum(count + 1);
    Bar_->SetPosition(std::clamp(count, 0LL, Bar_->Maximum()));
}

void TGUIProgressMonitor::ShowPercent(long long count) {
    if (Percent_ != nullptr) Percent_->SetText(ProgressPercentText(count, Total));
}

void TGUIProgressMonitor::Progress(long long count) {
    // Only counts that are multiples of the step redraw anything. With step 100, count 250 is
    // skipped and 300 is shown. Count 0 always passes.
    if (count % Step_ != 0) return;
    MoveBar(count);
    // The percentage needs a positive total, so nothing is shown for unknown (-1) or zero totals.
    if (Total > 0) ShowPercent(count);
    const double elapsed = CurrentTick() - StartTick;
    SetStatusText(ProgressStatusText(count, Total, Unit, elapsed));
}

void TGUIProgressMonitor::SetPosition(long long count) {
    MoveBar(count);
    // MoveBar left the maximum at count + 1. Setting it to count here makes the bar full at the
    // final position.
    if (UnknownTotal && Bar_ != nullptr) Bar_->SetMaximum(count);
    if (Total > 0) ShowPercent(count);
}

void TGUIProgressMonitor::Reset() {
    if (Bar_ != nullptr) Bar_->SetPosition(0);
    // The bar's maximum is left as it is; only the position and the three labels are cleared.
    for (ITextControl* label : {Status_, Percent_, Notice_})
        if (label != nullptr) label->SetText("");
}

void TGUIProgressMonitor::SetNotice(const std::string& text) {
    if (Notice_ == nullptr) return;
    Notice_->SetText(text);
    Notice_->SetHint(text);
}

void TGUIProgressMonitor::SetStatusText(const std::string& text) {
    if (Status_ == nullptr) return;
    Status_->SetText(text);
    Status_->SetHint(text);
}

void TGUIProgressMonitor::AppendStatusText(const std::string& text) {
    if (Status_ != nullptr) Status_->SetText(Status_->Text() + "    " + text);
}

// --- TProgressConvertOutputer -----------------------------------------------------------------

void TProgressConvertOutputer::Bind(IProgressBarControl* bar, ITextControl* status, ITextControl* percent,
                                    ITextControl* notice, IMessageListControl* messages) {
    Monitor_.Bind(bar, status, percent, notice);
    Messages_ = messages;
}

void TProgressConvertOutputer::Output(const std::string& text) {
    if (Messages_ != nullptr) Messages_->Add(text);
    // The line goes to the page's list before the base outputer handles it.
    TConvertOutputer::Output(text);
}

void TProgressConvertOutputer::Reset() {
    if (Messages_ != nullptr) Messages_->Clear();
    Monitor_.Reset();
}

void TProgressConvertOutputer::OnError() {
    Output(Status_->LastError);
}

void TProgressConvertOutputer::OnStart() {
    // The clock restarts before the first status line is drawn. SetMax comes before the step so
    // that Progress(0) sees the new total.
    Monitor_.StartTick = Monitor_.Now ? Monitor_.Now() : TConvertStatus::TickCount();
    Monitor_.SetMax(Status_->TotalRows);
    Monitor_.SetStep(ProgressStep(Status_->TotalRows));
    Monitor_.Progress(0);
}

void TProgressConvertOutputer::OnProgress() {
    // A total counted while the rows are read arrives during the run.
    if (Status_->TotalRows != Monitor_.Total) {
        Monitor_.SetMax(Status_->TotalRows);
        Monitor_.SetStep(ProgressStep(Status_->TotalRows));
    }
    Monitor_.Progress(Status_->ConvertedRows);
}

void TProgressConvertOutputer::OnEnd() {
    Monitor_.SetMax(Status_->TotalRows);
    Monitor_.SetPosition(Status_->ConvertedRows);
    std::string line = std::to_string(Status_->ConvertedRows) + " " + Monitor_.Unit +
                       ",    Elapsed: " + ElapsedTextLong(Status_->ElapsedMs());
    if (!Status_->SourceDesc.empty() && !Status_->DestDesc.empty())
        line += ".    " + Status_->SourceDesc + ",    " + Status_->DestDesc;
    line += ".    ";
    if (Status_->ErrorRows > 0) line += std::to_string(Status_->ErrorRows) + " rows can not convert.";
    const std::string notAttempted = NotAttemptedText(*Status_);
    // When both parts are present they are joined by two spaces, for example "3 rows can not
    // convert.  " followed by the not-attempted text.
    if (!notAttempted.empty()) line += (Status_->ErrorRows > 0 ? "  " : "") + notAttempted;
    Monitor_.SetStatusText(line);
    Output(line);

    // The notice is set only when there is an error or a message. Otherwise the label keeps its
    // text.
    std::string notice = Status_->LastError.empty() ? "" : "Error, please see log.    ";
    notice += Status_->Message;
    if (!notice.empty()) Monitor_.SetNotice(notice);
}

// --- TProgressBatchOutputer -------------------------------------------------------------------

void TProgressBatchOutputer::Reset() {
    Monitor_.Reset();
    // Reset clears the labels but keeps the item count and step; the elapsed time counts from this
    // call.
    Monitor_.StartTick = Monitor_.Now ? Monitor_.Now() : TConvertStatus::TickCount();
    SourceName_.clear();
    DestName_.clear();
    DoneCount_ = 0;
}

void TProgressBatchOutputer::SetItemCount(int count) {
    ItemCount_ = count;
    Monitor_.SetMax(count);
    // Back to one step per item after a larger run with the same outputer.
    Monitor_.SetStep(count > 1000 ? (count + 99) / 100 : 1);
}

void TProgressBatchOutputer::SelectItem(const std::string& sourceItemName) {
    SourceName_ = sourceItemName;
    DestName_.clear();
}

void TProgressBatchOutputer::SetResult(const std::string& word) {
    // Every result word except "Failed" counts the item as done.
    if (word != "Failed") ++DoneCount_;
    Update();
}

void TProgressBatchOutputer::SetRecords(int count) {
    Records_ = count;
    Update();
}

void TProgressBatchOutputer::SetDestName(const std::string& name) {
    DestName_ = name;
    Update();
}

void TProgressBatchOutputer::Update() {
    // SelectItem clears the destination name, so a new item moves nothing until SetDestName
    // supplies it. SetRecords and SetResult redraw through here too.
    if (!SourceName_.empty() && !DestName_.empty()) Monitor_.Progress(DoneCount_);
}

void TProgressBatchOutputer::SetTotalRecords(int count) {
    Monitor_.AppendStatusText("Total Records: " + std::to_string(count));
}

} // namespace corvessa
