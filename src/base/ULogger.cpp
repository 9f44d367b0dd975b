/*
 * Formats and delivers log lines. TLogger::Log hands each message either to the calling thread's
 * capture or, with its level prefix, to every attached appender whose threshold the level reaches.
 * The file appender goes through AppendLogLine, which opens, writes and closes the file by way of
 * a temporary TOpenLogFile under one process-wide lock. The memory appender keeps time-stamped
 * lines and a running UTF-16 length, which CheckSize uses to trim the oldest text.
 */
#include "base/ULogger.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

namespace corvessa {

const char* LogLevelPrefix(TLogLevel level) {
    switch (level) {
    case LogLevelInfo: return "[info]\t";
    case LogLevelWarn: return "[warn]\t";
    case LogLevelError: return "[error]\t";
    case LogLevelFatal: return "[fatal]\t";
    // Every value not listed, including any above fatal, gets the debug prefix.
    default: return "[debug]\t";
    }
}

std::string LogTimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, taken from the same instant as the seconds so
    // the two parts agree.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills this caller-owned struct, so concurrent calls share no static result.
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(millis));
    return text;
}

namespace {

// Held while a line is appended to a log file, so that lines of two threads never interleave.
std::mutex LogFileLock;

std::string LogFileLine(const std::string& text) {
    return "[" + LogTimeStamp() + "] " + text + "\n";
}

} // namespace

void AppendLogLine(const std::string& fileName, const std::string& text) {
    if (fileName.empty()) return;
    // A temporary: the file is opened by this one Append and closed by the destructor at the end
    // of the statement.
    TOpenLogFile(fileName).Append(text);
}

TOpenLogFile::~TOpenLogFile() {
    if (File_ != nullptr) std::fclose(File_);
}

void TOpenLogFile::Append(const std::string& text) {
    // Taken before the lazy open as well, so opening, writing and flushing one line all happen
    // under the lock.
    std::lock_guard<std::mutex> guard(LogFileLock);
    if (File_ == nullptr) {
        File_ = std::fopen(FileName.c_str(), "ab");
        if (File_ == nullptr) throw EInOutError::FromErrno(errno, FileName);
    }
    const std::string line = LogFileLine(text);
    const bool written = std::fwrite(line.data(), 1, line.size(), File_) == line.size();
    // errno is saved straight after fwrite because fflush may change it: a short write reports the
    // write's error, and a full write whose flush fails reports the flush's.
    const int writeError = errno;
    if (std::fflush(File_) != 0 || !written) throw EInOutError::FromErrno(written ? errno : writeError, FileName);
}

void TFileLogAppender::Append(const std::string& line) {
    if (!FileName.empty()) AppendLogLine(FileName, line);
}

void TMemoryLogAppender::Append(const std::string& line) {
    // The +1 counts the line break GetText puts after every line, and the units are measured on
    // the stamped line, so TextUnits_ matches Utf16Length(GetText()).
    Lines_.push_back(LogTimeStamp() + "\t" + line);
    TextUnits_ += Utf16Length(Lines_.back()) + 1;
    CheckSize();
}

std::string TMemoryLogAppender::GetText() const {
    std::string text;
    for (const auto& line : Lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void TMemoryLogAppender::Clear() {
    Lines_.clear();
    TextUnits_ = 0;
}

void TMemoryLogAppender::CheckSize() {
    if (MaxSize == 0) return;
    // Checked on one call in 1,001: a thousand calls only count, and the next one resets the
    // counter and measures.
    if (AppendCount < 1000) {
        ++AppendCount;
        return;
    }
    AppendCount = 0;
    if (TextUnits_ <= MaxSize) return;
    // The text's last MaxSize - 6 units after "......", found line by line: whole lines (each with
    // its line break) leave from the front, and the first line kept keeps the tail it needs.
    constexpr std::string_view marker = "......";
    // Example: MaxSize 100 and 130 units held in lines of 20 units each (19 characters and a
    // break). Then skip = 130 - 94 = 36. The first line (20) is dropped, leaving skip 16 and 110
    // units. The second line (20 > 16) stays; its 19 characters shrink to their last 3, behind
    // "......" (9 units), which gives 110 - 19 + 9 = 100.
    size_t skip = TextUnits_ - (MaxSize - marker.size());
    size_t dropped = 0;
    while (dropped < Lines_.size()) {
        const size_t units = Utf16Length(Lines_[dropped]) + 1;
        if (units > skip) break;
        skip -= units;
        TextUnits_ -= units;
        ++dropped;
    }
    Lines_.erase(Lines_.begin(), Lines_.begin() + static_cast<std::ptrdiff_t>(dropped));
    if (Lines_.empty()) return;
    std::string& first = Lines_.front();
    const size_t firstUnits = Utf16Length(first);
    // The loop stopped at a line with units > skip, so skip is at most firstUnits; when they are
    // equal the line keeps only the marker.
    first = std::string(marker) + Utf16Tail(first, firstUnits - skip);
    TextUnits_ = TextUnits_ - firstUnits + Utf16Length(first);
}

void TLogger::AddAppender(TLogAppender* appender) { Appenders.push_back(appender); }

void TLogger::RemoveAppender(TLogAppender* appender) {
    Appenders.erase(std::remove(Appenders.begin(), Appenders.end(), appender), Appenders.end());
}

namespace {
thread_local const TLogCapture* ThreadCapture = nullptr;
} // namespace

void TLogger::CaptureThread(const TLogCapture* capture) { ThreadCapture = capture; }

void TLogger::Log(TLogLevel level, const std::string& message) {
    // A capture gets every message before any level test, and the pointer is not owned: the caller
    // keeps the function alive until it passes null.
    if (ThreadCapture != nullptr) {
        (*ThreadCapture)(*this, level, message);
        return;
    }
    for (TLogAppender* appender : Appenders)
        if (level >= appender->Level) appender->Append(LogLevelPrefix(level) + message);
}

} // namespace corvessa
