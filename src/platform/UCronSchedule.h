// Cron schedules: the five time fields of a crontab line (or one of the "@" words), whether a
// minute matches them, and when they next run. Times are local wall-clock times to the minute,
// as cron reads them.
#pragma once

#include "base/UExceptions.h"

#include <bitset>
#include <compare>
#include <optional>
#include <string>

namespace corvessa {

// A schedule or a scheduled task that cannot be read or used.
class ESchedulerError : public Exception {
public:
    using Exception::Exception;
};

// A local date and time to the minute.
struct TCivilTime {
    int Year = 2000;
    int Month = 1; // 1..12
    int Day = 1;   // 1..31
    int Hour = 0;
    int Minute = 0;
    auto operator<=>(const TCivilTime&) const = default;
    bool operator==(const TCivilTime&) const = default;

    // "yyyy-mm-dd hh:nn"
    std::string Text() const;
    // Day of the week, 0 = Sunday.
    int WeekDay() const;
    bool IsValid() const;
    // The next minute (carrying into hours, days, months and years).
    TCivilTime NextMinute() const;
    // The local time now, and of a time_t.
    static TCivilTime Now();
    static TCivilTime FromEpoch(long long seconds);
};

int DaysInMonth(int year, int month);

class TCronSchedule {
public:
    // Reads "m h dom mon dow" (numbers, "*", lists, ranges, steps, month and day names, 7 for
    // Sunday) or "@reboot", "@yearly", "@annually", "@monthly", "@weekly", "@daily", "@midnight",
    // "@hourly". Raises ESchedulerError("Invalid schedule \"<text>\": <reason>").
    static TCronSchedule Parse(const std::string& expression);
    static std::optional<TCronSchedule> TryParse(const std::string& expression);

    // "@reboot": runs when cron starts, never at a time.
    bool AtReboot() const { return Reboot_; }
    bool Matches(const TCivilTime& time) const;
    // The first matching minute after the given one; none for "@reboot" or a schedule that
    // matches no day in the next 28 years (such as 30 February).
    std::optional<TCivilTime> NextRunAfter(const TCivilTime& time) const;

    const std::string& Expression() const { return Expression_; }

private:
    bool DayMatches(int year, int month, int day) const;

    std::string Expression_;
    bool Reboot_ = false;
    std::bitset<60> Minutes_;
    std::bitset<24> Hours_;
    std::bitset<32> Days_;
    std::bitset<13> Months_;
    std::bitset<8> WeekDays_;
    // Cron runs on a day when day of month or day of week matches if both fields are
    // restricted (do not start with "*"), otherwise when both match.
    bool DaysRestricted_ = false;
    bool WeekDaysRestricted_ = false;
};

} // namespace corvessa
