// String helpers shared by every layer: case-insensitive comparison (ASCII, as identifiers and
// INI keys are compared), trimming, splitting, number texts in the C locale, UTF-8 checks and
// UTF-16 counting for the places where a length in characters is observable, and the escaping of
// names for log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);
bool ContainsText(std::string_view text, std::string_view part);

// Trims blanks and control characters (code points up to U+0020), as the classic Trim does.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::vector<std::string> SplitString(std::string_view text, char separator);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Whole-text integer parsing: optional sign, decimal digits, optional "$"/"0x" hex; no blanks.
std::optional<int64_t> TryStrToInt64(std::string_view text);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);
int StrToIntDef(std::string_view text, int fallback);
// The lenient Boolean reading of stored flags: a number other than 0 is true, "True"/"False"
// in any case are accepted, anything else is the fallback.
bool StrToBoolDef(std::string_view text, bool fallback);

// The shortest text that reads back to the same double, in the C locale ("0.1", "1e+300").
std::string FloatToText(double value);
// "2,240": the number with its thousands grouped.
std::string GroupedNumber(int64_t number);

// UTF-16 code units of a UTF-8 text. Each byte that starts no well-formed sequence (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a code point beyond U+10FFFF)
// is one unit of its own value, and reading goes on at the next byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Length, head and tail of a UTF-8 text counted in UTF-16 code units (a byte of no well-formed
// sequence counts one), never splitting a character.
size_t Utf16Length(std::string_view utf8);
std::string Utf16Head(std::string_view utf8, size_t units);
std::string Utf16Tail(std::string_view utf8, size_t units);
bool IsValidUtf8(std::string_view text);

// The text with its control characters (C0, DEL, C1) and the bytes of no well-formed UTF-8
// sequence written as \xNN per byte, so that a name shown in a log line or on a terminal is one
// line and sends the terminal no escape codes.
std::string EscapeControlCharacters(std::string_view text);
// What a log line shows of a text that may be long: at most its first `units` UTF-16 code units,
// control characters escaped as above; a text cut short ends in "... (<size> bytes)".
constexpr size_t ExcerptUnits = 200;
std::string TextExcerpt(std::string_view text, size_t units = ExcerptUnits);
// Upper-case hex of the bytes ("4A6F73E9").
std::string HexText(std::string_view bytes);
// The bytes a hex text of either case spells; none for any other text.
std::optional<std::string> BytesOfHexText(std::string_view hex);

} // namespace corvessa
