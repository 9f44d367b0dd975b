// Date and time texts: recognising which of a fixed list of layouts a text follows (the detector),
// reading a text of a known layout into a date-time value (the parser), the user's local month
// names and AM/PM words (the translator), and the destination-side matcher, which proposes no
// format. The layouts' patterns are compiled once per process (PCRE2, JIT where available) and
// shared read-only; each detector and parser keeps its own match buffers, so detecting and parsing
// a value allocate nothing once warm. A detector or parser is used by one thread at a time.
#pragma once

#include "base/URttiUtil.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// A date and time as a text writes it. Year..Millisecond are the wall-clock fields (Year 1 to 9999).
// HasOffset tells whether the text named its UTC offset ("Z", "UTC", "+05:30", "-0700", "GMT+1");
// OffsetMinutes is then the offset east of UTC, and the value names the instant wall clock minus
// offset. A text without an offset names no zone; its wall clock is taken as UTC.
struct TDateTimeValue {
    int Year = 1900;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
    bool HasOffset = false;
    int OffsetMinutes = 0;

    // Milliseconds since 1970-01-01T00:00:00Z of the instant named (the value of a BSON UTC datetime).
    int64_t ToUnixMilliseconds() const;
    // The UTC wall clock of an instant; HasOffset is true with offset 0.
    static TDateTimeValue FromUnixMilliseconds(int64_t milliseconds);
    // Whether year, month, day and time lie in the calendar (year 1 to 9999, milliseconds 0 to 999).
    bool IsInCalendar() const;

    bool operator==(const TDateTimeValue&) const = default;
};

// Reads an ISO 8601 date-time "yyyy-mm-dd", optionally followed by "T" (or a blank) and
// "hh:mi[:ss[.fraction]]" and by "Z" or an offset "+hh", "+hhmm", "+hh:mm" (or "-"). Returns false
// for any other text and for values outside the calendar.
bool TryParseIsoDateTime(std::string_view text, TDateTimeValue& value);

struct TDateFormatTable;
struct TDateMatchBuffer;

// The ordered table of 88 layouts; the first whose pattern matches a text names its format.
class TDateFormatDetector {
public:
    TDateFormatDetector();
    ~TDateFormatDetector();
    TDateFormatDetector(const TDateFormatDetector&) = delete;
    TDateFormatDetector& operator=(const TDateFormatDetector&) = delete;

    // The format name of the value (trimmed, upper-cased, enclosing double and then single quotes
    // removed before matching), or CannotDetect.
    const std::string& Detect(std::string_view value);
    // The table position (0-based) of the value's format, or -1.
    int DetectIndex(std::string_view value);

    int FormatCount() const;
    const std::string& FormatName(int index) const;
    // The table position of a format name (exact spelling), or -1.
    int IndexOf(std::string_view format) const;

    static const std::string CannotDetect;

private:
    const TDateFormatTable& Table_;
    std::unique_ptr<TDateMatchBuffer> Match_;
    std::string Normalized_;
};

// The words of the user's locale that dates carry: the AM and PM designators and the month names.
// Designators and names that the locale leaves empty, or gives in an encoding other than UTF-8, are
// empty here and never match.
struct TDateLocaleNames {
    std::string AmDesignator;
    std::string PmDesignator;
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
};

enum class TDayHalf { None, Am, Pm, Unknown };

// Translates the user's local month names and AM/PM designators to their English forms and month
// words to month numbers. English names are always understood besides the local ones.
class TDateLocaleTranslator {
public:
    // The names of the user's locale (LC_ALL, LC_TIME, LANG), read without changing the process locale.
    TDateLocaleTranslator();
    explicit TDateLocaleTranslator(TDateLocaleNames names);

    // The names of the named locale ("" for the user's); a locale that is not installed gives the
    // names of the "C" locale (English).
    static TDateLocaleNames ReadLocaleNames(const char* localeName);

    const TDateLocaleNames& LocalNames() const { return Names_; }

    bool ContainsLocalAmPm(std::string_view text) const;
    // The first occurrence of the local AM designator becomes "AM", of the local PM designator "PM".
    std::string TranslateAmPm(std::string_view text) const;
    bool ContainsLocalMonth(std::string_view text) const;
    // The first occurrence of each local short month name becomes the English short name ("jan").
    std::string TranslateMonthNames(std::string_view text) const;

    // The month (1 to 12) a month word names: an English or local, short or full name, in any
    // ASCII case, with or without a final "."; 0 when the word names no month.
    int MonthNameToNumber(std::string_view word) const;
    // What an AM/PM word says: None for an empty word, Unknown for a word that is no designator.
    TDayHalf ReadDayHalf(std::string_view word) const;

private:
    TDateLocaleNames Names_;
};

// Detection and parsing of date texts, with the format list offered to users.
class TDateFormatParser : public TObject {
    CORVESSA_CLASS(TDateFormatParser)

public:
    TDateFormatParser();
    explicit TDateFormatParser(TDateLocaleNames names);
    ~TDateFormatParser() override;

    virtual std::string NormalizeFormat(const std::string& format) const;
    // DetectFormat, normalised; GetDefaultFormat when the value cannot be detected.
    virtual std::string DetectFormatOrDefault(std::string_view value);

    // The format name of the value, or "Cannot Detect".
    const std::string& DetectFormat(std::string_view value);
    std::string GetDefaultFormat() const;

    // Reads text in the named format. The text is trimmed and enclosing quotes are removed as for
    // detection, and letters of the layout ("T", "Z", "UTC", "GMT") match in any case, so a text reads
    // in the format detected for it. "Auto Detect" detects the format of this text first.
    // Raises EConvertError for an unknown format, a text that does not match the format, a word that
    // is no month name or AM/PM designator, and values outside the calendar.
    TDateTimeValue ParseDateTime(std::string_view text, std::string_view format);

    // "Auto Detect" followed by the 88 format names in table order.
    const std::vector<std::string>& GetFormatList() const { return FormatList_; }

    TDateFormatDetector& Detector() { return FormatDetector_; }
    const TDateLocaleTranslator& Translator() const { return LocaleTranslator_; }

    static const std::string AutoDetect;

private:
    TDateTimeValue ParseAt(int index, std::string_view text, std::string_view format);
    TDateTimeValue ParseExcel(int index, std::string_view text);

    TDateFormatDetector FormatDetector_;
    TDateLocaleTranslator LocaleTranslator_;
    const TDateFormatTable& Table_;
    std::unique_ptr<TDateMatchBuffer> Match_;
    std::vector<std::string> FormatList_;
    std::string Normalized_;
    std::string CurrentFormat_;
    int CurrentIndex_ = -1;
};

// The date-format matcher of a destination. This system's matcher is disabled: it has no parser,
// accepts no field type and so never proposes a format.
class TDateFormatMatcher {
public:
    virtual ~TDateFormatMatcher() = default;

    virtual TDateFormatParser* GetParser() { return nullptr; }
    virtual std::string MatchColumn(int columnIndex, const std::vector<std::vector<std::string>>& sampleRows);
    virtual bool IsEnabled() const { return false; }
    // fieldType is the field type's enumeration name ("ftString", "ftDateTime", ...).
    virtual bool AcceptsType(std::string_view fieldType) const;

    // The format proposed for a column from sample rows; empty text unless the matcher is enabled,
    // accepts the field type and has a parser.
    std::string MatchFormat(std::string_view fieldType, int columnIndex,
                            const std::vector<std::vector<std::string>>& sampleRows);
};

} // namespace corvessa
