// The date-format detector, parser, locale translator and matcher declared in UDateFormatParser.h.
// The layout table is written in a compact notation ("{Y4}-{M}-{D}~{H}:{MI}:{S}") that expands to
// anchored PCRE2 patterns; each notation token also says what its captured group means, so a match
// is read group by group without looking at pattern texts again.
#include "parsing/UDateFormatParser.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"

// PCRE2 needs the code-unit width before its header is included. 8 selects the byte-wide
// functions, so pcre2_compile and the other calls below work on byte texts.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <langinfo.h>
#include <locale.h>
#include <stdexcept>

namespace corvessa {

namespace {

// What a captured group of a layout holds.
enum class TGroupRole {
    Ignored,        // "(GMT)": the offset that follows it is read by its own groups
    Year4,          // four-digit year
    Year2,          // two-digit year, always in the 2000s
    Century,        // "19" or "20" of an eight-digit date
    YearInCentury,  // the two digits after the century
    Month,
    MonthWord,
    Day,
    Hour,
    Minute,
    Second,
    Fraction,       // fraction of a second, read to milliseconds
    AmPm,
    OffsetHour,     // hour of a UTC offset; its sign is the character before it
    OffsetMinute,
    Utc,            // "(UTC)": offset 0
    ExcelDays,
    ExcelFraction,
};

// Pattern rows are read group by group through their roles. The ISODate row only recognises the
// prefix and ParseAt reads the rest. The three Excel rows are read by ParseExcel.
enum class TRowKind { Pattern, IsoDate, ExcelTime, ExcelDate, ExcelDateTime };

// Name is what stands between braces in a layout, and Pattern is copied into the expression as it
// is. The first GroupCount entries of Roles say what its capture groups hold, in order; tokens
// with GroupCount 0 match text that is never read.
struct TToken {
    const char* Name;
    const char* Pattern;
    TGroupRole Roles[2];
    int GroupCount;
};

// The building blocks of the layouts.
const char* const YEAR_4_REG = R"((\d{4}))";
const char* const YEAR_2_REG = R"((\d{2}))";
// Alternatives are tried left to right with backtracking, so "12" reads as month 12 and "1/" as
// month 1. The leading zero is optional here but required in MONTH_D_2_REG, which the layouts
// without separators use so that "20200102" splits into fixed two-digit fields.
const char* const MONTH_D_REG = R"((1[0-2]|0?[0-9]))";
const char* const MONTH_D_2_REG = R"((1[0-2]|0[0-9]))";
// Matches any run, possibly empty, of characters that are not digits, blanks, hyphens or
// backslashes. Whether it names a month is decided later by MonthNameToNumber, and an unknown word
// raises an error in ParseAt.
const char* const MONTH_W_REG = R"(([^\d\s\-\\]*))";
const char* const DAY_REG = R"(([1|2][0-9]|3[0-1]|0?[0-9]))";
const char* const DAY_2_REG = R"(([1|2][0-9]|3[0-1]|0[0-9]))";
const char* const HOUR_REG = R"((2[0-4]|1[0-9]|0?[0-9]))";
const char* const MINUTE_REG = R"(([0-5]?[0-9]))";
const char* const SECOND_REG = R"((0?[0-9]|[1-5][0-9]))";
const char* const F3_REG = R"((\d{3}))";
const char* const F6_REG = R"((\d{6}))";
const char* const F7_REG = R"((\d{7}))";
const char* const F9_REG = R"((\d{9}))";

// FindToken looks tokens up by exact name, so "M" and "MI", or "F1" and "FF", are different
// tokens. TZ keeps its sign outside its groups and ParseAt reads it from the character before the
// hour group. "-0800" gives hour 08 and minute 00, "+05:30" gives 5 and 30, and the minutes may be
// absent.
const TToken Tokens[] = {
    {"Y4", YEAR_4_REG, {TGroupRole::Year4}, 1},
    {"Y2", YEAR_2_REG, {TGroupRole::Year2}, 1},
    {"M", MONTH_D_REG, {TGroupRole::Month}, 1},
    {"M2", MONTH_D_2_REG, {TGroupRole::Month}, 1},
    {"MW", MONTH_W_REG, {TGroupRole::MonthWord}, 1},
    {"D", DAY_REG, {TGroupRole::Day}, 1},
    {"D2", DAY_2_REG, {TGroupRole::Day}, 1},
    {"H", HOUR_REG, {TGroupRole::Hour}, 1},
    {"MI", MINUTE_REG, {TGroupRole::Minute}, 1},
    {"S", SECOND_REG, {TGroupRole::Second}, 1},
    {"F1", R"((\d))", {TGroupRole::Fraction}, 1}, // tenths of a second
    {"FF", YEAR_2_REG, {TGroupRole::Fraction}, 1}, // the two-digit fraction after the seconds
    {"F3", F3_REG, {TGroupRole::Fraction}, 1},
    {"F6", F6_REG, {TGroupRole::Fraction}, 1},
    {"F7", F7_REG, {TGroupRole::Fraction}, 1},
    {"F9", F9_REG, {TGroupRole::Fraction}, 1},
    {"C", "(19|20)", {TGroupRole::Century}, 1},
    {"CY2", YEAR_2_REG, {TGroupRole::YearInCentury}, 1},
    {"AP", R"(([^\d\s]*))", {TGroupRole::AmPm}, 1},
    {"TZ",
     R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)",
     {TGroupRole::OffsetHour, TGroupRole::OffsetMinute},
     2},
    {"WD", R"(\w{3})", {}, 0},
    {"GMT", "(GMT)", {TGroupRole::Ignored}, 1},
    {"UTC", "(UTC)", {TGroupRole::Utc}, 1},
    {"N5", R"((\d{1,5}))", {TGroupRole::ExcelDays}, 1},
    {"N", R"((\d*))", {TGroupRole::ExcelFraction}, 1},
    {"any", ".", {}, 0},
};

// The name is what users see and what IndexOf looks up; the layout is in the token notation.
struct TRowSource {
    const char* Name;
    const char* Layout;
};

// The detection table, in detection order: the first matching row names the format.
// "~" stands for one or more blanks, "." for a full stop, other characters for themselves.
const TRowSource RowSources[] = {
    {"dd/mon/yyyy:hh24:mi:ss TZR", "{D}/{MW}/{Y4}:{H}:{MI}:{S}~{TZ}"},
    {"mon dd yyyy hh:miAM", "{MW}~{D}~{Y4}~{H}:{MI}{AP}"},
    {"mm/dd/yyyy", "{M}/{D}/{Y4}"},
    {"yyyy.mm.dd", "{Y4}.{M}.{D}"},
    {"dd/mm/yyyy", "{D}/{M}/{Y4}"},
    {"dd.mm.yyyy", "{D}.{M}.{Y4}"},
    {"dd-mm-yyyy", "{D}-{M}-{Y4}"},
    {"dd mon yyyy", "{D}~{MW}~{Y4}"},
    {"mon dd, yyyy", "{MW}~{D},~{Y4}"},
    {"hh24:mi:ss", "{H}:{MI}:{S}"},
    {"mon dd yyyy hh:mi:ss:fffAM", "{MW}~{D}~{Y4}~{H}:{MI}:{S}:{F3}{AP}"},
    {"mm-dd-yyyy", "{M}-{D}-{Y4}"},
    {"yyyy/mm/dd", "{Y4}/{M}/{D}"},
    {"yyyymmdd", "{C}{CY2}{M2}{D2}"},
    {"yyyymmddhh24miss", "{Y4}{M2}{D2}{H}{MI}{S}"},
    {"dd mon yyyy hh24:mi:ss:fff", "{D}~{MW}~{Y4}~{H}:{MI}:{S}:{F3}"},
    {"hh24:mi:ss:fff", "{H}:{MI}:{S}:{F3}"},
    {"hh24:mi:ss AM", "{H}:{MI}:{S}~{AP}"},
    {"yyyy-mm-dd hh24:mi:ss", "{Y4}-{M}-{D}~{H}:{MI}:{S}"},
    {"yyyy-mm-dd hh24:mi", "{Y4}-{M}-{D}~{H}:{MI}"},
    {"yyyymmdd hh24:mi:ss", "{Y4}{M2}{D2}~{H}:{MI}:{S}"},
    {"yyyy-mm-dd hh24:mi:ss.f", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F1}"},
    {"yyyy-mm-dd hh24:mi:ss.ff", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{FF}"},
    {"yyyy-mm-dd hh24:mi:ss.fff", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F3}"},
    {"yyyy-mm-ddThh24:mi:ss.fff", "{Y4}-{M}-{D}T{H}:{MI}:{S}.{F3}"},
    {"yyyy.mm.dd hh24:mi:ss.fff", "{Y4}{any}{M}{any}{D}~{H}:{MI}:{S}.{F3}"},
    {"yyyy mm dd hh24:mi:ss", "{Y4}~{M}~{D}~{H}:{MI}:{S}"},
    {"mm/dd/yy", "{M}/{D}/{Y2}"},
    {"yy.mm.dd", "{Y2}.{M}.{D}"},
    {"dd/mm/yy", "{D}/{M}/{Y2}"},
    {"dd.mm.yy", "{D}.{M}.{Y2}"},
    {"dd-mm-yy", "{D}-{M}-{Y2}"},
    {"dd mon yy", "{D}~{MW}~{Y2}"},
    {"mon dd, yy", "{MW}~{D},~{Y2}"},
    {"mm-dd-yy", "{M}-{D}-{Y2}"},
    {"yy/mm/dd", "{Y2}/{M}/{D}"},
    {"yymmdd", "{Y2}{M2}{D2}"},
    {"yyyymm", "{Y4}{M2}"},
    {"yyyy-mm", "{Y4}-{M2}"},
    {"mm/dd/yy hh:mi:ss AM", "{M}/{D}/{Y2}~{H}:{MI}:{S}~{AP}"},
    {"yyyy-mm-dd", "{Y4}-{M}-{D}"},
    {"dd/mm/yyyy hh24:mi:ss", "{D}/{M}/{Y4}~{H}:{MI}:{S}"},
    {"mm.dd.yyyy hh24.mi.ss", "{M}.{D}.{Y4}~{H}.{MI}.{S}"},
    {"yyyy/mm/dd hh24:mi", "{Y4}/{M}/{D}~{H}:{MI}"},
    {"dd/mm/yyyy hh24:mi", "{D}/{M}/{Y4}~{H}:{MI}"},
    {"dd-mon-yy", "{D}-{MW}-{Y2}"},
    {"yyyy/mm/dd AM hh:mi:ss", "{Y4}/{M}/{D}~{AP}~{H}:{MI}:{S}"},
    {"yyyy-mm-dd AM hh:mi:ss", "{Y4}-{M}-{D}~{AP}~{H}:{MI}:{S}"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", "{Y4}-{M}-{D}-{H}.{MI}.{S}.{F6}"},
    {"yyyy-mm-dd hh24:mi:ss.ffffff", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F6}"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F7}"},
    {"yyyy-mm-dd hh24:mi:ss.fffffffff", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F9}"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F7}~{TZ}"},
    {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", "{Y4}-{M}-{D}~{H}:{MI}:{S}.{F6}{TZ}"},
    {"dy, dd mon yyyy", "{WD},~{D}~{MW}~{Y4}"},
    {"dy, dd mon yyyy hh24:mi:ss TZR", "{WD},~{D}~{MW}~{Y4}~{H}:{MI}:{S}~{TZ}"},
    {"dy mon dd yyyy hh24:mi:ss GMTTZR", "{WD}~{MW}~{D}~{Y4}~{H}:{MI}:{S}~{GMT}{TZ}"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "{WD}~{MW}~{D}~{H}:{MI}:{S}~{TZ}~{Y4}"},
    {"ISODate", "ISODATE"},
    {"yyyy-mm-dd hh24:mi:ssTZR", "{Y4}-{M}-{D}~{H}:{MI}:{S}{TZ}"},
    {"yyyy-mm-dd hh24:mi:ssZ", "{Y4}-{M}-{D}~{H}:{MI}:{S}Z"},
    {"yyyy-mm-ddThh24:mi:ssZ", "{Y4}-{M}-{D}T{H}:{MI}:{S}Z"},
    {"yyyy-mm-ddThh24:mi:ss.fffZ", "{Y4}-{M}-{D}T{H}:{MI}:{S}.{F3}Z"},
    {"yyyy-mm-ddThh24:mi:ss.ffffffZ", "{Y4}-{M}-{D}T{H}:{MI}:{S}.{F6}Z"},
    {"yyyy-mm-ddThh24:mi:ss.ffffff", "{Y4}-{M}-{D}T{H}:{MI}:{S}.{F6}"},
    {"yyyy-mm-ddThh24:mi:ss", "{Y4}-{M}-{D}T{H}:{MI}:{S}"},
    {"yyyy-mm-ddThh24:mi:ssTZR", "{Y4}-{M}-{D}T{H}:{MI}:{S}{TZ}"},
    {"yyyy-mm-ddThh24:mi:ss.fffTZR", "{Y4}-{M}-{D}T{H}:{MI}:{S}.{F3}{TZ}"},
    {"dd.mm.yyyy.", "{D}.{M}.{Y4}."},
    {"dd.mm.yyyy. hh24:mi:ss", "{D}.{M}.{Y4}.~{H}:{MI}:{S}"},
    {"dd.mm.yyyy hh24:mi:ss", "{D}.{M}.{Y4}~{H}:{MI}:{S}"},
    {"yyyy/mm/dd hh24:mi:ss", "{Y4}/{M}/{D}~{H}:{MI}:{S}"},
    {"mm/dd/yy hh24:mi:ss", "{M}/{D}/{Y2}~{H}:{MI}:{S}"},
    {"dd-mm-yy hh24:mi", "{Y2}-{M}-{D}~{H}:{MI}"},
    {"mm/dd/yyyy hh:mi:ss AM", "{M}/{D}/{Y4}~{H}:{MI}:{S}~{AP}"},
    {"dd/mm/yyyy hh:mi:ss AM", "{D}/{M}/{Y4}~{H}:{MI}:{S}~{AP}"},
    {"mm/dd/yy hh:mi AM", "{M}/{D}/{Y2}~{H}:{MI}~{AP}"},
    {"dd/mm/yyyy hh24.mi", "{D}/{M}/{Y4}~{H}.{MI}"},
    {"yyyy_mm_dd_hh24:mi:ss", "{Y4}_{M}_{D}_{H}:{MI}:{S}"},
    {"yyyy_mm_dd hh24:mi:ss", "{Y4}_{M}_{D}~{H}:{MI}:{S}"},
    {"yyyy_mm_dd hh24_mi_ss", "{Y4}_{M}_{D}~{H}_{MI}_{S}"},
    {"yyyy:mm:dd", "{Y4}:{M}:{D}"},
    {"yyyy:mm:dd hh24:mi:ss", "{Y4}:{M}:{D}~{H}:{MI}:{S}"},
    {"yyyy:mm:dd hh24:mi:ssTZR", "{Y4}:{M}:{D}~{H}:{MI}:{S}{TZ}"},
    {"yyyy-mm-dd hh24:mi:ss UTC", "{Y4}-{M}-{D}~{H}:{MI}:{S}~{UTC}"},
    {"Excel Time", "0.{N}"},
    {"Excel Date", "{N5}"},
    {"Excel DateTime", "{N5}.{N}"},
};

// Linear search over the token table; nullptr for an unknown name, which ExpandLayout turns into a
// logic_error.
const TToken* FindToken(std::string_view name) {
    for (const TToken& token : Tokens)
        if (name == token.Name) return &token;
    return nullptr;
}

} // namespace

// Roles[i] is read from capture group i + 1. Code belongs to the table and is freed by its
// destructor. Jit records whether JIT compilation succeeded, which selects pcre2_jit_match over
// pcre2_match.
struct TDateFormatRow {
    std::string Name;
    std::string Pattern;
    TRowKind Kind = TRowKind::Pattern;
    std::vector<TGroupRole> Roles; // role of capture group i + 1
    bool EndsInZ = false;          // a literal "Z" after the time: offset 0
    pcre2_code* Code = nullptr;
    bool Jit = false;
};

// The compiled layouts, shared read-only by every detector and parser of the process.
struct TDateFormatTable {
    // Rows keep the order of RowSources. RowsByName holds views of the row names, which stay valid
    // because Rows is not changed after construction.
    std::vector<TDateFormatRow> Rows;
    std::vector<std::pair<std::string_view, int>> RowsByName; // sorted by name, for lookups by format

