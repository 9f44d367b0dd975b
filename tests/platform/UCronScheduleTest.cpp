// Cron schedules: reading the time fields, the day-of-month / day-of-week rule, next run times,
// and the crontab line grammar with its "%" escaping.
#include "platform/UCronSchedule.h"
#include "platform/UCrontab.h"
#include "support/TestCrontab.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

using namespace corvessa;

namespace {
// Builds a TCivilTime from its fields in this order without checking them, so a day that does not
// exist, such as 2026-02-29 below, can still be built.
TCivilTime At(int year, int month, int day, int hour, int minute) { return {year, month, day, hour, minute}; }
} // namespace

// Each case gives an expression, a start time and the expected next run, or nullopt when none ever
// comes. The run found must lie strictly after the start: "30 4 * * *" from 04:30 goes to the next
// day's 04:30.
TEST(CronSchedule, NextRunTimes) {
    struct Case {
        const char* Expression;
        TCivilTime After;
        std::optional<TCivilTime> Next;
    };
    const Case cases[] = {
        {"30 4 * * *", At(2026, 12, 13, 4, 29), At(2026, 12, 13, 4, 30)},
        {"30 4 * * *", At(2026, 12, 13, 4, 30), At(2026, 12, 14, 4, 30)},
        {"0 0 1 1 *", At(2026, 12, 31, 23, 59), At(2027, 1, 1, 0, 0)},
        {"0 12 29 2 *", At(2026, 3, 1, 0, 0), At(2028, 2, 29, 12, 0)},
        {"*/15 9-17 * * 1-5", At(2026, 12, 11, 17, 50), At(2026, 12, 14, 9, 0)},
        {"*/15 9-17 * * mon-fri", At(2026, 12, 14, 9, 1), At(2026, 12, 14, 9, 15)},
        // both day fields restricted: either one matching is enough (Friday 4 December)
        {"0 0 13 * 5", At(2026, 12, 1, 0, 0), At(2026, 12, 4, 0, 0)},
        // day of month "*": the week day alone decides
        {"5 4 * jan,jul sun", At(2026, 12, 13, 0, 0), At(2027, 1, 3, 4, 5)},
        {"0 0 * * 7", At(2026, 12, 13, 0, 0), At(2026, 12, 20, 0, 0)},
        {"0 0 */10 * *", At(2026, 12, 21, 0, 0), At(2026, 12, 31, 0, 0)},
        {"0 0 31 * *", At(2026, 11, 1, 0, 0), At(2026, 12, 31, 0, 0)},
        {"59 23 31 12 *", At(2026, 12, 31, 23, 59), At(2027, 12, 31, 23, 59)},
        {"1,2,3 0 * * *", At(2026, 5, 5, 0, 2), At(2026, 5, 5, 0, 3)},
        {"0 3-11/4 * * *", At(2026, 5, 5, 3, 0), At(2026, 5, 5, 7, 0)},
        {"@weekly", At(2026, 12, 13, 0, 0), At(2026, 12, 20, 0, 0)},
        {"@monthly", At(2026, 12, 13, 0, 0), At(2027, 1, 1, 0, 0)},
        {"@hourly", At(2026, 12, 13, 23, 0), At(2026, 12, 14, 0, 0)},
        {"0 0 30 2 *", At(2026, 1, 1, 0, 0), std::nullopt},
        {"@reboot", At(2026, 1, 1, 0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        // Tags every failure with the expression and the start time.
        SCOPED_TRACE(std::string(c.Expression) + " after " + c.After.Text());
        const TCronSchedule schedule = TCronSchedule::Parse(c.Expression);
        const auto next = schedule.NextRunAfter(c.After);
        // ASSERT rather than EXPECT, so that the code below never dereferences c.Next when only
        // the computed value exists.
        ASSERT_EQ(next.has_value(), c.Next.has_value());
        if (next) {
            EXPECT_EQ(next->Text(), c.Next->Text());
            // Ties the two methods together: any time NextRunAfter returns must also satisfy
            // Matches.
            EXPECT_TRUE(schedule.Matches(*next));
        }
    }
}

// Each case pairs an expression with a fragment that the error message must contain.
TEST(CronSchedule, RefusesWhatCronWouldRefuse) {
    const std::pair<const char*, const char*> cases[] = {
        {"60 * * * *", "minute 60 is out of range"},
        {"* * * *", "five fields expected"},
        {"* * * * * *", "five fields expected"},
        {"5-1 * * * *", "runs backwards"},
        {"* * * foo *", "\"foo\" is not a month"},
        {"*/0 * * * *", "\"0\" is not a step"},
        {"* 24 * * *", "hour 24 is out of range"},
        {"* * 0 * *", "day of month 0 is out of range"},
        {"* * * * 8", "day of week 8 is out of range"},
        {"@sometimes", "unknown word"},
        {"1x * * * *", "\"1x\" is not a minute"},
    };
    for (const auto& [expression, reason] : cases) {
        SCOPED_TRACE(expression);
        // TryParse must give an empty result without throwing, and Parse must throw
        // ESchedulerError for the same input.
        EXPECT_FALSE(TCronSchedule::TryParse(expression));
        try {
            TCronSchedule::Parse(expression);
            // Reached only when Parse returned normally.
            ADD_FAILURE() << "no error";
        } catch (const ESchedulerError& error) {
            // The message must start with the expression in quotes, whatever the specific reason.
            EXPECT_NE(error.Message().find(std::string("Invalid schedule \"") + expression + "\": "), std::string::npos);
            EXPECT_NE(error.Message().find(reason), std::string::npos) << error.Message();
        }
    }
}

// NextMinute carries over into day, month and year, including the leap day. WeekDay counts Sunday
// as 0, so Friday 11 December is 5. IsValid accepts 29 February only in a leap year.
TEST(CronSchedule, CivilTimeCarriesAndKnowsWeekDays) {
    EXPECT_EQ(At(2024, 2, 28, 23, 59).NextMinute().Text(), "2024-02-29 00:00");
    EXPECT_EQ(At(2026, 12, 31, 23, 59).NextMinute().Text(), "2027-01-01 00:00");
    EXPECT_EQ(At(2026, 12, 13, 0, 0).WeekDay(), 0);
    EXPECT_EQ(At(2026, 12, 11, 0, 0).WeekDay(), 5);
    EXPECT_FALSE(At(2026, 2, 29, 0, 0).IsValid());
    EXPECT_TRUE(At(2028, 2, 29, 0, 0).IsValid());
}

// Leading blanks are dropped. The schedule keeps its inner whitespace, tab included, and the
// command keeps inner and trailing blanks. Comments, blank lines, variable assignments, too few
// fields and a schedule with no command all give no entry.
TEST(Crontab, SplitsEntriesFromCommentsBlanksAndVariables) {
    struct Case {
        const char* Line;
        bool Entry;
        const char* Schedule;
        const char* Command;
    };
    const Case cases[] = {
        {"30 4 * * * /bin/true", true, "30 4 * * *", "/bin/true"},
        {"  */5\t* * * *   echo  a b ", true, "*/5\t* * * *", "echo  a b "},
        {"@reboot /usr/bin/thing --x", true, "@reboot", "/usr/bin/thing --x"},
        {"# 30 4 * * * commented out", false, "", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"MAILTO=someone", false, "", ""},
        {"30 4 * *", false, "", ""},
        {"30 4 * * *", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        const auto entry = SplitCrontabEntry(c.Line);
        ASSERT_EQ(entry.has_value(), c.Entry);
        if (entry) {
            EXPECT_EQ(entry->Schedule, c.Schedule);
            EXPECT_EQ(entry->Command, c.Command);
        }
    }
    // Lines are split on "\n" only, so "\r" stays part of a line. A final newline adds no empty
    // line, and joining gives back the exact text.
    EXPECT_EQ(SplitCrontabLines("a\n\nb\r\n"), (std::vector<std::string>{"a", "", "b\r"}));
    EXPECT_EQ(JoinCrontabLines(SplitCrontabLines("a\n\nb\r\n")), "a\n\nb\r\n");
}

// Each word is single-quoted for the shell: every "'" becomes "'\''", which closes the quote, adds
// an escaped quote and reopens it. printf '%s' prints the word as data, so any "%" in it is never
// read as a format.
TEST(Crontab, EscapedPercentSignsReachTheShellUnchanged) {
    // Each command, escaped for cron and then run the way cron runs it, prints exactly the word.
    test::TempDir folder;
    const std::string out = folder.File("out");
    // These words mix percent signs with backslashes, including a backslash right before "%" and
    // one at the very end.
    const std::string words[] = {"100%", "a\\%b", "%%", "it's 50%", "\\", "x\\", "%s %d"};
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        std::string quoted = "'";
        for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        const std::string command = "printf '%s' " + quoted + " > '" + out + "'";
        // ASSERT so that a failed run stops here instead of comparing a file left by an earlier
        // word.
        ASSERT_EQ(test::RunAsCron(CronEscapeCommand(command)), 0);
        EXPECT_EQ(test::ReadFile(out), word);
    }
}
