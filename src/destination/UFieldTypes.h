// The type a user gives a destination field: its names in session files ("int32", "date:unixepoch",
// "date:yyyy-mm-dd" ...), their reading and checking, and the list of choices the field-map pages
// offer. A field of type "auto" (or none) is typed by the writer's own rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

enum class TDestTypeKind : std::uint8_t {
    Auto,       // the writer's rules: the declared type or the text rules
    String,     // any value as text
    Int32,      // an integer within 32 bits
    Int64,      // an integer within 64 bits
    Double,     // a number
    Decimal,    // Decimal128, made exactly from the value's decimal text
    Bool,       // 0/1, 'true'/'false' in any case
    Date,       // a text in SQLite's time-value formats
    DateFormat, // a text in the named date format
    UnixEpoch,  // a number of seconds since 1970-01-01 UTC
    UnixMs,     // a number of milliseconds since 1970-01-01 UTC
    JulianDay,  // a Julian day number
    Json,       // a JSON object or array text as a document or array
    Binary,     // the value's bytes as binary (subtype 0)
    ObjectId,   // 24 hex digits, or 12 bytes
};

struct TDestFieldType {
    TDestTypeKind Kind = TDestTypeKind::Auto;
    std::string DateFormat; // the date format name of DateFormat

    bool operator==(const TDestFieldType&) const = default;
};

// The type a name gives; false for a name that is no type. Blanks around the name are ignored,
// as is the case of the type words (not of a date format's name).
bool TryReadFieldType(std::string_view name, TDestFieldType& type);
// The type's name as a session stores it ("" for Auto).
std::string FieldTypeName(const TDestFieldType& type);
// The type a session names for a field; raises EConvertError naming the field and the type
// when the name is no type.
TDestFieldType FieldTypeOfName(std::string_view field, std::string_view name);
// The type proposed for a text column from its sample values: "json" when every value that is not
// empty is a JSON object or array, "date:<format>" when every one is a date text of one format
// (values that read as numbers are taken for numbers), otherwise "" (auto), as also without values.
std::string ProposeFieldType(const std::vector<std::string>& samples);
// The names the field-map pages offer, "auto" first, then the plain types, then "date:" with
// each number unit and each date format.
const std::vector<std::string>& FieldTypeChoices();

} // namespace corvessa
