// Triggers: their cron fields, the guard of the command, their run minutes, descriptions and the
// marker comment's text form.
#include "platform/UTaskTrigger.h"

#include "base/UStrUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace corvessa {

namespace {

// The entries follow the order of TTriggerKind, because ToText picks a word by the enum's int
// value and FromText turns the matched index back into the kind.
const char* const KindWords[6] = {"once", "daily", "weekly", "monthly", "startup", "logon"};
// Indexed by WeekOfMonth - 1, so "last" stands for WeekOfMonth 5; ToText writes these words and
// FromText matches them.
const char* const WeekOfMonthWords[5] = {"first", "second", "third", "fourth", "last"};
constexpr int MinutesPerDay = 24 * 60;

// Pads to at least two digits, so 7 gives "07" and 23 stays "23".
std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string ClockText(int hour, int minute) { return TwoDigits(hour) + ":" + TwoDigits(minute); }

// Keeps the first ten characters of a midnight copy's text, the date part such as 2027-07-14 in
// the ToText examples.
std::string DateText(const TCivilTime& date) { return TCivilTime{date.Year, date.Month, date.Day, 0, 0}.Text().substr(0, 10); }

// Days since 1970-01-01 of the time's date.
long DayNumber(const TCivilTime& time) {
    using namespace std::chrono;
    // Days are counted from the same day as the shell's d, so Guard and GuardAllows compare the
    // same numbers against DayNumber(Date).
    const sys_days days{year{time.Year} / month{static_cast<unsigned>(time.Month)} / day{static_cast<unsigned>(time.Day)}};
    return static_cast<long>(days.time_since_epoch().count());
}

// Adds an "s" unless the count is 1: "1 week", "2 weeks", "0 minutes".
std::string Plural(int count, const std::string& unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// "15 minutes", "2 hours", "90 minutes".
std::string DurationText(int minutes) {
    // Whole hours only: 120 gives "2 hours", while 90 stays "90 minutes".
    return minutes % 60 == 0 ? Plural(minutes / 60, "hour") : Plural(minutes, "minute");
}

// Names come out in index order of the set flags; with Monday and Friday set in WeekDays and
// DayCaptions, the result is "Monday, Friday". The flags and names must both hold count entries.
std::string JoinChosen(const bool* chosen, int count, const char* const* names, const std::string& separator) {
    std::vector<std::string> picked;
    for (int i = 0; i < count; ++i)
        if (chosen[i]) picked.push_back(names[i]);
    return JoinStrings(picked, separator);
}

// Each set index is offset by first: months with January and July set and first 1 give "1,7".
// WeekDays passes 0, so Sunday is 0 as in cron's day-of-week field. No set flag gives "".
std::string JoinChosenNumbers(const bool* chosen, int count, int first) {
    std::vector<std::string> picked;
    for (int i = 0; i < count; ++i)
        if (chosen[i]) picked.push_back(std::to_string(i + first));
    return JoinStrings(picked, ",");
}

} // namespace

// The shell reads the clock once into Y, M, D (no leading zeros) and n (minutes since midnight),
// and computes d, the day number of the date, with the civil-from-days formula in shell
// arithmetic, so the guard needs nothing but POSIX sh and date.
std::string TTaskTrigger::Guard() const {
    // Each check is a test command. They are joined with && so that, at a cron minute the trigger
    // does not own, "|| exit 0" ends the command with success before it runs.
    std::vector<std::string> checks;
    std::string days;
    // Minutes since midnight of the start time, for example 04:30 gives 270.
    const int start = Hour * 60 + Minute;
    const bool repeats = Repeats();
    // The cron fields of a one-time trigger hold its day and month but no year, so without this
    // check it would run again on the same date every year.
    if (Kind == TTriggerKind::OneTime) checks.push_back("[ $Y -eq " + std::to_string(Date.Year) + " ]");
    if (Counted()) {
        days = "y=$((Y-(M<=2))); d=$((y/400*146097+y%400*365+y%400/4-y%400/100+(153*((M+9)%12)+2)/5+D-1-719468)); ";
        // a repeat that runs past midnight belongs to the day it started on
        if (repeats && start + RepeatFor >= MinutesPerDay) days += "[ $n -lt " + std::to_string(start) + " ] && d=$((d-1)); ";
        // Days before Date are rejected, and the counting of days or weeks starts from Date.
        const long first = DayNumber(Date);
        checks.push_back("[ $d -ge " + std::to_string(first) + " ]");
        // Daily counting: with Every 3 and Date at day number 20000, the trigger runs on days
        // 20000, 20003, 20006 and so on. The weekly form first takes Date.WeekDay() off, so every
        // day of one week gets the same week number, and Every 2 runs weeks 0, 2, 4 counted from
        // Date's week.
        if (Kind == TTriggerKind::Daily)
            checks.push_back("[ $(((d-" + std::to_string(first) + ")%" + std::to_string(Every) + ")) -eq 0 ]");
        else
            checks.push_back("[ $(((d-" + std::to_string(first - Date.WeekDay()) + ")/7%" + std::to_string(Every) +
                             ")) -eq 0 ]");
    }
    // Adding 1440 before the % keeps the offset non-negative after midnight. Start 23:00 (1380),
    // RepeatFor 120, RepeatEvery 15, at 00:30 n is 30: (30-1380+1440)%1440 is 90, which is at most
    // 120 and divisible by 15, so the command runs.
    if (repeats) {
        const std::string offset = "(n-" + std::to_string(start) + "+" + std::to_string(MinutesPerDay) + ")%" +
                                   std::to_string(MinutesPerDay);
        checks.push_back("[ $((" + offset + ")) -le " + std::to_string(RepeatFor) + " ]");
        checks.push_back("[ $((" + offset + "%" + std::to_string(RepeatEvery) + ")) -eq 0 ]");
    }
    // The cron fields already pick the weekday; these checks narrow it to one week. WeekOfMonth 3
    // keeps days 15 to 21.
    if (Kind == TTriggerKind::Monthly && WeekOfMonth >= 1 && WeekOfMonth <= 4) {
        checks.push_back("[ $D -gt " + std::to_string((WeekOfMonth - 1) * 7) + " ]");
        checks.push_back("[ $D -le " + std::to_string(WeekOfMonth * 7) + " ]");
    }
    // This check keeps the last seven days of the month. February gives 28 plus 1 in a leap year;
    // otherwise 30+(M+M/8)%2 gives 31 for January (1) and August (8+1=9), and 30 for April (4) and
    // September (9+1=10).
    if (Kind == TTriggerKind::Monthly && WeekOfMonth == 5)
        checks.push_back("[ $((D+7)) -gt $((M==2?28+((Y%4==0&&Y%100!=0)||Y%400==0):30+(M+M/8)%2)) ]");
    // This happens for plain daily and weekly triggers with Every 1 and for monthly triggers on a
    // day of the month, whose cron fields say everything.
    if (checks.empty()) return "";
    // date prints something like "Y=2026 M=7 D=14 n=$((4*60+30))", and eval runs it. All fields
    // come from one reading of the clock. The %- flags drop leading zeros, which shell arithmetic
    // would otherwise read as octal, so 08 would fail.
    return "eval \"$(date '+Y=%Y M=%-m D=%-d n=$((%-H*60+%-M))')\"; " + days + JoinStrings(checks, " && ") +
           " || exit 0; ";
}

// Every timed kind except a repeating daily one starts with "minute hour ".
std::string TTaskTrigger::CronSchedule() const {
    const std::string time = std::to_string(Minute) + " " + std::to_string(Hour) + " ";
    switch (Kind) {
    case TTriggerKind::OneTime:
        // For 23:05 on 2027-07-14 this gives "5 23 14 7 *"; the year is left to the guard.
        return time + std::to_string(Date.Day) + " " + std::to_string(Date.Month) + " *";
    case TTriggerKind::Daily: {
        // A repeating trigger fires every minute of each hour from the start hour to the hour of
        // the last repeat, and the guard keeps the right minutes. 04:30 for 120 gives last
        // (270+120)/60 = 6, so "* 4-6 * * *"; 23:00 for 120 gives 25, so "* 23-23,0-1 * * *".
        if (!Repeats()) return time + "* * *";
        const int last = (Hour * 60 + Minute + RepeatFor) / 60;
        const std::string hours = last < 24 ? std::to_string(Hour) + "-" + std::to_string(last)
                                            : std::to_string(Hour) + "-23,0-" + std::to_string(last - 24);
        return "* " + hours + " * * *";
    }
    case TTriggerKind::Weekly:
        // Monday and Friday at 06:00 give "0 6 * * 1,5"; Every above 1 is left to the guard.
        return time + "* * " + JoinChosenNumbers(WeekDays.data(), 7, 0);
    case TTriggerKind::Monthly: {
        const std::string months = EveryMonth() ? "*" : JoinChosenNumbers(Months.data(), 12, 1);
        // On a day of the month: "45 12 15 1,7 *". With a week of the month the day field is "*",
        // so cron fires on every chosen weekday and the guard keeps the right week.
        if (WeekOfMonth == 0) return time + std::to_string(DayOfMonth) + " " + months + " *";
        return time + "* " + months + " " + std::to_string(MonthWeekDay);
    }
    case TTriggerKind::AtStartup:
        // Log-on has no cron form and falls through to "".
        return "@reboot";
    case TTriggerKind::AtLogon:
        break;
    }
    return "";
}

bool TTaskTrigger::EveryMonth() const {
    return std::all_of(Months.begin(), Months.end(), [](bool chosen) { return chosen; });
}

bool TTaskTrigger::RunsAt(const TCivilTime& time) const {
    // This follows the same two steps as the installed command: the cron fields match, then the
    // guard lets it through.
    return Timed() && TCronSchedule::Parse(CronSchedule()).Matches(time) && GuardAllows(time);
}

bool TTaskTrigger::GuardAllows(const TCivilTime& time) const {
    const int start = Hour * 60 + Minute;
    long day = DayNumber(time);
    if (Repeats()) {
        const int now = time.Hour * 60 + time.Minute;
        // Matches the shell's offset: minutes since the start, wrapped into 0 to 1439.
        const int sinceStart = (now - start + MinutesPerDay) % MinutesPerDay; // since the repeats began
        if (sinceStart > RepeatFor || sinceStart % RepeatEvery != 0) return false;
        // now is below start only after a repeat has crossed midnight, so the day is counted as
        // the one the repeat started on, as the shell's d=$((d-1)) does.
        if (now < start) --day;
    }
    const long first = DayNumber(Date);
    switch (Kind) {
    case TTriggerKind::OneTime:
        return time.Year == Date.Year;
    case TTriggerKind::Daily:
        // With Every 1, Date is ignored, just as Counted() leaves the guard without day checks.
        return Every <= 1 || (day >= first && (day - first) % Every == 0);
    case TTriggerKind::Weekly:
        return Every <= 1 || (day >= first && (day - (first - Date.WeekDay())) / 7 % Every == 0);
    case TTriggerKind::Monthly:
        if (WeekOfMonth >= 1 && WeekOfMonth <= 4) return time.Day > (WeekOfMonth - 1) * 7 && time.Day <= WeekOfMonth * 7;
        // The last week: for example, days 25 to 31 of a 31-day month.
        if (WeekOfMonth == 5) return time.Day + 7 > DaysInMonth(time.Year, time.Month);
        // A monthly trigger on a day of the month needs nothing beyond its cron fields.
        return true;
    case TTriggerKind::AtStartup:
    case TTriggerKind::AtLogon:
        break;
    }
    return false;
}

std::optional<TCivilTime> TTaskTrigger::NextRunAfter(const TCivilTime& time) const {
    if (!Timed()) return std::nullopt;
    const TCronSchedule schedule = TCronSchedule::Parse(CronSchedule());
    // the guards skip at most a few hundred candidate minutes between two runs
    std::optional<TCivilTime> next = schedule.NextRunAfter(time);
    // The loop walks the cron candidates until the guard allows one. It stops when the schedule
    // has no next minute or after 100000 candidates, and returns none in either case.
    for (int tries = 0; next && tries < 100000; ++tries) {
        // A one-time trigger never runs outside Date's year, so the search stops at once instead
        // of scanning later years.
        if (Kind == TTriggerKind::OneTime && next->Year != Date.Year) return std::nullopt;
        if (GuardAllows(*next)) return next;
        next = schedule.NextRunAfter(*next);
    }
    return std::nullopt;
}

std::string TTaskTrigger::Describe() const {
    const std::string at = "At " + ClockText(Hour, Minute);
    switch (Kind) {
    case TTriggerKind::OneTime:
        return at + " on " + DateText(Date);
    case TTriggerKind::Daily: {
        // For example, "At 04:30 every 3 days, repeating every 15 minutes for 2 hours".
        std::string text = at + (Every <= 1 ? " every day" : " every " + std::to_string(Every) + " days");
        if (Repeats())
            text += ", repeating every " + DurationText(RepeatEvery) + " for " + DurationText(RepeatFor);
        return text;
    }
    case TTriggerKind::Weekly:
        // Every 1 gives "At 06:00 every Monday, Friday"; Every 2 gives "At 06:00 every 2 weeks on
        // Monday, Friday".
        return at + " every " + (Every <= 1 ? "" : Plural(Every, "week") + " on ") +
               JoinChosen(WeekDays.data(), 7, DayCaptions, ", ");
    case TTriggerKind::Monthly: {
        const std::string months =
            EveryMonth() ? std::string("every month") : JoinChosen(Months.data(), 12, MonthCaptions, ", ");
        if (WeekOfMonth == 0) return at + " on day " + std::to_string(DayOfMonth) + " of " + months;
        // WeekOfMonth 5 and MonthWeekDay 5 give "At 12:45 on the last Friday of January, July".
        // This needs the 1 to 5 and 0 to 6 ranges that Validate checks.
        return at + " on the " + LowerCase(WeekOfMonthCaptions[WeekOfMonth - 1]) + " " + DayCaptions[MonthWeekDay] +
               " of " + months;
    }
    case TTriggerKind::AtStartup:
    case TTriggerKind::AtLogon:
        break;
    }
    // Both untimed kinds reach this line.
    return Kind == TTriggerKind::AtLogon ? "At log on" : "At system start-up";
}

// The checks run in order and the first failure's text is returned.
std::string TTaskTrigger::Validate(const TCivilTime& now) const {
    if (!Timed()) return "";
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59) return "Please enter a valid start time.";
    // Date is checked only where it is used: for a one-time trigger or a counted one.
    if (Dated() && !TCivilTime{Date.Year, Date.Month, Date.Day, 0, 0}.IsValid())
        return "Please enter a valid start date.";
    // Every is checked for every timed kind, so monthly and one-time triggers must keep its
    // default of 1.
    if (Every < 1 || Every > 999)
        return Kind == TTriggerKind::Weekly ? "Please enter a number of weeks from 1 to 999."
                                            : "Please enter a number of days from 1 to 999.";
    switch (Kind) {
    case TTriggerKind::OneTime:
        if (TCivilTime{Date.Year, Date.Month, Date.Day, Hour, Minute} <= now) return "The start time lies in the past.";
        break;
    case TTriggerKind::Daily:
        // RepeatEvery 0 means no repeat. Otherwise RepeatFor must lie between RepeatEvery and
        // 1439, which keeps CronSchedule's hour range inside one wrap past midnight.
        if (RepeatEvery < 0 || (RepeatEvery > 0 && (RepeatFor < RepeatEvery || RepeatFor >= MinutesPerDay)))
            return "Please repeat at least once, for less than 24 hours.";
        break;
    case TTriggerKind::Weekly:
        // Returns as soon as one day is set.
        for (const bool day : WeekDays)
            if (day) return "";
        return "Please select at least one day of the week.";
    case TTriggerKind::Monthly: {
        if (WeekOfMonth < 0 || WeekOfMonth > 5 || MonthWeekDay < 0 || MonthWeekDay > 6)
            return "Please choose the week of the month and the day of the week.";
        if (WeekOfMonth == 0 && (DayOfMonth < 1 || DayOfMonth > 31)) return "Please enter a day of the month from 1 to 31.";
        bool anyMonth = false;
        for (int i = 0; i < 12; ++i) {
            if (!Months[i]) continue;
            anyMonth = true;
            // Year 2000 is a leap year, so February counts 29 days. It is enough for any one
            // chosen month to have the day: day 30 passes with February and March, but fails with
            // February alone.
            if (WeekOfMonth != 0 || DayOfMonth <= DaysInMonth(2000, i + 1)) return "";
        }
        if (!anyMonth) return "Please select at least one month.";
        return "None of the selected months has a day " + std::to_string(DayOfMonth) + ".";
    }
    default:
        break;
    }
    return "";
}