    TDateFormatTable();
    ~TDateFormatTable() {
        for (TDateFormatRow& row : Rows) pcre2_code_free(row.Code);
    }
    // The function-local static is built on first use, and C++ makes concurrent first calls wait
    // for that single initialisation. A malformed table throws from here on first use.
    static const TDateFormatTable& Instance() {
        static const TDateFormatTable table;
        return table;
    }
};

namespace {

void ExpandLayout(TDateFormatRow& row, std::string_view layout) {
    // Example: "{Y4}-{M2}" expands to "^(\d{4})-(1[0-2]|0[0-9])$" with roles Year4 and Month.
    row.Pattern = "^";
    for (size_t at = 0; at < layout.size(); ++at) {
        const char c = layout[at];
        if (c == '{') {
            // Every '{' is taken to have its '}'. The text between them is the token name, and at
            // jumps to the '}' so the loop goes on after it.
            const size_t close = layout.find('}', at);
            const TToken* token = FindToken(layout.substr(at + 1, close - at - 1));
            if (token == nullptr) throw std::logic_error("unknown date layout token in " + row.Name);
            row.Pattern += token->Pattern;
            row.Roles.insert(row.Roles.end(), token->Roles, token->Roles + token->GroupCount);
            at = close;
        } else if (c == '~') {
            row.Pattern += R"(\s+)";
        } else if (c == '.') {
            // The full stop is escaped. Other characters, such as "T", "Z", ":" and "/", go in
            // literally, while "{any}" inserts a bare "." that matches any one character.
            row.Pattern += R"(\.)";
        } else {
            row.Pattern += c;
        }
    }
    // A layout ending in "Z" means UTC even though the "Z" has no group.
    row.EndsInZ = layout.back() == 'Z';
    // The ISODate row stays open at the end: "^ISODATE" only recognises the prefix, and ParseAt
    // checks what follows.
    if (row.Kind != TRowKind::IsoDate) row.Pattern += "$";
}

} // namespace

TDateFormatTable::TDateFormatTable() {
    // Reserving the full count keeps emplace_back from moving rows while the table is built.
    Rows.reserve(std::size(RowSources));
    for (const TRowSource& source : RowSources) {
        TDateFormatRow& row = Rows.emplace_back();
        row.Name = source.Name;
        const std::string_view name = source.Name;
        // The four special rows are recognised by their names, which must equal those in
        // RowSources exactly.
        if (name == "ISODate") row.Kind = TRowKind::IsoDate;
        else if (name == "Excel Time") row.Kind = TRowKind::ExcelTime;
        else if (name == "Excel Date") row.Kind = TRowKind::ExcelDate;
        else if (name == "Excel DateTime") row.Kind = TRowKind::ExcelDateTime;
        ExpandLayout(row, source.Layout);

        // Letters of a layout ("T", "Z", "GMT", "UTC", "ISODATE") match in any case; texts are
        // matched byte by byte, which reads UTF-8 texts correctly since every class is ASCII.
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        row.Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(row.Pattern.c_str()), row.Pattern.size(),
                                 PCRE2_CASELESS, &errorCode, &errorOffset, nullptr);
        if (row.Code == nullptr) throw std::logic_error("date pattern does not compile: " + row.Pattern);
        // JIT compilation can be unavailable. A failure only leaves Jit false, and matching uses
        // the interpreter.
        row.Jit = pcre2_jit_compile(row.Code, PCRE2_JIT_COMPLETE) == 0;
        uint32_t captures = 0;
        pcre2_pattern_info(row.Code, PCRE2_INFO_CAPTURECOUNT, &captures);
        // Reading group i + 1 as Roles[i] is only right when the pattern has exactly as many
        // groups as the tokens declared. Otherwise every later group would be misread, so a
        // mismatch throws.
        if (captures != row.Roles.size())
            throw std::logic_error("date pattern groups differ: " + row.Pattern);
    }
    // Built after all rows exist, so the views point at their final strings. Sorted by name for
    // the binary search in IndexOf.
    for (size_t i = 0; i < Rows.size(); ++i) RowsByName.emplace_back(Rows[i].Name, static_cast<int>(i));
    std::sort(RowsByName.begin(), RowsByName.end());
}

