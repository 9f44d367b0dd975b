// The value model, the document with its generation-based reuse and lookup cache, and the BSON
// encoder and decoder.
#include "mongo/bsonDoc.h"

#include "base/UStrUtils.h"

#include "base/URttiUtil.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

namespace corvessa {

// PutInt32, PutInt64, PutDouble and the reader's memcpy calls copy host bytes as they are, so the
// byte order BSON needs holds only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "BSON is written with little-endian stores");

namespace {

// Embedded documents and arrays nested deeper than this are refused on both Load and Save.
constexpr int MaxNesting = 1000;

// Get_Item returns this one shared null for every absent key, so the reference it hands out stays
// valid after the call.
const Variant& NullValue() {
    static const Variant null = Variant::Null();
    return null;
}

// Zero-padded upper-case hex with at least `digits` digits, used in messages for type codes and
// offsets; Hex(0x10, 8) gives "00000010".
std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The two fixed codes and every code from varShortInt to varInt64 count as integers, so this test
// depends on the order of those codes.
bool IsIntegerType(uint16_t type) {
    return type == varSmallint || type == varInteger || (type >= varShortInt && type <= varInt64);
}

// Wraps the value into the type's width as a C++ narrowing conversion does; varShortInt with 200
// gives -56, and varByte with -1 gives 255. Any wider integer code keeps the value as given.
int64_t CutToWidth(uint16_t type, int64_t value) {
    switch (type) {
    case varSmallint:
        return static_cast<int16_t>(value);
    case varInteger:
        return static_cast<int32_t>(value);
    case varShortInt:
        return static_cast<int8_t>(value);
    case varByte:
        return static_cast<uint8_t>(value);
    case varWord:
        return static_cast<uint16_t>(value);
    case varLongWord:
        return static_cast<uint32_t>(value);
    default:
        return value;
    }
}

// Any character that is not a hex digit gives -1, and the UUID parser takes that as invalid text.
int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


// A braced UUID text as the string rules recognise it: 38 UTF-16 units, braces at both ends and
// hyphens at 9, 14, 19 and 24.
bool HasUuidShape(std::string_view text) {
    // A 38-byte text is all single-byte characters and is checked in place. A longer byte text may
    // still be 38 UTF-16 units when it holds multi-byte characters, so it is converted first. A
    // shorter text can never reach 38 units.
    if (text.empty() || text[0] != '{' || text.size() < 38) return false;
    if (text.size() == 38)
        return text[37] == '}' && text[9] == '-' && text[14] == '-' && text[19] == '-' && text[24] == '-';
    const std::u16string units = Utf8ToUtf16(text);
    return units.size() == 38 && units[37] == u'}' && units[9] == u'-' && units[14] == u'-' &&
           units[19] == u'-' && units[24] == u'-';
}

// The 16 bytes of a braced UUID text in text order (RFC 4122); false when the text between the
// braces and hyphens is not 32 hex digits.
bool TryParseUuid(std::string_view text, uint8_t bytes[16]) {
    // A text that passed the shape test through UTF-16 but is not 38 bytes starts out invalid.
    // Digits are read in pairs, high nibble first, and the four hyphen positions are skipped, so
    // "{0A..." gives 0x0A as the first byte.
    int count = 0;
    bool valid = text.size() == 38;
    for (size_t at = 1; valid && at < 37; ++at) {
        if (at == 9 || at == 14 || at == 19 || at == 24) continue;
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[++at]);
        if (high < 0 || low < 0 || at == 9 || at == 14 || at == 19 || at == 24)
            valid = false;
        else
            bytes[count++] = static_cast<uint8_t>(high << 4 | low);
    }
    // Sixteen pairs must be read; any non-hex character has already cleared `valid`.
    return valid && count == 16;
}

// The braced upper-case text of 16 UUID bytes; windowsLayout reads the first three groups as
// little-endian numbers (binary subtype 3).
void FormatUuid(const uint8_t* data, bool windowsLayout, std::string& out) {
    static const int textOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Subtype 3 reverses the first four bytes and swaps each of the next two pairs: bytes 00 11 22
    // 33 44 55 66 77 print as {33221100-5544-7766-...}.
    static const int guidOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    const int* order = windowsLayout ? guidOrder : textOrder;
    static const char digits[] = "0123456789ABCDEF";
    char text[38];
    int at = 0;
    text[at++] = '{';
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups, and 2 braces + 32 digits
        // + 4 hyphens make the 38 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        const uint8_t byte = data[order[i]];
        text[at++] = digits[byte >> 4];
        text[at++] = digits[byte & 15];
    }
    text[at++] = '}';
    out.assign(text, 38);
}

// The nibble the ObjectId rule gives a UTF-16 code unit: digits by value, anything else
// (code + 9) mod 16, which reads a..f and A..F alike.
uint8_t ObjectIdNibble(char16_t c) {
    // No character is refused: 'a' (97) gives (97 + 9) % 16 = 10, and 'A' (65) gives 74 % 16 = 10.
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    return static_cast<uint8_t>((c + 9) % 16);
}

} // namespace

// The shape test comes before parsing, so only a braced text of 38 units reaches TryParseUuid.
bool TryUuidTextBytes(std::string_view text, uint8_t bytes[16]) {
    return !text.empty() && text[0] == '{' && HasUuidShape(text) && TryParseUuid(text, bytes);
}

// Always text order and upper case, as WriteString reads it back for subtype 4.
std::string UuidText(const uint8_t bytes[16]) {
    std::string text;
    FormatUuid(bytes, false, text);
    return text;
}

// The text must start with ObjectIDPrefix and be 36 UTF-16 units long. The 24 characters right
// after the prefix make the 12 bytes, and whatever follows them is not checked.
bool TryObjectIdTextBytes(std::string_view text, uint8_t bytes[12]) {
    if (text.size() < 36 || !text.starts_with(ObjectIDPrefix)) return false;
    // A 36-byte text is read byte by byte and `units` stays empty. Any other length is converted
    // and must come to exactly 36 units.
    const std::u16string units = text.size() == 36 ? std::u16string() : Utf8ToUtf16(text);
    if (text.size() != 36 && units.size() != 36) return false;
    for (size_t i = 0; i < 12; ++i) {
        const size_t at = ObjectIDPrefix.size() + 2 * i;
        const char16_t high = units.empty() ? static_cast<unsigned char>(text[at]) : units[at];
        const char16_t low = units.empty() ? static_cast<unsigned char>(text[at + 1]) : units[at + 1];
        bytes[i] = static_cast<uint8_t>(ObjectIdNibble(high) << 4 | ObjectIdNibble(low));
    }
    return true;
}

