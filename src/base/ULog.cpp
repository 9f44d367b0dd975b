#include "base/ULog.h"

#include "base/UStrUtils.h"

#include <memory>
#include <utility>
#include <vector>

namespace corvessa {

namespace {

struct TLoggerRegistry {
    std::vector<std::pair<std::string, std::unique_ptr<TLogger>>> Loggers;
    TMemoryLogAppender DebugLog;

    TLoggerRegistry() {
        DebugLog.SetDebugLevel();
        DebugLog.MaxSize = TDebugHelper::MaxSize;
        Find("Global").AddAppender(&DebugLog);
    }

    TLogger& Find(const std::string& name) {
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
