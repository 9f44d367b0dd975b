// Tests of date-format detection and date parsing: one case per layout of the detection table (with
// the value each reads to), the ambiguous orders, every field kind, local names, and the errors.
#include "base/UExceptions.h"
#include "base/URttiUtil.h"
#include "parsing/UDateFormatParser.h"
#include "parsing/USqliteDateFormatParser.h"

#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

using namespace corvessa;

namespace {

// Builds an expected value from calendar fields. Time parts left out default to midnight with zero
// milliseconds, and the offset fields keep whatever a default-constructed value holds, so the
// result carries no zone unless WithOffset adds one.
TDateTimeValue At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int millisecond = 0) {
    TDateTimeValue value;
    value.Year = year;
    value.Month = month;
    value.Day = day;
    value.Hour = hour;
    value.Minute = minute;
    value.Second = second;
    value.Millisecond = millisecond;
    return value;
}

// Works on its own copy and marks it as carrying an explicit offset in minutes east of UTC, as the
// cases use it: "-0700" becomes -420, "+05:30" becomes 330 and "GMT-0330" becomes -210.
TDateTimeValue WithOffset(TDateTimeValue value, int offsetMinutes) {
    value.HasOffset = true;
    value.OffsetMinutes = offsetMinutes;
    return value;
}

// Turns a value into fixed-shape text so that expectations compare one string and a failure prints
// a readable date instead of raw fields. The offset is appended only when HasOffset is set, so a
// value read with "Z" (offset 0) does not compare equal to the same clock time read without any
// zone.
std::string Describe(const TDateTimeValue& v) {
    char text[96];
    // Zero padding keeps every value in the same shape; snprintf writes at most the 96 bytes of
    // the buffer even for out-of-range fields.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.Year, v.Month, v.Day, v.Hour,
                  v.Minute, v.Second, v.Millisecond);
    std::string result = text;
    if (v.HasOffset) result += " offset " + std::to_string(v.OffsetMinutes);
    return result;
}

// English names, as the "C" locale gives them, so that results do not depend on the machine.
TDateLocaleNames EnglishNames() { return TDateLocaleTranslator::ReadLocaleNames("C"); }

// Hand-built names, independent of any installed locale, for the translator and local-name parsing
// tests. The umlaut in "Mär" and "März" exercises month names that are not plain ASCII; fields not
// set here keep their defaults.
TDateLocaleNames GermanNames() {
    TDateLocaleNames names;
    names.AmDesignator = "vorm.";
    names.PmDesignator = "nachm.";
    names.ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                             "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    names.LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                            "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    return names;
}

// One expectation: the text, the format name detection must return for it (also the format it is
// then parsed with), and the value it must read to.
struct TLayoutCase {
    const char* Text;
    const char* Format;
    TDateTimeValue Value;
};

