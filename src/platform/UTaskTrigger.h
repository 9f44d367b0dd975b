// A scheduled task's trigger: when it runs, as the wizard sets it. Cron's five fields cannot say
// "every third day", "every second week", "the last Friday of the month" or "every 15 minutes for
// two hours", so such a trigger becomes a cron schedule that fires at every candidate minute plus a
// guard at the head of the command that lets the command go on only at the trigger's own minutes.
// RunsAt and NextRunAfter answer the same question in C++, so the task list shows the true next run.
#pragma once

#include "platform/UCronSchedule.h"

#include <array>
#include <optional>
#include <string>

namespace corvessa {

enum class TTriggerKind { OneTime, Daily, Weekly, Monthly, AtStartup, AtLogon };

// The trigger captions in the order the wizard offers them.
inline constexpr const char* TriggerKindCaptions[6] = {"One time only", "Daily",   "Weekly",
                                                       "Monthly",       "When my computer starts", "When I log on"};
inline constexpr const char* DayCaptions[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
inline constexpr const char* MonthCaptions[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
// A monthly trigger's week of the month, WeekOfMonth 1 to 5.
inline constexpr const char* WeekOfMonthCaptions[5] = {"First", "Second", "Third", "Fourth", "Last"};

struct TTaskTrigger {
    TTriggerKind Kind = TTriggerKind::Daily;
    int Hour = 0;
    int Minute = 0;
    TCivilTime Date;                // one time only: the date; daily and weekly: the first day counted
    int Every = 1;                  // daily: every N days; weekly: every N weeks (counted from Date)
    int RepeatEvery = 0;            // daily: minutes between repeats after the start time, 0 for none
    int RepeatFor = 0;              // daily: for how many minutes after the start time it repeats
    std::array<bool, 7> WeekDays{}; // weekly: Sunday first
    int WeekOfMonth = 0;            // monthly: 0 on DayOfMonth, 1 to 4 the first to fourth, 5 the last MonthWeekDay
    int DayOfMonth = 1;             // monthly
    int MonthWeekDay = 0;           // monthly with a week of the month: 0 = Sunday
    std::array<bool, 12> Months{};  // monthly: January first

    // Whether it runs at a time of day (not at start-up or log-on).
    bool Timed() const { return Kind != TTriggerKind::AtStartup && Kind != TTriggerKind::AtLogon; }
    // Whether it counts days or weeks from Date (every N of them, N above 1).
    bool Counted() const { return (Kind == TTriggerKind::Daily || Kind == TTriggerKind::Weekly) && Every > 1; }
    // Whether Date means something: the day of a one-time trigger, the first day a counted one counts.
    bool Dated() const { return Kind == TTriggerKind::OneTime || Counted(); }
    // Whether a daily trigger repeats after its start time.
    bool Repeats() const { return Kind == TTriggerKind::Daily && RepeatEvery > 0; }
    // The five cron fields ("@reboot" at start-up, none at log-on): every minute the trigger may run at.
    std::string CronSchedule() const;
    // The shell text that ends the command at once unless the trigger runs at this minute
    // ("" when the cron fields say it all); it reads the clock with one call of date.
    std::string Guard() const;
    // Whether the trigger runs at that minute; never at start-up or log-on.
    bool RunsAt(const TCivilTime& time) const;
    // The first minute after time at which it runs; none at start-up, log-on or once it is over.
    std::optional<TCivilTime> NextRunAfter(const TCivilTime& time) const;
    // "At 04:30 every day", "At 04:30 on 2026-12-24", "At system start-up", ...
    std::string Describe() const;
    // An empty text when the trigger can be scheduled at now, otherwise what is wrong.
    std::string Validate(const TCivilTime& now) const;
    // The marker comment's form of the trigger and back; FromText raises ESchedulerError.
    std::string ToText() const;
    static TTaskTrigger FromText(const std::string& text);
    bool operator==(const TTaskTrigger&) const = default;

private:
    // Whether a minute the cron fields match is one of the trigger's own (what the guard decides).
    bool GuardAllows(const TCivilTime& time) const;
    bool EveryMonth() const;
};

} // namespace corvessa
