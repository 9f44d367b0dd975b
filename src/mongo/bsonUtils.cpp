// The JSON reader (over the UTF-8 text; positions in messages count UTF-16 code units, as the
// user's editor does), the JSON writer, and the date helpers they share.
#include "mongo/bsonUtils.h"

#include "base/UStrUtils.h"
#include "parsing/UDateFormatParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace corvessa {

namespace {

// Objects and arrays nested deeper than this are refused instead of exhausting the stack.
constexpr int MaxJsonNesting = 1000;

// ---- UTF-8 and UTF-16 ----

void AppendCodePoint(uint32_t code, std::string& out) {
    // Encodes one code point as one to four UTF-8 bytes, chosen by its range. For example U+00E9
    // is below 0x800, so it becomes 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
    // Callers pass a BMP unit, U+FFFD or a joined surrogate pair, and the four-byte branch covers
    // all of these up to 0x10FFFF.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 units to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    // Walks the units once. A high surrogate directly followed by a low one is joined, and the
    // extra increment skips the partner. For example D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, which is written as four bytes.
    for (size_t at = 0; at < units.size(); ++at) {
        const char16_t unit = units[at];
        if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] < 0xE000) {
            AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (units[at + 1] - 0xDC00), out);
            ++at;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendCodePoint(0xFFFD, out);
        } else {
            AppendCodePoint(unit, out);
        }
    }
    return out;
}

// ---- Reading ----

class TJsonReader {
public:
    // Text that is not valid UTF-8 is read as bytes: a string value holding such bytes becomes
    // binary (subtype 0) with its exact bytes, as the writer stores such source text; a key
    // holding them is an error, as a field name must be UTF-8.
    TJsonReader(std::string_view json, TJsonNull nulls) : Text_(json), Nulls_(nulls) {}

    // With refill, the document is refilled in the text's key order (TBSONDocument::Refill);
    // without, the text's fields are merged into it.
    void Read(TBSONDocument& document, bool refill = false) {
        // Only an object is accepted at the top level. Leading bytes up to space, control
        // characters included, are skipped first.
        SkipWhitespace();
        if (AtEnd() || Text_[Pos_] != '{') Fail("JSON doesn't define an object, \"{\" expected.");
        ++Pos_;
        // Set before ReadObject because every nested ReadObject checks it. It decides between
        // NextChild/NextSlot and ChildDocument/Slot, and whether each closing brace calls
        // EndRefill.
        Refilling_ = refill;
        if (Refilling_) document.Refill();
        ReadObject(document, 1);
        SkipWhitespace();
        // Only whitespace may follow the closing brace. The reported position counts UTF-16 units
        // from 1, so for "{}x" Pos_ is 2 and the message says #3.
        if (!AtEnd())
            throw EJsonDecodeException("JSON with unexpected data past end #" +
                                       std::to_string(Utf16Length(Text_.substr(0, Pos_)) + 1));
    }

private:
    bool AtEnd() const { return Pos_ >= Text_.size(); }

    void SkipWhitespace() {
        // Every byte up to 32 counts as whitespace, so control characters are skipped too. Bytes
        // of multi-byte UTF-8 characters are all above 127 and are never skipped.
        while (Pos_ < Text_.size() && static_cast<unsigned char>(Text_[Pos_]) <= 32)
            ++Pos_;
    }

    bool LooksAt(std::string_view word) const {
        // Compares from the current position without moving it. Near the end the rest of the text
        // is shorter than word, and the test is simply false.
        return Text_.substr(Pos_).starts_with(word);
    }

    [[noreturn]] void Fail(const std::string& message) const {
        throw EJsonDecodeException(message + Context());
    }

    // A line break, "(#position)" and the text around the current character, counted in UTF-16
    // code units as the user's editor counts them.
    std::string Context() const {
        // The whole text is converted to UTF-16 so the position and excerpt match an editor's
        // count. at is the index of the current unit and position is one more. With at = 9, before
        // is "..." plus units 1 to 8, current is unit 9, and after is up to the next eight units.
        const std::u16string units = Utf8ToUtf16(Text_);
        const std::u16string_view text(units);
        const size_t at = Utf16Length(Text_.substr(0, Pos_));
        const size_t position = at + 1;
        std::string before = position > 8 ? "..." + Utf16ToUtf8(text.substr(at - 8, 8))
                                          : Utf16ToUtf8(text.substr(0, std::min(at, text.size())));
        // At the end of the text, current and after are both empty, and the excerpt ends at the
        // marker.
        const std::string current = at < text.size() ? Utf16ToUtf8(text.substr(at, 1)) : std::string();
        const std::string after = at + 1 < text.size() ? Utf16ToUtf8(text.substr(at + 1, 8)) : std::string();
        return "\n(#" + std::to_string(position) + ")\"" + before + " >>> " + current + " <<< " + after +
               "\"";
    }

    // The text ended inside `open` objects or arrays.
    [[noreturn]] static void NotClosed(int open) {
        throw EJsonDecodeException("JSON with " + std::to_string(open) + " objects or arrays not closed");
    }

    void CheckDepth(int depth) const {
        // Depth counts the open objects and arrays, with the top-level object as 1. The 1001st
        // nested level fails before recursing any further.
        if (depth > MaxJsonNesting) Fail("JSON nesting too deep");
    }

