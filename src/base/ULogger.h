// Loggers and their sinks: a logger fans each message out to the sinks attached to it, and a
// sink takes a message only when the message's level reaches the sink's threshold. Also the one
// routine that appends a time-stamped line to a log file, shared with the run outputers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace corvessa {

using TLogLevel = uint8_t;
constexpr TLogLevel LogLevelDebug = 0;
constexpr TLogLevel LogLevelInfo = 1;
constexpr TLogLevel LogLevelWarn = 2;
constexpr TLogLevel LogLevelError = 3;
constexpr TLogLevel LogLevelFatal = 4;

// "[debug]\t" ... "[fatal]\t"; a level above fatal gets the debug prefix.
const char* LogLevelPrefix(TLogLevel level);

class TLogAppender {
public:
    virtual ~TLogAppender() = default;
    TLogLevel Level = LogLevelDebug;
    void SetDebugLevel() { Level = LogLevelDebug; }
    void SetInfoLevel() { Level = LogLevelInfo; }
    void SetErrorLevel() { Level = LogLevelError; }
    virtual void Append(const std::string& line) = 0;
};

// Writes every accepted line to a file through AppendLogLine; an empty file name writes nothing.
class TFileLogAppender : public TLogAppender {
public:
    explicit TFileLogAppender(std::string fileName) : FileName(std::move(fileName)) {}
    void Append(const std::string& line) override;
    const std::string FileName;
};

// Keeps the lines in memory, each prefixed with its time stamp. With MaxSize set, every 1,001st
// append trims the text to its last MaxSize characters, the first six of them replaced by "......".
class TMemoryLogAppender : public TLogAppender {
public:
    void Append(const std::string& line) override;
    // The lines, each followed by a line break.
    std::string GetText() const;
    void Clear();
    const std::vector<std::string>& Lines() const { return Lines_; }

    size_t MaxSize = 0;
    int AppendCount = 0;

private:
    void CheckSize();

    std::vector<std::string> Lines_;
    size_t TextUnits_ = 0; // length of GetText() in UTF-16 code units, kept as lines come and go
};

class TLogger;
// Takes the messages a thread logs in place of the loggers' sinks (see TLogger::CaptureThread).
using TLogCapture = std::function<void(TLogger& logger, TLogLevel level, const std::string& message)>;

// A named logger. It does not own its sinks: whoever creates a sink detaches and frees it.
class TLogger {
public:
    // While set, every message the calling thread logs, to any logger, goes to capture and not to
    // the sinks; a worker thread hands its lines to the thread that writes them in order. Null
    // ends it.
    static void CaptureThread(const TLogCapture* capture);
    void AddAppender(TLogAppender* appender);
    void RemoveAppender(TLogAppender* appender);
    void Log(TLogLevel level, const std::string& message);
    void Debug(const std::string& message) { Log(LogLevelDebug, message); }
    void Info(const std::string& message) { Log(LogLevelInfo, message); }
    void Error(const std::string& message) { Log(LogLevelError, message); }

    std::vector<TLogAppender*> Appenders;
};

// The local time as "yyyy-mm-dd hh:mm:ss:zzz".
std::string LogTimeStamp();

// Appends "[" time stamp "] " Text and a line end to FileName, creating the file when missing.
// Every call takes one process-wide lock and opens and closes the file, so lines never interleave
// and other programs can read the file between lines. Raises EInOutError when the file cannot be
// opened or written; does nothing for an empty file name.
void AppendLogLine(const std::string& fileName, const std::string& text);

// A log file that a run appends many lines to: each line as AppendLogLine writes it, under the
// same lock, but the file is opened once (at the first line) and kept open; every line is flushed
// at once, so other programs read it between lines. Raises EInOutError as AppendLogLine does.
class TOpenLogFile {
public:
    explicit TOpenLogFile(std::string fileName) : FileName(std::move(fileName)) {}
    ~TOpenLogFile();
    TOpenLogFile(const TOpenLogFile&) = delete;
    TOpenLogFile& operator=(const TOpenLogFile&) = delete;

    void Append(const std::string& text);

    const std::string FileName;

private:
    std::FILE* File_ = nullptr;
};

} // namespace corvessa