// The table is shared, but each detector and parser owns one of these. It holds the group offsets
// of that owner's last match.
struct TDateMatchBuffer {
    pcre2_match_data* Data;
    // Room for 32 pairs, more than any layout's groups (at most 8). A null result only means
    // memory ran out, hence bad_alloc.
    TDateMatchBuffer() : Data(pcre2_match_data_create(32, nullptr)) {
        if (Data == nullptr) throw std::bad_alloc();
    }
    ~TDateMatchBuffer() { pcre2_match_data_free(Data); }

    bool Matches(const TDateFormatRow& row, std::string_view text) {
        // An empty view may carry a null pointer, so a literal empty text is passed instead and
        // PCRE2 always gets a valid subject.
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
        const int result = row.Jit ? pcre2_jit_match(row.Code, subject, text.size(), 0, 0, Data, nullptr)
                                   : pcre2_match(row.Code, subject, text.size(), 0, 0, Data, nullptr);
        // Only a positive result is a match. Negative values are no match or an error, and 0 would
        // mean the offsets did not fit.
        return result > 0;
    }
    // The text of capture group i (1-based), or an empty view at npos when the group took no part.
    std::string_view Group(std::string_view text, size_t i, size_t& start) const {
        // start receives the group's offset in text, so callers can look at the character before
        // it. PCRE2_UNSET marks an optional group, such as an offset's minutes, that took no part.
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(Data);
        start = vector[2 * i];
        if (start == PCRE2_UNSET) return {};
        return text.substr(start, vector[2 * i + 1] - start);
    }
};

