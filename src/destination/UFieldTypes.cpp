// Field type names: reading, naming and the offered choices.
#include "destination/UFieldTypes.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "parsing/UDateFormatParser.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace corvessa {

namespace {

// Pairs a lower-case type word with its kind. The tables are searched front to back both ways,
// from word to kind and from kind to word, so the first matching entry wins.
struct TTypeWord {
    const char* Name;
    TDestTypeKind Kind;
};

// The plain types, in the order the pages offer them.
constexpr TTypeWord PlainTypes[] = {
    {"string", TDestTypeKind::String}, {"int32", TDestTypeKind::Int32},   {"int64", TDestTypeKind::Int64},
    {"double", TDestTypeKind::Double}, {"decimal", TDestTypeKind::Decimal}, {"bool", TDestTypeKind::Bool},
    {"date", TDestTypeKind::Date},     {"json", TDestTypeKind::Json},     {"binary", TDestTypeKind::Binary},
    {"objectid", TDestTypeKind::ObjectId},
};

// The number units of "date:<unit>".
constexpr TTypeWord DateUnits[] = {
    {"unixepoch", TDestTypeKind::UnixEpoch},
    {"unixms", TDestTypeKind::UnixMs},
    {"julianday", TDestTypeKind::JulianDay},
};

// Lower-case, because it is compared with the lower-cased name. Lower-casing ASCII keeps the byte
// length, so the prefix's size also cuts the original trimmed text at the same place.
constexpr std::string_view DatePrefix = "date:";

// One detector, built at first use, serves both the reading of format names and the list of
// choices.
const TDateFormatDetector& FormatTable() {
    static const TDateFormatDetector detector;
    return detector;
}

} // namespace

// Resets the type first, so a false result also leaves it Auto. Type words and units are matched
// lower-cased, but a format name is taken from the trimmed text with its case kept. For example, "
// Date:UnixMs " becomes "date:unixms" and gives UnixMs, while "DATE:yyyy-mm-dd" looks up
// "yyyy-mm-dd" as written.
bool TryReadFieldType(std::string_view name, TDestFieldType& type) {
    const std::string trimmed = Trim(name);
    const std::string lower = LowerCase(trimmed);
    type = TDestFieldType();
    if (lower.empty() || lower == "auto") return true;
    for (const TTypeWord& word : PlainTypes) {
        if (lower == word.Name) {
            type.Kind = word.Kind;
            return true;
        }
    }
    if (!lower.starts_with(DatePrefix)) return false;
    const std::string_view unit = std::string_view(lower).substr(DatePrefix.size());
    for (const TTypeWord& word : DateUnits) {
        if (unit == word.Name) {
            type.Kind = word.Kind;
            return true;
        }
    }
    const std::string format = trimmed.substr(DatePrefix.size());
    if (FormatTable().IndexOf(format) < 0) return false;
    type.Kind = TDestTypeKind::DateFormat;
    type.DateFormat = format;
    return true;
}

// Inverse of TryReadFieldType: Auto gives "", which reads back as Auto, and a date format is
// written with its name unchanged. A kind found in neither table also gives "".
std::string FieldTypeName(const TDestFieldType& type) {
    if (type.Kind == TDestTypeKind::Auto) return {};
    if (type.Kind == TDestTypeKind::DateFormat) return std::string(DatePrefix) + type.DateFormat;
    for (const TTypeWord& word : PlainTypes)
        if (word.Kind == type.Kind) return word.Name;
    for (const TTypeWord& word : DateUnits)
        if (word.Kind == type.Kind) return std::string(DatePrefix) + word.Name;
    return {};
}

// The field name is used only in the error message.
TDestFieldType FieldTypeOfName(std::string_view field, std::string_view name) {
    TDestFieldType type;
    if (!TryReadFieldType(name, type))
        throw EConvertError("Field \"" + std::string(field) + "\" has an unknown type \"" + std::string(name) + "\"");
    return type;
}

// The two flags start true and are only ever ANDed, so one failing value settles each. Blank
// values are skipped. JSON must open with "{" or "[", so scalars such as "42" never propose json.
// A value that reads wholly as a double (for example "20240101") rules out a date even when the
// detector knows a format for it. JSON is preferred over a date. For example, {"1", "2"} gives "".
std::string ProposeFieldType(const std::vector<std::string>& samples) {
    bool allJson = true;
    bool allOneDate = true;
    bool anyValue = false;
    std::string format;
    TDateFormatDetector detector;
    for (const std::string& sample : samples) {
        const std::string text = Trim(sample);
        if (text.empty()) continue;
        anyValue = true;
        allJson = allJson && (text.front() == '{' || text.front() == '[') && nlohmann::json::accept(text);
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        const bool isNumber = error == std::errc() && end == text.data() + text.size();
        const std::string& detected = detector.Detect(text);
        allOneDate = allOneDate && !isNumber && detected != TDateFormatDetector::CannotDetect &&
                     (format.empty() || detected == format);
        // Keeps the first detected format; later values must give the same one.
        if (allOneDate) format = detected;
    }
    if (!anyValue) return {};
    if (allJson) return "json";
    if (allOneDate) return std::string(DatePrefix) + format;
    return {};
}

// Built once, at the first call.
const std::vector<std::string>& FieldTypeChoices() {
    static const std::vector<std::string> choices = [] {
        std::vector<std::string> names{"auto"};
        for (const TTypeWord& word : PlainTypes) names.emplace_back(word.Name);
        for (const TTypeWord& word : DateUnits) names.push_back(std::string(DatePrefix) + word.Name);
        const TDateFormatDetector& table = FormatTable();
        for (int i = 0; i < table.FormatCount(); ++i) names.push_back(std::string(DatePrefix) + table.FormatName(i));
        return names;
    }();
    return choices;
}

} // namespace corvessa
