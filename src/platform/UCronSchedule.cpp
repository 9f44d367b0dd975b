// Reading cron's time fields into bit sets and searching the next matching minute day by day.
#include "platform/UCronSchedule.h"

#include "base/UStrUtils.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace corvessa {

namespace {

// Index i names the value Low + i, so "mar" reads as 3.
const char* const MonthNames[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
// Index is the day number with Sunday as 0; the field's 7 has no name.
const char* const DayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

struct TFieldRange {
    const char* Name;
    int Low;
    int High;
    const char* const* Names; // names of Low, Low + 1, ...; null for numbers only
};

// Each bitset in TCronSchedule has High + 1 bits, so any value within Low..High can be set by
// index.
const TFieldRange Fields[5] = {{"minute", 0, 59, nullptr},
                               {"hour", 0, 23, nullptr},
                               {"day of month", 1, 31, nullptr},
                               {"month", 1, 12, MonthNames},
                               {"day of week", 0, 7, DayNames}};

[[noreturn]] void Fail(const std::string& expression, const std::string& reason) {
    throw ESchedulerError("Invalid schedule \"" + expression + "\": " + reason);
}

// Names are tried first and without regard to case, then plain decimal digits, so "Mar" and "03"
// both give 3.
int ReadValue(const std::string& expression, const TFieldRange& range, const std::string& text) {
    if (range.Names) {
        // Day of week (High 7) has seven names; month has twelve.
        for (int i = 0; i < (range.High == 7 ? 7 : 12); ++i) {
            if (SameText(text, range.Names[i])) return range.Low + i;
        }
    }
    const auto value = TryStrToInt64(text);
    // Only unsigned digit strings pass, so "-1" or "+5" fail as not a value.
    if (!value || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        Fail(expression, "\"" + text + "\" is not a " + range.Name);
    if (*value < range.Low || *value > range.High)
        Fail(expression, std::string(range.Name) + " " + text + " is out of range");
    return static_cast<int>(*value);
}

// Sets the bits of one field; true when the field starts with "*".
template <size_t N>
bool ReadField(const std::string& expression, const TFieldRange& range, const std::string& field,
               std::bitset<N>& bits) {
    // Each comma-separated item is "*", a value or a range "a-b", optionally followed by "/step".
    for (const std::string& item : SplitString(field, ',')) {
        std::string part = item;
        int step = 1;
        const size_t slash = part.find('/');
        if (slash != std::string::npos) {
            const std::string stepText = part.substr(slash + 1);
            const auto value = TryStrToInt64(stepText);
            if (!value || *value < 1 || *value > range.High + 1 ||
                stepText.find_first_not_of("0123456789") != std::string::npos)
                Fail(expression, "\"" + stepText + "\" is not a step");
            step = static_cast<int>(*value);
            part = part.substr(0, slash);
        }
        int low = range.Low;
        int high = range.High;
        if (part == "*") {
            if (range.High == 7) high = 6; // "*" in day of week: Sunday once
        } else {
            const size_t dash = part.find('-');
            if (dash == std::string::npos) {
                low = ReadValue(expression, range, part);
                // A lone value with a step runs to the field's top: "5/15" in minutes sets 5, 20,
                // 35, 50.
                high = slash == std::string::npos ? low : range.High;
            } else {
                low = ReadValue(expression, range, part.substr(0, dash));
                high = ReadValue(expression, range, part.substr(dash + 1));
            }
            // Ranges do not wrap, so "10-5" fails.
            if (low > high) Fail(expression, "range \"" + part + "\" runs backwards");
        }
        // "1-10/3" sets 1, 4, 7, 10.
        for (int value = low; value <= high; value += step) bits.set(static_cast<size_t>(value));
    }
    return !field.empty() && field[0] == '*';
}

} // namespace

std::string TCivilTime::Text() const {
    char text[32];
    // Year is padded to at least four digits.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", Year, Month, Day, Hour, Minute);
    return text;
}

int TCivilTime::WeekDay() const {
    using namespace std::chrono;
    // c_encoding numbers Sunday 0 through Saturday 6.
    const sys_days days{year{Year} / month{static_cast<unsigned>(Month)} / day{static_cast<unsigned>(Day)}};
    return static_cast<int>(weekday{days}.c_encoding());
}

// Expects month 1..12. By the Gregorian rule 2000 is leap and 1900 is not.
int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool TCivilTime::IsValid() const {
    return Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month) && Hour >= 0 && Hour < 24 &&
           Minute >= 0 && Minute < 60;
}

// Carries through every unit: 2023-12-31 23:59 gives 2024-01-01 00:00. Expects a valid time.
TCivilTime TCivilTime::NextMinute() const {
    TCivilTime next = *this;
    if (++next.Minute < 60) return next;
    next.Minute = 0;
    if (++next.Hour < 24) return next;
    next.Hour = 0;
    if (++next.Day <= DaysInMonth(next.Year, next.Month)) return next;
    next.Day = 1;
    if (++next.Month <= 12) return next;
    next.Month = 1;
    ++next.Year;
    return next;
}

// Converts in the local time zone and drops the seconds.
TCivilTime TCivilTime::FromEpoch(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

TCivilTime TCivilTime::Now() { return FromEpoch(static_cast<long long>(std::time(nullptr))); }

// Expression_ keeps the text as given; parsing uses the trimmed copy.
TCronSchedule TCronSchedule::Parse(const std::string& expression) {
    TCronSchedule schedule;
    schedule.Expression_ = expression;
    const std::string text = Trim(expression);
    if (!text.empty() && text[0] == '@') {
        static const struct {
            const char* Word;
            const char* Fields;
        } words[] = {{"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
                     {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},    {"@midnight", "0 0 * * *"},
                     {"@hourly", "0 * * * *"}};
        // No bits are set, so Matches and NextRunAfter never fire for it.
        if (text == "@reboot") {
            schedule.Reboot_ = true;
            return schedule;
        }
        for (const auto& word : words) {
            if (text == word.Word) {
                // The word is parsed as its five-field form, then restored so Expression returns
                // what was written.
                TCronSchedule expanded = Parse(word.Fields);
                expanded.Expression_ = expression;
                return expanded;
            }
        }
        Fail(expression, "unknown word " + text);
    }
    std::vector<std::string> fields;
    // Tabs become spaces and empty parts are dropped, so any run of blanks separates fields.
    for (const std::string& part : SplitString(ReplaceAll(text, "\t", " "), ' ')) {
        if (!part.empty()) fields.push_back(part);
    }
    if (fields.size() != 5) Fail(expression, "five fields expected");
    ReadField(expression, Fields[0], fields[0], schedule.Minutes_);
    ReadField(expression, Fields[1], fields[1], schedule.Hours_);
    // A field starting with "*" leaves its restricted flag false.
    schedule.DaysRestricted_ = !ReadField(expression, Fields[2], fields[2], schedule.Days_);
    ReadField(expression, Fields[3], fields[3], schedule.Months_);
    schedule.WeekDaysRestricted_ = !ReadField(expression, Fields[4], fields[4], schedule.WeekDays_);
    // Done after reading, so "7" or "5-7" also match Sunday through bit 0, which WeekDay returns.
    if (schedule.WeekDays_.test(7)) schedule.WeekDays_.set(0); // 7 is Sunday too
    return schedule;
}

std::optional<TCronSchedule> TCronSchedule::TryParse(const std::string& expression) {
    try {
        return Parse(expression);
    } catch (const ESchedulerError&) {
        return std::nullopt;
    }
}

bool TCronSchedule::DayMatches(int year, int month, int day) const {
    if (!Months_.test(static_cast<size_t>(month))) return false;
    const bool dayOfMonth = Days_.test(static_cast<size_t>(day));
    const bool dayOfWeek = WeekDays_.test(static_cast<size_t>(TCivilTime{year, month, day, 0, 0}.WeekDay()));
    // "0 0 1 * 1" runs on the 1st and on every Monday; "0 0 * * 1" only on Mondays, since "*" sets
    // every day of month.
    if (DaysRestricted_ && WeekDaysRestricted_) return dayOfMonth || dayOfWeek;
    return dayOfMonth && dayOfWeek;
}

bool TCronSchedule::Matches(const TCivilTime& time) const {
    return !Reboot_ && Minutes_.test(static_cast<size_t>(time.Minute)) && Hours_.test(static_cast<size_t>(time.Hour)) &&
           DayMatches(time.Year, time.Month, time.Day);
}

// Non-matching days are skipped whole; in a matching day the hours and minutes are scanned from
// the start point.
std::optional<TCivilTime> TCronSchedule::NextRunAfter(const TCivilTime& time) const {
    if (Reboot_) return std::nullopt;
    // The given minute itself is never returned.
    TCivilTime at = time.NextMinute();
    // Bounds the search for impossible dates such as "0 0 30 2 *".
    const int lastYear = at.Year + 28; // the calendar repeats itself within 28 years
    while (at.Year <= lastYear) {
        if (DayMatches(at.Year, at.Month, at.Day)) {
            for (int hour = at.Hour; hour < 24; ++hour) {
                if (!Hours_.test(static_cast<size_t>(hour))) continue;
                // Only the starting hour begins at at.Minute; later hours start at 0.
                for (int minute = hour == at.Hour ? at.Minute : 0; minute < 60; ++minute) {
                    if (Minutes_.test(static_cast<size_t>(minute))) return TCivilTime{at.Year, at.Month, at.Day, hour, minute};
                }
            }
        }
        // Moving to 23:59 and then on one minute lands on 00:00 of the next day.
        at.Hour = 23;
        at.Minute = 59;
        at = at.NextMinute();
    }
    return std::nullopt;
}

} // namespace corvessa