// "once 23:05 2027-07-14", "daily 04:30 every=3 from=2026-12-01 repeat=15 for=120",
// "weekly 06:00 1,5 every=2 from=2026-12-06", "monthly 12:45 15 1,7" or "monthly 12:45 last-5 1,7",
// "startup". Text written before the counted and repeated triggers reads as it always did.
std::string TTaskTrigger::ToText() const {
    // The kind word comes from the enum's int value; untimed triggers write nothing more, as in
    // "startup".
    std::string text = KindWords[static_cast<int>(Kind)];
    if (!Timed()) return text;
    text += " " + ClockText(Hour, Minute);
    if (Kind == TTriggerKind::OneTime) text += " " + DateText(Date);
    if (Kind == TTriggerKind::Weekly) text += " " + JoinChosenNumbers(WeekDays.data(), 7, 0);
    if (Kind == TTriggerKind::Monthly) {
        text += " " + (WeekOfMonth == 0 ? std::to_string(DayOfMonth)
                                        : std::string(WeekOfMonthWords[WeekOfMonth - 1]) + "-" + std::to_string(MonthWeekDay));
        text += " " + JoinChosenNumbers(Months.data(), 12, 1);
    }
    // Nothing is added for Every 1 or for no repeats, so such triggers keep the shorter form.
    if (Counted())
        text += " every=" + std::to_string(Every) + " from=" + DateText(Date);
    if (Repeats())
        text += " repeat=" + std::to_string(RepeatEvery) + " for=" + std::to_string(RepeatFor);
    return text;
}