// Lower-case hex between ObjectIDPrefix and ObjectIDSuffix. The reader stores ObjectIds this way,
// and TryObjectIdTextBytes turns them back into the same 12 bytes on Save.
void SetObjectIdText(std::string& text, const uint8_t bytes[12]) {
    static constexpr char digits[] = "0123456789abcdef";
    text.assign(ObjectIDPrefix);
    for (int i = 0; i < 12; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    text.append(ObjectIDSuffix);
}

// Builds 12 bytes: the current seconds as 4 big-endian bytes, 5 random bytes fixed for the
// process, then a 3-byte big-endian counter that starts from a random value.
void SetNewObjectId(Variant& value) {
    struct TProcessPart {
        std::array<uint8_t, 5> Random{};
        std::atomic<uint32_t> Counter{0};
        TProcessPart() {
            std::array<uint8_t, 8> bytes{};
            if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
                throw EBSONException("No random bytes for a new ObjectId");
            std::memcpy(Random.data(), bytes.data(), Random.size());
            Counter = static_cast<uint32_t>(bytes[5]) << 16 | static_cast<uint32_t>(bytes[6]) << 8 | bytes[7];
        }
    };
    // The static is initialised on first use under the language's thread-safe rule. If RAND_bytes
    // fails, the exception leaves it uninitialised, and the next call tries again.
    static TProcessPart process;
    const auto seconds = static_cast<uint32_t>(std::time(nullptr));
    // Relaxed order is enough because only distinct counts matter. Only the low 24 bits are
    // written, so the written count repeats every 16777216 ids.
    const uint32_t count = process.Counter.fetch_add(1, std::memory_order_relaxed);
    const uint8_t id[12] = {static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
                            static_cast<uint8_t>(seconds >> 8),  static_cast<uint8_t>(seconds),
                            process.Random[0], process.Random[1], process.Random[2], process.Random[3],
                            process.Random[4], static_cast<uint8_t>(count >> 16),
                            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    SetObjectIdText(value.StringRef(), id);
}

// ---- Variant ----

TVarArray TVarArray::Create(uint16_t elementType, size_t count) {
    // One dimension with bounds 0..count-1, so a count of zero gives {0, -1}, an empty range.
    TVarArray array;
    array.ElementType = elementType;
    array.Bounds.push_back({0, static_cast<int32_t>(count) - 1});
    array.Items.resize(count);
    return array;
}

bool TVarArray::operator==(const TVarArray& other) const {
    return ElementType == other.ElementType && Bounds == other.Bounds && Items == other.Items;
}

// The type code is varArray with the element type's code masked in, so an array of bytes reports
// varArray | varByte.
Variant::Variant(TVarArray array)
    : Type_(varArray | (array.ElementType & varTypeMask)), Payload_(std::move(array)) {}

Variant Variant::Null() {
    Variant value;
    value.Type_ = varNull;
    return value;
}

Variant Variant::Integer(uint16_t type, int64_t value) {
    Variant result;
    result.SetInteger(type, value);
    return result;
}

Variant Variant::UInt64(uint64_t value) {
    Variant result;
    result.SetType(varUInt64, value);
    return result;
}

Variant Variant::Single(float value) {
    Variant result;
    result.SetType(varSingle, static_cast<double>(value));
    return result;
}

// Rounds to four decimal places in the current rounding mode; 1.23456 becomes 1.2346.
Variant Variant::Currency(double value) {
    Variant result;
    result.SetType(varCurrency, std::nearbyint(value * 10000.0) / 10000.0);
    return result;
}

Variant Variant::Date(double dateTime) {
    Variant result;
    result.SetDate(dateTime);
    return result;
}

// Any type code other than varDispatch becomes varUnknown. The Document part stays null, so
// IsDocument is false here, and the writer refuses such an object when Other is set.
Variant Variant::Object(uint16_t type, std::shared_ptr<TObject> object) {
    Variant result;
    result.Type_ = type == varDispatch ? varDispatch : varUnknown;
    result.Payload_ = TVarObject{nullptr, std::move(object)};
    return result;
}

// Only the type code is set; the payload keeps its default alternative.
Variant Variant::Opaque(uint16_t type) {
    Variant result;
    result.Type_ = type;
    return result;
}

// A document needs both an object type code and a non-null Document. An object built by
// Variant::Object fails the second test.
bool Variant::IsDocument() const {
    if (Type_ != varUnknown && Type_ != varDispatch) return false;
    const auto* object = std::get_if<TVarObject>(&Payload_);
    return object != nullptr && object->Document != nullptr;
}

// A value that is not a document gives a static empty pointer rather than an exception, so callers
// must test IsDocument before dereferencing.
const IBSONDocument& Variant::AsDocument() const {
    static const IBSONDocument none;
    return IsDocument() ? std::get<TVarObject>(Payload_).Document : none;
}

// Refuses non-integer codes with the code in hex, then stores the value wrapped to the type's
// width through CutToWidth.
void Variant::SetInteger(uint16_t type, int64_t value) {
    if (!IsIntegerType(type)) throw EInvalidOperation("Not an integer type code: " + Hex(type, 4));
    SetType(type, CutToWidth(type, value));
}

// When a string is already held, its buffer is reused by assign instead of a new string being
// emplaced.
void Variant::SetString(std::string_view value) {
    Type_ = varOleStr;
    if (auto* held = std::get_if<std::string>(&Payload_))
        held->assign(value);
    else
        Payload_.emplace<std::string>(value);
}

// An existing string keeps its old text. Callers such as SetObjectIdText and the reader's regex
// and code cases assign over it before appending.
std::string& Variant::StringRef() {
    Type_ = varOleStr;
    if (auto* held = std::get_if<std::string>(&Payload_)) return *held;
    return Payload_.emplace<std::string>();
}

void Variant::SetBytes(const void* data, size_t size) {
    TBytes& bytes = BytesRef();
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.assign(first, first + size);
}

// A byte blob has the same type code as a TVarArray of bytes. The two are told apart only by which
// payload alternative is held, as WriteElement does.
TBytes& Variant::BytesRef() {
    Type_ = varArray | varByte;
    if (auto* held = std::get_if<TBytes>(&Payload_)) return *held;
    return Payload_.emplace<TBytes>();
}

TBSONRaw& Variant::RawRef() {
    Type_ = varBSONRaw;
    if (auto* held = std::get_if<TBSONRaw>(&Payload_)) return *held;
    return Payload_.emplace<TBSONRaw>();
}

// An array already held keeps its Items and Bounds, which lets ReadArray reuse earlier items in
// place. Only the element type and the type code change.
TVarArray& Variant::ArrayRef(uint16_t elementType) {
    Type_ = varArray | (elementType & varTypeMask);
    TVarArray* held = std::get_if<TVarArray>(&Payload_);
    if (held == nullptr) held = &Payload_.emplace<TVarArray>();
    held->ElementType = elementType;
    return *held;
}

// The type is always set to varUnknown, and any other object held with a previous document is
// dropped.
void Variant::SetDocument(IBSONDocument document) {
    Type_ = varUnknown;
    if (auto* held = std::get_if<TVarObject>(&Payload_)) {
        held->Document = std::move(document);
        held->Other.reset();
    } else {
        Payload_.emplace<TVarObject>(TVarObject{std::move(document), {}});
    }
}

// The child is handed out for refilling only when this value is its sole owner, because another
// holder would see its contents change. Otherwise nullptr tells the caller to make a new document.
TBSONDocument* Variant::ReclaimDocument() {
    auto* held = std::get_if<TVarObject>(&Payload_);
    if (held == nullptr || held->Document == nullptr || held->Document.use_count() != 1) return nullptr;
    Type_ = varUnknown;
    held->Other.reset();
    return held->Document.get();
}

// Empty and null values compare equal whatever payload they still carry from earlier use. Every
// other type compares its payload alternatives.
bool Variant::operator==(const Variant& other) const {
    if (Type_ != other.Type_) return false;
    if (Type_ == varEmpty || Type_ == varNull) return true;
    return Payload_ == other.Payload_;
}

std::string VarToStr(const Variant& value) {
    const uint16_t type = value.VarType();
    if (IsIntegerType(type)) return std::to_string(value.AsInt64());
    switch (type) {
    case varUInt64:
        return std::to_string(value.AsUInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: {
        // The general form with 15 significant digits, independent of the C locale.
        char text[40];
        return std::string(
            text,
            std::to_chars(text, text + sizeof text, value.AsDouble(), std::chars_format::general, 15).ptr);
    }
    case varBoolean:
        return value.AsBool() ? "True" : "False";
    case varOleStr:
        return value.AsString();
    default:
        return {};
    }
}

// Date codes count days. Subtracting UnixDateDelta and scaling by MSecsPerDay gives rounded
// milliseconds, so 1.5 days past UnixDateDelta is 1.5 * MSecsPerDay.
int64_t DateTimeToUnixMs(double dateTime) {
    const double milliseconds = std::nearbyint((dateTime - UnixDateDelta) * MSecsPerDay);
    // A date code beyond what 64-bit milliseconds hold (a BSON date near their ends comes back
    // rounded up to 2^63) stops at their ends.
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (milliseconds >= Limit) return std::numeric_limits<int64_t>::max();
    // The negated comparison also catches NaN, which therefore becomes the smallest int64.
    if (!(milliseconds > -Limit)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(milliseconds);
}

// The inverse of DateTimeToUnixMs, without rounding, so a round trip may differ in the last bits
// of the double.
double UnixMsToDateTime(int64_t milliseconds) {
    return static_cast<double>(milliseconds) / MSecsPerDay + UnixDateDelta;
}

// ---- TBSONDocument ----

namespace {
// Sizes are compared first, then the first byte, and only then memcmp. An empty key matches only
// an empty held key.
bool SameKey(const std::string& held, std::string_view key) {
    return held.size() == key.size() &&
           (key.empty() || (held[0] == key[0] && std::memcmp(held.data(), key.data(), key.size()) == 0));
}

// std::hash truncated to 32 bits. The same truncated value is stored in slots and compared in
// Lookup, so the two must stay alike.
uint32_t KeyHash(std::string_view key) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(key));
}
} // namespace

// Tries the cached last hit and the element after it, then probes the power-of-two table linearly
// from hash & mask until a slot with Index < 0. IndexElement keeps the table at most half full, so
// the probe always ends. The index is returned whatever its Stamp, and Find filters out absent
// elements.
int32_t TBSONDocument::Lookup(std::string_view key) const {
    if (LastFound_) {
        if (SameKey(Elements_[LastIndex_].Key, key)) return LastIndex_;
        // Documents are usually refilled in the same key order: try the element after the last.
        const int32_t next = LastIndex_ + 1;
        if (next < static_cast<int32_t>(Elements_.size()) && SameKey(Elements_[next].Key, key)) {
            LastIndex_ = next;
            return next;
        }
    }
    LastFound_ = false;
    // An empty table means no element was ever indexed, so the probe below would have no mask to
    // use.
    if (KeyIndex_.empty()) return -1;
    const uint32_t hash = KeyHash(key);
    const size_t mask = KeyIndex_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TKeySlot& slot = KeyIndex_[at];
        if (slot.Index < 0) return -1;
        if (slot.Hash == hash && SameKey(Elements_[slot.Index].Key, key)) {
            LastIndex_ = slot.Index;
            LastFound_ = true;
            return slot.Index;
        }
    }
}

// When adding this element would fill more than half the table, everything is rebuilt at four
// times the element count, and that rebuild indexes this element too, hence the return. For
// example, a 9th element with 16 slots gives 18 > 16, and the rebuild makes 64 slots.
void TBSONDocument::IndexElement(int32_t index) {
    if (Elements_.size() * 2 > KeyIndex_.size()) {
        RebuildKeyIndex(Elements_.size() * 2);
        return;
    }
    const uint32_t hash = KeyHash(Elements_[index].Key);
    const size_t mask = KeyIndex_.size() - 1;
    size_t at = hash & mask;
    while (KeyIndex_[at].Index >= 0)
        at = (at + 1) & mask;
    KeyIndex_[at] = TKeySlot{hash, index};
}

// The size is a power of two, at least 16 and at least twice `capacity`, so Lookup can mask
// instead of taking a remainder. A capacity of 18 gives 64. At that size the IndexElement calls
// below never trigger another rebuild.
void TBSONDocument::RebuildKeyIndex(size_t capacity) {
    size_t size = 16;
    while (size < capacity * 2)
        size *= 2;
    KeyIndex_.assign(size, TKeySlot{});
    for (size_t i = 0; i < Elements_.size(); ++i)
        IndexElement(static_cast<int32_t>(i));
}

// The new element is stamped with the current generation, so it is present at once. Whether the
// key holds a NUL byte is recorded once, so Save can refuse the key without scanning it again.
TBSONDocument::TElement& TBSONDocument::AddElement(std::string_view key) {
    const int32_t index = static_cast<int32_t>(Elements_.size());
    Elements_.push_back(TElement{std::string(key), Variant(), Generation_,
                                 std::memchr(key.data(), 0, key.size()) != nullptr});
    IndexElement(index);
    LastIndex_ = index;
    LastFound_ = true;
    return Elements_.back();
}

// Finds or adds the key and marks it present in this generation. A reused element keeps its old
// value until the caller assigns one, which lets strings, arrays and documents keep their storage.
TBSONDocument::TElement& TBSONDocument::Touch(std::string_view key) {
    const int32_t index = Lookup(key);
    if (index < 0) return AddElement(key);
    TElement& element = Elements_[index];
    element.Stamp = Generation_;
    return element;
}

// An element whose stamp is not the current generation is left over from an earlier fill and
// counts as absent.
const Variant* TBSONDocument::Find(std::string_view key) const {
    const int32_t index = Lookup(key);
    if (index < 0 || Elements_[index].Stamp != Generation_) return nullptr;
    return &Elements_[index].Value;
}

const Variant& TBSONDocument::Get_Item(std::string_view key) const {
    const Variant* value = Find(key);
    return value != nullptr ? *value : NullValue();
}

void TBSONDocument::Set_Item(std::string_view key, const Variant& value) {
    Touch(key).Value = value;
}

void TBSONDocument::Set_Item(std::string_view key, Variant&& value) {
    Touch(key).Value = std::move(value);
}

// The returned value may still hold what a previous fill left there, so the caller is expected to
// overwrite it.
Variant& TBSONDocument::Slot(std::string_view key) {
    return Touch(key).Value;
}

// Reuses an embedded document already held under the key. A non-document value is replaced by a
// new document, and the returned reference points into a document that this element's value
// shares.
TBSONDocument& TBSONDocument::ChildDocument(std::string_view key) {
    const int32_t index = Lookup(key);
    TElement& element = index < 0 ? AddElement(key) : Elements_[index];
    const bool wasPresent = index >= 0 && element.Stamp == Generation_;
    element.Stamp = Generation_;
    if (element.Value.IsDocument()) {
        TBSONDocument& child = *element.Value.AsDocument();
        // The element was absent in this generation, so the child is reset and none of its old
        // keys show. A child already present this generation keeps its contents, which are added
        // to.
        if (!wasPresent) child.Reset();
        // A document held with varDispatch is stored again through SetDocument, which sets the
        // type to varUnknown while keeping the same document.
        if (element.Value.VarType() != varUnknown) element.Value.SetDocument(element.Value.AsDocument());
        return child;
    }
    IBSONDocument child = NewBSON();
    element.Value.SetDocument(child);
    return *child;
}

// Keeps the element list and the stamps. Nested documents are cleared in place rather than
// dropped, so later fills can reuse them.
void TBSONDocument::ClearValues() {
    for (TElement& element : Elements_) {
        if (element.Value.IsDocument())
            element.Value.AsDocument()->ClearValues();
        else
            element.Value.Clear();
    }
    LastFound_ = false;
}

// Starts a fill expected to follow the previous key order. Refilled_ counts how many elements of
// that order have been matched so far.
void TBSONDocument::Refill() {
    Reset();
    Refilled_ = 0;
}

// Three cases: the next key in the old order is matched in place; a key given twice in this fill
// returns its earlier element with `repeated` set; anything else drops the unmatched rest and
// appends. For example, an old order a,b,c refilled with a,c keeps a, drops b and c, and adds c
// after a.
TBSONDocument::TElement& TBSONDocument::NextElement(std::string_view key, bool& repeated) {
    repeated = false;
    if (Refilled_ < Elements_.size() && SameKey(Elements_[Refilled_].Key, key)) {
        TElement& element = Elements_[Refilled_];
        element.Stamp = Generation_;
        LastIndex_ = static_cast<int32_t>(Refilled_++);
        LastFound_ = true;
        return element;
    }
    const int32_t index = Lookup(key);
    // A hit below Refilled_ was already filled in this pass; a hit at or above it is out of order
    // and is handled by the truncation below.
    if (index >= 0 && static_cast<size_t>(index) < Refilled_) {
        repeated = true;
        return Elements_[index];
    }
    if (Refilled_ < Elements_.size()) {
        // Out of the last fill's order: the elements not refilled yet go, and the key is added anew.
        const auto kept = static_cast<int32_t>(Refilled_);
        Elements_.erase(Elements_.begin() + kept, Elements_.end());
        // The slots still refer to erased indexes, so the table is rebuilt for the kept elements
        // plus the one about to be added.
        RebuildKeyIndex(Elements_.size() + 1);
        LastFound_ = false;
    }
    ++Refilled_;
    return AddElement(key);
}

Variant& TBSONDocument::NextSlot(std::string_view key) {
    bool repeated;
    return NextElement(key, repeated).Value;
}

// A repeated key goes through ChildDocument, which keeps the child's contents because it is
// present in this generation. Otherwise a solely owned child is refilled in its own key order, and
// a shared one is left to its other owners while a new document takes its place.
TBSONDocument& TBSONDocument::NextChild(std::string_view key) {
    bool repeated;
    TElement& element = NextElement(key, repeated);
    if (repeated) return ChildDocument(key);
    if (TBSONDocument* child = element.Value.ReclaimDocument()) {
        child->Refill();
        return *child;
    }
    IBSONDocument child = NewBSON();
    element.Value.SetDocument(child);
    return *child;
}

// Stamps are one behind the current generation, computed in unsigned arithmetic so that stepping
// back from the smallest int32 wraps instead of overflowing.
void TBSONDocument::EndRefill() {
    // The elements after the refilled ones stay absent however many fills pass.
    for (size_t i = Refilled_; i < Elements_.size(); ++i)
        Elements_[i].Stamp = static_cast<int32_t>(static_cast<uint32_t>(Generation_) - 1);
}

// Two dimensions, count by 2, with items in row order as key then value. With nothing present the
// first bound is {0, -1}.
Variant TBSONDocument::ToPairArray() const {
    TVarArray pairs;
    pairs.ElementType = varVariant;
    const size_t count = PresentCount();
    pairs.Bounds = {{0, static_cast<int32_t>(count) - 1}, {0, 1}};
    pairs.Items.reserve(count * 2);
    for (const TElement& element : Elements_) {
        if (!IsPresent(element)) continue;
        pairs.Items.emplace_back(element.Key);
        pairs.Items.push_back(element.Value);
    }
    return Variant(std::move(pairs));
}

size_t TBSONDocument::PresentCount() const {
    size_t count = 0;
    for (const TElement& element : Elements_)
        count += IsPresent(element) ? 1 : 0;
    return count;
}

IBSONDocument NewBSON() {
    return std::make_shared<TBSONDocument>();
}

// ---- Encoding ----

namespace {

// Appends BSON to the buffer. Room is made in steps ahead of the writing and the bytes go in
// through a pointer, which costs far less than appending piece by piece; the buffer is cut to what
// was written when the writer goes.
template <typename TBuffer> class TBSONWriter {
public:
    // Writing starts at the buffer's current end, so Save appends after whatever the buffer
    // already holds.
    explicit TBSONWriter(TBuffer& out) : Out_(out), Pos_(out.size()) {}
    // Trims the slack that Room added. This also runs when an exception leaves the writer, before
    // Save cuts the buffer back.
    ~TBSONWriter() { Out_.resize(Pos_); }
    TBSONWriter(const TBSONWriter&) = delete;
    TBSONWriter& operator=(const TBSONWriter&) = delete;

    // A placeholder length goes first; then every present element in element order, then the
    // terminating zero; then the length is patched in. Absent elements are skipped, so a reused
    // document writes only this generation's keys.
    void WriteDocument(const TBSONDocument& document, int depth) {
        if (depth > MaxNesting) throw EBSONException("BSON nesting too deep");
        const size_t start = Pos_;
        PutInt32(0);
        for (const TBSONDocument::TElement& element : document.Elements()) {
            if (!document.IsPresent(element)) continue;
            if (element.KeyHasNul)
                throw EBSONException("BSON key contains a NUL character: " + Quoted(element.Key));
            WriteElement(element.Key, element.Value, false, depth);
        }
        PutByte(0);
        PatchLength(start);
    }

private:
    // Each growth adds 256 bytes beyond the request, so a run of small writes resizes only now and
    // then.
    static constexpr size_t Slack = 256;

    // Where the next `size` bytes go.
    char* Room(size_t size) {
        // Pos_ never exceeds the size, so the subtraction cannot wrap. The pointer returned is
        // valid only until the next Room call, because resize may move the data.
        if (Out_.size() - Pos_ < size) Out_.resize(Pos_ + size + Slack);
        return reinterpret_cast<char*>(Out_.data()) + Pos_;
    }
    void Put(const void* data, size_t size) {
        // Returning here keeps a possibly null source pointer out of memcpy when there is nothing
        // to copy.
        if (size == 0) return;
        std::memcpy(Room(size), data, size);
        Pos_ += size;
    }
    void PutByte(uint8_t byte) {
        *Room(1) = static_cast<char>(byte);
        ++Pos_;
    }
    void PutInt32(int32_t value) { Put(&value, 4); }
    void PutInt64(int64_t value) { Put(&value, 8); }
    void PutDouble(double value) { Put(&value, 8); }
    void PutCString(std::string_view text) {
        Put(text.data(), text.size());
        PutByte(0);
    }
    // The length counts the trailing NUL, so "ab" is written as 3, then 'a', 'b', 0.
    void PutString(std::string_view text) {
        PutInt32(static_cast<int32_t>(text.size() + 1));
        PutCString(text);
    }
    // The length runs from the placeholder through the terminator; an empty document comes to 5
    // bytes: 05 00 00 00 00. It is stored with memcpy because `start` need not be aligned.
    void PatchLength(size_t start) {
        const size_t length = Pos_ - start;
        if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw EBSONException("BSON document too large");
        const auto value = static_cast<int32_t>(length);
        std::memcpy(Out_.data() + start, &value, 4);
    }
    // The key's text must be followed by a NUL byte in memory, as in a std::string.
    void PutHeader(uint8_t type, std::string_view key) {
        PutByte(type);
        Put(key.data(), key.size() + 1);
    }

    // Order matters. TVarArray payloads go first, then the by-reference refusal, then byte blobs
    // held as TBytes, and only then the switch on the plain type code.
    void WriteElement(std::string_view key, const Variant& value, bool inArray, int depth) {
        const uint16_t type = value.VarType();
        if (type & varArray) {
            if (const auto* array = std::get_if<TVarArray>(&value.Payload())) {
                if (array->DimCount() > 1)
                    throw EInvalidOperation("VarArray: multi-dimensional arrays not supported");
                WriteArray(key, *array, depth);
                return;
            }
        }
        if (type & varByRef) throw EInvalidOperation("VarByRef: not implemented");
        if (type == (varArray | varByte) && std::holds_alternative<TBytes>(value.Payload())) {
            const TBytes& bytes = value.AsBytes();
            PutHeader(0x05, key);
            PutInt32(static_cast<int32_t>(bytes.size()));
            PutByte(0x00);
            Put(bytes.data(), bytes.size());
            return;
        }
        switch (type) {
        case varNull:
            // In a document a null is left out altogether. In an array it is written as BSON null,
            // so the index keys stay consecutive.
            if (inArray) PutHeader(0x0A, key);
            return;
        // Every narrower integer type is written as a BSON int32 (0x10), and varInt64 as int64
        // (0x12). varUInt64 reaches the default and is refused.
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
            PutHeader(0x10, key);
            PutInt32(static_cast<int32_t>(value.AsInt64()));
            return;
        case varSingle:
        case varDouble:
        case varCurrency:
            PutHeader(0x01, key);
            PutDouble(value.AsDouble());
            return;
        // BSON dates are milliseconds from the Unix epoch, clamped to the int64 range by
        // DateTimeToUnixMs.
        case varDate:
            PutHeader(0x09, key);
            PutInt64(DateTimeToUnixMs(value.AsDouble()));
            return;
        case varBoolean:
            PutHeader(0x08, key);
            PutByte(value.AsBool() ? 1 : 0);
            return;
        case varInt64:
            PutHeader(0x12, key);
            PutInt64(value.AsInt64());
            return;
        case varOleStr:
            WriteString(key, value.AsString());
            return;
        case varDispatch:
        // A document becomes 0x03 one level deeper. Any other object is refused. An empty object
        // is left out in a document but written as null in an array.
        case varUnknown: {
            const TVarObject& object = value.AsObject();
            if (object.Document) {
                PutHeader(0x03, key);
                WriteDocument(*object.Document, depth + 1);
            } else if (object.Other) {
                throw EBSONException("No supported interface found on object " + Quoted(key));
            } else if (inArray) {
                PutHeader(0x0A, key); // a gap would break the array's index keys
            }
            return;
        }
        // The type byte and payload are copied as read. The reader stores payloads from just after
        // the key, so an element read as raw is written back byte for byte.
        case varBSONRaw: {
            const TBSONRaw& raw = value.AsRaw();
            PutHeader(raw.Type, key);
            Put(raw.Payload.data(), raw.Payload.size());
            return;
        }
        default:
            throw EBSONException("Unsupported variant type " + Hex(type, 4) + " " + Quoted(key));
        }
    }

    // An array with byte elements becomes binary subtype 0, one byte per item, taking the low 8
    // bits of each integer. Any other array becomes BSON 0x04 with keys "0", "1", and so on.
    void WriteArray(std::string_view key, const TVarArray& array, int depth) {
        if ((array.ElementType & varTypeMask) == varByte) {
            PutHeader(0x05, key);
            PutInt32(static_cast<int32_t>(array.Items.size()));
            PutByte(0x00);
            for (size_t i = 0; i < array.Items.size(); ++i) {
                const Variant& item = array.Items[i];
                if (!IsIntegerType(item.VarType()))
                    throw EBSONException("Unsupported variant type " + Hex(item.VarType(), 4) + " " +
                                         Quoted(std::to_string(i)));
                PutByte(static_cast<uint8_t>(item.AsInt64()));
            }
            return;
        }
        // An array counts as one nesting level, as the reader counts it.
        if (depth + 1 > MaxNesting) throw EBSONException("BSON nesting too deep");
        PutHeader(0x04, key);
        const size_t start = Pos_;
        PutInt32(0);
        char index[24];
        for (size_t i = 0; i < array.Items.size(); ++i) {
            // One byte is held back so the NUL can follow the digits, which PutHeader copies along
            // with the key.
            char* end = std::to_chars(index, index + sizeof index - 1, i).ptr;
            *end = 0;
            WriteElement(std::string_view(index, end - index), array.Items[i], true, depth + 1);
        }
        PutByte(0);
        PatchLength(start);
    }

    // Tests in order: a braced UUID text becomes binary subtype 4, which means a UUID text always
    // goes out as subtype 4. An ObjectId text becomes 0x07. Texts whose first byte is 0xEF are
    // checked for the code and regex prefixes. Anything else is a plain string.
    void WriteString(std::string_view key, std::string_view text) {
        if (!text.empty()) {
            const char first = text[0];
            // A text only shaped like a UUID, without its hex digits, is the string it is.
            uint8_t bytes[16];
            // Checking the first character first keeps the full parse off almost every ordinary
            // string.
            if (first == '{' && TryUuidTextBytes(text, bytes)) {
                PutHeader(0x05, key);
                PutInt32(16);
                PutByte(0x04);
                Put(bytes, 16);
                return;
            }
            if (uint8_t id[12]; first == 'O' && TryObjectIdTextBytes(text, id)) {
                PutHeader(0x07, key);
                Put(id, 12);
                return;
            }
            if (first == '\xEF') {
                if (text.starts_with(JavaScriptCodePrefix)) {
                    PutHeader(0x0D, key);
                    PutString(text.substr(JavaScriptCodePrefix.size()));
                    return;
                }
                if (text.starts_with(RegExPrefix)) {
                    // Pattern up to the last slash, options after it: a pattern may hold slashes
                    // of its own, options never do.
                    std::string_view rest = text.substr(RegExPrefix.size());
                    // One leading slash is dropped, matching the "/pattern/options" the reader
                    // builds. Prefix + "/a/b/i" gives pattern "a/b" and options "i"; without a
                    // second slash the whole rest is the pattern and the options are empty.
                    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
                    const size_t slash = rest.rfind('/');
                    const std::string_view pattern =
                        slash == std::string_view::npos ? rest : rest.substr(0, slash);
                    const std::string_view options =
                        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
                    // PutCString would end the pattern at an embedded NUL and shift everything
                    // after it, so such a text is refused.
                    if (std::memchr(rest.data(), 0, rest.size()) != nullptr)
                        throw EBSONException("BSON regular expression contains a NUL character: " +
                                             Quoted(key));
                    PutHeader(0x0B, key);
                    PutCString(pattern);
                    PutCString(options);
                    return;
                }
            }
        }
        PutHeader(0x02, key);
        PutString(text);
    }

    TBuffer& Out_;
    size_t Pos_; // the end of what is written; the buffer may run further
};

} // namespace

// Appends one document and returns its byte count. On any exception the writer has already trimmed
// its slack, and the buffer is cut back to its old end, so no partial document is left.
size_t TBSONDocument::Save(std::string& buffer) const {
    const size_t start = buffer.size();
    try {
        TBSONWriter<std::string>(buffer).WriteDocument(*this, 0);
    } catch (...) {
        buffer.resize(start);
        throw;
    }
    return buffer.size() - start;
}

size_t TBSONDocument::Save(std::vector<uint8_t>& buffer) const {
    const size_t start = buffer.size();
    try {
        TBSONWriter<std::vector<uint8_t>>(buffer).WriteDocument(*this, 0);
    } catch (...) {
        buffer.resize(start);
        throw;
    }
    return buffer.size() - start;
}

// Everything from `offset` on is discarded first, and then the document is appended there.
size_t TBSONDocument::SaveAt(std::string& buffer, size_t offset) const {
    buffer.resize(offset);
    return Save(buffer);
}

std::string TBSONDocument::ToBytes() const {
    std::string bytes;
    Save(bytes);
    return bytes;
}

// ---- Decoding ----

// Reads documents out of one byte range. Each document keeps its own byte counter (its offsets in
// messages count from its length field) and may never read past its declared length.
class TBSONReader {
public:
    TBSONReader(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}

    // Loads the document that starts at `at` into `document`; returns the bytes it covered.
    size_t LoadDocument(TBSONDocument& document, size_t at, int depth) {
        // Each key read is Touched, so elements and embedded documents from an earlier load are
        // reused in place. The length field is taken without the declared-length check because the
        // declared length is not known yet.
        document.Reset();
        TCursor cursor{at, at, 0};
        int32_t declared;
        // A negative or too-small declared length fails at once: the counter already stands at 4.
        std::memcpy(&declared, Take(cursor, 4, false), 4);
        cursor.Declared = declared;
        CheckDeclared(cursor);
        bool terminated = false;
        while (Counter(cursor) < cursor.Declared) {
            const size_t offset = Counter(cursor);
            const uint8_t type = *Take(cursor, 1);
            if (type == 0) {
                // A zero byte reached before the declared end means the declared length was too
                // large.
                if (Counter(cursor) < cursor.Declared) throw EBSONException("Less BSON data than declared");
                terminated = true;
                break;
            }
            const std::string_view key = ReadCString(cursor);
            TBSONDocument::TElement& element = document.Touch(key);
            ReadValue(cursor, type, element.Value, offset, true, depth);
        }
        // The loop also ends when the counter reaches the declared length without the final byte.
        if (!terminated) throw EBSONException("More BSON data than declared");
        return Counter(cursor);
    }

private:
    // Start is where this document's length field begins and Pos is an absolute position in the
    // range. Declared is the document's stated length, against which every Take is checked.
    struct TCursor {
        size_t Start;
        size_t Pos;
        int64_t Declared;
    };

    // The bytes this document has consumed so far. Offsets in error messages use it.
    static int64_t Counter(const TCursor& cursor) { return static_cast<int64_t>(cursor.Pos - cursor.Start); }

    static void CheckDeclared(const TCursor& cursor) {
        if (Counter(cursor) > cursor.Declared) throw EBSONException("More BSON data than declared");
    }

    // Checks the end of the range first, then this document's declared length. The counter test
    // runs after Pos has moved, so a read that would straddle the declared end is refused.
    const uint8_t* Take(TCursor& cursor, size_t count, bool checkDeclared = true) {
        if (count > Size_ - cursor.Pos) throw EBSONException("Unexpected end of stream");
        const uint8_t* bytes = Data_ + cursor.Pos;
        cursor.Pos += count;
        if (checkDeclared) CheckDeclared(cursor);
        return bytes;
    }

    int32_t ReadInt32(TCursor& cursor) {
        int32_t value;
        std::memcpy(&value, Take(cursor, 4), 4);
        return value;
    }

    int64_t ReadInt64(TCursor& cursor) {
        int64_t value;
        std::memcpy(&value, Take(cursor, 8), 8);
        return value;
    }

    std::string_view ReadCString(TCursor& cursor) {
        // The NUL is searched for across the whole remaining range, and then Take checks the
        // declared limit. The returned view points into the input bytes and is valid only as long
        // as they are.
        const auto* end = static_cast<const uint8_t*>(std::memchr(Data_ + cursor.Pos, 0, Size_ - cursor.Pos));
        if (end == nullptr) {
            // Read byte by byte, the counter would pass the declared length before the end of the
            // range, or the range would end first.
            if (static_cast<int64_t>(Size_ - cursor.Start) > cursor.Declared)
                throw EBSONException("More BSON data than declared");
            throw EBSONException("Unexpected end of stream");
        }
        const size_t length = static_cast<size_t>(end - (Data_ + cursor.Pos));
        const auto* bytes = reinterpret_cast<const char*>(Take(cursor, length + 1));
        return {bytes, length};
    }

    // The length counts the NUL, so 3 means two characters and then a zero byte. A length of 1 or
    // less reads no characters but still needs the zero byte. The text must also be valid UTF-8.
    std::string_view ReadString(TCursor& cursor, size_t offset) {
        const int32_t length = ReadInt32(cursor);
        const size_t count = length > 1 ? static_cast<size_t>(length) - 1 : 0;
        const auto* bytes = reinterpret_cast<const char*>(Take(cursor, count));
        if (*Take(cursor, 1) != 0)
            throw EBSONException("BSON string incorrectly terminated at offset " + Hex(offset, 8));
        const std::string_view text(bytes, count);
        if (!IsValidUtf8(text))
            throw EBSONException("BSON string not valid UTF-8 at offset " + Hex(offset, 8));
        return text;
    }

    // Reads the payload of one element of the given type into `value`. `direct` tells that the
    // element sits directly in a document, where an embedded document object is reused.
    void ReadValue(TCursor& cursor, uint8_t type, Variant& value, size_t offset, bool direct, int depth) {
        // `offset` is the element's type byte counted from this document's start, used only in
        // messages.
        switch (type) {
        case 0x01: {
            double number;
            std::memcpy(&number, Take(cursor, 8), 8);
            value.SetDouble(number);
            return;
        }
        case 0x02:
        case 0x0E:
            value.SetString(ReadString(cursor, offset));
            return;
        case 0x03: {
            if (depth + 1 > MaxNesting)
                throw EBSONException("BSON nesting too deep at offset " + Hex(offset, 8));
            // Only an element directly in a document reuses its old child. Array items always get
            // a new one, since ReadArray has already cleared any document they held.
            IBSONDocument child = direct && value.IsDocument() ? value.AsDocument() : NewBSON();
            const size_t covered = LoadDocument(*child, cursor.Pos, depth + 1);
            cursor.Pos += covered;
            // The child has its own counter, so after it is skipped the parent must also check
            // that the child did not run past the parent's declared length.
            CheckDeclared(cursor);
            value.SetDocument(std::move(child));
            return;
        }
        case 0x04:
            ReadArray(cursor, value, offset, depth);
            return;
        case 0x05:
            ReadBinary(cursor, value, offset);
            return;
        case 0x07: {
            // An ObjectId is kept as text, which WriteString turns back into 12 bytes.
            SetObjectIdText(value.StringRef(), Take(cursor, 12));
            return;
        }
        case 0x08:
            value.SetBool(*Take(cursor, 1) != 0);
            return;
        case 0x09:
            value.SetDate(UnixMsToDateTime(ReadInt64(cursor)));
            return;
        case 0x0A:
            value.SetNull();
            return;
        // Stored as RegExPrefix + "/pattern/options", the form WriteString splits at its last
        // slash.
        case 0x0B: {
            const std::string_view pattern = ReadCString(cursor);
            const std::string_view options = ReadCString(cursor);
            std::string& text = value.StringRef();
            text.assign(RegExPrefix);
            text.push_back('/');
            text.append(pattern);
            text.push_back('/');
            text.append(options);
            return;
        }
        case 0x0D: {
            const std::string_view code = ReadString(cursor, offset);
            std::string& text = value.StringRef();
            text.assign(JavaScriptCodePrefix);
            text.append(code);
            return;
        }
        case 0x10:
            value.SetInt32(ReadInt32(cursor));
            return;
        // Type 0x11 is read as a signed 64-bit value, the same as 0x12.
        case 0x11:
        case 0x12:
            value.SetInt64(ReadInt64(cursor));
            return;
        // These types carry no payload, so they are kept raw with an empty payload and written
        // back as just type and key.
        case 0x06:
        case 0x7F:
        case 0xFF:
            SetRaw(value, type, cursor.Pos, 0);
            return;
        // The 16 bytes are kept raw; Decimal128ToString can render them.
        case 0x13: {
            const size_t start = cursor.Pos;
            Take(cursor, 16);
            SetRaw(value, type, start, 16);
            return;
        }
        // A string followed by 12 bytes, checked for shape and kept raw from its length field on.
        case 0x0C: {
            const size_t start = cursor.Pos;
            ReadString(cursor, offset);
            Take(cursor, 12);
            SetRaw(value, type, start, cursor.Pos - start);
            return;
        }
        case 0x0F: {
            const size_t start = cursor.Pos;
            // The total must equal 4 (total) + 4 (string length) + code bytes + 1 (NUL) + scope
            // length. "x" with an empty 5-byte scope gives 4 + 4 + 1 + 1 + 5 = 15.
            const int32_t total = ReadInt32(cursor);
            const std::string_view code = ReadString(cursor, offset);
            const size_t scopeStart = cursor.Pos;
            const int32_t scopeLength = ReadInt32(cursor);
            // The scope bytes are taken before the size test, so a scope running past the range is
            // reported as the end of the stream.
            if (scopeLength >= 5) Take(cursor, static_cast<size_t>(scopeLength) - 4);
            if (scopeLength < 5 ||
                static_cast<int64_t>(total) != 4 + 4 + static_cast<int64_t>(code.size()) + 1 + scopeLength)
                throw EBSONException("Invalid BSON code with scope at offset " + Hex(offset, 8));
            // The scope is kept as raw bytes, but only when they hold a whole document.
            if (depth + 1 > MaxNesting) throw EBSONException("BSON nesting too deep at offset " + Hex(offset, 8));
            TBSONDocument scope;
            try {
                // The scope is loaded by a reader confined to its own bytes only to validate it.
                // The loaded document is thrown away, and any error in it is reported as an
                // invalid code with scope.
                TBSONReader(Data_ + scopeStart, static_cast<size_t>(scopeLength))
                    .LoadDocument(scope, 0, depth + 1);
            } catch (const EBSONException&) {
                throw EBSONException("Invalid BSON code with scope at offset " + Hex(offset, 8));
            }
            SetRaw(value, type, start, cursor.Pos - start);
            return;
        }
        default:
            throw EBSONException("Unknown BSON element type " + Hex(type, 2) + " at offset " +
                                 Hex(offset, 8));
        }
    }

    // Copies `length` bytes starting at `start` in the input into the raw payload and stamps the
    // type.
    void SetRaw(Variant& value, uint8_t type, size_t start, size_t length) {
        TBSONRaw& raw = value.RawRef();
        raw.Type = type;
        raw.Payload.assign(reinterpret_cast<const char*>(Data_ + start), length);
    }

    // Subtypes 0, 2 and 6 become byte blobs, 3 and 4 become braced UUID texts, and the rest are
    // kept raw from the length field on. Reserved subtypes are refused.
    void ReadBinary(TCursor& cursor, Variant& value, size_t offset) {
        const size_t start = cursor.Pos;
        const int32_t length = ReadInt32(cursor);
        const uint8_t subtype = *Take(cursor, 1);
        if (subtype >= 0x0A && subtype < 0x80)
            throw EBSONException("Unknown BSON binary type " + Hex(subtype, 2) + " at offset " +
                                 Hex(offset, 8));
        // A negative length is refused before it is cast to size_t, where it would become huge.
        if (length < 0) throw EBSONException("Unexpected end of stream");
        if ((subtype == 0x03 || subtype == 0x04) && length != 16)
            throw EBSONException("Unexpected UUID length (" + std::to_string(length) + ") at offset " +
                                 Hex(offset, 8));
        const uint8_t* data = Take(cursor, static_cast<size_t>(length));
        switch (subtype) {
        case 0x00:
        case 0x02:
        case 0x06:
            value.SetBytes(data, static_cast<size_t>(length));
            return;
        case 0x03:
        case 0x04:
            // Subtype 3 is printed in the little-endian group layout and subtype 4 in text order.
            FormatUuid(data, subtype == 0x03, value.StringRef());
            return;
        default:
            SetRaw(value, 0x05, start, cursor.Pos - start);
            return;
        }
    }

    // Keys must run "0", "1", ... in order. Existing items are reused. The element type ends up as
    // the one type every item shares, or varVariant when items differ or there are none.
    void ReadArray(TCursor& cursor, Variant& value, size_t offset, int depth) {
        if (depth + 1 > MaxNesting) throw EBSONException("BSON nesting too deep at offset " + Hex(offset, 8));
        const int64_t arrayStart = Counter(cursor);
        // The array's declared length is checked only at its terminator; until then every Take is
        // limited by the enclosing document's length.
        const int32_t declared = ReadInt32(cursor);
        TVarArray& array = value.ArrayRef(varVariant);
        size_t count = 0;
        uint16_t kind = varVariant;
        char expected[24];
        for (;;) {
            const size_t itemOffset = Counter(cursor);
            const uint8_t type = *Take(cursor, 1);
            if (type == 0) {
                if (Counter(cursor) - arrayStart > declared)
                    throw EBSONException("More BSON array data than declared at offset " +
                                         Hex(itemOffset, 8));
                if (Counter(cursor) - arrayStart < declared)
                    throw EBSONException("Less BSON array data than declared at offset " +
                                         Hex(itemOffset, 8));
                break;
            }
            const std::string_view key = ReadCString(cursor);
            const std::string_view expectedKey(
                expected, std::to_chars(expected, expected + sizeof expected, count).ptr - expected);
            // A gap, a repeated index or a leading zero in a key is refused; "1" where "0" is
            // expected fails.
            if (key != expectedKey)
                throw EBSONException("Unexpected BSON array index key: " + Quoted(key) + "<>" +
                                     Quoted(expectedKey) + " at offset " + Hex(itemOffset, 8));
            // An item slot is created only when the earlier load left none to reuse.
            if (count == array.Items.size()) array.Items.emplace_back();
            Variant& item = array.Items[count];
            if (item.IsDocument()) item.Clear(); // documents inside arrays are always new
            ReadValue(cursor, type, item, itemOffset, false, depth + 1);
            // An array of arrays is an array of variants: element kinds carry no array flag.
            const uint16_t itemKind = item.IsArray() ? uint16_t(varVariant) : item.VarType();
            // [1, 2] keeps the type of its first integer item, while [1, "a"] becomes varVariant.
            if (count == 0)
                kind = itemKind;
            else if (kind != itemKind)
                kind = varVariant;
            ++count;
        }
        // Drops items that an earlier, longer load left behind.
        array.Items.resize(count);
        array.ElementType = kind;
        array.Bounds.assign(1, TVarArrayBound{0, static_cast<int32_t>(count) - 1});
        // ArrayRef is called again because the first call set the type code to varArray |
        // varVariant before the element kinds were known.
        value.ArrayRef(kind);
    }

    const uint8_t* Data_;
    size_t Size_;
};

// Returns the bytes the first document covered. Trailing bytes are allowed here; LoadWhole refuses
// them.
size_t TBSONDocument::Load(const void* data, size_t size) {
    return TBSONReader(static_cast<const uint8_t*>(data), size).LoadDocument(*this, 0, 0);
}

// Any byte left after the document is an error, and the offset given is where the document ended.
void TBSONDocument::LoadWhole(std::string_view bytes) {
    const size_t covered = Load(bytes);
    if (covered != bytes.size())
        throw EBSONException("Bytes after the end of the BSON document at offset " + Hex(covered, 8));
}

// ---- BuildBSON ----

IBSONDocument BuildBSON(const std::vector<Variant>& items) {
    // Reads a flat list of key, value, key, value, .... A string value "[" opens an embedded
    // document under its key, and a key "]" closes the innermost one. {"a", 1, "b", "[", "c", 2,
    // "]"} gives {a: 1, b: {c: 2}}. Keys pass through VarToStr, so 5 becomes "5".
    std::vector<IBSONDocument> open;
    open.reserve(8);
    open.push_back(NewBSON());
    for (size_t at = 0; at < items.size(); ++at) {
        const std::string key = VarToStr(items[at]);
        // A "]" must close a document opened by "["; the root can never be closed.
        if (key == "]") {
            if (open.size() == 1)
                throw Exception("BSON builder: \"]\" closes no embedded document at index " +
                                std::to_string(at));
            open.pop_back();
            continue;
        }
        if (key == "[")
            throw Exception("BSON builder: embedded document needs key at index " + std::to_string(at));
        if (at + 1 >= items.size()) throw Exception("BSON builder: last key is missing value");
        const Variant& value = items[++at];
        // Only a string "[" opens a document. Documents still open at the end are left as they
        // are, since the root already holds them.
        if (value.VarType() == varOleStr && value.AsString() == "[") {
            IBSONDocument child = NewBSON();
            open.back()->Set_Item(key, Variant(child));
            open.push_back(std::move(child));
        } else {
            open.back()->Set_Item(key, value);
        }
    }
    // The root, whatever is still open.
    return open.front();
}

IBSONDocument BuildBSON(std::initializer_list<Variant> items) {
    return BuildBSON(std::vector<Variant>(items));
}

// ---- Decimal128 ----

std::string Decimal128ToString(const uint8_t bytes[16]) {
    // The low 64 bits come first in memory. The sign is bit 63 of the high word and the five-bit
    // combination field follows it.
    uint64_t low, high;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    const bool negative = (high >> 63) != 0;
    const unsigned combination = static_cast<unsigned>((high >> 58) & 0x1F);
    std::string text = negative ? "-" : "";
    // NaN is returned before the sign is added, so "-NaN" never appears.
    if (combination == 0x1F) return "NaN";
    if (combination == 0x1E) return text + "Infinity";
    int exponent;
    unsigned __int128 coefficient;
    // When the top two combination bits are both set, the exponent sits two bits lower, at bit 47.
    if ((combination >> 3) == 3) {
        // The implied-leading-bits form always exceeds the largest coefficient: the value is zero.
        exponent = static_cast<int>((high >> 47) & 0x3FFF) - 6176;
        coefficient = 0;
    } else {
        exponent = static_cast<int>((high >> 49) & 0x3FFF) - 6176;
        coefficient = (static_cast<unsigned __int128>(high & 0x1FFFFFFFFFFFFull) << 64) | low;
        unsigned __int128 largest = 0;
        for (int i = 0; i < 34; ++i)
            largest = largest * 10 + 9;
        // A coefficient above 34 nines cannot be represented and is read as zero.
        if (coefficient > largest) coefficient = 0;
    }
    std::string digits;
    // The do loop writes at least one digit, so a zero coefficient prints as "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
        coefficient /= 10;
    } while (coefficient != 0);
    const int adjusted = exponent + static_cast<int>(digits.size()) - 1;
    // Scientific form when the exponent is positive or the adjusted exponent is below -6.
    // Coefficient 1 with exponent 3 gives "1E+3", and 5 with exponent -8 gives "5E-8".
    if (exponent > 0 || adjusted < -6) {
        text += digits[0];
        if (digits.size() > 1) text += "." + digits.substr(1);
        text += "E" + std::string(adjusted >= 0 ? "+" : "") + std::to_string(adjusted);
    } else if (exponent == 0) {
        text += digits;
    } else {
        // The decimal point falls this many digits from the left. 12345 with exponent -2 gives
        // point 3, so "123.45". 5 with exponent -3 gives point -2, so "0.005".
        const int point = static_cast<int>(digits.size()) + exponent;
        if (point > 0)
            text += digits.substr(0, point) + "." + digits.substr(point);
        else
            text += "0." + std::string(-point, '0') + digits;
    }
    return text;
}

