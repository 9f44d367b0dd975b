// Run outputers, the progress step and the elapsed-time texts.
#include "session/UConvertOutputer.h"

#include "base/ULogger.h"
#include "engine/UConvertStatus.h"
#include "platform/UAppSettings.h"

#include <cmath>
#include <cstdio>

namespace corvessa {

void TOutputer::Output(const std::string& text) {
    // An outputer without a log file drops the text.
    if (!LogFile.empty()) AppendLogLine(LogFile, text);
}

void TConvertOutputer::Attach() {
    // Attach binds nothing until SetStatus has given it a status, so SetStatus must come first.
    if (Status_ == nullptr) return;
    // Each lambda captures this, so the outputer must stay alive for as long as the status can
    // fire these events.
    Status_->OnError = [this](TConvertStatus&) { OnError(); };
    Status_->OnMessage = [this](TConvertStatus&) { OnMessage(); };
    Status_->OnStart = [this](TConvertStatus&) { OnStart(); };
    Status_->OnEnd = [this](TConvertStatus&) { OnEnd(); };
    Status_->OnProgress = [this](TConvertStatus&) { OnProgress(); };
}

void TLogConvertOutputer::OnError() {
    Output(Status_->LastError);
}

void TLogConvertOutputer::OnMessage() {
    Output(Status_->Message);
}

void TLogConvertOutputer::OnEnd() {
    std::string line = std::to_string(Status_->ConvertedRows) + " records" + Status_->EmbeddedText +
                       "    Elapsed: " + ElapsedTextLong(Status_->ElapsedMs());
    if (Status_->ErrorRows > 0) line += ".  " + std::to_string(Status_->ErrorRows) + " rows can not convert.";
    const std::string notAttempted = NotAttemptedText(*Status_);
    // When no rows failed, the not-attempted text follows the records part after ".  ". Otherwise
    // it follows the failure sentence after two spaces, as in "120 records    Elapsed: …  .  3
    // rows can not convert.  5 rows not attempted.".
    if (!notAttempted.empty()) line += (Status_->ErrorRows > 0 ? "  " : ".  ") + notAttempted;
    if (!Status_->SourceDesc.empty() && !Status_->DestDesc.empty()) {
        Output(Status_->SourceDesc);
        Output(Status_->DestDesc);
    }
    Output(line);
}

int ProgressStep(long long totalRows, int maxStep) {
    // A maxStep of zero or below takes MaxProgressStep, or 1000 when that is not positive either.
    if (maxStep <= 0) maxStep = MaxProgressStep > 0 ? MaxProgressStep : 1000;
    long long step;
    if (totalRows < 100)
        step = 1;
    else if (totalRows < 1000)
        step = 10;
    else if (totalRows <= 9999)
        step = 100;
    else
        step = (totalRows + 99) / 100;
    // Example: 12,345 rows gives (12345 + 99) / 100 = 124. 250,000 rows gives 2,500, which the
    // default cap cuts to 1,000.
    return static_cast<int>(std::min<long long>(step, maxStep));
}

namespace {
std::string Clock(long long hours, long long minutes, long long seconds) {
    char text[64];
    // %.2lld pads each part to at least two digits but does not wrap, so 100 hours prints as 100.
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", hours, minutes, seconds);
    return text;
}
} // namespace

std::string ElapsedTextLong(double milliseconds) {
    // Negative durations become zero. Example: 3,723,456.6 ms rounds to 3,723,457 ms, which gives
    // the fraction .457 and 3,723 s, so the text is 01:02:03.457.
    const long long ms = std::max(0LL, std::llround(milliseconds));
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%.3lld", ms % 1000);
    const long long seconds = ms / 1000;
    return Clock(seconds / 3600, seconds / 60 % 60, seconds % 60) + fraction;
}

std::string ElapsedTextShort(double milliseconds) {
    // Rounded before the split, so 59.6 s reads 00:01:00, never 00:00:60.
    const long long seconds = std::max(0LL, std::llround(milliseconds / 1000.0));
    return Clock(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string ProgressStatusText(long long count, long long total, const std::string& unit, double elapsedMs) {
    const std::string totalText = total > 0 ? std::to_string(total) : "> " + std::to_string(count);
    const double remaining =
        (count == 0 || total <= 0)
            ? 0.0
            : elapsedMs / (static_cast<double>(count) / static_cast<double>(total)) - elapsedMs;
    return std::to_string(count) + " " + unit + " / " + totalText + " " + unit +
           "    Elapsed: " + ElapsedTextShort(elapsedMs) + "    Remaining: " + ElapsedTextShort(remaining);
}

std::string ProgressPercentText(long long count, long long total) {
    char text[32];
    // An unknown or zero total shows "0 %". %.0f rounds, so 2 of 3 shows "67 %".
    std::snprintf(text, sizeof text, "%.0f %%", total > 0 ? count * 100.0 / static_cast<double>(total) : 0.0);
    return text;
}

std::string NotAttemptedText(const TConvertStatus& status) {
    if (status.NotAttemptedRows == 0) return {};
    if (status.NotAttemptedRows > 0) return std::to_string(status.NotAttemptedRows) + " rows not attempted.";
    // A negative count means the source could not count the rest. The rows tried are the converted
    // rows plus the failed ones.
    return "Rows after row " + std::to_string(status.ConvertedRows + status.ErrorRows) + " not attempted.";
}

} // namespace corvessa
