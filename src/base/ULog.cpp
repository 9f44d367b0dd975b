/*
 * One registry, built on first use, owns every named logger and the debug memory log. Its
 * constructor caps that log at TDebugHelper::MaxSize and attaches it at debug level to "Global",
 * so it records every message the global logger receives. TLog and TDebugHelper reach both only
 * through Registry().
 */
#include "base/ULog.h"

#include "base/UStrUtils.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvessa {

namespace {

struct TLoggerRegistry {
    // Each logger sits behind a unique_ptr so its address stays fixed when the vector grows, and
    // references returned by Find stay valid.
    std::vector<std::pair<std::string, std::unique_ptr<TLogger>>> Loggers;
    TMemoryLogAppender DebugLog;
    std::mutex Lock; // loggers are looked up from the threads of a run on several connections

    TLoggerRegistry() {
        DebugLog.SetDebugLevel();
        DebugLog.MaxSize = TDebugHelper::MaxSize;
        Find("Global").AddAppender(&DebugLog);
    }

    TLogger& Find(const std::string& name) {
        const std::lock_guard<std::mutex> guard(Lock);
        // A linear search in which the first name that matches without regard to ASCII case wins,
        // so "global" returns the "Global" logger.
        for (auto& [loggerName, logger] : Loggers)
            if (SameText(loggerName, name)) return *logger;
        Loggers.emplace_back(name, std::make_unique<TLogger>());
        return *Loggers.back().second;
    }
};

TLoggerRegistry& Registry() {
    static TLoggerRegistry registry;
    return registry;
}

} // namespace

TLogger& TLog::GetLogger(const std::string& name) { return Registry().Find(name); }

void TLog::RunNotice(const std::string& line) {
    Global().Info(line);
    GetLogger("cmdline").Info(line);
}

void TLog::RunWarning(const std::string& line) {
    Global().Log(LogLevelWarn, line);
    GetLogger("cmdline").Log(LogLevelWarn, line);
}

TMemoryLogAppender& TDebugHelper::Appender() { return Registry().DebugLog; }
std::string TDebugHelper::GetLog() { return Appender().GetText(); }
void TDebugHelper::ClearLog() { Appender().Clear(); }

} // namespace corvessa