    // The caller has already consumed the opening brace. Each pass reads one member: key, colon,
    // value. A comma is required before every member but the first.
    void ReadObject(TBSONDocument& document, int depth) {
        CheckDepth(depth);
        bool first = true;
        for (;;) {
            SkipWhitespace();
            // Running out of text anywhere inside a member reports the number of containers still
            // open, which is the depth, instead of a position.
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] == '}') {
                ++Pos_;
                // In refill mode every object, nested or top level, ends its own refill when its
                // closing brace is read.
                if (Refilling_) document.EndRefill();
                return;
            }
            if (!first) {
                if (Text_[Pos_] != ',') Fail("JSON element not delimited by comma");
                ++Pos_;
                SkipWhitespace();
                if (AtEnd()) NotClosed(depth);
            }
            first = false;
            // The key is copied into a std::string because ReadString's result may view
            // StringBuffer_. Reading the value's strings would overwrite that buffer.
            const std::string key = ReadKey(depth);
            SkipWhitespace();
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] != ':') Fail("JSON key, value not separated by colon");
            ++Pos_;
            SkipWhitespace();
            if (AtEnd()) NotClosed(depth);
            // An object under a key is read straight into the document's child: merged into an
            // existing child, or taken in order when refilling. Only afterwards is it tested for
            // an Extended JSON form. If it is one, the slot is overwritten with the converted
            // value, replacing the child just filled.
            if (Text_[Pos_] == '{') {
                const size_t start = Pos_;
                ++Pos_;
                TBSONDocument& child = Refilling_ ? document.NextChild(key) : document.ChildDocument(key);
                ReadObject(child, depth + 1);
                if (Variant wrapped; IsExtendedValue(child, start, wrapped))
                    document.Slot(key) = std::move(wrapped);
            } else {
                // Every other value goes into the key's slot. member is true here, so a null may
                // become the sent null.
                ReadValue(Refilling_ ? document.NextSlot(key) : document.Slot(key), depth, true);
            }
        }
    }

    // ---- Extended JSON ----

    // Fails at the object read from start with "JSON <keyword> <problem>".
    [[noreturn]] void FailAt(size_t start, std::string_view keyword, std::string_view problem) {
        // Moves the position back to the form's opening brace so the error context points at that
        // object, not at where reading stopped.
        Pos_ = start;
        Fail("JSON " + std::string(keyword) + " " + std::string(problem));
    }

    // The object's present members must be exactly these keys.
    static bool HasExactly(const TBSONDocument& object, std::initializer_list<std::string_view> keys) {
        // The count of present members plus each key's presence gives an exact match.
        // {"t":1,"i":2} matches {t, i}, but {"t":1,"i":2,"x":3} fails on the count.
        if (object.PresentCount() != keys.size()) return false;
        for (std::string_view key : keys)
            if (!object.Has(key)) return false;
        return true;
    }

    static const std::string* StringOf(const Variant* value) {
        // Gives nullptr for a missing or non-string value, so callers test presence and type with
        // one comparison.
        return value != nullptr && value->VarType() == varOleStr ? &value->AsString() : nullptr;
    }

    static bool IsJsonInteger(const Variant* value) {
        // Both widths count because ReadNumber gives varInteger below 2^31 in magnitude and
        // varInt64 beyond.
        return value != nullptr && (value->VarType() == varInteger || value->VarType() == varInt64);
    }

    // Whether the object read from start is one of the Extended JSON forms of a BSON value
    // ({"$oid": ...}, {"$numberLong": ...}, {"$binary": ...}, ...); if so, value is that value. An
    // object naming such a form with members that do not fit it fails; an object whose $-keys
    // are query operators ({"$gt": 1}, {"$type": "string"}, {"$regex": "a"} alone) is a document.
    bool IsExtendedValue(const TBSONDocument& object, size_t start, Variant& value) {
        // The form is picked by the first present member whose key is in IsFormKeyword's list.
        // Other $-keys such as $gt are passed over, so an object with no keyword returns false and
        // stays a document.
        const TBSONDocument::TElement* form = nullptr;
        for (const TBSONDocument::TElement& element : object.Elements())
            if (object.IsPresent(element) && !element.Key.empty() && element.Key[0] == '$' &&
                IsFormKeyword(element.Key)) {
                form = &element;
                break;
            }
        if (form == nullptr) return false;
        const std::string_view keyword = form->Key;
        const Variant& member = form->Value;
        // Either of $regex and $options may come first and pick this branch. Both must be strings
        // and the only two members. Anything else returns false, so the object stays a document
        // instead of failing.
        if (keyword == "$regex" || keyword == "$options") {
            // The legacy regular expression; without $options, $regex is the query operator.
            const std::string* pattern = StringOf(object.Find("$regex"));
            const std::string* options = StringOf(object.Find("$options"));
            if (pattern == nullptr || options == nullptr || object.PresentCount() != 2) return false;
            value = RegularExpression(start, "$regex", *pattern, *options);
            return true;
        }
        if (keyword == "$type") {
            // The legacy binary {"$binary": "base64", "$type": "hex"}; alone, the query operator.
            if (!object.Has("$binary")) return false;
            RequireMembers(object, start, "$binary", {"$binary", "$type"});
            value =
                Binary(start, "$binary", StringOf(object.Find("$binary")), StringOf(object.Find("$type")));
            return true;
        }
        if (keyword == "$binary") {
            // $binary beside $type is the legacy pair, with a base64 string as its value. Alone,
            // its value must be the canonical subdocument holding base64 and subType.
            if (object.Has("$type")) {
                RequireMembers(object, start, "$binary", {"$binary", "$type"});
                value = Binary(start, "$binary", StringOf(&member), StringOf(object.Find("$type")));
                return true;
            }
            RequireOnlyMember(object, start, keyword);
            // The member is tested with !inner before any use, so a member that is not a document
            // fails with the message below.
            const IBSONDocument& inner = member.AsDocument();
            if (!inner || !HasExactly(*inner, {"base64", "subType"}))
                FailAt(start, keyword, "must hold just \"base64\" and \"subType\"");
            value = Binary(start, keyword, StringOf(inner->Find("base64")), StringOf(inner->Find("subType")));
            return true;
        }
        // $code and $scope lead to the same branch. $code must be a string either way, so
        // {"$scope": {...}} alone fails instead of staying a document.
        if (keyword == "$code" || keyword == "$scope") {
            const std::string* code = StringOf(object.Find("$code"));
            if (code == nullptr) FailAt(start, "$code", "is not a string");
            if (!object.Has("$scope")) {
                RequireOnlyMember(object, start, "$code");
                // Plain code becomes a string marked with JavaScriptCodePrefix. WriteText
                // recognises that marker and writes the value back as {"$code": ...}.
                value.StringRef().assign(JavaScriptCodePrefix).append(*code);
                return true;
            }
            RequireMembers(object, start, "$code", {"$code", "$scope"});
            // The scope must be a document. CodeWithScope serialises it to BSON bytes inside the
            // raw payload.
            const IBSONDocument& scope = object.Find("$scope")->AsDocument();
            if (!scope) FailAt(start, "$scope", "is not a document");
            value = CodeWithScope(start, *code, *scope);
            return true;
        }
        // Every remaining keyword takes a single member, so any other member beside it fails.
        RequireOnlyMember(object, start, keyword);
        const std::string* text = StringOf(&member);
        // $date is handled before text is used because its value may also be a number, not only a
        // string.
        if (keyword == "$date") return ExtendedDate(member, start, value);
        if (keyword == "$numberDouble") {
            double number;
            if (text == nullptr || !TryDoubleText(*text, number)) FailAt(start, keyword, "is not a number");
            value.SetDouble(number);
        } else if (keyword == "$numberInt") {
            int64_t number;
            // Parsed as 64-bit first, so "2147483648" is refused by the range test and not by the
            // parser.
            if (text == nullptr || !TryIntegerText(*text, number) || number < INT32_MIN || number > INT32_MAX)
                FailAt(start, keyword, "is not a 32-bit integer in a string");
            value.SetInt32(static_cast<int32_t>(number));
        } else if (keyword == "$numberLong") {
            int64_t number;
            if (text == nullptr || !TryIntegerText(*text, number))
                FailAt(start, keyword, "is not a 64-bit integer in a string");
            value.SetInt64(number);
        } else if (keyword == "$numberDecimal") {
            // Decimal128 has no counterpart in the value model, so its 16 bytes are kept as a raw
            // BSON value of type 0x13.
            uint8_t bytes[16];
            if (text == nullptr || !TryDecimal128FromString(*text, bytes))
                FailAt(start, keyword, "is not a decimal number that Decimal128 holds exactly");
            value = Variant(TBSONRaw{0x13, std::string(reinterpret_cast<const char*>(bytes), 16)});
        } else if (keyword == "$oid") {
            if (text == nullptr) FailAt(start, keyword, "is not 24 hex digits");
            // ObjectId checks the 24 hex digits and stores them lower-cased in the string shape
            // that WriteText detects.
            value = ObjectId(start, keyword, *text);
        } else if (keyword == "$symbol") {
            if (text == nullptr) FailAt(start, keyword, "is not a string");
            // Stored as a BSON string payload: a length that counts the NUL, then the bytes, then
            // the NUL.
            value = Variant(TBSONRaw{0x0E, LengthPrefixed(*text)});
        } else if (keyword == "$uuid") {
            if (text == nullptr) FailAt(start, keyword, "is not a UUID text");
            value = Uuid(start, keyword, *text);
        } else if (keyword == "$timestamp") {
            // t and i must be the only members and both integers, as in {"t": 1, "i": 2}.
            // Timestamp checks their range.
            const IBSONDocument& inner = member.AsDocument();
            const Variant* seconds = inner ? inner->Find("t") : nullptr;
            const Variant* increment = inner ? inner->Find("i") : nullptr;
            if (!inner || !HasExactly(*inner, {"t", "i"}) || !IsJsonInteger(seconds) ||
                !IsJsonInteger(increment))
                FailAt(start, keyword, "must hold just the numbers \"t\" and \"i\"");
            value = Timestamp(start, seconds->AsInt64(), increment->AsInt64());
        } else if (keyword == "$regularExpression") {
            const IBSONDocument& inner = member.AsDocument();
            const std::string* pattern = inner ? StringOf(inner->Find("pattern")) : nullptr;
            const std::string* options = inner ? StringOf(inner->Find("options")) : nullptr;
            if (!inner || !HasExactly(*inner, {"pattern", "options"}) || pattern == nullptr ||
                options == nullptr)
                FailAt(start, keyword, "must hold just the strings \"pattern\" and \"options\"");
            // RegularExpression sorts the options, so "xi" is stored as "ix".
            value = RegularExpression(start, keyword, *pattern, *options);
        } else if (keyword == "$dbPointer") {
            const IBSONDocument& inner = member.AsDocument();
            const std::string* collection = inner ? StringOf(inner->Find("$ref")) : nullptr;
            const std::string* id = inner ? StringOf(inner->Find("$id")) : nullptr;
            uint8_t idBytes[12];
            // $id written as {"$oid": "..."} has already been turned into the ObjectId string by
            // the inner object's own form test. StringOf therefore sees that string, and
            // TryObjectIdTextBytes takes its 12 bytes.
            if (!inner || !HasExactly(*inner, {"$ref", "$id"}) || collection == nullptr || id == nullptr ||
                !TryObjectIdTextBytes(*id, idBytes))
                FailAt(start, keyword, "must hold just \"$ref\" (a string) and \"$id\" (an ObjectId)");
            // The payload is the length-prefixed collection name followed by the 12 id bytes. This
            // is the layout RawIsWellFormed and WriteRaw expect for type 0x0C.
            value = Variant(TBSONRaw{0x0C, LengthPrefixed(*collection) +
                                               std::string(reinterpret_cast<const char*>(idBytes), 12)});
        } else if (keyword == "$minKey" || keyword == "$maxKey") {
            // Only the integer 1 is accepted. {"$minKey": 1.0} is read as a double and fails.
            if (member.VarType() != varInteger || member.AsInt64() != 1) FailAt(start, keyword, "is not 1");
            // MinKey and MaxKey carry no payload; only the type byte differs.
            value = Variant(TBSONRaw{static_cast<uint8_t>(keyword == "$minKey" ? 0xFF : 0x7F), {}});
        } else { // $undefined
            if (member.VarType() != varBoolean || !member.AsBool()) FailAt(start, keyword, "is not true");
            value = Variant(TBSONRaw{0x06, {}});
        }
        return true;
    }

    static bool IsFormKeyword(std::string_view key) {
        // $regex, $options and $type are in this list even though, alone, they are query
        // operators. IsExtendedValue decides between the two by the other members present.
        static constexpr std::string_view keywords[] = {"$oid",
                                                        "$symbol",
                                                        "$numberInt",
                                                        "$numberLong",
                                                        "$numberDouble",
                                                        "$numberDecimal",
                                                        "$binary",
                                                        "$type",
                                                        "$uuid",
                                                        "$code",
                                                        "$scope",
                                                        "$timestamp",
                                                        "$regex",
                                                        "$options",
                                                        "$date",
                                                        "$minKey",
                                                        "$regularExpression",
                                                        "$dbPointer",
                                                        "$maxKey",
                                                        "$undefined"};
        for (std::string_view keyword : keywords)
            if (key == keyword) return true;
        return false;
    }

    // An object holding an Extended JSON keyword beside other members is no value of that form.
    void RequireOnlyMember(const TBSONDocument& object, size_t start, std::string_view keyword) {
        // For example {"$oid": "...", "x": 1} fails instead of staying a document.
        if (object.PresentCount() != 1) FailAt(start, keyword, "must be the only member of its object");
    }

    void RequireMembers(const TBSONDocument& object, size_t start, std::string_view keyword,
                        std::initializer_list<std::string_view> keys) {
        if (!HasExactly(object, keys)) FailAt(start, keyword, "has members that do not belong to it");
    }

    // A $date: an ISO 8601 text, milliseconds since 1970 as {"$numberLong": "..."} (read as a
    // 64-bit integer by then) or as a plain number, as older tools export dates. Instants beyond
    // years 1 to 9999, which the date code cannot hold, stay BSON dates of their own.
    bool ExtendedDate(const Variant& date, size_t start, Variant& value) {
        int64_t milliseconds = 0;
        bool valid = false;
        // A string is parsed as ISO 8601 text. An integer is milliseconds since 1970, whether
        // written as a plain number or as an inner {"$numberLong": ...} already turned into
        // varInt64. A double or any other type fails.
        if (date.VarType() == varOleStr) {
            TDateTimeValue parsed;
            valid = TryParseIsoDateTime(date.AsString(), parsed);
            if (valid) milliseconds = parsed.ToUnixMilliseconds();
        } else if (IsJsonInteger(&date)) {
            milliseconds = date.AsInt64();
            valid = true;
        }
        if (!valid) FailAt(start, "$date", "is not a valid date");
        // The bounds are the first and last milliseconds of years 1 and 9999. Outside them, the
        // 8-byte count is kept as a raw BSON date of type 0x09, which WriteRaw turns back into a
        // date.
        constexpr int64_t firstMs = -62135596800000, lastMs = 253402300799999;
        if (milliseconds < firstMs || milliseconds > lastMs)
            value = Variant(TBSONRaw{0x09, std::string(reinterpret_cast<const char*>(&milliseconds), 8)});
        else
            value.SetDate(UnixMsToDateTime(milliseconds));
        return true;
    }

    // A decimal text of a double, or NaN, Infinity or -Infinity.
    static bool TryDoubleText(const std::string& digits, double& number) {
        // The three words must match exactly, as WriteFloat writes them, before any numeric parse.
        if (digits == "NaN") {
            number = std::numeric_limits<double>::quiet_NaN();
        } else if (digits == "Infinity") {
            number = std::numeric_limits<double>::infinity();
        } else if (digits == "-Infinity") {
            number = -std::numeric_limits<double>::infinity();
        } else {
            const char* last = digits.data() + digits.size();
            const auto [end, error] = std::from_chars(digits.data(), last, number);
            // The character check refuses spellings that from_chars would accept alone, such as
            // "inf" or "nan". The end check refuses trailing text, so "1.5x" fails.
            return digits.find_first_not_of("0123456789+-.eE") == std::string::npos && error == std::errc() &&
                   end == last;
        }
        return true;
    }

    // An optional minus and decimal digits, within the 64-bit range.
    static bool TryIntegerText(std::string_view text, int64_t& number) {
        // An empty text or a leading plus fails. The end check refuses trailing characters, so "12
        // " and "1e3" fail. A value beyond the 64-bit range, such as "9223372036854775808", makes
        // from_chars report an error.
        if (text.empty() || text[0] == '+') return false;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(text.data(), last, number);
        return error == std::errc() && end == last;
    }

    static std::string LengthPrefixed(std::string_view text) {
        // The length counts the terminating NUL, as BSON strings do. "ab" gives the length 3
        // followed by 'a', 'b' and NUL, seven bytes in all.
        const auto length = static_cast<int32_t>(text.size() + 1);
        std::string bytes(reinterpret_cast<const char*>(&length), 4);
        bytes.append(text);
        bytes.push_back('\0');
        return bytes;
    }

    Variant ObjectId(size_t start, std::string_view keyword, std::string_view hex) {
        // Upper or lower case hex is accepted and stored lower-cased between ObjectIDPrefix and
        // ObjectIDSuffix. WriteText later recognises this string shape as an ObjectId.
        if (hex.size() != 24 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            FailAt(start, keyword, "is not 24 hex digits");
        std::string text(ObjectIDPrefix);
        for (char c : hex)
            text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        text.append(ObjectIDSuffix);
        return Variant(std::move(text));
    }

    // A UUID text of 32 hex digits in groups of 8, 4, 4, 4 and 12 joined by hyphens: the braced
    // text that saves as binary subtype 4.
    Variant Uuid(size_t start, std::string_view keyword, std::string_view text) {
        uint8_t bytes[16];
        // The 36-character hyphenated text is wrapped in braces for TryUuidTextBytes. Texts of any
        // other length fail before the parse.
        if (text.size() != 36 || !TryUuidTextBytes("{" + std::string(text) + "}", bytes))
            FailAt(start, keyword, "is not a UUID of 32 hex digits with hyphens");
        return Variant(UuidText(bytes));
    }

    Variant Timestamp(size_t start, int64_t seconds, int64_t increment) {
        // Each half must fit in 32 unsigned bits. The seconds take the upper half of the packed
        // value and the increment the lower, so t=1, i=2 packs to 0x0000000100000002.
        constexpr int64_t largest = 0xFFFFFFFF;
        if (seconds < 0 || seconds > largest || increment < 0 || increment > largest)
            FailAt(start, "$timestamp", "must hold \"t\" and \"i\" from 0 to 4294967295");
        const uint64_t packed = static_cast<uint64_t>(seconds) << 32 | static_cast<uint64_t>(increment);
        return Variant(TBSONRaw{0x11, std::string(reinterpret_cast<const char*>(&packed), 8)});
    }

    // The options are letters, stored in alphabetical order as BSON asks.
    Variant RegularExpression(size_t start, std::string_view keyword, std::string_view pattern,
                              std::string options) {
        // BSON stores the pattern NUL-terminated, so a NUL inside it would cut it short. The
        // pattern must also be valid UTF-8.
        if (pattern.find('\0') != std::string_view::npos)
            FailAt(start, keyword, "pattern holds a NUL character");
        if (!IsValidUtf8(pattern)) FailAt(start, keyword, "pattern is not valid UTF-8");
        for (char c : options)
            if (!std::isalpha(static_cast<unsigned char>(c)))
                FailAt(start, keyword, "options must be letters");
        // After sorting, "mi" is stored as "im". The stored text is RegExPrefix, a slash, the
        // pattern, a slash and the options, and WriteText splits it at the last slash.
        std::sort(options.begin(), options.end());
        std::string text(RegExPrefix);
        text.append("/").append(pattern).append("/").append(options);
        return Variant(std::move(text));
    }

    // Binary data from its base64 text and its subtype as one or two hex digits. Subtype 0 is the
    // byte array of the value model, subtype 4 of 16 bytes the UUID text; others keep their BSON
    // form (subtype 2 with its inner length).
    Variant Binary(size_t start, std::string_view keyword, const std::string* base64,
                   const std::string* subtypeText) {
        std::string data;
        if (base64 == nullptr || !TryBase64Decode(*base64, data))
            FailAt(start, keyword, "is not base64 text");
        unsigned subtype = 0;
        // Accepts one or two hex digits, such as "4" or "04". "004" and "" fail on length, and "g"
        // fails because from_chars stops before the end.
        if (subtypeText == nullptr || subtypeText->empty() || subtypeText->size() > 2 ||
            std::from_chars(subtypeText->data(), subtypeText->data() + subtypeText->size(), subtype, 16)
                    .ptr != subtypeText->data() + subtypeText->size())
            FailAt(start, keyword, "subtype is not one or two hex digits");
        // Subtypes 0x0A to 0x7F are refused. 0x00 to 0x09 and 0x80 to 0xFF pass.
        if (subtype >= 0x0A && subtype < 0x80) FailAt(start, keyword, "subtype is not a known one");
        // Subtypes 3 and 4 are UUIDs and must carry exactly 16 bytes.
        if ((subtype == 0x03 || subtype == 0x04) && data.size() != 16)
            FailAt(start, keyword, "UUID is not 16 bytes");
        // Subtype 0 becomes the value model's byte array, so it is not stored as raw BSON.
        if (subtype == 0x00) {
            Variant bytes;
            bytes.SetBytes(data.data(), data.size());
            return bytes;
        }
        if (subtype == 0x04) return Variant(UuidText(reinterpret_cast<const uint8_t*>(data.data())));
        // Subtype 2 keeps its own length before the data. Three data bytes become a 4-byte length
        // of 3 plus the bytes, and the outer length is then 7.
        if (subtype == 0x02) {
            const auto inner = static_cast<int32_t>(data.size());
            data.insert(0, reinterpret_cast<const char*>(&inner), 4);
        }
        // The outer layout is an int32 data length, the subtype byte, then the data. This is what
        // the element reader measures as 5 + length.
        const auto length = static_cast<int32_t>(data.size());
        std::string payload(reinterpret_cast<const char*>(&length), 4);
        payload.push_back(static_cast<char>(subtype));
        payload.append(data);
        return Variant(TBSONRaw{0x05, std::move(payload)});
    }

    static bool TryBase64Decode(std::string_view text, std::string& out) {
        // Only padded base64 is accepted, so the text length must be a multiple of 4.
        if (text.size() % 4 != 0) return false;
        out.clear();
        uint32_t chunk = 0;
        int bits = 0;
        size_t padding = 0;
        for (size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            int sextet;
            if (c >= 'A' && c <= 'Z')
                sextet = c - 'A';
            else if (c >= 'a' && c <= 'z')
                sextet = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                sextet = c - '0' + 52;
            else if (c == '+')
                sextet = 62;
            else if (c == '/')
                sextet = 63;
            else if (c == '=' && at + 2 >= text.size()) {
                // '=' counts only in the last two positions. Any data character after it fails,
                // and at most two are allowed at the end.
                ++padding;
                continue;
            } else
                return false;
            if (padding > 0) return false; // data after padding
            // Six bits are added per character, and a byte is emitted whenever eight or more are
            // pending. For example "AAEC" gives 24 bits and the three bytes 00 01 02. Only the low
            // bits of chunk are ever read, so its growth does no harm.
            chunk = chunk << 6 | static_cast<uint32_t>(sextet);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>((chunk >> bits) & 0xFF));
            }
        }
        return padding <= 2;
    }

    Variant CodeWithScope(size_t start, std::string_view code, const TBSONDocument& scope) {
        std::string scopeBytes;
        try {
            // Serialising the scope may raise a BSON error. It is turned into a decode error that
            // points at the $code object.
            scopeBytes = scope.ToBytes();
        } catch (const EBSONException& error) {
            FailAt(start, "$scope", error.Message());
        }
        // Four placeholder bytes hold room for the total length, written once the payload is
        // complete. For code "x", the prefixed code is 6 bytes and an empty scope 5, so the total
        // is 4 + 6 + 5 = 15.
        std::string payload(4, '\0');
        payload.append(LengthPrefixed(code)).append(scopeBytes);
        const auto total = static_cast<int32_t>(payload.size());
        std::memcpy(payload.data(), &total, 4);
        return Variant(TBSONRaw{0x0F, std::move(payload)});
    }

    // ---- The shell's helpers ----

    // One argument of a helper call: its value and the text it was written as.
    struct TShellArgument {
        Variant Value;
        // Views the argument's source text and stays valid as long as the JSON text does.
        std::string_view Text;
    };

    // A string in single quotes, as the shell also writes them; \' and \\ stand for themselves.
    void ReadSingleQuoted(Variant& value, int depth) {
        // Reads raw bytes up to the next unescaped quote. A backslash makes the next character
        // literal, so 'it\'s' gives it's and 'a\nb' gives anb.
        std::string text;
        for (++Pos_;; ++Pos_) {
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] == '\'') break;
            if (Text_[Pos_] == '\\' && Pos_ + 1 < Text_.size()) ++Pos_;
            text.push_back(Text_[Pos_]);
        }
        ++Pos_;
        value.SetString(text);
    }

    // The arguments between the parentheses of a helper call; the current character is "(".
    std::vector<TShellArgument> ReadShellArguments(int depth) {
        // Starts on "(" and ends just past ")". Arguments are separated by commas and reported
        // with the JSON wording. Each argument records the source text it covered.
        std::vector<TShellArgument> arguments;
        ++Pos_;
        for (;;) {
            SkipWhitespace();
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] == ')') break;
            if (!arguments.empty()) {
                if (Text_[Pos_] != ',') Fail("JSON element not delimited by comma");
                ++Pos_;
                SkipWhitespace();
                if (AtEnd()) NotClosed(depth);
            }
            TShellArgument& argument = arguments.emplace_back();
            const size_t start = Pos_;
            // Single quotes are only understood here, inside helper calls; in a member or array
            // element a quote must be double.
            if (Text_[Pos_] == '\'')
                ReadSingleQuoted(argument.Value, depth);
            else
                ReadValue(argument.Value, depth, false);
            argument.Text = Text_.substr(start, Pos_ - start);
        }
        ++Pos_;
        return arguments;
    }

    // A helper of the MongoDB shell as mongosh and the older shell print values: ObjectId("..."),
    // NumberLong(...) or Long(...), NumberInt(...) or Int32(...), NumberDecimal(...) or
    // Decimal128(...), ISODate('...'), Timestamp(t, i) or Timestamp({t: .., i: ..}),
    // BinData(subtype, "base64"), UUID("..."), MinKey and MaxKey (with or without "()").
    void ReadShellHelper(Variant& value, int depth) {
        // The name is the run of letters and digits, such as ObjectId or NumberLong. Whitespace
        // may separate it from "(".
        const size_t start = Pos_;
        while (Pos_ < Text_.size() && std::isalnum(static_cast<unsigned char>(Text_[Pos_])))
            ++Pos_;
        const std::string name(Text_.substr(start, Pos_ - start));
        SkipWhitespace();
        const bool call = !AtEnd() && Text_[Pos_] == '(';
        const std::vector<TShellArgument> arguments =
            call ? ReadShellArguments(depth) : std::vector<TShellArgument>();
        const std::string keyword = name + "(...)";
        // Every argument problem is reported at the helper's name, with "Name(...)" as the keyword
        // in the message.
        const auto failArguments = [&](std::string_view problem) { FailAt(start, keyword, problem); };
        const auto single = [&]() -> const TShellArgument& {
            if (arguments.size() != 1) failArguments("takes one argument");
            return arguments[0];
        };
        const auto text = [&](const TShellArgument& argument) -> const std::string& {
            if (argument.Value.VarType() != varOleStr) failArguments("argument is not a string");
            return argument.Value.AsString();
        };
        // A number given as digits or as a string of digits.
        const auto integerText = [&](const TShellArgument& argument) {
            // A number argument is used exactly as written. NumberDecimal(0.1) therefore reads
            // "0.1" and not the nearest double, and NumberLong("123") uses the string's contents.
            return argument.Value.VarType() == varOleStr ? std::string_view(argument.Value.AsString())
                                                         : argument.Text;
        };
        // MinKey, MaxKey, MinKey() and MaxKey() are all accepted here. Any other name without
        // parentheses fails as an unrecognized value.
        if ((name == "MinKey" || name == "MaxKey") && arguments.empty()) {
            value = Variant(TBSONRaw{static_cast<uint8_t>(name == "MinKey" ? 0xFF : 0x7F), {}});
            return;
        }
        if (!call) {
            Pos_ = start;
            Fail("JSON Unrecognized value type");
        }
        if (name == "ObjectId") {
            value = ObjectId(start, keyword, text(single()));
        } else if (name == "NumberInt" || name == "Int32" || name == "NumberLong" || name == "Long") {
            int64_t number;
            // NumberInt(2147483648) fails the 32-bit range, while NumberLong takes any 64-bit
            // value.
            const bool wide = name == "NumberLong" || name == "Long";
            if (!TryIntegerText(integerText(single()), number) ||
                (!wide && (number < INT32_MIN || number > INT32_MAX)))
                failArguments(wide ? "is not a 64-bit integer" : "is not a 32-bit integer");
            if (wide)
                value.SetInt64(number);
            else
                value.SetInt32(static_cast<int32_t>(number));
        } else if (name == "NumberDecimal" || name == "Decimal128") {
            uint8_t bytes[16];
            if (!TryDecimal128FromString(integerText(single()), bytes))
                failArguments("is not a decimal number that Decimal128 holds exactly");
            value = Variant(TBSONRaw{0x13, std::string(reinterpret_cast<const char*>(bytes), 16)});
        } else if (name == "ISODate") {
            TDateTimeValue parsed;
            // Only the single-quoted ISODate('...') reaches this branch; ReadValue sends
            // ISODate("...") to ReadISODate instead.
            if (!TryParseIsoDateTime(text(single()), parsed)) failArguments("is not a valid date");
            value.SetDate(UnixMsToDateTime(parsed.ToUnixMilliseconds()));
        } else if (name == "Timestamp") {
            const Variant* seconds = nullptr;
            const Variant* increment = nullptr;
            // Accepts Timestamp(t, i) or Timestamp({t: 1, i: 2}). The object argument is not a
            // form, so it was read as a document.
            if (arguments.size() == 2) {
                seconds = &arguments[0].Value;
                increment = &arguments[1].Value;
            } else if (const IBSONDocument& parts = single().Value.AsDocument();
                       parts && HasExactly(*parts, {"t", "i"})) {
                seconds = parts->Find("t");
                increment = parts->Find("i");
            }
            if (!IsJsonInteger(seconds) || !IsJsonInteger(increment))
                failArguments("takes the numbers t and i");
            value = Timestamp(start, seconds->AsInt64(), increment->AsInt64());
        } else if (name == "BinData") {
            if (arguments.size() != 2 || !IsJsonInteger(&arguments[0].Value) ||
                arguments[0].Value.AsInt64() < 0 || arguments[0].Value.AsInt64() > 0xFF)
                failArguments("takes a subtype number and a base64 string");
            char subtype[4];
            // The subtype number is rewritten as two hex digits, so BinData(4, "...") goes through
            // Binary with "04" and passes the same checks as $binary.
            std::snprintf(subtype, sizeof subtype, "%02x",
                          static_cast<unsigned>(arguments[0].Value.AsInt64()));
            const std::string subtypeText = subtype;
            value = Binary(start, keyword, &text(arguments[1]), &subtypeText);
        } else if (name == "UUID") {
            std::string hex = text(single());
            // Inserts hyphens into a bare 32-digit text in groups of 8, 4, 4, 4 and 12. Other
            // lengths go to Uuid unchanged, which refuses anything but 36 characters.
            if (hex.size() == 32)
                hex = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                      hex.substr(16, 4) + "-" + hex.substr(20);
            value = Uuid(start, keyword, hex);
        } else {
            Pos_ = start;
            Fail("JSON Unrecognized value type");
        }
    }

    // A regular expression literal /pattern/flags. A slash inside a character class or after a
    // backslash does not end it; "\/" is a slash of the pattern (it matches the same), other
    // escapes stay as written.
    void ReadRegexLiteral(Variant& value, int depth) {
        // For example /a\/b[/]c/i: the escaped slash is kept as "/", the slash inside [ ] does not
        // end the literal, and the pattern is "a/b[/]c" with options "i".
        const size_t start = Pos_;
        std::string pattern;
        bool inClass = false;
        for (++Pos_;; ++Pos_) {
            if (AtEnd()) NotClosed(depth);
            const char c = Text_[Pos_];
            if (c == '\\' && Pos_ + 1 < Text_.size()) {
                // Only a backslash before a slash is dropped. "\d" stays as the two characters
                // backslash and d.
                if (Text_[Pos_ + 1] != '/') pattern.push_back(c);
                pattern.push_back(Text_[++Pos_]);
                continue;
            }
            if (c == '/' && !inClass) break;
            pattern.push_back(c);
            if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '\n')
                FailAt(start, "regular expression", "is not closed on its line");
        }
        // The flags are the letters directly after the closing slash. RegularExpression then
        // checks and sorts them.
        const size_t flags = ++Pos_;
        while (Pos_ < Text_.size() && std::isalpha(static_cast<unsigned char>(Text_[Pos_])))
            ++Pos_;
        value = RegularExpression(start, "regular expression", pattern,
                                  std::string(Text_.substr(flags, Pos_ - flags)));
    }

    std::string ReadKey(int depth) {
        const size_t start = Pos_;
        std::string key;
        // A key may be quoted or bare. A bare key runs up to whitespace, a colon or a quote, so
        // {a:1} and {$gt:1} both read.
        if (Text_[Pos_] == '"') {
            key = ReadString(depth);
        } else {
            while (Pos_ < Text_.size() && static_cast<unsigned char>(Text_[Pos_]) > 32 &&
                   Text_[Pos_] != ':' && Text_[Pos_] != '"')
                ++Pos_;
            key = Text_.substr(start, Pos_ - start);
        }
        // A key that is not valid UTF-8 fails at the key's start, with the bytes shown as hex.
        if (!IsValidUtf8(key)) {
            Pos_ = start;
            Fail("JSON key is not valid UTF-8: " + HexText(key) + " (hex)");
        }
        return key;
    }

    // A quoted string; the current character is its opening quote. The result views the text
    // itself when the string has no escapes, else a buffer of the reader; it is valid until the
    // next string is read.
    std::string_view ReadString(int depth) {
        ++Pos_;
        const size_t start = Pos_;
        // Scans for the closing quote or a backslash. A string with no escapes is then returned as
        // a view of the text, with no copy.
        while (Pos_ < Text_.size() && Text_[Pos_] != '"' && Text_[Pos_] != '\\')
            ++Pos_;
        if (AtEnd()) NotClosed(depth);
        if (Text_[Pos_] == '"') return Text_.substr(start, Pos_++ - start);
        // StringBuffer_ is reused for every escaped string, which is why the result is valid only
        // until the next string is read.
        std::string& out = StringBuffer_;
        out.assign(Text_.substr(start, Pos_ - start));
        // \u escapes are gathered as UTF-16 units, since two of them may make one surrogate pair.
        std::u16string units;
        auto flushUnits = [&] {
            if (units.empty()) return;
            out += Utf16ToUtf8(units);
            units.clear();
        };
        for (;;) {
            if (AtEnd()) NotClosed(depth);
            const char c = Text_[Pos_];
            if (c == '"') {
                ++Pos_;
                flushUnits();
                return out;
            }
            if (c != '\\') {
                flushUnits();
                out.push_back(c);
                ++Pos_;
                continue;
            }
            ++Pos_;
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] != 'u') flushUnits();
            switch (Text_[Pos_]) {
            case '"':
                out.push_back('"');
                break;
            case '/':
                out.push_back('/');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                char16_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    ++Pos_;
                    if (AtEnd()) NotClosed(depth);
                    const char digit = Text_[Pos_];
                    int value;
                    if (digit >= '0' && digit <= '9')
                        value = digit - '0';
                    else if (digit >= 'a' && digit <= 'f')
                        value = digit - 'a' + 10;
                    else if (digit >= 'A' && digit <= 'F')
                        value = digit - 'A' + 10;
                    else
                        Fail("JSON Invalid espace sequence");
                    code = static_cast<char16_t>(code << 4 | value);
                }
                units.push_back(code);
                break;
            }
            default:
                Fail("JSON Unknown escape sequence");
            }
            ++Pos_;
        }
    }

    // Reads one value (not an object under a key, which ReadObject handles) into `value`; member
    // tells an object member from an array element.
    void ReadValue(Variant& value, int depth, bool member) {
        const char c = Text_[Pos_];
        if (c == '"') {
            const std::string_view text = ReadString(depth);
            // A string that is not valid UTF-8 is kept as its exact bytes in a byte array.
            if (IsValidUtf8(text))
                value.SetString(text);
            else
                value.SetBytes(text.data(), text.size());
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ReadNumber(value);
        } else if (c == 'I' && !LooksAt("Int32") && !LooksAt("ISODate('")) {
            ReadISODate(value, depth);
        } else if (c == 'n') {
            if (LooksAt("null")) {
                Pos_ += 4;
                // An array keeps its nulls in any case: a gap would break its index keys.
                if (member && Nulls_ == TJsonNull::Sent)
                    value = SentNull();
                else
                    value.SetNull();
            } else if (LooksAt("ne")) {
                ReadNewDate(value, depth);
            } else {
                Fail("JSON null misspelled");
            }
        } else if (c == 't') {
            if (!LooksAt("true")) Fail("JSON true misspelled");
            Pos_ += 4;
            value.SetBool(true);
        } else if (c == 'f') {
            if (!LooksAt("false")) Fail("JSON false misspelled");
            Pos_ += 5;
            value.SetBool(false);
        } else if (c == '{') {
            const size_t start = Pos_;
            ++Pos_;
            IBSONDocument child = NewBSON();
            ReadObject(*child, depth + 1);
            if (Variant wrapped; IsExtendedValue(*child, start, wrapped))
                value = std::move(wrapped);
            else
                value.SetDocument(std::move(child));
        } else if (c == '[') {
            ++Pos_;
            ReadArray(value, depth + 1);
        } else if (c == '/') {
            ReadRegexLiteral(value, depth);
        } else if (std::isupper(static_cast<unsigned char>(c))) {
            ReadShellHelper(value, depth);
        } else {
            Fail("JSON Unrecognized value type");
        }
    }

    void ReadNumber(Variant& value) {
        const size_t start = Pos_;
        const bool negative = Text_[Pos_] == '-';
        if (negative) ++Pos_;
        uint64_t magnitude = 0;
        bool overflow = false;
        while (Pos_ < Text_.size() && Text_[Pos_] >= '0' && Text_[Pos_] <= '9') {
            const unsigned digit = Text_[Pos_] - '0';
            // Detects that magnitude * 10 + digit would pass 2^64 - 1. Overflow only sets the
            // flag, and the loop keeps consuming digits so the error points at the whole number.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
            ++Pos_;
        }
        // Any '.', 'e' or 'E' right after the digits makes the number a double. The scan then
        // takes every character in "0123456789+-.eE", and from_chars must use all of it, so
        // "1.2.3" fails.
        if (Pos_ < Text_.size() && (Text_[Pos_] == '.' || Text_[Pos_] == 'e' || Text_[Pos_] == 'E')) {
            while (Pos_ < Text_.size() &&
                   (std::string_view("0123456789+-.eE").find(Text_[Pos_]) != std::string_view::npos))
                ++Pos_;
            const std::string_view number = Text_.substr(start, Pos_ - start);
            double result;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
            if (error != std::errc() || end != number.data() + number.size()) {
                Pos_ = start;
                Fail("'" + std::string(number) + "' is not a valid floating point value");
            }
            value.SetDouble(result);
            return;
        }
        // "-0" (and "-00") names negative zero, which only a double holds.
        if (negative && magnitude == 0 && !overflow) {
            // "-0" names the negative zero, which only a double holds.
            value.SetDouble(-0.0);
            return;
        }
        // A negative number may reach 2^63, so -9223372036854775808 is accepted. A positive one
        // stops at 2^63 - 1.
        const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                        : uint64_t(std::numeric_limits<int64_t>::max());
        if (overflow || magnitude > limit) {
            Pos_ = start;
            Fail("JSON integer out of range");
        }
        // Unsigned negation followed by the cast gives the negative value. A magnitude of 2^63
        // gives INT64_MIN.
        const int64_t number =
            negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        // The width depends on the magnitude alone. -2147483648 has magnitude 2147483648 and
        // becomes 64-bit, which is why the shell writer wraps that value in NumberInt.
        if (magnitude < 2147483648u)
            value.SetInt32(static_cast<int32_t>(number));
        else
            value.SetInt64(number);
    }

    void ReadISODate(Variant& value, int depth) {
        // The scan stops at the first quote, since escapes are not read here. The whole call text,
        // ISODate("...") included, goes to ISODateToDateTime, which finds the quoted date again.
        if (!LooksAt("ISODate(\"")) Fail("JSON ISODate misspelled");
        const size_t start = Pos_;
        Pos_ += 9;
        while (Pos_ < Text_.size() && Text_[Pos_] != '"')
            ++Pos_;
        if (AtEnd()) NotClosed(depth);
        if (!LooksAt("\")")) Fail("JSON ISODate misspelled");
        Pos_ += 2;
        const std::string_view text = Text_.substr(start, Pos_ - start);
        try {
            value.SetDate(ISODateToDateTime(text));
        } catch (const EConvertError& e) {
            Pos_ = start;
            Fail(e.Message());
        }
    }

    // new Date(year, month, day) with months counted from 0, as the MongoDB shell counts them;
    // new Date("ISO 8601 text") and new Date(milliseconds since 1970) as the shell prints dates.
    void ReadNewDate(Variant& value, int depth) {
        if (!LooksAt("new Date(")) Fail("JSON Date misspelled");
        const size_t start = Pos_;
        // Moving 8 characters from "new" leaves the position on "(", where ReadShellArguments must
        // start.
        Pos_ += 8;
        const std::vector<TShellArgument> arguments = ReadShellArguments(depth);
        const auto whole = [&](size_t index, int& number) {
            const Variant& argument = arguments[index].Value;
            // Only non-negative values read as varInteger count as calendar parts.
            if (argument.VarType() != varInteger || argument.AsInt64() < 0) return false;
            number = static_cast<int>(argument.AsInt64());
            return true;
        };
        int year = 0, month = 0, day = 0;
        double dateTime = 0;
        TDateTimeValue parsed;
        // Months count from 0, so new Date(2024, 0, 31) is January 31. A part outside the
        // calendar, such as month 12 (which becomes 13), makes TryEncodeDateTime fail. The later
        // branches need one argument, so the call then fails as misspelled.
        if (arguments.size() == 3 && whole(0, year) && whole(1, month) && whole(2, day) &&
            TryEncodeDateTime(year, month + 1, day, 0, 0, 0, 0, dateTime)) {
            value.SetDate(dateTime);
        } else if (arguments.size() == 1 && arguments[0].Value.VarType() == varOleStr &&
                   TryParseIsoDateTime(arguments[0].Value.AsString(), parsed)) {
            value.SetDate(UnixMsToDateTime(parsed.ToUnixMilliseconds()));
        } else if (arguments.size() == 1 && IsJsonInteger(&arguments[0].Value)) {
            // Milliseconds go through ExtendedDate, so an instant outside years 1 to 9999 is kept
            // as a raw BSON date.
            ExtendedDate(arguments[0].Value, start, value);
        } else {
            Pos_ = start;
            Fail("JSON Date misspelled");
        }
    }

    void ReadArray(Variant& value, int depth) {
        // depth already counts this array, since callers pass depth + 1.
        CheckDepth(depth);
        std::vector<Variant> items;
        items.reserve(32);
        for (;;) {
            SkipWhitespace();
            if (AtEnd()) NotClosed(depth);
            if (Text_[Pos_] == ']') {
                ++Pos_;
                break;
            }
            if (!items.empty()) {
                if (Text_[Pos_] != ',') Fail("JSON element not delimited by comma");
                ++Pos_;
                SkipWhitespace();
                if (AtEnd()) NotClosed(depth);
            }
            items.emplace_back();
            ReadValue(items.back(), depth, false);
        }
        // The array's element type is the first item's kind, as long as every later item fits it.
        // Order matters: [5000000000, 1] stays varInt64, but [1, 5000000000] becomes varVariant,
        // and once varVariant it stays so. An empty array keeps varVariant.
        uint16_t kind = varVariant;
        for (size_t i = 0; i < items.size(); ++i) {
            const uint16_t itemKind = ElementKind(items[i]);
            if (i == 0)
                kind = itemKind;
            else if (!Fits(kind, itemKind))
                kind = varVariant;
        }
        TVarArray& array = value.ArrayRef(kind);
        // The single bound runs from 0 to count - 1, so an empty array gets 0 to -1.
        array.Bounds.assign(1, TVarArrayBound{0, static_cast<int32_t>(items.size()) - 1});
        array.Items = std::move(items);
    }

    static uint16_t ElementKind(const Variant& item) {
        // A nested array forces the variant kind. A document counts as varUnknown, so an array
        // made only of documents keeps that kind.
        if (item.IsArray()) return varVariant;
        if (item.IsDocument()) return varUnknown;
        return item.VarType();
    }

    // Whether an element of kind `item` fits an array whose kind so far is `kind`.
    static bool Fits(uint16_t kind, uint16_t item) {
        // Each integer kind accepts the narrower kinds it can hold. Every other kind accepts only
        // itself, so a double after an integer turns the array into varVariant.
        auto among = [item](std::initializer_list<uint16_t> kinds) {
            for (uint16_t k : kinds)
                if (k == item) return true;
            return false;
        };
        switch (kind) {
        case varSmallint:
            return among({varSmallint, varShortInt, varByte});
        case varInteger:
            return among({varSmallint, varInteger, varShortInt, varByte, varWord});
        case varWord:
            return among({varSmallint, varByte, varWord});
        case varLongWord:
            return among({varSmallint, varShortInt, varByte, varWord, varLongWord});
        case varInt64:
            return among({varSmallint, varInteger, varShortInt, varByte, varWord, varLongWord, varInt64});
        default:
            return item == kind;
        }
    }

    // Views the caller's text, which must outlive the reader. Pos_ is a byte offset into it.
    std::string_view Text_;
    std::string StringBuffer_; // a string with escapes, as read
    TJsonNull Nulls_;
    bool Refilling_ = false;
    size_t Pos_ = 0;
};

