// String helpers shared by every layer: case-insensitive comparison (ASCII, as identifiers and
// INI keys are compared), trimming, splitting, number texts in the C locale, and UTF-16 counting
// for the places where a length in characters is observable.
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

// UTF-16 code units of a UTF-8 text (a stray byte counts as one unit of its own value).
std::u16string Utf8ToUtf16(std::string_view utf8);
// Length and tail of a UTF-8 text counted in UTF-16 code units.
size_t Utf16Length(std::string_view utf8);
std::string Utf16Tail(std::string_view utf8, size_t units);
bool IsValidUtf8(std::string_view text);

} // namespace corvessa
