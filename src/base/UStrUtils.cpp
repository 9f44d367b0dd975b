/*
 * Text helpers on UTF-8 std::string data. Case folding and comparison touch only ASCII letters,
 * and the number parsers take an optional sign and a "0x" or "$" hex prefix. The UTF-16 functions
 * measure and cut UTF-8 text in the code units a UTF-16 string would have. DecodeUtf8 is the one
 * validator behind them. CharacterSize and Utf8ToUtf16 both count a byte it rejects as one
 * character of one unit, so lengths and conversions agree.
 */
#include "base/UStrUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvessa {

namespace {
// ASCII letters only: bytes from 0x80 pass unchanged, so multi-byte UTF-8 sequences are never
// altered.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// Every byte up to and including the space counts, so tabs, line breaks and other control
// characters are trimmed as well.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
} // namespace

std::string UpperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiUpper);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiLower);
    return result;
}

// Bytes are compared as unsigned after upper-casing, and a text sorts before any longer text it
// begins. Example: "_" (0x5F) against "a" becomes 0x5F against 0x41, so "_" sorts after "a"; "ab"
// sorts before "abc".
int CompareText(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ca = AsciiUpper(a[i]), cb = AsciiUpper(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Texts of different sizes can never match, so the comparison loop is skipped for them.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool StartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view text, std::string_view part) {
    // Both sides are lower-cased in full, and an empty part is found in any text, "" included.
    return LowerCase(text).find(LowerCase(part)) != std::string::npos;
}

std::string TrimLeft(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && IsTrimmed(text[start])) ++start;
    return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1])) --end;
    return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

// Each separator ends a part, so n separators give n+1 parts: "a,,b" gives "a", "" and "b"; ""
// gives one empty part; "a," gives "a" and "".
std::vector<std::string> SplitString(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) result.append(separator);
        result.append(parts[i]);
    }
    return result;
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again: ReplaceAll("aa", "a", "ab") gives "abab". An empty from returns text unchanged, since it
// would match at every position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