TTaskTrigger TTaskTrigger::FromText(const std::string& text) {
    // Every parse error raises the same ESchedulerError, which quotes the whole text.
    const auto fail = [&text]() -> ESchedulerError { return ESchedulerError("Invalid trigger \"" + text + "\""); };
    std::vector<std::string> parts = SplitString(text, ' ');
    if (parts.empty()) throw fail();
    TTaskTrigger trigger;
    int kind = -1;
    for (int i = 0; i < 6; ++i)
        if (parts[0] == KindWords[i]) kind = i;
    if (kind < 0) throw fail();
    trigger.Kind = static_cast<TTriggerKind>(kind);
    // Only plain decimal digits pass, so a sign or a blank fails, as does any value outside [low,
    // high].
    const auto number = [&fail](const std::string& digits, int low, int high) {
        const auto value = TryStrToInt64(digits);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || !value || *value < low ||
            *value > high)
            throw fail();
        return static_cast<int>(*value);
    };
    const auto date = [&](const std::string& value) {
        const std::vector<std::string> fields = SplitString(value, '-');
        if (fields.size() != 3) throw fail();
        // Each field is checked for its range on its own; Validate checks the whole date when the
        // trigger is dated.
        return TCivilTime{number(fields[0], 1, 9999), number(fields[1], 1, 12), number(fields[2], 1, 31), 0, 0};
    };
    // the settings after the fixed fields: every=, from=, repeat=, for=
    std::vector<std::string> settings;
    // Tokens holding '=' are taken from the end. Inserting each at the front keeps their order,
    // and the kind word at parts[0] is never taken.
    while (parts.size() > 1 && parts.back().find('=') != std::string::npos) {
        settings.insert(settings.begin(), parts.back());
        parts.pop_back();
    }
    if (!trigger.Timed()) {
        // Start-up and log-on triggers must be the kind word alone.
        if (parts.size() != 1 || !settings.empty()) throw fail();
        return trigger;
    }
    // The fixed tokens are the kind and the time, plus a date or a list of days for once and
    // weekly, or the day and the months for monthly.
    const size_t expected = trigger.Kind == TTriggerKind::Daily ? 2 : trigger.Kind == TTriggerKind::Monthly ? 4 : 3;
    // The time must be exactly HH:MM, five characters with the colon in the middle.
    if (parts.size() != expected || parts[1].size() != 5 || parts[1][2] != ':') throw fail();
    trigger.Hour = number(parts[1].substr(0, 2), 0, 23);
    trigger.Minute = number(parts[1].substr(3, 2), 0, 59);
    if (trigger.Kind == TTriggerKind::OneTime) {
        trigger.Date = date(parts[2]);
    } else if (trigger.Kind == TTriggerKind::Weekly) {
        // A day listed twice just sets the same flag again.
        for (const std::string& day : SplitString(parts[2], ',')) trigger.WeekDays[number(day, 0, 6)] = true;
    } else if (trigger.Kind == TTriggerKind::Monthly) {
        const size_t dash = parts[2].find('-');
        if (dash == std::string::npos) {
            trigger.DayOfMonth = number(parts[2], 1, 31);
        } else {
            for (int i = 0; i < 5; ++i)
                if (parts[2].substr(0, dash) == WeekOfMonthWords[i]) trigger.WeekOfMonth = i + 1;
            if (trigger.WeekOfMonth == 0) throw fail();
            trigger.MonthWeekDay = number(parts[2].substr(dash + 1), 0, 6);
        }
        for (const std::string& month : SplitString(parts[3], ',')) trigger.Months[number(month, 1, 12) - 1] = true;
    }
    const bool counted = trigger.Kind == TTriggerKind::Daily || trigger.Kind == TTriggerKind::Weekly;
    // A key is accepted only for the kinds that use it; any other key fails. A key given twice
    // keeps its last value.
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        const std::string key = setting.substr(0, equals), value = setting.substr(equals + 1);
        if (key == "every" && counted) trigger.Every = number(value, 1, 999);
        else if (key == "from" && counted) trigger.Date = date(value);
        else if (key == "repeat" && trigger.Kind == TTriggerKind::Daily) trigger.RepeatEvery = number(value, 1, MinutesPerDay - 1);
        else if (key == "for" && trigger.Kind == TTriggerKind::Daily) trigger.RepeatFor = number(value, 1, MinutesPerDay - 1);
        else throw fail();
    }
    return trigger;
}

} // namespace corvessa
