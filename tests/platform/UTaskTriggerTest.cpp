// Triggers cron cannot say alone: every N days or weeks, repeats within a day, the n-th or last week
// day of the month. Their next runs from a fixed time, their text form, and the guard each puts at
// the head of its command, run by /bin/sh at every minute cron fires, against RunsAt.
#include "platform/UTaskTrigger.h"
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

using test::RunProgram;

TTaskTrigger At(TTriggerKind kind, int hour, int minute) {
    TTaskTrigger trigger;
    trigger.Kind = kind;
    trigger.Hour = hour;
    trigger.Minute = minute;
    return trigger;
}

// Builds a daily trigger at 04:30 that runs every `days` days counted from `from`. For the case
// that starts on 2026-12-01 with 3 days, the runs fall on the 1st, 4th, 7th, 10th, 13th and 16th.
// The 13th's 04:30 is already past at 10:00, so the first expected run is the 16th.
TTaskTrigger EveryNDays(int days, TCivilTime from) {
    TTaskTrigger trigger = At(TTriggerKind::Daily, 4, 30);
    trigger.Every = days;
    trigger.Date = from;
    return trigger;
}

// Builds a daily trigger that repeats every `every` minutes for `duration` minutes, the end of the
// duration included. Repeating(10, 40, 20, 60) gives 10:40, 11:00, 11:20 and 11:40, so its cron
// hours are "10-11".
TTaskTrigger Repeating(int hour, int minute, int every, int duration) {
    TTaskTrigger trigger = At(TTriggerKind::Daily, hour, minute);
    trigger.RepeatEvery = every;
    trigger.RepeatFor = duration;
    return trigger;
}

// Week days index WeekDays as cron numbers them, so {1, 5} is Monday and Friday and gives the cron
// field "1,5".
TTaskTrigger EveryNWeeks(int weeks, TCivilTime from, std::initializer_list<int> days) {
    TTaskTrigger trigger = At(TTriggerKind::Weekly, 6, 0);
    trigger.Every = weeks;
    trigger.Date = from;
    for (const int day : days) trigger.WeekDays[day] = true;
    return trigger;
}

// Week 5 stands for the last week, as the "last Friday" case shows. All months are switched on
// unless a case clears them.
TTaskTrigger WeekOfMonth(int week, int weekDay) {
    TTaskTrigger trigger = At(TTriggerKind::Monthly, 12, 45);
    trigger.WeekOfMonth = week;
    trigger.MonthWeekDay = weekDay;
    trigger.Months.fill(true);
    return trigger;
}

struct TriggerCase {
    const char* Name;
    TTaskTrigger Trigger;
    const char* Cron;
    const char* Description;
    std::vector<TCivilTime> NextRuns; // the first runs after 2026-12-13 10:00 (a Sunday)
};