std::optional<int64_t> TryStrToInt64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    size_t at = 0;
    // At most one sign is taken here, and from_chars on an unsigned target accepts none, so "+-5"
    // and "--5" fail.
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        at = 1;
    }
    int base = 10;
    // The hex prefix follows the sign: "-$10" gives -16. A prefix with no digits after it, such as
    // "0x" or "$", is rejected by the length check below.
    if (text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    } else if (text.size() > at && text[at] == '$') {
        base = 16;
        at += 1;
    }
    if (at >= text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, magnitude, base);
    // Everything after the prefix must be digits of the base, so surrounding spaces or "12a" make
    // the whole text fail.
    if (error != std::errc() || end != last) return std::nullopt;
    if (negative) {
        // A negative magnitude may reach 2^63, which is INT64_MIN, so "-9223372036854775808"
        // parses although its magnitude does not fit in int64_t.
        if (magnitude > uint64_t(INT64_MAX) + 1) return std::nullopt;
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    // This range check applies to decimal text only; a hex magnitude goes straight to the
    // conversion below.
    if (base == 10 && magnitude > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(magnitude);
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) { return TryStrToInt64(text).value_or(fallback); }

int StrToIntDef(std::string_view text, int fallback) {
    const auto value = TryStrToInt64(text);
    // A value outside the 32-bit range gives fallback, never a truncated value.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return fallback;
    return int(*value);
}

bool StrToBoolDef(std::string_view text, bool fallback) {
    // Numbers are tried first, so "0" and "$0" are false and any other number, "-1" included, is
    // true. Then "True" and "False" are matched ignoring case, and anything else, such as "yes",
    // gives fallback.
    if (const auto number = TryStrToInt64(text)) return *number != 0;
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    return fallback;
}

std::string GroupedNumber(int64_t number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    // Commas go in from the right, every three digits, so positions still to be used stay valid:
    // "1234567" gets one at 4 ("1234,567"), then one at 1 ("1,234,567").
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return number < 0 ? "-" + digits : digits;
}

std::string FloatToText(double value) {
    char buffer[64];
    // to_chars with no format writes the shortest text that reads back as the same double; a
    // failure gives "".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

namespace {
// The length of the well-formed UTF-8 sequence at text[at] and its code point in code; 0 when the
// bytes there are none: a stray continuation byte, a lead byte without all its continuation bytes,
// an overlong form, a surrogate or a code point above U+10FFFF.
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The smallest code point each length may encode: a smaller value is an overlong form and is
    // rejected like a bad byte.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The bytes and the UTF-16 code units of the character at text[at]; a byte that starts no
// well-formed sequence is a character of its own (one byte, one unit).
struct TCharacterSize {
    size_t Bytes, Units;
};
TCharacterSize CharacterSize(std::string_view text, size_t at) {
    // ASCII is answered before decoding, as the common case.
    if (static_cast<unsigned char>(text[at]) < 0x80) return {1, 1};
    uint32_t code;
    const size_t length = DecodeUtf8(text, at, code);
    if (length == 0) return {1, 1};
    // Code points from U+10000 need a surrogate pair, so a four-byte sequence counts as two units.
    return {length, code >= 0x10000 ? size_t(2) : size_t(1)};
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t code;
        size_t length = DecodeUtf8(text, at, code);
        // A byte that starts no well-formed sequence becomes the code point of its own value, one
        // unit, which matches what CharacterSize counts.
        if (length == 0) {
            code = static_cast<unsigned char>(text[at]);
            length = 1;
        }
        at += length;
        // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D, then 0xDC00 +
        // 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t at = 0; at < utf8.size();) {
        const TCharacterSize size = CharacterSize(utf8, at);
        units += size.Units;
        at += size.Bytes;
    }
    return units;
}

// Whole characters are taken while they fit. With "a", "é" and then a four-byte character, units 3
// keeps "aé" (2 units), because the last character needs 2 and only 1 is left.
std::string Utf16Head(std::string_view utf8, size_t units) {
    size_t at = 0;
    while (at < utf8.size()) {
        const TCharacterSize size = CharacterSize(utf8, at);
        if (size.Units > units) break; // never split a surrogate pair
        units -= size.Units;
        at += size.Bytes;
    }
    return std::string(utf8.substr(0, at));
}

// Whole characters are skipped until total - units units are gone, and one that straddles the
// boundary is kept, so the result can be a unit longer than asked. Example: a four-byte character
// then "b", units 2, gives skip 1; the first character needs 2, so all 3 units are returned.
std::string Utf16Tail(std::string_view utf8, size_t units) {
    const size_t total = Utf16Length(utf8);
    if (units >= total) return std::string(utf8);
    size_t skip = total - units;
    size_t at = 0;
    while (at < utf8.size() && skip > 0) {
        const TCharacterSize size = CharacterSize(utf8, at);
        if (size.Units > skip) break; // never split a surrogate pair: keep the whole character
        skip -= size.Units;
        at += size.Bytes;
    }
    return std::string(utf8.substr(std::min(at, utf8.size())));
}

// Accepts exactly what DecodeUtf8 accepts, with two faster paths for the commonest text.
bool IsValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        // Plain ASCII, the common case, eight bytes at a time.
        uint64_t eight;
        if (at + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + at, sizeof eight);
            // The mask tests the top bit of each of the eight bytes, and all clear means eight
            // ASCII bytes.
            if ((eight & 0x8080808080808080ULL) == 0) {
                at += sizeof eight;
                continue;
            }
        }
        // The ASCII before and after a character, and the two-byte characters (Latin, Greek,
        // Cyrillic, ...), without the full decoder.
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // Leads C2 to DF with one continuation byte are always well-formed two-byte characters; C0
        // and C1 would be overlong, so they fall through to DecodeUtf8, which rejects them.
        if (lead >= 0xC2 && lead <= 0xDF && at + 1 < text.size() &&
            (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
            at += 2;
            continue;
        }
        uint32_t code;
        const size_t length = DecodeUtf8(text, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string EscapeControlCharacters(std::string_view text) {
    static const char* const Digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        uint32_t code = byte;
        size_t length = byte < 0x80 ? 1 : DecodeUtf8(text, at, code);
        // Example: a tab becomes "\x09", and U+0085, stored as two bytes, becomes "\xc2\x85"
        // because every byte of it is escaped.
        if (length == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            // A control character (C0, DEL, C1) or a byte of no character: its bytes as \xNN.
            if (length == 0) length = 1;
            for (size_t i = 0; i < length; ++i) {
                const auto b = static_cast<unsigned char>(text[at + i]);
                out += "\\x";
                out += Digits[b >> 4];
                out += Digits[b & 0x0F];
            }
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

// The units are counted before escaping, so the excerpt can come out longer than units. Example:
// ten ASCII bytes with units 4 give the first four characters and "... (10 bytes)", the count
// being of the whole text.
std::string TextExcerpt(std::string_view text, size_t units) {
    const std::string head = Utf16Head(text, units);
    if (head.size() == text.size()) return EscapeControlCharacters(text);
    return EscapeControlCharacters(head) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Two upper-case digits per byte, high nibble first; BytesOfHexText reads this back.
std::string HexText(std::string_view bytes) {
    static const char* const Digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += Digits[static_cast<unsigned char>(c) >> 4];
        out += Digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

std::optional<std::string> BytesOfHexText(std::string_view hex) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An odd length or any character that is no hex digit gives nullopt, while "" gives an empty
    // string rather than nullopt. Digits are accepted in either case.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

} // namespace corvessa