namespace {

// Control characters and the space count as blank. Because of the unsigned cast, bytes from 0x80
// up do not, so UTF-8 letters are never trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Case changes touch only ASCII letters. UTF-8 bytes are left as they are, whatever the current
// locale.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII letters compare without case, and other bytes must be equal, so non-ASCII month names
// match only in the same case.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Removes enclosing quote characters; a doubled quote inside becomes one.
void UnquoteInPlace(std::string& text, char quote) {
    // Example: `"a""b"` becomes `a"b`. Shifting left in place works because write always stays
    // behind read.
    if (text.size() < 2 || text.front() != quote || text.back() != quote) return;
    size_t write = 0;
    for (size_t read = 1; read + 1 < text.size(); ++read) {
        text[write++] = text[read];
        if (text[read] == quote && read + 2 < text.size() && text[read + 1] == quote) ++read;
    }
    text.resize(write);
}

// The form in which texts are matched: trimmed, optionally upper-cased, enclosing double and then
// single quotes removed. Reuses the buffer's storage.
std::string_view NormalizeInto(std::string_view value, std::string& buffer, bool upperCase) {
    value = TrimView(value);
    // assign reuses the buffer's capacity. The returned view points into buffer and is valid only
    // until the buffer next changes.
    buffer.assign(value.data(), value.size());
    if (upperCase)
        for (char& c : buffer) c = AsciiUpper(c);
    // Double quotes are removed first, then single ones, so `"'x'"` becomes x.
    UnquoteInPlace(buffer, '"');
    UnquoteInPlace(buffer, '\'');
    return buffer;
}

// The value of a text of ASCII digits, or -1 for an empty or non-digit text.
int DigitsValue(std::string_view digits) {
    // More than nine digits are refused, so the value cannot overflow an int; the largest is
    // 999999999.
    if (digits.empty() || digits.size() > 9) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Milliseconds of a fraction of a second: its first three digits, right-padded with zeros.
int FractionMilliseconds(std::string_view digits) {
    int value = 0;
    // Example: "5" gives 500, "12" gives 120 and "1234567" gives 123. Digits after the third are
    // dropped, not rounded.
    for (size_t i = 0; i < 3; ++i) value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return value;
}

// A text for error messages: quoted, and cut (at a character boundary) when long.
std::string QuoteForMessage(std::string_view text) {
    // Texts over 64 bytes are cut. The cut steps back while the first dropped byte is a UTF-8
    // continuation byte (10xxxxxx), so no character is split.
    constexpr size_t limit = 64;
    if (text.size() <= limit) return "\"" + std::string(text) + "\"";
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

[[noreturn]] void RaiseDateError(std::string_view text, const std::string& problem) {
    // Every parse error is an EConvertError that starts with "Date" and the quoted text, such as
    // `Date "31/02/2020" is outside the calendar: ...`.
    throw EConvertError("Date " + QuoteForMessage(text) + " " + problem);
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; both callers check it first.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Why a value lies outside the calendar, or an empty text when it does not.
std::string CalendarProblem(const TDateTimeValue& v) {
    // The checks follow the order of IsInCalendar, so the first failing field is reported. For
    // example, 2021-02-29 gives "day 29 does not exist in month 2 of 2021".
    if (v.Year < 1 || v.Year > 9999) return "year " + std::to_string(v.Year) + " is out of range";
    if (v.Month < 1 || v.Month > 12) return "month " + std::to_string(v.Month) + " is out of range";
    if (v.Day < 1 || v.Day > DaysInMonth(v.Year, v.Month))
        return "day " + std::to_string(v.Day) + " does not exist in month " + std::to_string(v.Month) +
               " of " + std::to_string(v.Year);
    if (v.Hour < 0 || v.Hour > 23) return "hour " + std::to_string(v.Hour) + " is out of range";
    if (v.Minute < 0 || v.Minute > 59) return "minute " + std::to_string(v.Minute) + " is out of range";
    if (v.Second < 0 || v.Second > 59) return "second " + std::to_string(v.Second) + " is out of range";
    return {};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, so the leap day is the last day of the shifted year, and
    // January and February count with the year before. Example: 1970-01-01 gives 0 and 2000-03-01
    // gives 11017.
    year -= month <= 2;
    // Floor division into 400-year eras of 146097 days each. The adjustment makes negative years
    // round down rather than toward zero.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before shifted month m. This works because from
    // March the month lengths follow a regular 31/30 pattern.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, which moves the origin to the
    // Unix epoch.
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil: 0 gives 1970-01-01 and 11017 gives 2000-03-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Finds the year within the era from the day within the era, correcting for the leap days of
    // each 4-, 100- and 400-year cycle.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the next calendar year, hence the +1 for months up to 2.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

constexpr int64_t MillisecondsPerDay = 86400000;
// Day 0 of spreadsheet serial dates, 1899-12-30, counted from 1970-01-01.
constexpr int64_t ExcelEpochDays = -25569;

// Reads exactly count digits at pos.
bool ReadFixedDigits(std::string_view text, size_t& pos, size_t count, int& value) {
    // pos moves only when all count characters are digits. On failure, value and pos are left
    // untouched.
    if (pos + count > text.size()) return false;
    const int read = DigitsValue(text.substr(pos, count));
    if (read < 0) return false;
    value = read;
    pos += count;
    return true;
}

bool ReadChar(std::string_view text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

// ---- TDateTimeValue

bool TDateTimeValue::IsInCalendar() const {
    return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month) &&
           Hour >= 0 && Hour <= 23 && Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59 &&
           Millisecond >= 0 && Millisecond <= 999;
}

// Without an offset, the fields are taken as UTC.
int64_t TDateTimeValue::ToUnixMilliseconds() const {
    const int64_t days = DaysFromCivil(Year, Month, Day);
    int64_t milliseconds = days * MillisecondsPerDay + Hour * 3600000LL + Minute * 60000LL + Second * 1000LL +
                           Millisecond;
    // The offset is subtracted: 10:00 at +02:00 (120 minutes) is 08:00 UTC.
    if (HasOffset) milliseconds -= OffsetMinutes * 60000LL;
    return milliseconds;
}

TDateTimeValue TDateTimeValue::FromUnixMilliseconds(int64_t milliseconds) {
    // C++ division rounds toward zero, so a negative remainder is moved into the day before. For
    // example, -1 ms gives day -1 and 86399999 ms, which is 1969-12-31 23:59:59.999.
    int64_t days = milliseconds / MillisecondsPerDay;
    int64_t rest = milliseconds % MillisecondsPerDay;
    if (rest < 0) {
        rest += MillisecondsPerDay;
        --days;
    }
    TDateTimeValue value;
    CivilFromDays(days, value.Year, value.Month, value.Day);
    value.Hour = static_cast<int>(rest / 3600000);
    value.Minute = static_cast<int>(rest / 60000 % 60);
    value.Second = static_cast<int>(rest / 1000 % 60);
    value.Millisecond = static_cast<int>(rest % 1000);
    value.HasOffset = true;
    value.OffsetMinutes = 0;
    return value;
}

// Accepts YYYY-MM-DD, optionally followed by "T", "t" or a blank and HH:MM. After that come an
// optional :SS with a fraction after "." or ",", and an optional "Z", ±HH, ±HHMM or ±HH:MM.
// Example: "2020-01-02T03:04:05.678+05:30" gives 678 ms and offset 330.
bool TryParseIsoDateTime(std::string_view text, TDateTimeValue& value) {
    TDateTimeValue read;
    read.Year = read.Month = read.Day = 0;
    size_t pos = 0;
    if (!ReadFixedDigits(text, pos, 4, read.Year) || !ReadChar(text, pos, '-') ||
        !ReadFixedDigits(text, pos, 2, read.Month) || !ReadChar(text, pos, '-') ||
        !ReadFixedDigits(text, pos, 2, read.Day))
        return false;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
        ++pos;
        if (!ReadFixedDigits(text, pos, 2, read.Hour) || !ReadChar(text, pos, ':') ||
            !ReadFixedDigits(text, pos, 2, read.Minute))
            return false;
        if (ReadChar(text, pos, ':')) {
            if (!ReadFixedDigits(text, pos, 2, read.Second)) return false;
            if (ReadChar(text, pos, '.') || ReadChar(text, pos, ',')) {
                const size_t start = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
                if (pos == start) return false;
                read.Millisecond = FractionMilliseconds(text.substr(start, pos - start));
            }
        }
        if (ReadChar(text, pos, 'Z') || ReadChar(text, pos, 'z')) {
            read.HasOffset = true;
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const int sign = text[pos++] == '-' ? -1 : 1;
            int hours = 0, minutes = 0;
            if (!ReadFixedDigits(text, pos, 2, hours)) return false;
            // The colon is optional, and so are the minutes: "+05" gives 300. Any characters left
            // after the hours must be two digits.
            ReadChar(text, pos, ':');
            if (pos < text.size() && !ReadFixedDigits(text, pos, 2, minutes)) return false;
            read.HasOffset = true;
            read.OffsetMinutes = sign * (hours * 60 + minutes);
        }
    }
    // Trailing text or impossible values fail the whole parse. value is written only on success.
    if (pos != text.size() || !read.IsInCalendar()) return false;
    value = read;
    return true;
}

// ---- TDateFormatDetector

const std::string TDateFormatDetector::CannotDetect = "Cannot Detect";

TDateFormatDetector::TDateFormatDetector()
    : Table_(TDateFormatTable::Instance()), Match_(std::make_unique<TDateMatchBuffer>()) {}

TDateFormatDetector::~TDateFormatDetector() = default;

// Rows are tried in table order and the first match wins, so an ambiguous text takes the earlier
// format. "01/02/2020" is "mm/dd/yyyy" (2 January). "13/02/2020" fails that row, since 13 is not a
// month, and is found as "dd/mm/yyyy".
int TDateFormatDetector::DetectIndex(std::string_view value) {
    const std::string_view text = NormalizeInto(value, Normalized_, true);
    for (size_t i = 0; i < Table_.Rows.size(); ++i)
        if (Match_->Matches(Table_.Rows[i], text)) return static_cast<int>(i);
    return -1;
}

const std::string& TDateFormatDetector::Detect(std::string_view value) {
    const int index = DetectIndex(value);
    // The returned reference is to a row name or to the static CannotDetect text; both live for
    // the whole program.
    return index < 0 ? CannotDetect : Table_.Rows[index].Name;
}

int TDateFormatDetector::FormatCount() const { return static_cast<int>(Table_.Rows.size()); }

// at() throws std::out_of_range for an index outside 0 to FormatCount() - 1.
const std::string& TDateFormatDetector::FormatName(int index) const { return Table_.Rows.at(index).Name; }

int TDateFormatDetector::IndexOf(std::string_view format) const {
    // Binary search in RowsByName. The name must match exactly, including case; -1 when none does.
    const auto found = std::lower_bound(Table_.RowsByName.begin(), Table_.RowsByName.end(), format,
                                        [](const auto& entry, std::string_view name) { return entry.first < name; });
    return found != Table_.RowsByName.end() && found->first == format ? found->second : -1;
}

// ---- TDateLocaleTranslator

namespace {

// Lower-case English names, compared by MonthNameToNumber and written by TranslateMonthNames.
const char* const EnglishShortMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const EnglishLongMonths[12] = {"january", "february", "march",    "april",
                                           "may",     "june",     "july",     "august",
                                           "september", "october", "november", "december"};

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A locale's word as this program keeps texts: trimmed UTF-8, or empty when it cannot be.
std::string LocaleWord(const char* word, bool utf8Locale) {
    const std::string_view text = TrimView(word != nullptr ? word : "");
    // Non-ASCII words are kept only when the locale is UTF-8 and the word is valid UTF-8.
    // Otherwise the word becomes empty, and every lookup below skips empty names.
    if (!IsAscii(text) && !(utf8Locale && IsValidUtf8(text))) return {};
    return std::string(text);
}

std::string_view WithoutFinalStop(std::string_view word) {
    if (!word.empty() && word.back() == '.') word.remove_suffix(1);
    return word;
}

bool ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
    // An empty from would be found at position 0 and the replacement inserted there, so empty
    // names are skipped.
    if (from.empty()) return false;
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

} // namespace

TDateLocaleTranslator::TDateLocaleTranslator() : Names_(ReadLocaleNames("")) {}

TDateLocaleTranslator::TDateLocaleTranslator(TDateLocaleNames names) : Names_(std::move(names)) {}

TDateLocaleNames TDateLocaleTranslator::ReadLocaleNames(const char* localeName) {
    const int mask = LC_CTYPE_MASK | LC_TIME_MASK;
    // An empty name makes newlocale take its settings from the environment. If that locale cannot
    // be made, "C" is used, and bad_alloc is thrown only when that fails too.
    locale_t locale = newlocale(mask, localeName, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) locale = newlocale(mask, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();

    const std::string_view codeset = nl_langinfo_l(CODESET, locale);
    // Codeset names compare without case, so "UTF-8", "utf-8" and "utf8" all count.
    const bool utf8Locale = SameAsciiText(codeset, "UTF-8") || SameAsciiText(codeset, "utf8");
    TDateLocaleNames names;
    names.AmDesignator = LocaleWord(nl_langinfo_l(AM_STR, locale), utf8Locale);
    names.PmDesignator = LocaleWord(nl_langinfo_l(PM_STR, locale), utf8Locale);
    static const nl_item shortItems[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                           ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static const nl_item longItems[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                          MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    for (int month = 0; month < 12; ++month) {
        names.ShortMonthNames[month] = LocaleWord(nl_langinfo_l(shortItems[month], locale), utf8Locale);
        names.LongMonthNames[month] = LocaleWord(nl_langinfo_l(longItems[month], locale), utf8Locale);
    }
    // Freed only after every word is copied into a std::string, because the texts from
    // nl_langinfo_l belong to the locale.
    freelocale(locale);
    return names;
}

bool TDateLocaleTranslator::ContainsLocalAmPm(std::string_view text) const {
    // Plain case-sensitive substring search; an empty designator never matches.
    return (!Names_.AmDesignator.empty() && text.find(Names_.AmDesignator) != std::string_view::npos) ||
           (!Names_.PmDesignator.empty() && text.find(Names_.PmDesignator) != std::string_view::npos);
}

std::string TDateLocaleTranslator::TranslateAmPm(std::string_view text) const {
    std::string result(text);
    // Only the first occurrence of each designator is replaced, AM before PM.
    ReplaceFirst(result, Names_.AmDesignator, "AM");
    ReplaceFirst(result, Names_.PmDesignator, "PM");
    return result;
}

bool TDateLocaleTranslator::ContainsLocalMonth(std::string_view text) const {
    // Only short names are searched for. A long name that contains the short one also counts.
    for (const std::string& name : Names_.ShortMonthNames)
        if (!name.empty() && text.find(name) != std::string_view::npos) return true;
    return false;
}

std::string TDateLocaleTranslator::TranslateMonthNames(std::string_view text) const {
    std::string result(text);
    // Each local short name is replaced at its first occurrence by the English one, January first.
    for (int month = 0; month < 12; ++month)
        ReplaceFirst(result, Names_.ShortMonthNames[month], EnglishShortMonths[month]);
    return result;
}

int TDateLocaleTranslator::MonthNameToNumber(std::string_view word) const {
    // Blanks and one final full stop are removed first, so "Feb." and " feb " both give 2.
    word = WithoutFinalStop(TrimView(word));
    if (word.empty()) return 0;
    for (int month = 0; month < 12; ++month) {
        // Compared without ASCII case against the English short and long names, then the locale's
        // short name (without its final stop) and long name. The first month that matches wins.
        if (SameAsciiText(word, EnglishShortMonths[month]) || SameAsciiText(word, EnglishLongMonths[month]) ||
            (!Names_.ShortMonthNames[month].empty() &&
             SameAsciiText(word, WithoutFinalStop(Names_.ShortMonthNames[month]))) ||
            (!Names_.LongMonthNames[month].empty() && SameAsciiText(word, Names_.LongMonthNames[month])))
            return month + 1;
    }
    // "sept" also gives 9; 0 means no month was found.
    return SameAsciiText(word, "sept") ? 9 : 0;
}

TDayHalf TDateLocaleTranslator::ReadDayHalf(std::string_view word) const {
    word = TrimView(word);
    // An empty word means the text had no designator. A non-empty word that is neither AM/PM nor
    // one of the locale's designators gives Unknown, which ParseAt turns into an error.
    if (word.empty()) return TDayHalf::None;
    if (SameAsciiText(word, "AM") ||
        (!Names_.AmDesignator.empty() && SameAsciiText(word, Names_.AmDesignator)))
        return TDayHalf::Am;
    if (SameAsciiText(word, "PM") ||
        (!Names_.PmDesignator.empty() && SameAsciiText(word, Names_.PmDesignator)))
        return TDayHalf::Pm;
    return TDayHalf::Unknown;
}

// ---- TDateFormatParser

const std::string TDateFormatParser::AutoDetect = "Auto Detect";

TDateFormatParser::TDateFormatParser() : TDateFormatParser(TDateLocaleTranslator::ReadLocaleNames("")) {}

TDateFormatParser::TDateFormatParser(TDateLocaleNames names)
    : LocaleTranslator_(std::move(names)), Table_(TDateFormatTable::Instance()),
      Match_(std::make_unique<TDateMatchBuffer>()) {
    // The list offered to users starts with AutoDetect, followed by every row name in detection
    // order.
    FormatList_.reserve(Table_.Rows.size() + 1);
    FormatList_.push_back(AutoDetect);
    for (const TDateFormatRow& row : Table_.Rows) FormatList_.push_back(row.Name);
}

TDateFormatParser::~TDateFormatParser() = default;

std::string TDateFormatParser::NormalizeFormat(const std::string& format) const { return format; }

const std::string& TDateFormatParser::DetectFormat(std::string_view value) {
    return FormatDetector_.Detect(value);
}

std::string TDateFormatParser::DetectFormatOrDefault(std::string_view value) {
    const std::string format = NormalizeFormat(DetectFormat(value));
    // Compared without case against the text of CannotDetect; an undetectable value gets the
    // default format.
    return UpperCase(format) == "CANNOT DETECT" ? GetDefaultFormat() : format;
}

std::string TDateFormatParser::GetDefaultFormat() const { return NormalizeFormat("yyyy-mm-dd hh24:mi:ss"); }

TDateTimeValue TDateFormatParser::ParseDateTime(std::string_view text, std::string_view format) {
    int index;
    // The last explicit format and its row are cached, so repeated parses with the same format
    // skip the lookup. AutoDetect is never cached, so each text is detected again.
    if (CurrentIndex_ >= 0 && format == CurrentFormat_) {
        index = CurrentIndex_;
    } else if (format == AutoDetect) {
        index = FormatDetector_.DetectIndex(text);
        if (index < 0) RaiseDateError(text, "has no format that can be detected");
    } else {
        index = FormatDetector_.IndexOf(format);
        if (index < 0) throw EConvertError("Unknown date format: " + QuoteForMessage(format));
        // The cache is updated only after the name is found, so an unknown format never replaces
        // it.
        CurrentFormat_.assign(format);
        CurrentIndex_ = index;
    }
    // The text is normalised without upper-casing, because the patterns are caseless, into the
    // parser's own buffer. The original text is kept for error messages.
    return ParseAt(index, NormalizeInto(text, Normalized_, false), text);
}

TDateTimeValue TDateFormatParser::ParseAt(int index, std::string_view text, std::string_view original) {
    const TDateFormatRow& row = Table_.Rows[index];
    // The match runs on this text even after detection, which matched an upper-cased copy, so the
    // group offsets belong to this text.
    if (!Match_->Matches(row, text))
        RaiseDateError(original, "does not match the date format \"" + row.Name + "\"");

    TDateTimeValue value;
    switch (row.Kind) {
    case TRowKind::IsoDate: {
        // ISODate("2020-01-02T03:04:05.678Z"): the ISO text between the parentheses, quotes removed.
        std::string_view inner = TrimView(text.substr(7));
        if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')')
            RaiseDateError(original, "is not an ISODate(\"...\") text");
        inner = TrimView(inner.substr(1, inner.size() - 2));
        const bool quoted = inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'');
        // Quotes are removed only when both ends carry the same one.
        if (quoted && inner.back() == inner.front())
            inner = inner.substr(1, inner.size() - 2);
        if (!TryParseIsoDateTime(inner, value))
            RaiseDateError(original, "does not hold an ISO 8601 date and time");
        return value;
    }
    case TRowKind::ExcelTime:
    case TRowKind::ExcelDate:
    case TRowKind::ExcelDateTime:
        return ParseExcel(index, text);
    case TRowKind::Pattern:
        break;
    }

    bool hourRead = false, minuteRead = false;
    // The default 19 is never used by the table as given: the only layout with a YearInCentury
    // group reads its Century group first.
    int century = 19;
    int offsetSign = 1, offsetHours = 0, offsetMinutes = 0;
    std::string_view dayHalfWord;
    for (size_t i = 0; i < row.Roles.size(); ++i) {
        size_t start = 0;
        // Blanks around a group are trimmed. Groups that took no part leave value's defaults in
        // place.
        const std::string_view group = TrimView(Match_->Group(text, i + 1, start));
        if (start == PCRE2_UNSET) continue;
        // -1 for a group that is not all digits, such as a month or AM/PM word; those roles do not
        // use it.
        const int number = DigitsValue(group);
        switch (row.Roles[i]) {
        case TGroupRole::Year4: value.Year = number; break;
        // Two-digit years always fall in 2000–2099: "99" gives 2099.
        case TGroupRole::Year2: value.Year = 2000 + number; break;
        case TGroupRole::Century: century = number; break;
        case TGroupRole::YearInCentury: value.Year = century * 100 + number; break;
        case TGroupRole::Month: value.Month = number; break;
        case TGroupRole::MonthWord:
            value.Month = LocaleTranslator_.MonthNameToNumber(group);
            if (value.Month == 0)
                RaiseDateError(original, "has no month name: \"" + std::string(group) + "\"");
            break;
        case TGroupRole::Day: value.Day = number; break;
        case TGroupRole::Hour:
            // Only the first Hour and the first Minute group read count.
            if (!hourRead) value.Hour = number;
            hourRead = true;
            break;
        case TGroupRole::Minute:
            if (!minuteRead) value.Minute = number;
            minuteRead = true;
            break;
        case TGroupRole::Second: value.Second = number; break;
        case TGroupRole::Fraction: value.Millisecond = FractionMilliseconds(group); break;
        case TGroupRole::AmPm: dayHalfWord = group; break;
        case TGroupRole::OffsetHour:
            value.HasOffset = true;
            offsetHours = number;
            // The sign is the character before the hour group. In "+05:30" the group starts at "0"
            // after "+", giving +330 minutes; "-0800" gives -480; no sign means positive.
            offsetSign = start > 0 && text[start - 1] == '-' ? -1 : 1;
            break;
        case TGroupRole::OffsetMinute: offsetMinutes = number; break;
        case TGroupRole::Utc: value.HasOffset = true; break;
        case TGroupRole::Ignored:
        case TGroupRole::ExcelDays:
        case TGroupRole::ExcelFraction: break;
        }
    }
    // A trailing "Z" or a UTC group gives offset 0, because without a TZ group the offset parts
    // stay 0.
    if (row.EndsInZ) value.HasOffset = true;
    if (value.HasOffset) value.OffsetMinutes = offsetSign * (offsetHours * 60 + offsetMinutes);

    // Example: "3 PM" gives 15, "12 PM" stays 12 and "12 AM" gives 0; other AM hours are kept.
    switch (LocaleTranslator_.ReadDayHalf(dayHalfWord)) {
    case TDayHalf::Pm:
        if (value.Hour < 12) value.Hour += 12;
        break;
    case TDayHalf::Am:
        if (value.Hour == 12) value.Hour = 0;
        break;
    case TDayHalf::Unknown:
        // RaiseDateError never returns, so this case does not fall into None.
        RaiseDateError(original, "has no AM/PM designator: \"" + std::string(dayHalfWord) + "\"");
    case TDayHalf::None: break;
    }

    // CalendarProblem runs only on failure, to name the first field out of range. For example,
    // "31/02/2020" fails with "day 31 does not exist in month 2 of 2020".
    const std::string problem = value.IsInCalendar() ? std::string() : CalendarProblem(value);
    if (!problem.empty()) RaiseDateError(original, "is outside the calendar: " + problem);
    return value;
}

// Spreadsheet serial dates: whole days since 1899-12-30 and the fraction of a day, read as that
// day's wall clock (they name no zone).
TDateTimeValue TDateFormatParser::ParseExcel(int index, std::string_view text) {
    const TDateFormatRow& row = Table_.Rows[index];
    int64_t days = 0;
    double fraction = 0;
    for (size_t i = 0; i < row.Roles.size(); ++i) {
        size_t start = 0;
        const std::string_view group = Match_->Group(text, i + 1, start);
        if (row.Roles[i] == TGroupRole::ExcelDays) {
            // N5 allows at most five digits, so days is 0 to 99999. Excel Time rows have no days
            // group and keep 0.
            days = DigitsValue(group);
        } else if (row.Roles[i] == TGroupRole::ExcelFraction) {
            double scale = 0.1;
            // Each digit adds its decimal weight, up to 17 digits: "75" gives 0.75. An empty group
            // gives 0.
            for (size_t digit = 0; digit < group.size() && digit < 17; ++digit, scale /= 10)
                fraction += (group[digit] - '0') * scale;
        }
    }
    // Example: "25569.75" is day 0 from 1970-01-01 plus 0.75 × 86400000 = 64800000 ms, which is
    // 1970-01-01 18:00:00. "0.5" gives 1899-12-30 12:00. llround rounds to the nearest
    // millisecond.
    const int64_t milliseconds = (ExcelEpochDays + days) * MillisecondsPerDay +
                                 std::llround(fraction * static_cast<double>(MillisecondsPerDay));
    TDateTimeValue value = TDateTimeValue::FromUnixMilliseconds(milliseconds);
    // The UTC flag set by FromUnixMilliseconds is cleared, so the value is a wall-clock time.
    value.HasOffset = false;
    return value;
}

// ---- TDateFormatMatcher

std::string TDateFormatMatcher::MatchColumn(int, const std::vector<std::vector<std::string>>&) { return {}; }

bool TDateFormatMatcher::AcceptsType(std::string_view) const { return false; }

std::string TDateFormatMatcher::MatchFormat(std::string_view fieldType, int columnIndex,
                                            const std::vector<std::vector<std::string>>& sampleRows) {
    // Returns an empty text unless the matcher is enabled, accepts the field type and has a
    // parser. The checks stop at the first that fails.
    if (!IsEnabled() || !AcceptsType(fieldType) || GetParser() == nullptr) return {};
    return MatchColumn(columnIndex, sampleRows);
}

} // namespace corvessa