// One text per row of the detection table (each the first row it matches), with its value.
const TLayoutCase LayoutCases[] = {
    {"10/Oct/2000:13:55:36 -0700", "dd/mon/yyyy:hh24:mi:ss TZR",
     WithOffset(At(2000, 10, 10, 13, 55, 36), -420)},
    {"Jan 5 2020 10:30PM", "mon dd yyyy hh:miAM", At(2020, 1, 5, 22, 30)},
    {"01/02/2020", "mm/dd/yyyy", At(2020, 1, 2)},
    {"2020.01.02", "yyyy.mm.dd", At(2020, 1, 2)},
    {"13/02/2020", "dd/mm/yyyy", At(2020, 2, 13)},
    {"13.02.2020", "dd.mm.yyyy", At(2020, 2, 13)},
    {"13-02-2020", "dd-mm-yyyy", At(2020, 2, 13)},
    {"05 Feb 2020", "dd mon yyyy", At(2020, 2, 5)},
    {"February 5, 2020", "mon dd, yyyy", At(2020, 2, 5)},
    {"13:45:30", "hh24:mi:ss", At(1900, 1, 1, 13, 45, 30)},
    {"Feb 5 2020 10:30:45:123PM", "mon dd yyyy hh:mi:ss:fffAM", At(2020, 2, 5, 22, 30, 45, 123)},
    {"02-13-2020", "mm-dd-yyyy", At(2020, 2, 13)},
    {"2020/02/13", "yyyy/mm/dd", At(2020, 2, 13)},
    {"19991231", "yyyymmdd", At(1999, 12, 31)},
    {"20201231235959", "yyyymmddhh24miss", At(2020, 12, 31, 23, 59, 59)},
    {"05 Feb 2020 10:30:45:123", "dd mon yyyy hh24:mi:ss:fff", At(2020, 2, 5, 10, 30, 45, 123)},
    {"10:30:45:123", "hh24:mi:ss:fff", At(1900, 1, 1, 10, 30, 45, 123)},
    {"10:30:45 PM", "hh24:mi:ss AM", At(1900, 1, 1, 22, 30, 45)},
    {"2020-02-13 10:30:45", "yyyy-mm-dd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020-02-13 10:30", "yyyy-mm-dd hh24:mi", At(2020, 2, 13, 10, 30)},
    {"20200213 10:30:45", "yyyymmdd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020-02-13 10:30:45.5", "yyyy-mm-dd hh24:mi:ss.f", At(2020, 2, 13, 10, 30, 45, 500)},
    {"2020-02-13 10:30:45.45", "yyyy-mm-dd hh24:mi:ss.ff", At(2020, 2, 13, 10, 30, 45, 450)},
    {"2020-02-13 10:30:45.123", "yyyy-mm-dd hh24:mi:ss.fff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020-02-13T10:30:45.123", "yyyy-mm-ddThh24:mi:ss.fff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020/02/13 10:30:45.123", "yyyy.mm.dd hh24:mi:ss.fff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020 02 13 10:30:45", "yyyy mm dd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"02/13/20", "mm/dd/yy", At(2020, 2, 13)},
    {"20.02.13", "yy.mm.dd", At(2020, 2, 13)},
    {"13/02/20", "dd/mm/yy", At(2020, 2, 13)},
    {"31.12.99", "dd.mm.yy", At(2099, 12, 31)},
    {"31-12-99", "dd-mm-yy", At(2099, 12, 31)},
    {"05 FEB 20", "dd mon yy", At(2020, 2, 5)},
    {"Feb 5, 20", "mon dd, yy", At(2020, 2, 5)},
    {"02-13-20", "mm-dd-yy", At(2020, 2, 13)},
    {"99/12/31", "yy/mm/dd", At(2099, 12, 31)},
    {"991231", "yymmdd", At(2099, 12, 31)},
    {"202012", "yyyymm", At(2020, 12, 1)},
    {"2020-12", "yyyy-mm", At(2020, 12, 1)},
    {"02/13/20 10:30:45 PM", "mm/dd/yy hh:mi:ss AM", At(2020, 2, 13, 22, 30, 45)},
    {"2020-02-13", "yyyy-mm-dd", At(2020, 2, 13)},
    {"13/02/2020 10:30:45", "dd/mm/yyyy hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"02.13.2020 10.30.45", "mm.dd.yyyy hh24.mi.ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020/02/13 10:30", "yyyy/mm/dd hh24:mi", At(2020, 2, 13, 10, 30)},
    {"13/02/2020 10:30", "dd/mm/yyyy hh24:mi", At(2020, 2, 13, 10, 30)},
    {"05-Feb-20", "dd-mon-yy", At(2020, 2, 5)},
    {"2020/02/13 PM 10:30:45", "yyyy/mm/dd AM hh:mi:ss", At(2020, 2, 13, 22, 30, 45)},
    {"2020-02-13 AM 12:30:45", "yyyy-mm-dd AM hh:mi:ss", At(2020, 2, 13, 0, 30, 45)},
    {"2020-02-13-10.30.45.123456", "yyyy-mm-dd-hh24.mi.ss.ffffff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020-02-13 10:30:45.987654", "yyyy-mm-dd hh24:mi:ss.ffffff", At(2020, 2, 13, 10, 30, 45, 987)},
    {"2020-02-13 10:30:45.1234567", "yyyy-mm-dd hh24:mi:ss.fffffff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020-02-13 10:30:45.123456789", "yyyy-mm-dd hh24:mi:ss.fffffffff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020-02-13 10:30:45.1234567 +05:30", "yyyy-mm-dd hh24:mi:ss.fffffff TZR",
     WithOffset(At(2020, 2, 13, 10, 30, 45, 123), 330)},
    {"2020-02-13 10:30:45.123456-08:00", "yyyy-mm-dd hh24:mi:ss.ffffffTZR",
     WithOffset(At(2020, 2, 13, 10, 30, 45, 123), -480)},
    {"Thu, 13 Feb 2020", "dy, dd mon yyyy", At(2020, 2, 13)},
    {"Thu, 13 Feb 2020 10:30:45 +0100", "dy, dd mon yyyy hh24:mi:ss TZR",
     WithOffset(At(2020, 2, 13, 10, 30, 45), 60)},
    {"Thu Feb 13 2020 10:30:45 GMT-0330", "dy mon dd yyyy hh24:mi:ss GMTTZR",
     WithOffset(At(2020, 2, 13, 10, 30, 45), -210)},
    {"Thu Feb 13 10:30:45 +0100 2020", "dy mon dd hh24:mi:ss TZR yyyy",
     WithOffset(At(2020, 2, 13, 10, 30, 45), 60)},
    {"ISODate(\"2020-02-13T10:30:45.123Z\")", "ISODate", WithOffset(At(2020, 2, 13, 10, 30, 45, 123), 0)},
    {"2020-02-13 10:30:45+05:30", "yyyy-mm-dd hh24:mi:ssTZR", WithOffset(At(2020, 2, 13, 10, 30, 45), 330)},
    {"2020-02-13 10:30:45Z", "yyyy-mm-dd hh24:mi:ssZ", WithOffset(At(2020, 2, 13, 10, 30, 45), 0)},
    {"2020-02-13T10:30:45Z", "yyyy-mm-ddThh24:mi:ssZ", WithOffset(At(2020, 2, 13, 10, 30, 45), 0)},
    {"2020-02-13T10:30:45.123Z", "yyyy-mm-ddThh24:mi:ss.fffZ",
     WithOffset(At(2020, 2, 13, 10, 30, 45, 123), 0)},
    {"2020-02-13T10:30:45.123456Z", "yyyy-mm-ddThh24:mi:ss.ffffffZ",
     WithOffset(At(2020, 2, 13, 10, 30, 45, 123), 0)},
    {"2020-02-13T10:30:45.123456", "yyyy-mm-ddThh24:mi:ss.ffffff", At(2020, 2, 13, 10, 30, 45, 123)},
    {"2020-02-13T10:30:45", "yyyy-mm-ddThh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020-02-13T10:30:45-05:00", "yyyy-mm-ddThh24:mi:ssTZR", WithOffset(At(2020, 2, 13, 10, 30, 45), -300)},
    {"2020-02-13T10:30:45.123+05:30", "yyyy-mm-ddThh24:mi:ss.fffTZR",
     WithOffset(At(2020, 2, 13, 10, 30, 45, 123), 330)},
    {"13.02.2020.", "dd.mm.yyyy.", At(2020, 2, 13)},
    {"13.02.2020. 10:30:45", "dd.mm.yyyy. hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"13.02.2020 10:30:45", "dd.mm.yyyy hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020/02/13 10:30:45", "yyyy/mm/dd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"02/13/20 10:30:45", "mm/dd/yy hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"20-02-13 10:30", "dd-mm-yy hh24:mi", At(2020, 2, 13, 10, 30)},
    {"02/13/2020 10:30:45 PM", "mm/dd/yyyy hh:mi:ss AM", At(2020, 2, 13, 22, 30, 45)},
    {"13/02/2020 10:30:45 AM", "dd/mm/yyyy hh:mi:ss AM", At(2020, 2, 13, 10, 30, 45)},
    {"02/13/20 10:30 PM", "mm/dd/yy hh:mi AM", At(2020, 2, 13, 22, 30)},
    {"13/02/2020 10.30", "dd/mm/yyyy hh24.mi", At(2020, 2, 13, 10, 30)},
    {"2020_02_13_10:30:45", "yyyy_mm_dd_hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020_02_13 10:30:45", "yyyy_mm_dd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020_02_13 10_30_45", "yyyy_mm_dd hh24_mi_ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020:02:13", "yyyy:mm:dd", At(2020, 2, 13)},
    {"2020:02:13 10:30:45", "yyyy:mm:dd hh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
    {"2020:02:13 10:30:45-03:00", "yyyy:mm:dd hh24:mi:ssTZR", WithOffset(At(2020, 2, 13, 10, 30, 45), -180)},
    {"2020-02-13 10:30:45 UTC", "yyyy-mm-dd hh24:mi:ss UTC", WithOffset(At(2020, 2, 13, 10, 30, 45), 0)},
    {"0.75", "Excel Time", At(1899, 12, 30, 18)},
    {"43874", "Excel Date", At(2020, 2, 13)},
    {"43874.4375", "Excel DateTime", At(2020, 2, 13, 10, 30)},
};

} // namespace

// Walks the whole table. Detection must pick the listed row, and parsing with that row must give
// the listed value. Afterwards every entry of the format list except Auto Detect must have
// appeared in at least one case, so a row added to the detection table without a case here fails
// this test.
TEST(DateFormatDetector, EveryLayoutIsDetectedByItsRowAndReadsToItsValue) {
    TDateFormatParser parser(EnglishNames());
    std::set<std::string> covered;
    for (const TLayoutCase& c : LayoutCases) {
        // Attaches the text to every failure raised inside this iteration, since the same checks
        // run for each case.
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(parser.DetectFormat(c.Text), c.Format);
        // ParseDateTime throws on a text it cannot read; catching here records the failure and
        // lets the loop check the remaining cases instead of ending the test.
        try {
            EXPECT_EQ(Describe(parser.ParseDateTime(c.Text, c.Format)), Describe(c.Value));
        } catch (const Exception& error) {
            ADD_FAILURE() << error.what();
        }
        // Formats are collected even when a check above failed, so the coverage check reports only
        // rows that truly have no case.
        covered.insert(c.Format);
    }
    for (const std::string& format : parser.GetFormatList()) {
        // The Auto Detect entry is not a layout and can have no case of its own.
        if (format == TDateFormatParser::AutoDetect) continue;
        EXPECT_TRUE(covered.count(format)) << "no case for " << format;
    }
}

// Several texts fit more than one row; the expected format is whichever row comes first in the
// detection table, so reordering rows changes these results.
TEST(DateFormatDetector, AmbiguousTextsAreSettledByTableOrder) {
    struct TCase {
        const char* Text;
        const char* Format;
    };
    const TCase cases[] = {
        {"01/02/2020", "mm/dd/yyyy"},            // both numbers could be the month: month first
        {"12/12/2020", "mm/dd/yyyy"},
        {"13/02/2020", "dd/mm/yyyy"},            // a first number above 12 is a day
        {"01/02/2020 10:30:45", "dd/mm/yyyy hh24:mi:ss"}, // with a time the day-first row comes first
        {"01/02/2020 10:30:45 PM", "mm/dd/yyyy hh:mi:ss AM"},
        {"01.02.2020", "dd.mm.yyyy"},
        {"19991231", "yyyymmdd"},                // eight digits starting with a century
        {"20200213", "yyyymmdd"},
        {"21000213", "Cannot Detect"},
        {"201012", "yymmdd"},                    // six digits read as year-month-day first
        {"2020", "Excel Date"},                  // a lone year
        {"7", "Excel Date"},
        {"0.5", "Excel Time"},                   // "0." before the other Excel rows
        {"12345.5", "Excel DateTime"},
        {"20/02/13", "dd/mm/yy"},                // day-first two-digit year before year-first
        {"2020-02-13 10:30:45", "yyyy-mm-dd hh24:mi:ss"},
        {"  '2020-02-13'  ", "yyyy-mm-dd"},      // trimmed, then quotes removed
        {"\"2020-02-13 10:30:45\"", "yyyy-mm-dd hh24:mi:ss"},
        {"\"'2020-02-13'\"", "yyyy-mm-dd"},
        {"2020-02-13t10:30:45z", "yyyy-mm-ddThh24:mi:ssZ"}, // detection upper-cases
        {"isodate(\"2020-02-13\")", "ISODate"},
        {"ISODate whatever follows", "ISODate"},
        {"05 feb 2020", "dd mon yyyy"},
        {"", "Cannot Detect"},
        {"hello", "Cannot Detect"},
        {"2020-13-45", "Cannot Detect"},
        {"2020-02-13 10:30:45.1234", "Cannot Detect"},
    };
    // A bare detector is used, without locale names, so these expectations rest on the English
    // names and the table order alone. "Cannot Detect" is the text Detect returns when no row
    // matches.
    TDateFormatDetector detector;
    for (const TCase& c : cases) EXPECT_EQ(detector.Detect(c.Text), c.Format) << c.Text;
}

TEST(DateFormatParser, FormatListDefaultFormatAndDetectFormatOrDefault) {
    TDateFormatParser parser(EnglishNames());
    const std::vector<std::string>& list = parser.GetFormatList();
    // The list is the Auto Detect entry followed by the 88 detection rows. The loop below checks
    // that entry i is row i - 1; for example list[59], "ISODate", is row 58.
    ASSERT_EQ(list.size(), 89u);
    EXPECT_EQ(list[0], "Auto Detect");
    EXPECT_EQ(list[1], "dd/mon/yyyy:hh24:mi:ss TZR");
    EXPECT_EQ(list[59], "ISODate");
    EXPECT_EQ(list[88], "Excel DateTime");
    // Duplicate names would make IndexOf ambiguous, so the list must hold each name once.
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(parser.Detector().IndexOf(list[i]), static_cast<int>(i - 1));

    // A name already in the list comes back unchanged.
    EXPECT_EQ(parser.NormalizeFormat("dd mon yy"), "dd mon yy");
    EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh24:mi:ss");
    // When detection fails, the default format is returned in place of "Cannot Detect", so callers
    // always get a usable format; a readable text still gets its own row.
    EXPECT_EQ(parser.DetectFormatOrDefault("not a date"), "yyyy-mm-dd hh24:mi:ss");
    EXPECT_EQ(parser.DetectFormatOrDefault("2020-02-13"), "yyyy-mm-dd");
}

// Each case parses with an explicit format, so this checks the field readers rather than
// detection.
TEST(DateFormatParser, ReadsEveryFieldKind) {
    TDateFormatParser parser(EnglishNames());
    // Two-digit years always land in 2000-2099 here: "50" gives 2050 and "00" gives 2000.
    // Fractions are cut, not rounded, to milliseconds: ".000999" gives 0 and ".9999999" gives 999,
    // while ".5" scales up to 500 and ".05" to 50. Excel serials count days from 1899-12-30, so 61
    // is 1900-03-01 and 0.000011574 of a day is one second.
    const TLayoutCase cases[] = {
        // years: four digits, two digits (always 2000s), century + two digits
        {"1850-07-04", "yyyy-mm-dd", At(1850, 7, 4)},
        {"04/07/50", "dd/mm/yy", At(2050, 7, 4)},
        {"00.07.04", "yy.mm.dd", At(2000, 7, 4)},
        {"19500704", "yyyymmdd", At(1950, 7, 4)},
        {"500704", "yymmdd", At(2050, 7, 4)},
        // month and day numbers with and without leading zeros
        {"7/4/2020", "mm/dd/yyyy", At(2020, 7, 4)},
        {"2020-1-9", "yyyy-mm-dd", At(2020, 1, 9)},
        // month names: short, full, capitals, a final full stop, "Sept"
        {"04 JUL 2020", "dd mon yyyy", At(2020, 7, 4)},
        {"04 july 2020", "dd mon yyyy", At(2020, 7, 4)},
        {"04 February 2020", "dd mon yyyy", At(2020, 2, 4)},
        {"04 Sept 2020", "dd mon yyyy", At(2020, 9, 4)},
        {"December 25, 2020", "mon dd, yyyy", At(2020, 12, 25)},
        {"Sep. 4, 20", "mon dd, yy", At(2020, 9, 4)},
        {"04-MAY-21", "dd-mon-yy", At(2021, 5, 4)},
        // hours, minutes, seconds at their limits
        {"2020-02-13 23:59:59", "yyyy-mm-dd hh24:mi:ss", At(2020, 2, 13, 23, 59, 59)},
        {"2020-02-13 0:0:0", "yyyy-mm-dd hh24:mi:ss", At(2020, 2, 13)},
        {"20200213000102", "yyyymmddhh24miss", At(2020, 2, 13, 0, 1, 2)},
        // fractions: 1, 2, 3, 6, 7 and 9 digits, read to milliseconds
        {"2020-02-13 10:30:45.0", "yyyy-mm-dd hh24:mi:ss.f", At(2020, 2, 13, 10, 30, 45)},
        {"2020-02-13 10:30:45.9", "yyyy-mm-dd hh24:mi:ss.f", At(2020, 2, 13, 10, 30, 45, 900)},
        {"2020-02-13 10:30:45.05", "yyyy-mm-dd hh24:mi:ss.ff", At(2020, 2, 13, 10, 30, 45, 50)},
        {"2020-02-13 10:30:45.007", "yyyy-mm-dd hh24:mi:ss.fff", At(2020, 2, 13, 10, 30, 45, 7)},
        {"2020-02-13 10:30:45.000999", "yyyy-mm-dd hh24:mi:ss.ffffff", At(2020, 2, 13, 10, 30, 45, 0)},
        {"2020-02-13 10:30:45.9999999", "yyyy-mm-dd hh24:mi:ss.fffffff", At(2020, 2, 13, 10, 30, 45, 999)},
        {"2020-02-13 10:30:45.010000000", "yyyy-mm-dd hh24:mi:ss.fffffffff", At(2020, 2, 13, 10, 30, 45, 10)},
        // offsets: hours only, hhmm, hh:mm, negative, Z in any case, UTC
        {"2020-02-13T10:30:45+05", "yyyy-mm-ddThh24:mi:ssTZR", WithOffset(At(2020, 2, 13, 10, 30, 45), 300)},
        {"2020-02-13T10:30:45+0545", "yyyy-mm-ddThh24:mi:ssTZR",
         WithOffset(At(2020, 2, 13, 10, 30, 45), 345)},
        {"2020-02-13T10:30:45-09:30", "yyyy-mm-ddThh24:mi:ssTZR",
         WithOffset(At(2020, 2, 13, 10, 30, 45), -570)},
        {"2020-02-13T10:30:45z", "yyyy-mm-ddThh24:mi:ssZ", WithOffset(At(2020, 2, 13, 10, 30, 45), 0)},
        {"2020-02-13 10:30:45 utc", "yyyy-mm-dd hh24:mi:ss UTC", WithOffset(At(2020, 2, 13, 10, 30, 45), 0)},
        // texts as detection sees them: lower-case letters of the layout, blanks, quotes
        {"2020-02-13t10:30:45", "yyyy-mm-ddThh24:mi:ss", At(2020, 2, 13, 10, 30, 45)},
        {"  '2020-02-13'  ", "yyyy-mm-dd", At(2020, 2, 13)},
        // ISODate texts, with and without time and offset
        {"ISODate(\"2020-02-13\")", "ISODate", At(2020, 2, 13)},
        {"ISODate(\"2020-02-13T10:30:45+01:00\")", "ISODate", WithOffset(At(2020, 2, 13, 10, 30, 45), 60)},
        {"ISODate('2020-02-13T10:30:45.5')", "ISODate", At(2020, 2, 13, 10, 30, 45, 500)},
        // spreadsheet serials
        {"0", "Excel Date", At(1899, 12, 30)},
        {"61", "Excel Date", At(1900, 3, 1)},
        {"0.", "Excel Time", At(1899, 12, 30)},
        {"0.000011574", "Excel Time", At(1899, 12, 30, 0, 0, 1)},
        {"44197.999988426", "Excel DateTime", At(2021, 1, 1, 23, 59, 59)},
    };
    // Same catch-and-continue pattern as the layout test, so one bad case does not hide the rest.
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            EXPECT_EQ(Describe(parser.ParseDateTime(c.Text, c.Format)), Describe(c.Value));
        } catch (const Exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Expected hours for the designator field: 12 AM maps to 0, 12 PM stays 12, 1 to 11 PM gain twelve
// hours, and 0 PM gives 12. An hour above 12 is left as written whatever the designator says, and
// designators match in either case.
TEST(DateFormatParser, AmPmFollowsTheTwelveHourClock) {
    TDateFormatParser parser(EnglishNames());
    struct TCase {
        const char* Text;
        int Hour;
    };
    const TCase cases[] = {
        {"12:00:00 AM", 0}, {"12:30:00 am", 0}, {"1:00:00 AM", 1},  {"11:59:59 AM", 11},
        {"12:00:00 PM", 12}, {"1:00:00 PM", 13}, {"11:15:00 pm", 23}, {"0:15:00 PM", 12},
        {"13:00:00 PM", 13}, {"14:00:00 am", 14}, // a 24-hour value stays as it is
    };
    // Only Hour is checked; the format is given, so detection plays no part.
    for (const TCase& c : cases)
        EXPECT_EQ(parser.ParseDateTime(c.Text, "hh24:mi:ss AM").Hour, c.Hour) << c.Text;
    // An empty designator (two blanks between date and time) leaves the hour as written.
    EXPECT_EQ(parser.DetectFormat("2021/03/01  12:05:00"), "yyyy/mm/dd AM hh:mi:ss");
    EXPECT_EQ(parser.ParseDateTime("2021/03/01  12:05:00", "yyyy/mm/dd AM hh:mi:ss").Hour, 12);
    // With no blank between minutes and designator, "12:05AM" still reads as just after midnight;
    // the designator-before-time layout on the next line follows the same rule.
    EXPECT_EQ(parser.ParseDateTime("Mar 1 2021 12:05AM", "mon dd yyyy hh:miAM").Hour, 0);
    EXPECT_EQ(parser.ParseDateTime("2021/03/01 AM 12:05:00", "yyyy/mm/dd AM hh:mi:ss").Hour, 0);
}

// "Auto Detect" makes ParseDateTime detect per call, so texts of different layouts read through
// one parser and one format name. A text that no row matches throws EConvertError instead of being
// read with some default.
TEST(DateFormatParser, AutoDetectReadsEachTextInItsOwnFormat) {
    TDateFormatParser parser(EnglishNames());
    EXPECT_EQ(Describe(parser.ParseDateTime("13/02/2020", "Auto Detect")), Describe(At(2020, 2, 13)));
    EXPECT_EQ(Describe(parser.ParseDateTime("2020-02-13T10:30:45Z", "Auto Detect")),
              Describe(WithOffset(At(2020, 2, 13, 10, 30, 45), 0)));
    EXPECT_THROW(parser.ParseDateTime("hello", "Auto Detect"), EConvertError);
}

// Every failure is an EConvertError whose message names the text and the cause. An unknown format
// name is reported before the text is looked at. A text that fits the layout is then checked
// against the calendar: days per month with leap years, month 1-12, year from 1, and hour 0-23. A
// fraction must have exactly as many digits as its format asks, so ".5" fails "ff".
TEST(DateFormatParser, RejectsTextsThatDoNotReadAsADate) {
    TDateFormatParser parser(EnglishNames());
    struct TCase {
        const char* Text;
        const char* Format;
        const char* Message;
    };
    const TCase cases[] = {
        {"13/02/2020", "yyyy-mm-dd", "Date \"13/02/2020\" does not match the date format \"yyyy-mm-dd\""},
        {"", "yyyy-mm-dd", "Date \"\" does not match the date format \"yyyy-mm-dd\""},
        {"2020-02-13", "yyyy/dd/mm", "Unknown date format: \"yyyy/dd/mm\""},
        {"2020-02-13", "Cannot Detect", "Unknown date format: \"Cannot Detect\""},
        {"2020-04-31", "yyyy-mm-dd",
         "Date \"2020-04-31\" is outside the calendar: day 31 does not exist in month 4 of 2020"},
        {"2021-02-29", "yyyy-mm-dd",
         "Date \"2021-02-29\" is outside the calendar: day 29 does not exist in month 2 of 2021"},
        {"2020-00-13", "yyyy-mm-dd", "Date \"2020-00-13\" is outside the calendar: month 0 is out of range"},
        {"0000-01-13", "yyyy-mm-dd", "Date \"0000-01-13\" is outside the calendar: year 0 is out of range"},
        {"2020-02-13 24:00:00", "yyyy-mm-dd hh24:mi:ss",
         "Date \"2020-02-13 24:00:00\" is outside the calendar: hour 24 is out of range"},
        {"05 Foo 2020", "dd mon yyyy", "Date \"05 Foo 2020\" has no month name: \"Foo\""},
        {"05  2020", "dd mon yyyy", "Date \"05  2020\" has no month name: \"\""},
        {"10:30:45 XM", "hh24:mi:ss AM", "Date \"10:30:45 XM\" has no AM/PM designator: \"XM\""},
        {"ISODate(\"2020-13-01\")", "ISODate",
         "Date \"ISODate(\"2020-13-01\")\" does not hold an ISO 8601 date and time"},
        {"ISODate 2020-01-01", "ISODate", "Date \"ISODate 2020-01-01\" is not an ISODate(\"...\") text"},
        {"2020-02-13 10:30:45.5", "yyyy-mm-dd hh24:mi:ss.ff",
         "Date \"2020-02-13 10:30:45.5\" does not match the date format \"yyyy-mm-dd hh24:mi:ss.ff\""},
    };
    for (const TCase& c : cases) {
        // Reaching the next line means the text was accepted; printing the value shows what it was
        // read as.
        try {
            const TDateTimeValue value = parser.ParseDateTime(c.Text, c.Format);
            ADD_FAILURE() << c.Text << " read as " << Describe(value);
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
    }
    // A long text is cut in the message.
    const std::string longText(500, '7');
    try {
        parser.ParseDateTime(longText, "yyyy-mm-dd");
        ADD_FAILURE() << "a long text read as a date";
    } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Date \"" + std::string(64, '7') + "...\" does not match the date format \"yyyy-mm-dd\"");
    }
    // After an error the parser goes on reading good texts of the same format.
    EXPECT_EQ(parser.ParseDateTime("2020-02-29", "yyyy-mm-dd").Day, 29);
}

// Reading "C" gives the English names the other tests rely on. A locale that cannot be found
// yields those same names rather than an error or empty lists.
TEST(DateLocaleTranslator, ReadsTheCLocaleAndFallsBackToItForUnknownLocales) {
    const TDateLocaleNames c = TDateLocaleTranslator::ReadLocaleNames("C");
    EXPECT_EQ(c.AmDesignator, "AM");
    EXPECT_EQ(c.PmDesignator, "PM");
    EXPECT_EQ(c.ShortMonthNames[0], "Jan");
    EXPECT_EQ(c.ShortMonthNames[11], "Dec");
    EXPECT_EQ(c.LongMonthNames[8], "September");

    // A locale name that does not exist; the result must match the "C" names.
    const TDateLocaleNames missing = TDateLocaleTranslator::ReadLocaleNames("xx_NOWHERE.UTF-8");
    EXPECT_EQ(missing.ShortMonthNames, c.ShortMonthNames);
    EXPECT_EQ(missing.PmDesignator, "PM");
}

// The translator maps local names onto English ones. ContainsLocalMonth and ContainsLocalAmPm look
// only for the local words, so a text holding only English words is not reported.
// TranslateMonthNames writes English short month names in lower case, and TranslateAmPm writes the
// upper-case English designators.
TEST(DateLocaleTranslator, TranslatesLocalMonthNamesAndDesignators) {
    const TDateLocaleTranslator german(GermanNames());
    EXPECT_TRUE(german.ContainsLocalMonth("5 Mär 2020"));
    EXPECT_FALSE(german.ContainsLocalMonth("5 March 2020 is ok"));
    EXPECT_EQ(german.TranslateMonthNames("5 Mär 2020"), "5 mar 2020");
    EXPECT_EQ(german.TranslateMonthNames("Okt/Dez"), "oct/dec");
    EXPECT_TRUE(german.ContainsLocalAmPm("10:30 nachm."));
    EXPECT_FALSE(german.ContainsLocalAmPm("10:30 PM"));
    EXPECT_EQ(german.TranslateAmPm("10:30 nachm."), "10:30 PM");
    EXPECT_EQ(german.TranslateAmPm("10:30 vorm."), "10:30 AM");

    struct TCase {
        const char* Word;
        int Month;
    };
    // Cases for MonthNameToNumber. Letter case is ignored, a final full stop and surrounding
    // blanks are dropped, and local and English names both count in short or long form, as does
    // "Sept". Anything else gives 0, including an empty word, a number, or a name with extra
    // letters.
    const TCase cases[] = {
        {"jan", 1},   {"JAN", 1},      {"Feb", 2},   {"February", 2}, {"feb.", 2}, {"Mär", 3},
        {"MäR", 3},   {"März", 3},     {"Mai", 5},   {"may", 5},      {"Okt", 10}, {"Oktober", 10},
        {"Sept", 9},  {" Dez ", 12},   {"Foo", 0},   {"", 0},         {"janx", 0}, {"1", 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(german.MonthNameToNumber(c.Word), c.Month) << c.Word;

    // ReadDayHalf separates an empty word (None), a known designator in either language and any
    // case, and an unknown word (Unknown).
    EXPECT_EQ(german.ReadDayHalf(""), TDayHalf::None);
    EXPECT_EQ(german.ReadDayHalf("nachm."), TDayHalf::Pm);
    EXPECT_EQ(german.ReadDayHalf("VORM."), TDayHalf::Am);
    EXPECT_EQ(german.ReadDayHalf("pm"), TDayHalf::Pm);
    EXPECT_EQ(german.ReadDayHalf("abends"), TDayHalf::Unknown);
}

// With German names the parser both detects and reads local month names, short or long. Local
// designators follow the same twelve-hour rule: "nachm." adds twelve hours to 10, and 12 with
// "vorm." becomes 0.
TEST(DateFormatParser, ReadsLocalMonthNamesAndDesignators) {
    TDateFormatParser parser(GermanNames());
    EXPECT_EQ(parser.DetectFormat("05 Mär 2020"), "dd mon yyyy");
    EXPECT_EQ(Describe(parser.ParseDateTime("05 Mär 2020", "dd mon yyyy")), Describe(At(2020, 3, 5)));
    EXPECT_EQ(Describe(parser.ParseDateTime("05 Dezember 2020", "dd mon yyyy")), Describe(At(2020, 12, 5)));
    EXPECT_EQ(Describe(parser.ParseDateTime("10:30:45 nachm.", "hh24:mi:ss AM")),
              Describe(At(1900, 1, 1, 22, 30, 45)));
    EXPECT_EQ(Describe(parser.ParseDateTime("12:30:45 vorm.", "hh24:mi:ss AM")),
              Describe(At(1900, 1, 1, 0, 30, 45)));
}

// Checks ToUnixMilliseconds against the C library's timegm, which reads the broken-down fields as
// UTC. The values run from year 1 to 9999 and include a leap day, dates before 1970 and the Excel
// epoch, so negative results are covered as well.
TEST(DateTimeValue, MillisecondsSinceTheEpochMatchTheCLibrary) {
    const TDateTimeValue values[] = {
        At(1970, 1, 1),          At(2020, 2, 29, 23, 59, 59, 999), At(1900, 1, 1),
        At(1899, 12, 30, 18),    At(1, 1, 1),                      At(9999, 12, 31, 23, 59, 59, 999),
        At(2000, 3, 1, 12, 0, 1, 5),
    };
    for (const TDateTimeValue& value : values) {
        // Zero-initialised so that fields not set below do not affect timegm.
        std::tm parts{};
        // std::tm counts years from 1900 and months from 0, hence the adjustments.
        parts.tm_year = value.Year - 1900;
        parts.tm_mon = value.Month - 1;
        parts.tm_mday = value.Day;
        parts.tm_hour = value.Hour;
        parts.tm_min = value.Minute;
        parts.tm_sec = value.Second;
        // timegm gives whole seconds, and std::tm has no milliseconds field; the seconds are
        // widened before scaling so the product cannot overflow, and the milliseconds are added
        // afterwards.
        const int64_t expected = static_cast<int64_t>(timegm(&parts)) * 1000 + value.Millisecond;
        EXPECT_EQ(value.ToUnixMilliseconds(), expected) << Describe(value);

        // The way back gives a value marked with offset 0, so the round trip is compared against
        // the original with that offset added.
        const TDateTimeValue back = TDateTimeValue::FromUnixMilliseconds(expected);
        EXPECT_EQ(Describe(back), Describe(WithOffset(value, 0)));

        // An offset east of UTC names an earlier instant.
        EXPECT_EQ(WithOffset(value, 330).ToUnixMilliseconds(), expected - 330 * 60000);
        EXPECT_EQ(WithOffset(value, -480).ToUnixMilliseconds(), expected + 480 * 60000);
    }
}

// Every text names 10:30:45 UTC on 13 February 2020 once its offset is removed. For example,
// 16:00:45+05:30 minus 5 h 30 gives 10:30:45, and 23:30:45 on the 12th at -11:00, plus 11 h,
// crosses midnight to 10:30:45 on the 13th.
TEST(DateTimeValue, IsoTextsGiveTheInstantTheyName) {
    TDateFormatParser parser(EnglishNames());
    const char* const sameInstant[][2] = {
        {"2020-02-13T10:30:45Z", "yyyy-mm-ddThh24:mi:ssZ"},
        {"2020-02-13T16:00:45+05:30", "yyyy-mm-ddThh24:mi:ssTZR"},
        {"2020-02-13T05:30:45-05:00", "yyyy-mm-ddThh24:mi:ssTZR"},
        {"2020-02-13T11:30:45.000+01:00", "yyyy-mm-ddThh24:mi:ss.fffTZR"},
        {"2020-02-12 23:30:45.0000000 -11:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR"},
        {"ISODate(\"2020-02-13T10:30:45Z\")", "ISODate"},
        {"2020-02-13T10:30:45", "yyyy-mm-ddThh24:mi:ss"}, // no zone: read as UTC
    };
    // The reference value carries no offset and, as the no-zone case shows, counts as UTC.
    const int64_t expected = At(2020, 2, 13, 10, 30, 45).ToUnixMilliseconds();
    for (const auto& c : sameInstant)
        EXPECT_EQ(parser.ParseDateTime(c[0], c[1]).ToUnixMilliseconds(), expected) << c[0];

    TDateTimeValue value;
    // TryParseIsoDateTime accepts a blank in place of "T" and a time without seconds; it signals
    // failure by returning false rather than by throwing.
    EXPECT_TRUE(TryParseIsoDateTime("2020-02-13 10:30", value));
    EXPECT_EQ(Describe(value), Describe(At(2020, 2, 13, 10, 30)));
    // Each rejected text breaks one rule: a one-digit month, an hour without minutes, a one-digit
    // offset hour, trailing text, a day the month lacks, a dot with no fraction digits, and hour
    // 24.
    for (const char* bad : {"2020-2-13", "2020-02-13T10", "2020-02-13T10:30:45+5", "2020-02-13X",
                            "2020-02-30", "2020-02-13T10:30:45.", "2020-02-13T24:00:00"})
        EXPECT_FALSE(TryParseIsoDateTime(bad, value)) << bad;
}

// MatchFormat returns an empty string unless the matcher is enabled, accepts the column type and
// has a parser. A default-constructed matcher meets none of the three, so it proposes nothing.
TEST(DateFormatMatcher, ProposesNothingUnlessEnabledAcceptingAndWithAParser) {
    const std::vector<std::vector<std::string>> samples = {{"2020-02-13", "x"}};
    TDateFormatMatcher matcher;
    EXPECT_FALSE(matcher.IsEnabled());
    EXPECT_FALSE(matcher.AcceptsType("ftDateTime"));
    EXPECT_EQ(matcher.GetParser(), nullptr);
    EXPECT_EQ(matcher.MatchFormat("ftString", 0, samples), "");

    // The gate itself: a matcher that is enabled, accepts the type and has a parser is asked.
    class TEnabledMatcher : public TDateFormatMatcher {
    public:
        // Built from the English names so that the proposal does not depend on the machine's
        // locale.
        TDateFormatParser Parser{EnglishNames()};
        // Clearing this lets the test check the parser gate alone while the other two gates still
        // pass.
        bool HasParser = true;
        TDateFormatParser* GetParser() override { return HasParser ? &Parser : nullptr; }
        bool IsEnabled() const override { return true; }
        bool AcceptsType(std::string_view type) const override { return type == "ftString"; }
        // Detects from the first sample row only, which is enough here because the sample has a
        // single row.
        std::string MatchColumn(int column, const std::vector<std::vector<std::string>>& rows) override {
            return Parser.DetectFormat(rows[0][column]);
        }
    };
    TEnabledMatcher enabled;
    // All gates pass, so column 0 of the first row is detected. A type that AcceptsType refuses
    // still gives "", even though the matcher is enabled and has a parser.
    EXPECT_EQ(enabled.MatchFormat("ftString", 0, samples), "yyyy-mm-dd");
    EXPECT_EQ(enabled.MatchFormat("ftInteger", 0, samples), "");
    enabled.HasParser = false;
    EXPECT_EQ(enabled.MatchFormat("ftString", 0, samples), "");
}

// RegisterParsingClasses must run first so that the class can be found by its "unit.class" name.
// CreateObjectAs builds the object and returns it typed as the base TDateFormatParser, and the
// result must not be null. The SQLite parser detects "2020-02-13" the same way the base parser
// does.
TEST(SqliteDateFormatParser, IsCreatedByItsComposedClassName) {
    RegisterParsingClasses();
    auto parser = TRttiUtil::CreateObjectAs<TDateFormatParser>(
        "USqliteDateFormatParser.TSqliteDateFormatParser", "TObject");
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->ClassName(), "TSqliteDateFormatParser");
    EXPECT_EQ(parser->DetectFormat("2020-02-13"), "yyyy-mm-dd");
}
