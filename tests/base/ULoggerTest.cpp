/*
 * Tests the logging stack: each level's line prefix and the per-appender threshold, the logger
 * registry with the global logger feeding a debug memory log, file appenders that stamp each line
 * with the time, an open log file that shares its file with other writers, and the memory
 * appender's trimming. RecordingAppender collects lines so that level filtering can be compared
 * exactly. Each test builds its own TLogger and attaches appenders by address, so those appenders
 * must stay alive while the logger writes. File tests work inside a TempDir, so each log file
 * starts out absent.
 */
#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <regex>

using namespace corvessa;
using corvessa::test::ReadFile;
using corvessa::test::TempDir;

namespace {
// Records what reaches it, without time stamps.
struct RecordingAppender : TLogAppender {
    std::vector<std::string> Lines;
    void Append(const std::string& line) override { Lines.push_back(line); }
};
} // namespace

TEST(Logger, EachLevelHasItsPrefixAndPassesOnlyAtOrAboveTheThreshold) {
    struct Case {
        TLogLevel Level;
        const char* Prefix;
    };
    // Values past the fatal level, 5 and 200, fall back to the debug prefix, as the last two
    // entries expect.
    const Case cases[] = {{0, "[debug]\t"}, {1, "[info]\t"}, {2, "[warn]\t"}, {3, "[error]\t"},
                          {4, "[fatal]\t"}, {5, "[debug]\t"}, {200, "[debug]\t"}};
    for (const Case& c : cases) EXPECT_STREQ(LogLevelPrefix(c.Level), c.Prefix) << int(c.Level);

    TLogger logger;
    RecordingAppender infoSink, errorSink;
    // Thresholds are set per appender: debug reaches neither sink, and warn reaches only infoSink.
    infoSink.SetInfoLevel();
    errorSink.SetErrorLevel();
    logger.AddAppender(&infoSink);
    logger.AddAppender(&errorSink);
    logger.Debug("d");
    logger.Info("i");
    logger.Log(LogLevelWarn, "w");
    logger.Error("e");
    logger.Log(LogLevelFatal, "f");
    EXPECT_EQ(infoSink.Lines, (std::vector<std::string>{"[info]\ti", "[warn]\tw", "[error]\te", "[fatal]\tf"}));
    EXPECT_EQ(errorSink.Lines, (std::vector<std::string>{"[error]\te", "[fatal]\tf"}));
}

TEST(Logger, RegistryIgnoresCaseAndGlobalCarriesTheDebugMemoryLog) {
    // Registry lookup ignores case, so "GLOBAL" resolves to the very object Global() returns.
    EXPECT_EQ(&TLog::GetLogger("GLOBAL"), &TLog::Global());
    EXPECT_EQ(&TLog::GetLogger("CmdLine"), &TLog::GetLogger("cmdline"));
    EXPECT_NE(&TLog::GetLogger("cmdline"), &TLog::Global());

    // The debug memory log is shared across the process, so it is cleared first. The search then
    // sees only this line, and it starts at the tab so that whatever precedes the prefix is
    // skipped.
    TDebugHelper::ClearLog();
    TLog::Global().Debug("traced step");
    EXPECT_NE(TDebugHelper::GetLog().find("\t[debug]\ttraced step\n"), std::string::npos);
    TDebugHelper::ClearLog();
    EXPECT_EQ(TDebugHelper::GetLog(), "");
}

TEST(Logger, FileLinesCarryTimeStampPrefixAndKeepTheirOrder) {
    TempDir dir;
    TFileLogAppender sink(dir.File("run.log"));
    sink.SetInfoLevel();
    TLogger logger;
    logger.AddAppender(&sink);
    logger.Info("first");
    logger.Debug("not written");
    logger.Error("second");
    // AppendLogLine writes to the same file without a logger; the regex shows its line is stamped
    // but carries no level prefix.
    AppendLogLine(dir.File("run.log"), "outputer line");

    const std::string text = ReadFile(dir.File("run.log"));
    // The stamp is [YYYY-MM-DD HH:MM:SS:mmm], with milliseconds after a colon. The gap after each
    // prefix is a literal tab inside the raw string, and the debug line is absent because the
    // threshold is info.
    const std::regex expected(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[info\]	first
\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[error\]	second
\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] outputer line
)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(Logger, FileInMissingFolderRaisesAtTheFirstMessageAndEmptyNameWritesNothing) {
    TempDir dir;
    // Constructing on a missing folder does not fail; the EInOutError comes only when the first
    // message is written.
    TFileLogAppender sink(dir.File("missing/run.log"));
    TLogger logger;
    logger.AddAppender(&sink);
    EXPECT_THROW(logger.Info("lost"), EInOutError);

    // With an empty file name, both Append and AppendLogLine do nothing and raise nothing.
    TFileLogAppender silent("");
    silent.Append("nothing");
    EXPECT_NO_THROW(AppendLogLine("", "nothing"));
}