// ---- Writing ----

class TJsonWriter {
public:
    // Shell_ chooses the shell helper forms; otherwise the relaxed Extended JSON forms are
    // written.
    explicit TJsonWriter(TJsonForm form) : Shell_(form == TJsonForm::Shell) {}

    std::string Write(const TBSONDocument& document) {
        WriteDocument(document);
        // Out_ is moved out, so each writer produces one document.
        return std::move(Out_);
    }

private:
    // One step of the path to the value being written, kept only so that error messages can name
    // where a failure happened.
    struct TPathStep {
        std::string_view Key;
        size_t Index;
        bool InArray;
    };

    [[noreturn]] void Fail(const std::string& message) const {
        // Appends the path to the message. For the third element of an array under key a, this is
        // ' "a" #2'.
        std::string path;
        for (const TPathStep& step : Path_)
            path += step.InArray ? " #" + std::to_string(step.Index) : " \"" + std::string(step.Key) + "\"";
        throw EJsonEncodeException(message + path);
    }

    void WriteString(std::string_view text) {
        Out_.push_back('"');
        for (char c : text) {
            switch (c) {
            case '"':
                Out_ += "\\\"";
                break;
            case '/':
                Out_ += "\\/";
                break;
            case '\\':
                Out_ += "\\\\";
                break;
            case '\b':
                Out_ += "\\b";
                break;
            case '\t':
                Out_ += "\\t";
                break;
            case '\n':
                Out_ += "\\n";
                break;
            case '\f':
                Out_ += "\\f";
                break;
            case '\r':
                Out_ += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 32) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                    Out_ += escape;
                } else {
                    Out_.push_back(c);
                }
            }
        }
        Out_.push_back('"');
    }

    void WriteDocument(const TBSONDocument& document) {
        // Path_ grows by one per member or element, so this bounds nesting the same way the reader
        // does.
        if (Path_.size() > MaxJsonNesting) Fail("JSON nesting too deep");
        Out_.push_back('{');
        bool first = true;
        for (const TBSONDocument::TElement& element : document.Elements()) {
            // Absent elements are skipped, using the same IsPresent test as the reader's member
            // count.
            if (!document.IsPresent(element)) continue;
            if (!first) Out_.push_back(',');
            first = false;
            WriteString(element.Key);
            Out_.push_back(':');
            Path_.push_back({element.Key, 0, false});
            WriteValue(element.Value);
            Path_.pop_back();
        }
        Out_.push_back('}');
    }

    // Finite values in the shortest text that reads back to the same double, with ".0" where it
    // would read as an integer; NaN and the infinities in the Extended JSON form the reader takes.
    void WriteFloat(double value) {
        if (!std::isfinite(value)) {
            Out_ += "{\"$numberDouble\":\"";
            Out_ += std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity";
            Out_ += "\"}";
            return;
        }
        char text[40];
        // std::to_chars with no precision gives the shortest text that reads back exactly. 1.0
        // gives "1", so ".0" is added; 1e21 gives "1e+21" and is left alone.
        const std::string_view digits(text, std::to_chars(text, text + sizeof text, value).ptr - text);
        Out_ += digits;
        if (digits.find_first_of(".e") == std::string_view::npos) Out_ += ".0";
    }

    void WriteValue(const Variant& value) {
        const uint16_t type = value.VarType();
        // An array value comes in two payload kinds: the element list checked here, and the byte
        // buffer handled just below.
        if (type & varArray) {
            if (const auto* array = std::get_if<TVarArray>(&value.Payload())) {
                if (array->DimCount() > 1) Fail("VarArray: multi-dimensional arrays not supported");
                // A byte array was saved as binary data, so each item is narrowed to a byte and
                // written as binary subtype 0.
                if ((array->ElementType & varTypeMask) == varByte) {
                    // Saved as binary data, so written as such.
                    std::string bytes;
                    for (const Variant& item : array->Items)
                        bytes.push_back(static_cast<char>(item.AsInt64()));
                    WriteBinary(0x00, bytes);
                    return;
                }
                Out_.push_back('[');
                for (size_t i = 0; i < array->Items.size(); ++i) {
                    if (i > 0) Out_.push_back(',');
                    Path_.push_back({{}, i, true});
                    WriteValue(array->Items[i]);
                    Path_.pop_back();
                }
                Out_.push_back(']');
                return;
            }
        }
        if (type & varByRef) Fail("VarByRef: not implemented");
        // A byte buffer is the other payload of a byte array, and it is also written as binary
        // subtype 0.
        if (type == (varArray | varByte) && std::holds_alternative<TBytes>(value.Payload())) {
            const TBytes& bytes = value.AsBytes();
            WriteBinary(0x00, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
        }
        switch (type) {
        case varNull:
            Out_ += "null";
            return;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
            // The reader takes a plain -2147483648 as a 64-bit integer (by its magnitude).
            if (Shell_ && value.AsInt64() == INT32_MIN)
                Out_ += "NumberInt(" + std::to_string(value.AsInt64()) + ")";
            else
                Out_ += std::to_string(value.AsInt64());
            return;
        case varInt64:
            if (Shell_) {
                Out_ += "NumberLong(" + std::to_string(value.AsInt64()) + ")";
            } else {
                Out_ += std::to_string(value.AsInt64());
            }
            return;
        case varSingle:
        case varDouble:
        // Single, double and currency values are all written through WriteFloat as doubles.
        case varCurrency:
            WriteFloat(value.AsDouble());
            return;
        case varDate:
            // Dates are converted to milliseconds since 1970 first, so WriteDate serves both these
            // dates and raw BSON dates.
            WriteDate(DateTimeToUnixMs(value.AsDouble()));
            return;
        case varOleStr:
            WriteText(value.AsString());
            return;
        case varBoolean:
            Out_ += value.AsBool() ? "true" : "false";
            return;
        case varDispatch:
        case varUnknown: {
            const TVarObject& object = value.AsObject();
            // A document is written in place. An object with another interface fails, and an empty
            // object is written as null.
            if (object.Document)
                WriteDocument(*object.Document);
            else if (object.Other)
                Fail("No supported interface found on object");
            else
                Out_ += "null";
            return;
        }
        case varBSONRaw:
            WriteRaw(value.AsRaw());
            return;
        default: {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(type));
            Fail(std::string("Unsupported variant type ") + code);
        }
        }
    }

    // Milliseconds since 1970: relaxed Extended JSON gives years 1970 to 9999 as ISO 8601 text
    // and others as a 64-bit integer; the shell form is ISODate("...") or new Date(milliseconds).
    void WriteDate(int64_t milliseconds) {
        // year10000Ms is the first millisecond of year 10000. For -1000 ms, relaxed JSON writes
        // {"$date":{"$numberLong":"-1000"}}, while the shell writes
        // ISODate("1969-12-31T23:59:59.000Z").
        constexpr int64_t year10000Ms = 253402300800000;
        const bool isoText = Shell_ ? milliseconds >= -62135596800000 && milliseconds < year10000Ms
                                    : milliseconds >= 0 && milliseconds < year10000Ms;
        if (!isoText) {
            Out_ += Shell_ ? "new Date(" + std::to_string(milliseconds) + ")"
                           : "{\"$date\":{\"$numberLong\":\"" + std::to_string(milliseconds) + "\"}}";
            return;
        }
        const TDateTimeValue parts = TDateTimeValue::FromUnixMilliseconds(milliseconds);
        char text[40];
        std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", parts.Year, parts.Month,
                      parts.Day, parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
        Out_ += Shell_ ? "ISODate(" : "{\"$date\":";
        Out_ += text;
        Out_ += Shell_ ? ")" : "}";
    }

    // A string, or the BSON type its shape stands for (ObjectId, UUID, code, regular expression),
    // written as that type is.
    void WriteText(std::string_view text) {
        // A string with the ObjectId shape is written as an ObjectId; a braced UUID text is
        // written as binary subtype 4.
        if (uint8_t id[12]; !text.empty() && text[0] == 'O' && TryObjectIdTextBytes(text, id)) {
            const std::string hex = LowerHex(std::string_view(reinterpret_cast<const char*>(id), 12));
            Out_ += Shell_ ? "ObjectId(\"" + hex + "\")" : "{\"$oid\":\"" + hex + "\"}";
        } else if (uint8_t uuid[16]; !text.empty() && text[0] == '{' && TryUuidTextBytes(text, uuid)) {
            WriteBinary(0x04, std::string_view(reinterpret_cast<const char*>(uuid), 16));
        } else if (text.starts_with(JavaScriptCodePrefix)) {
            Out_ += "{\"$code\":";
            WriteString(text.substr(JavaScriptCodePrefix.size()));
            Out_ += "}";
        } else if (text.starts_with(RegExPrefix)) {
            // Pattern up to the last slash, options after it, as the regular expression saves.
            std::string_view rest = text.substr(RegExPrefix.size());
            if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
            // Splits at the last slash because the pattern may hold slashes. "/a/b/i" gives the
            // pattern "a/b" and the options "i".
            const size_t slash = rest.rfind('/');
            const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(0, slash);
            const std::string_view options =
                slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            // The reader refuses a newline inside a regular-expression literal, so a multi-line
            // pattern falls back to $regularExpression.
            if (Shell_ && pattern.find('\n') == std::string_view::npos) {
                Out_.push_back('/');
                // A slash of the pattern would end the literal: it is escaped.
                for (size_t at = 0; at < pattern.size(); ++at) {
                    // A backslash pair is copied whole, so an existing "\/" is not escaped twice.
                    // A bare slash gets a backslash, so "a/b" becomes /a\/b/.
                    if (pattern[at] == '\\' && at + 1 < pattern.size())
                        Out_.push_back(pattern[at++]);
                    else if (pattern[at] == '/')
                        Out_.push_back('\\');
                    Out_.push_back(pattern[at]);
                }
                Out_.push_back('/');
                Out_ += options;
                return;
            }
            Out_ += "{\"$regularExpression\":{\"pattern\":";
            WriteString(pattern);
            Out_ += ",\"options\":";
            WriteString(options);
            Out_ += "}}";
        } else {
            WriteString(text);
        }
    }

    void WriteBinary(uint8_t subtype, std::string_view data) {
        // The shell writes a 16-byte subtype 4 as UUID("...") in groups of 8, 4, 4, 4 and 12 hex
        // digits.
        if (Shell_ && subtype == 0x04 && data.size() == 16) {
            const std::string hex = LowerHex(data);
            Out_ += "UUID(\"" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                    hex.substr(16, 4) + "-" + hex.substr(20) + "\")";
            return;
        }
        if (Shell_) {
            // The shell form gives the subtype in decimal, such as BinData(128,"..."). The relaxed
            // form below uses two hex digits.
            Out_ += "BinData(" + std::to_string(subtype) + ",";
            WriteString(Base64(data));
            Out_ += ")";
            return;
        }
        char subtypeText[8];
        std::snprintf(subtypeText, sizeof subtypeText, "%02x", subtype);
        Out_ += "{\"$binary\":{\"base64\":";
        WriteString(Base64(data));
        Out_ += ",\"subType\":";
        WriteString(subtypeText);
        Out_ += "}}";
    }

    static std::string Base64(std::string_view bytes) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t at = 0;
        // Each full three-byte group gives four characters. Any leftover is padded: "ab" makes the
        // chunk 0x616200, which gives "YWI=".
        for (; at + 2 < bytes.size(); at += 3) {
            const uint32_t chunk = static_cast<uint8_t>(bytes[at]) << 16 |
                                   static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                   static_cast<uint8_t>(bytes[at + 2]);
            for (int shift = 18; shift >= 0; shift -= 6)
                out.push_back(alphabet[(chunk >> shift) & 63]);
        }
        if (at < bytes.size()) {
            uint32_t chunk = static_cast<uint8_t>(bytes[at]) << 16;
            if (at + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[at + 1]) << 8;
            out.push_back(alphabet[(chunk >> 18) & 63]);
            out.push_back(alphabet[(chunk >> 12) & 63]);
            out.push_back(at + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=');
            out.push_back('=');
        }
        return out;
    }

    // Two lower-case digits per byte, high nibble first, as $oid and UUID texts need.
    static std::string LowerHex(std::string_view bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char byte : bytes) {
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 15]);
        }
        return out;
    }

    static int32_t Int32At(std::string_view bytes, size_t at) {
        int32_t value;
        // memcpy reads four bytes at any offset, whatever the alignment, in host byte order.
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }

    // Whether the payload holds what its type needs (a loaded value always does).
    static bool RawIsWellFormed(const TBSONRaw& raw) {
        const std::string_view payload = raw.Payload;
        switch (raw.Type) {
        case 0x13:
            return payload.size() == 16;
        case 0x09:
        case 0x11:
            return payload.size() == 8;
        case 0x0E:
            // A symbol's length counts its NUL, so it is at least 1 and equals the payload size
            // minus four.
            return payload.size() >= 5 && Int32At(payload, 0) >= 1 &&
                   static_cast<size_t>(Int32At(payload, 0)) == payload.size() - 4;
        case 0xFF:
        case 0x7F:
        case 0x06:
            return true;
        case 0x0A:
            return payload.empty();
        case 0x05:
            return payload.size() >= 5 && Int32At(payload, 0) >= 0 &&
                   static_cast<size_t>(Int32At(payload, 0)) == payload.size() - 5;
        case 0x0C:
            // DBPointer needs a length-prefixed name of at least the NUL, followed by exactly 12
            // id bytes.
            return payload.size() >= 4 + 1 + 12 && Int32At(payload, 0) >= 1 &&
                   static_cast<size_t>(Int32At(payload, 0)) + 4 + 12 == payload.size();
        case 0x0F:
            // Code with scope holds the code string's length at offset 4. Past the code, at least
            // 5 bytes must remain for the scope document.
            return payload.size() >= 4 + 4 + 1 + 5 && Int32At(payload, 4) >= 1 &&
                   static_cast<size_t>(Int32At(payload, 4)) + 8 + 5 <= payload.size();
        default:
            return false;
        }
    }

    // The BSON values with no counterpart in the value model, in the MongoDB Extended JSON forms.
    void WriteRaw(const TBSONRaw& raw) {
        const std::string_view payload = raw.Payload;
        if (!RawIsWellFormed(raw)) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(varBSONRaw));
            Fail(std::string("Unsupported variant type ") + code);
        }
        switch (raw.Type) {
        case 0x13:
            Out_ += Shell_ ? "NumberDecimal(" : "{\"$numberDecimal\":";
            WriteString(Decimal128ToString(reinterpret_cast<const uint8_t*>(payload.data())));
            Out_ += Shell_ ? ")" : "}";
            return;
        case 0xFF:
            Out_ += Shell_ ? "MinKey" : "{\"$minKey\":1}";
            return;
        case 0x7F:
            Out_ += Shell_ ? "MaxKey" : "{\"$maxKey\":1}";
            return;
        case 0x09: {
            int64_t milliseconds;
            std::memcpy(&milliseconds, payload.data(), 8);
            WriteDate(milliseconds);
            return;
        }
        case 0x11: {
            // The first four payload bytes are read as the increment and the next four as the
            // seconds.
            const auto increment = static_cast<uint32_t>(Int32At(payload, 0));
            const auto seconds = static_cast<uint32_t>(Int32At(payload, 4));
            Out_ += Shell_ ? "Timestamp(" + std::to_string(seconds) + "," + std::to_string(increment) + ")"
                           : "{\"$timestamp\":{\"t\":" + std::to_string(seconds) +
                                 ",\"i\":" + std::to_string(increment) + "}}";
            return;
        }
        case 0x0E:
            Out_ += "{\"$symbol\":";
            // The symbol's text is the payload without its length prefix and terminating NUL.
            WriteString(payload.substr(4, payload.size() - 5));
            Out_ += "}";
            return;
        case 0x06:
            Out_ += "{\"$undefined\":true}";
            return;
        case 0x0A:
            Out_ += "null";
            return;
        case 0x05: {
            // The inner length is removed only when it matches the data size. Otherwise all bytes
            // after the subtype are written.
            const auto subtype = static_cast<uint8_t>(payload[4]);
            // The old binary subtype 2 holds its own length before the data.
            const bool inner = subtype == 0x02 && payload.size() >= 9 &&
                               static_cast<size_t>(Int32At(payload, 5)) == payload.size() - 9;
            WriteBinary(subtype, payload.substr(inner ? 9 : 5));
            return;
        }
        case 0x0C: {
            const auto length = static_cast<size_t>(Int32At(payload, 0));
            Out_ += "{\"$dbPointer\":{\"$ref\":";
            // The name's stored length counts its NUL, which is left out; the 12 id bytes follow
            // the name.
            WriteString(payload.substr(4, length - 1));
            Out_ += ",\"$id\":{\"$oid\":";
            WriteString(LowerHex(payload.substr(4 + length, 12)));
            Out_ += "}}}";
            return;
        }
        case 0x0F: {
            const auto length = static_cast<size_t>(Int32At(payload, 4));
            Out_ += "{\"$code\":";
            WriteString(payload.substr(8, length - 1));
            Out_ += ",\"$scope\":";
            TBSONDocument scope;
            // The scope bytes are loaded into a document and written like any nested document.
            scope.Load(payload.substr(8 + length));
            WriteDocument(scope);
            Out_ += "}";
            return;
        }
        default: {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(varBSONRaw));
            Fail(std::string("Unsupported variant type ") + code);
        }
        }
    }

    bool Shell_;
    std::string Out_;
    std::vector<TPathStep> Path_;
};

} // namespace

