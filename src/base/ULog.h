// The process-wide registry of named loggers ("Global", "cmdline", ...) and the debug memory log
// that records everything logged to the global logger, in both run modes.
#pragma once

#include "base/ULogger.h"

#include <string>

namespace corvessa {

class TLog {
public:
    // The logger of that name (compared without regard to case), created on first request.
    static TLogger& GetLogger(const std::string& name);
    static TLogger& Global() { return GetLogger("Global"); }
    // A line for the user at info level: in the command line's run log and in the global log
    // the window shows.
    static void RunNotice(const std::string& line);
    // The same at warning level.
    static void RunWarning(const std::string& line);
};

class TDebugHelper {
public:
    static constexpr size_t MaxSize = 524288;
    static std::string GetLog();
    static void ClearLog();
    static TMemoryLogAppender& Appender();
};

} // namespace corvessa