std::vector<TriggerCase> Cases() {
    const TCivilTime from{2026, 12, 1, 0, 0}; // a Tuesday
    // The run weeks count from the week of 2026-12-01, so the weeks of the 14th and the 28th run
    // and the week of the 21st is skipped: 14, 18, 28, then 1 January.
    TTaskTrigger twoWeekly = EveryNWeeks(2, from, {1, 5});
    return {
        {"every three days", EveryNDays(3, from), "30 4 * * *", "At 04:30 every 3 days",
         {{2026, 12, 16, 4, 30}, {2026, 12, 19, 4, 30}, {2026, 12, 22, 4, 30}}},
        {"every 400 days, over a leap day", EveryNDays(400, {2027, 12, 31, 0, 0}), "30 4 * * *",
         "At 04:30 every 400 days", {{2027, 12, 31, 4, 30}, {2029, 2, 3, 4, 30}, {2030, 3, 10, 4, 30}}},
        {"every 20 minutes for an hour", Repeating(10, 40, 20, 60), "* 10-11 * * *",
         "At 10:40 every day, repeating every 20 minutes for 1 hour",
         {{2026, 12, 13, 10, 40}, {2026, 12, 13, 11, 0}, {2026, 12, 13, 11, 20}, {2026, 12, 13, 11, 40},
          {2026, 12, 14, 10, 40}}},
        {"every 2 hours past midnight, every other day", [&] {
             // Starting at 22:00 for 240 minutes, the runs reach 00:00 and 02:00 of the next day,
             // so the cron hours wrap to "22-23,0-2". With Every 2 from the 14th, the early runs
             // of the 15th belong to the 14th's day, and the 15th's 22:00 is skipped.
             TTaskTrigger trigger = Repeating(22, 0, 120, 240);
             trigger.Every = 2;
             trigger.Date = {2026, 12, 14, 0, 0};
             return trigger;
         }(),
         "* 22-23,0-2 * * *", "At 22:00 every 2 days, repeating every 2 hours for 4 hours",
         {{2026, 12, 14, 22, 0}, {2026, 12, 15, 0, 0}, {2026, 12, 15, 2, 0}, {2026, 12, 16, 22, 0}}},
        {"every second week on Monday and Friday", twoWeekly, "0 6 * * 1,5",
         "At 06:00 every 2 weeks on Monday, Friday",
         {{2026, 12, 14, 6, 0}, {2026, 12, 18, 6, 0}, {2026, 12, 28, 6, 0}, {2027, 1, 1, 6, 0}}},
        {"the first Monday", WeekOfMonth(1, 1), "45 12 * * 1", "At 12:45 on the first Monday of every month",
         {{2027, 1, 4, 12, 45}, {2027, 2, 1, 12, 45}, {2027, 3, 1, 12, 45}}},
        {"the fourth Sunday", WeekOfMonth(4, 0), "45 12 * * 0", "At 12:45 on the fourth Sunday of every month",
         {{2026, 12, 27, 12, 45}, {2027, 1, 24, 12, 45}, {2027, 2, 28, 12, 45}}},
        {"the last Friday in February and December", [] {
             TTaskTrigger trigger = WeekOfMonth(5, 5);
             trigger.Months.fill(false);
             // Months is indexed from 0, so [1] and [11] are February and December, cron "2,12".
             // The last Friday of December 2027 is the 31st.
             trigger.Months[1] = trigger.Months[11] = true;
             return trigger;
         }(),
         "45 12 * 2,12 5", "At 12:45 on the last Friday of February, December",
         {{2026, 12, 25, 12, 45}, {2027, 2, 26, 12, 45}, {2027, 12, 31, 12, 45}, {2028, 2, 25, 12, 45}}},
    };
}

TEST(TaskTrigger, NextRunsCronFieldsDescriptionAndTextOfEachTrigger) {
    const TCivilTime now{2026, 12, 13, 10, 0};
    for (const TriggerCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Validate returns an empty string when it accepts the trigger and a message when it
        // refuses it.
        EXPECT_EQ(c.Trigger.Validate(now), "");
        EXPECT_EQ(c.Trigger.CronSchedule(), c.Cron);
        EXPECT_EQ(c.Trigger.Describe(), c.Description);
        // The text form must read back into an equal trigger. The text is printed when it does
        // not.
        EXPECT_EQ(TTaskTrigger::FromText(c.Trigger.ToText()), c.Trigger) << c.Trigger.ToText();
        TCivilTime after = now;
        for (const TCivilTime& expected : c.NextRuns) {
            // Each search starts at the run just found, so the expected list is met only if
            // NextRunAfter returns a time later than its argument.
            const auto next = c.Trigger.NextRunAfter(after);
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(next->Text(), expected.Text());
            after = *next;
        }
    }
}