// ---- Public operations ----

Variant SentNull() { return Variant(TBSONRaw{0x0A, {}}); }

IBSONDocument JsonToBSON(std::string_view json, TJsonNull nulls) {
    // Creates an empty document and merges the text into it.
    IBSONDocument document = NewBSON();
    JsonIntoBSON(json, *document, nulls);
    return document;
}

void JsonIntoBSON(std::string_view json, TBSONDocument& document, TJsonNull nulls) {
    // Merge mode: the text's fields are added to the document's existing ones.
    TJsonReader(json, nulls).Read(document);
}

void JsonIntoBSON(std::string_view json, const IBSONDocument& document, TJsonNull nulls) {
    JsonIntoBSON(json, *document, nulls);
}

void JsonRefillBSON(std::string_view json, TBSONDocument& document, TJsonNull nulls) {
    // Refill mode: the document takes the text's key order.
    TJsonReader(json, nulls).Read(document, true);
}

std::string BSONToJson(const TBSONDocument& document, TJsonForm form) {
    // A new writer serves each call, since Write moves its output out.
    return TJsonWriter(form).Write(document);
}

std::string BSONToJson(const IBSONDocument& document, TJsonForm form) {
    return BSONToJson(*document, form);
}

double ISODateToDateTime(std::string_view text) {
    constexpr std::string_view opening = "ISODate(\"";
    // Finds ISODate(" anywhere in the text and parses up to the next "). For
    // ISODate("2020-01-01T00:00:00Z") the parsed text is 2020-01-01T00:00:00Z. A missing part or
    // an invalid date throws EConvertError.
    const size_t start = text.find(opening);
    const size_t innerStart = start == std::string_view::npos ? start : start + opening.size();
    const size_t end = start == std::string_view::npos ? start : text.find("\")", innerStart);
    TDateTimeValue value;
    if (end == std::string_view::npos || !TryParseIsoDateTime(text.substr(innerStart, end - innerStart), value))
        throw EConvertError("'" + std::string(text) + "' is not a valid ISODate");
    return UnixMsToDateTime(value.ToUnixMilliseconds());
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       double& dateTime) {
    const TDateTimeValue value{year, month, day, hour, minute, second, millisecond};
    // A date outside the calendar returns false and leaves dateTime as it was.
    if (!value.IsInCalendar()) return false;
    dateTime = UnixMsToDateTime(value.ToUnixMilliseconds());
    return true;
}

TDateTimeParts DecodeDateTime(double dateTime) {
    // Goes through milliseconds since 1970, the same path the writer uses for dates.
    const TDateTimeValue value = TDateTimeValue::FromUnixMilliseconds(DateTimeToUnixMs(dateTime));
    return {value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second, value.Millisecond};
}

} // namespace corvessa