namespace {

// The bounds of a Decimal128 exponent (the value being coefficient * 10^exponent) and its
// coefficient's digits.
constexpr int Decimal128MinExponent = -6176;
// These bounds keep the biased exponent within 0..12287, which fits the 14 bits written at bit 49.
constexpr int Decimal128MaxExponent = 6111;
constexpr size_t Decimal128Digits = 34;
constexpr int Decimal128ExponentBias = 6176;

// `word` must be lower case, because only `text` is folded.
bool EqualsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// The low word goes first, matching the order Decimal128ToString reads.
void PutDecimal128(uint64_t high, uint64_t low, uint8_t bytes[16]) {
    std::memcpy(bytes, &low, 8);
    std::memcpy(bytes + 8, &high, 8);
}

} // namespace

// Accepts an optional sign, then "inf", "infinity" or "nan" in any case, or digits with at most
// one point and an optional exponent. "1.50" gives coefficient 150 with exponent -2. Any value
// that would need rounding returns false.
bool TryDecimal128FromString(std::string_view text, uint8_t bytes[16]) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    const uint64_t sign = negative ? uint64_t{1} << 63 : 0;
    if (EqualsNoCase(text, "inf") || EqualsNoCase(text, "infinity")) {
        PutDecimal128(sign | 0x7800000000000000ull, 0, bytes);
        return true;
    }
    // The sign is not used here, so "-nan" gives the same bytes as "nan".
    if (EqualsNoCase(text, "nan")) {
        PutDecimal128(0x7C00000000000000ull, 0, bytes);
        return true;
    }
    // Significant digits (leading zeros dropped) and the exponent of the last one.
    std::string digits;
    int64_t exponent = 0;
    bool anyDigit = false, point = false;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // A second point ends the digit loop, and the exponent test below then refuses the text.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (point) --exponent;
            // Leading zeros are dropped but still move the exponent after the point, so "0.05"
            // gives digits "5" with exponent -2.
            if (c != '0' || !digits.empty()) digits.push_back(c);
        } else {
            break;
        }
    }
    // "" or "." has no digit and is refused, and so is a bare exponent such as "e5".
    if (!anyDigit) return false;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E') return false;
        ++at;
        const bool negativeExponent = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        if (at == text.size()) return false;
        // Beyond this the value is out of range whatever the digits; the count only has to stay so.
        constexpr int64_t saturated = 1000000000;
        int64_t written = 0;
        for (; at < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9') return false;
            written = std::min(saturated, written * 10 + (text[at] - '0'));
        }
        exponent += negativeExponent ? -written : written;
    }
    // "0E-9000" becomes zero with exponent -6176.
    if (digits.empty()) {
        // Zero keeps its exponent, brought within range (a zero is exact at any exponent).
        exponent = std::clamp<int64_t>(exponent, Decimal128MinExponent, Decimal128MaxExponent);
    } else {
        // Trailing zeros make room where there are too many digits or the exponent is too small;
        // any other digit dropped would round.
        while (digits.size() > Decimal128Digits || exponent < Decimal128MinExponent) {
            // With 36 digits ending in "00", two zeros go and the exponent rises by 2. Any other
            // last digit would need rounding, so the text is refused.
            if (digits.back() != '0') return false;
            digits.pop_back();
            ++exponent;
        }
        // Too large an exponent is brought down by appending zeros, while the digits allow.
        if (exponent > Decimal128MaxExponent) {
            // "1E6112" gets one zero appended, giving coefficient 10 with exponent 6111. The
            // appended zeros may not push the digits past 34.
            if (exponent - Decimal128MaxExponent > static_cast<int64_t>(Decimal128Digits - digits.size()))
                return false;
            digits.append(static_cast<size_t>(exponent - Decimal128MaxExponent), '0');
            exponent = Decimal128MaxExponent;
        }
    }
    unsigned __int128 coefficient = 0;
    for (char c : digits)
        coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
    // The coefficient is below 10^34, so its high part fits the 49 bits under the exponent, and
    // the encoding always uses the form without implied leading bits.
    const auto biased = static_cast<uint64_t>(exponent + Decimal128ExponentBias);
    PutDecimal128(sign | biased << 49 | static_cast<uint64_t>(coefficient >> 64),
                  static_cast<uint64_t>(coefficient), bytes);
    return true;
}

} // namespace corvessa