TEST(TaskTrigger, TextWrittenBeforeCountsAndRepeatsReadsTheSame) {
    // Text without a count or a repeat reads as Every 1 and no repeat, and writes back unchanged.
    const TTaskTrigger daily = TTaskTrigger::FromText("daily 04:30");
    EXPECT_EQ(daily.Every, 1);
    EXPECT_EQ(daily.RepeatEvery, 0);
    EXPECT_EQ(daily.ToText(), "daily 04:30");
    EXPECT_EQ(TTaskTrigger::FromText("monthly 12:45 15 1,12").ToText(), "monthly 12:45 15 1,12");
    for (const char* bad : {"daily 04:30 every=0 from=2026-12-01", "daily 04:30 repeat=15", "weekly 04:30 1 repeat=5 for=10",
                            "monthly 04:30 fifth-1 1", "monthly 04:30 last-7 1", "daily 04:30 colour=red",
                            "startup every=2"}) {
        SCOPED_TRACE(bad);
        // A bad text passes the check either by throwing as it is read, or by reading into a
        // trigger that Validate refuses.
        const auto read = [&] {
            const TTaskTrigger trigger = TTaskTrigger::FromText(bad);
            // a repeat without its duration reads but is refused before it is saved
            if (!trigger.Validate({2026, 1, 1, 0, 0}).empty()) throw ESchedulerError("refused");
        };
        EXPECT_THROW(read(), ESchedulerError);
    }
}

TEST(TaskTrigger, RefusesCountsRepeatsAndWeeksItCannotKeep) {
    const TCivilTime now{2026, 12, 13, 10, 0};
    const struct {
        TTaskTrigger Trigger;
        const char* Message;
    } cases[] = {
        {EveryNDays(0, {2026, 12, 1, 0, 0}), "Please enter a number of days from 1 to 999."},
        {EveryNWeeks(1000, {2026, 12, 1, 0, 0}, {1}), "Please enter a number of weeks from 1 to 999."},
        {EveryNDays(2, {2026, 2, 30, 0, 0}), "Please enter a valid start date."},
        {Repeating(4, 0, 30, 20), "Please repeat at least once, for less than 24 hours."},
        {Repeating(4, 0, 30, 1440), "Please repeat at least once, for less than 24 hours."},
        {WeekOfMonth(6, 1), "Please choose the week of the month and the day of the week."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Trigger.Validate(now), c.Message) << c.Trigger.ToText();
}

// The guard decides in the shell what RunsAt decides here: at the minutes cron fires in the coming
// months, it lets the command go on exactly when RunsAt says. The shell's clock is set by a date
// function that reads its time from FAKE_NOW.
TEST(TaskTrigger, TheGuardLetsTheCommandRunExactlyWhenTheTriggerDoes) {
    for (const TriggerCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TCronSchedule cron = TCronSchedule::Parse(c.Trigger.CronSchedule());
        // The shell function replaces the date command, so the guard reads the minute from
        // FAKE_NOW and not from the real clock.
        std::string script = "date() { command date -d \"$FAKE_NOW\" \"$@\"; }\n", expected;
        TCivilTime at{2027, 12, 1, 0, 0};
        // every minute it runs at and a sample of the minutes it does not, 200 in all
        for (int i = 0, tried = 0; tried < 200 && i < 100000; ++i) {
            at = *cron.NextRunAfter(at);
            const bool runs = c.Trigger.RunsAt(at);
            if (!runs && i % 25 != 0) continue;
            ++tried;
            // Each line runs the guard and the echo in a subshell, so a guard that stops its own
            // line leaves the following lines to run.
            script += "FAKE_NOW='" + at.Text() + "'; export FAKE_NOW; (" + c.Trigger.Guard() + "echo \"$FAKE_NOW\")\n";
            if (runs) expected += at.Text() + "\n";
        }
        // An empty guard would let every sampled minute echo, so each case must have one.
        ASSERT_NE(c.Trigger.Guard(), "");
        ASSERT_NE(expected, "");
        const auto result = RunProgram({"/bin/sh"}, {}, script);
        EXPECT_EQ(result.ExitStatus, 0);
        // The output must list exactly the minutes at which RunsAt is true, in order.
        EXPECT_EQ(result.Output, expected);
    }
}

} // namespace
} // namespace corvessa