// A log file kept open by a run: each line is in the file as soon as it is appended, in the same
// form, and lines appended by others between its lines (outputers, other programs) stay in order.
TEST(Logger, AnOpenLogFileHasEachLineInTheFileAtOnceAndInOrderWithOtherWriters) {
    TempDir dir;
    const std::string file = dir.File("run.log");
    TOpenLogFile log(file);
    // The file is created lazily, by the first Append.
    EXPECT_FALSE(FileExists(file)) << "the file is made by the first line";
    log.Append("first");
    EXPECT_TRUE(std::regex_match(ReadFile(file), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] first
)"))) << ReadFile(file);
    AppendLogLine(file, "outputer line");
    log.Append("second");
    const std::regex expected(R"(\[[^\]]+\] first
\[[^\]]+\] outputer line
\[[^\]]+\] second
)");
    EXPECT_TRUE(std::regex_match(ReadFile(file), expected)) << ReadFile(file);

    TOpenLogFile missing(dir.File("missing/run.log"));
    EXPECT_THROW(missing.Append("lost"), EInOutError);
}

// 1,000 lines of 1,000 characters come to more than 1,000,000, far over the 524,288 limit, yet
// nothing is cut. The size is checked only on the 1,001st append. That append cuts the text to
// exactly MaxSize, marks the cut with "......" and keeps the newest end.
TEST(Logger, MemoryLogTrimsOnlyOnThe1001stAppendToExactlyMaxSize) {
    TMemoryLogAppender sink;
    sink.MaxSize = 524288;
    const std::string line(1000, 'x');
    for (int i = 0; i < 1000; ++i) sink.Append(line);
    const size_t untrimmed = sink.GetText().size();
    EXPECT_GT(untrimmed, 524288u) << "1,000 appends never trim";

    sink.Append(line);
    const std::string text = sink.GetText();
    EXPECT_EQ(text.size(), 524288u);
    EXPECT_EQ(text.substr(0, 6), "......");
    EXPECT_EQ(sink.Lines().front().substr(0, 6), "......");
    EXPECT_EQ(sink.Lines().back().substr(sink.Lines().back().size() - 10), std::string(10, 'x'));

    for (int i = 0; i < 1001; ++i) sink.Append(line);
    EXPECT_EQ(sink.GetText().size(), 524288u) << "the next 1,001st append trims again";

    sink.Clear();
    const std::string shortLine(100, 'y');
    // 2,002 lines of 100 characters make about 200,000 characters. That passes the 1,001-append
    // check twice, but stays under the limit, so no line is dropped.
    for (int i = 0; i < 2002; ++i) sink.Append(shortLine);
    EXPECT_EQ(sink.Lines().size(), 2002u) << "a cleared log counts its size from nothing";
}

TEST(Logger, MemoryLogCountsUtf16UnitsWhenTrimming) {
    TMemoryLogAppender sink;
    sink.MaxSize = 100;
    // 1,001 appends make 2,002 UTF-16 units. The trimmed text is measured in those units rather
    // than in bytes.
    for (int i = 0; i < 1001; ++i) sink.Append("\xC3\xA9\xE3\x81\x82"); // "éあ": 2 UTF-16 units, 5 bytes
    EXPECT_EQ(Utf16Length(sink.GetText()), 100u);
}

TEST(Logger, MemoryLogWithoutLimitKeepsEveryLine) {
    TMemoryLogAppender sink;
    // Without a MaxSize, 2,500 lines of 300 characters, 750,000 in all, are all kept.
    for (int i = 0; i < 2500; ++i) sink.Append(std::string(300, 'y'));
    EXPECT_EQ(sink.Lines().size(), 2500u);
}
