// The in-memory BSON document (TBSONDocument behind the shared handle IBSONDocument), the value
// model its elements hold (Variant, typed by OLE Automation type codes), and the binary BSON
// encoding and decoding of documents. BSON types without a value counterpart travel as strings of
// fixed shapes (ObjectIDPrefix, JavaScriptCodePrefix, RegExPrefix, braced UUID texts); the types a
// server may return beyond those (Decimal128, MinKey, MaxKey, code with scope, ...) are kept as raw
// BSON values so that they save back unchanged.
#pragma once

#include "base/UExceptions.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvessa {

class TBSONDocument;
class TObject;
using IBSONDocument = std::shared_ptr<TBSONDocument>;

// OLE Automation type codes of the value model; they decide the BSON type written and appear in
// error texts as 4 hex digits.
enum TVarType : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002, // 16-bit signed
    varInteger = 0x0003,  // 32-bit signed
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007, // days since 1899-12-30, the fraction being the time of day
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C, // only as the element kind of an array
    varUnknown = 0x000D, // object reference; documents are held with this code
    varDecimal = 0x000E,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varBSONRaw = 0x010F, // a BSON value kept as its raw bytes (Decimal128, MinKey, ...)
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

// Day number of 1970-01-01 in the date code's count.
constexpr double UnixDateDelta = 25569.0;
constexpr double MSecsPerDay = 86400000.0;

// The string shapes that carry BSON types with no value counterpart (UTF-8).
inline constexpr std::string_view ObjectIDPrefix = "ObjectID(\"";
inline constexpr std::string_view ObjectIDSuffix = "\")";
inline constexpr std::string_view JavaScriptCodePrefix = "\xEF\xBF\xB1"
                                                         "bsonJavaScriptCode"
                                                         "\xEF\xBF\xB2";
inline constexpr std::string_view RegExPrefix = "\xEF\xBF\xB1"
                                                "bsonRegEx"
                                                "\xEF\xBF\xB2";

// Faults of encoding and decoding BSON.
class EBSONException : public Exception {
public:
    using Exception::Exception;
};

// The invalid-operation error kind: "Not Implemented", "VarArray: multi-dimensional arrays not
// supported", "VarByRef: not implemented".
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

class Variant;

// Bounds of one array dimension, both inclusive.
struct TVarArrayBound {
    int32_t Low = 0;
    int32_t High = -1;
    bool operator==(const TVarArrayBound&) const = default;
};

// An array value: its element kind (a type code), one bound per dimension and the items, the
// last dimension running fastest. Each item keeps its own type code.
struct TVarArray {
    uint16_t ElementType = varVariant;
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Items;

    // A one-dimensional array [0..count-1] of the given kind with Empty items.
    static TVarArray Create(uint16_t elementType, size_t count);
    size_t DimCount() const { return Bounds.size(); }
    bool operator==(const TVarArray&) const;
};

// A byte array (code 0x2011), one-dimensional with low bound 0: BSON binary subtype 0.
using TBytes = std::vector<uint8_t>;

// An object reference (codes 9 and 13): a document, another object, or none.
struct TVarObject {
    IBSONDocument Document;
    std::shared_ptr<TObject> Other;
    bool operator==(const TVarObject& o) const { return Document == o.Document && Other == o.Other; }
};

// A BSON value with no counterpart in the value model, kept as its type byte and the payload bytes
// that follow the key (for binary: int32 length, subtype, data).
struct TBSONRaw {
    uint8_t Type = 0;
    std::string Payload;
    bool operator==(const TBSONRaw&) const = default;
};

// One value: a type code plus the payload that code uses. Integers of every width are held as
// int64, floating kinds, currency and dates as double, strings as UTF-8.
class Variant {
public:
    using TPayload = std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, TVarObject,
                                  TVarArray, TBytes, TBSONRaw>;

    Variant() = default;
    Variant(int value) : Type_(varInteger), Payload_(int64_t{value}) {}
    Variant(long value) : Type_(varInt64), Payload_(int64_t{value}) {}
    Variant(long long value) : Type_(varInt64), Payload_(int64_t{value}) {}
    Variant(double value) : Type_(varDouble), Payload_(value) {}
    Variant(bool value) : Type_(varBoolean), Payload_(value) {}
    Variant(const char* value) : Type_(varOleStr), Payload_(std::string(value)) {}
    Variant(std::string value) : Type_(varOleStr), Payload_(std::move(value)) {}
    Variant(std::string_view value) : Type_(varOleStr), Payload_(std::string(value)) {}
    Variant(IBSONDocument document) : Type_(varUnknown), Payload_(TVarObject{std::move(document), {}}) {}
    Variant(TVarArray array);
    Variant(TBytes bytes) : Type_(varArray | varByte), Payload_(std::move(bytes)) {}
    Variant(TBSONRaw raw) : Type_(varBSONRaw), Payload_(std::move(raw)) {}

    static Variant Null();
    // An integer of one of the integer codes (2, 3, 16 to 20); the value is cut to that width.
    static Variant Integer(uint16_t type, int64_t value);
    static Variant UInt64(uint64_t value);
    static Variant Single(float value);
    static Variant Currency(double value);
    static Variant Date(double dateTime);
    // An object reference of code 9 or 13 to something that is not a document (or to nothing).
    static Variant Object(uint16_t type, std::shared_ptr<TObject> object);
    // A value of a kind the model carries no payload for (varError, varDecimal, a by-reference
    // flag, ...); it can be stored and inspected, and Save rejects it.
    static Variant Opaque(uint16_t type);

    uint16_t VarType() const { return Type_; }
    bool IsEmpty() const { return Type_ == varEmpty; }
    bool IsNull() const { return Type_ == varNull; }
    bool IsArray() const { return (Type_ & varArray) != 0; }
    bool IsDocument() const;

    // Payload accessors; the caller checks VarType first (a wrong kind raises std::bad_variant_access).
    int64_t AsInt64() const { return std::get<int64_t>(Payload_); }
    uint64_t AsUInt64() const { return std::get<uint64_t>(Payload_); }
    double AsDouble() const { return std::get<double>(Payload_); }
    bool AsBool() const { return std::get<bool>(Payload_); }
    const std::string& AsString() const { return std::get<std::string>(Payload_); }
    const TVarObject& AsObject() const { return std::get<TVarObject>(Payload_); }
    // The document held, or null when the value is not a document.
    const IBSONDocument& AsDocument() const;
    const TVarArray& AsArray() const { return std::get<TVarArray>(Payload_); }
    TVarArray& AsArray() { return std::get<TVarArray>(Payload_); }
    const TBytes& AsBytes() const { return std::get<TBytes>(Payload_); }
    const TBSONRaw& AsRaw() const { return std::get<TBSONRaw>(Payload_); }
    const TPayload& Payload() const { return Payload_; }

    // In-place assignment: reuses the storage already held (a string keeps its capacity), so
    // refilling a document with values of the same kinds allocates nothing. Clear makes the value
    // Empty and keeps the storage for the next assignment.
    void Clear() { Type_ = varEmpty; }
    void SetNull() { Type_ = varNull; }
    void SetInt32(int32_t value) { SetType(varInteger, int64_t{value}); }
    void SetInt64(int64_t value) { SetType(varInt64, value); }
    void SetInteger(uint16_t type, int64_t value);
    void SetDouble(double value) { SetType(varDouble, value); }
    void SetDate(double dateTime) { SetType(varDate, dateTime); }
    void SetBool(bool value) { SetType(varBoolean, value); }
    void SetString(std::string_view value);
    void SetBytes(const void* data, size_t size);
    void SetDocument(IBSONDocument document);
    // The document this value holds, or held before it was set to Null or cleared, made its value
    // again to be refilled in place; nullptr when it holds none or shares it with another value.
    TBSONDocument* ReclaimDocument();
    std::string& StringRef(); // makes the value an empty-or-kept string and returns its storage
    TBytes& BytesRef();       // makes the value a byte array and returns its storage
    TBSONRaw& RawRef();       // makes the value a raw BSON value and returns its storage
    TVarArray& ArrayRef(uint16_t elementType); // makes the value an array of that kind

    // Same code and equal payload; documents compare by identity.
    bool operator==(const Variant& other) const;

private:
    template <typename T> void SetType(uint16_t type, T value) {
        Type_ = type;
        if (T* held = std::get_if<T>(&Payload_))
            *held = value;
        else
            Payload_.emplace<T>(value);
    }

    uint16_t Type_ = varEmpty;
    TPayload Payload_;
};

// The text of a scalar value as the classic VarToStr gives it (Empty and Null give "").
std::string VarToStr(const Variant& value);

// Milliseconds since 1970-01-01 (UTC, no zone conversion) and the date code, both ways.
int64_t DateTimeToUnixMs(double dateTime);
double UnixMsToDateTime(int64_t milliseconds);

// The ordered, reference-counted document. Keys are unique (compared byte by byte) and keep the
// order in which they were first added to this object. An element is present only while its
// stamp equals the document's generation: Load makes every element absent at once and revives the
// ones it reads in place, so a reused document allocates nothing once its keys are known.
class TBSONDocument {
public:
    struct TElement {
        std::string Key;
        Variant Value;
        int32_t Stamp = 0;
        bool KeyHasNul = false; // such a key cannot be written as BSON
    };

    TBSONDocument() = default;
    TBSONDocument(const TBSONDocument&) = delete;
    TBSONDocument& operator=(const TBSONDocument&) = delete;

    // The value of the present element with that key; Null when there is none.
    const Variant& Get_Item(std::string_view key) const;
    const Variant& Item(std::string_view key) const { return Get_Item(key); }
    // The present element's value, or nullptr.
    const Variant* Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key) != nullptr; }

    // Stores a copy of the value under the key (adding the element when the key is new).
    void Set_Item(std::string_view key, const Variant& value);
    void Set_Item(std::string_view key, Variant&& value);
    // The value slot under the key, present from now on; assign through it with the in-place
    // setters (Slot("n").SetInt32(5)). The reference is valid until the next key is added.
    Variant& Slot(std::string_view key);
    // The document under the key, reusing the document object already there (emptied when its
    // element was absent); otherwise a new document is stored.
    TBSONDocument& ChildDocument(std::string_view key);

    // Empties every value (documents recursively, keeping the objects) and keeps every key and
    // its place; all keys stay present with Empty values until set again.
    void ClearValues();

    // Refilling in the order keys are read, for a document reused from one text to the next:
    // Refill makes every element absent, NextSlot and NextChild take the keys as they come and
    // EndRefill closes the fill. Elements are reused in place while the keys come in the order of
    // the last fill; from the first key out of that order on the rest are dropped, so the document
    // always keeps the order of its latest text. A key seen twice in one fill is one element, as
    // with Slot and ChildDocument.
    void Refill();
    Variant& NextSlot(std::string_view key);
    TBSONDocument& NextChild(std::string_view key);
    void EndRefill();
    // A two-dimensional array [0..n-1, 0..1] of the present elements' keys and values.
    Variant ToPairArray() const;

    // Every element, present or not, in element order; IsPresent tells which count.
    const std::vector<TElement>& Elements() const { return Elements_; }
    bool IsPresent(const TElement& element) const { return element.Stamp == Generation_; }
    size_t PresentCount() const;
    int32_t Generation() const { return Generation_; }

    // Appends this document as BSON at the end of the buffer; returns the bytes written.
    size_t Save(std::string& buffer) const;
    size_t Save(std::vector<uint8_t>& buffer) const;
    // Cuts the buffer to offset, then appends the document there.
    size_t SaveAt(std::string& buffer, size_t offset) const;
    std::string ToBytes() const;

    // Reads one BSON document from the start of the byte range (size = the bytes available);
    // returns the bytes it covered. Nothing is copied from the range before decoding.
    size_t Load(const void* data, size_t size);
    size_t Load(std::string_view bytes) { return Load(bytes.data(), bytes.size()); }

    // Reads bytes that hold exactly one document: bytes after its end raise EBSONException.
    void LoadWhole(std::string_view bytes);

private:
    friend class TBSONReader;

    // One slot of the key index: the key's hash and its element, or Index -1 for a free slot.
    struct TKeySlot {
        uint32_t Hash = 0;
        int32_t Index = -1;
    };

    // The element of the key through the one-entry cache, else through the key index; -1 when
    // the key is new.
    int32_t Lookup(std::string_view key) const;
    // Enters the element into the key index, which it makes larger as needed.
    void IndexElement(int32_t index);
    // Rebuilds the key index over the elements there are, with room for `capacity` of them.
    void RebuildKeyIndex(size_t capacity);
    TElement& AddElement(std::string_view key);
    TElement& Touch(std::string_view key);
    // The element of the next key of a refill; `repeated` tells that the key was read before in
    // this fill.
    TElement& NextElement(std::string_view key, bool& repeated);
    void Reset() {
        Generation_ = static_cast<int32_t>(static_cast<uint32_t>(Generation_) + 1);
        LastFound_ = false;
    }

    std::vector<TElement> Elements_;
    // The key index, a hash table with open addressing (a power of two in size, at most half
    // full): finding or adding a key costs the same however many keys there are, so a document of
    // n keys is read in linear time.
    std::vector<TKeySlot> KeyIndex_;
    int32_t Generation_ = 0;
    size_t Refilled_ = 0; // elements taken by the current refill, all at the front
    mutable int32_t LastIndex_ = -1;
    mutable bool LastFound_ = false;
};

// A new empty document.
IBSONDocument NewBSON();

// Builds a document from alternating keys and values; a value "[" opens an embedded document
// under its key and a key "]" closes the innermost one:
//   BuildBSON({"find", "rows", "filter", "[", "n", 1, "]", "limit", 10})
IBSONDocument BuildBSON(const std::vector<Variant>& items);
IBSONDocument BuildBSON(std::initializer_list<Variant> items);

// The text of a Decimal128 value (16 little-endian bytes) in the decimal-string form that MongoDB
// drivers print ("1.5", "-0", "1.23E+40", "NaN", "Infinity").
std::string Decimal128ToString(const uint8_t bytes[16]);
// The Decimal128 value (16 little-endian bytes) of a decimal text: an optional sign, then digits
// with an optional point and an optional exponent ("1.5", "-0", "1.23E+40", ".5e-3"), or "Inf",
// "Infinity" or "NaN" in any case. The conversion is exact: a value that needs more than 34
// significant digits, or an exponent out of range that trailing zeros cannot absorb, gives false,
// as does any other text.
bool TryDecimal128FromString(std::string_view text, uint8_t bytes[16]);

// The 16 bytes of a UUID text in the shape the string rules save as binary subtype 4 (braces,
// 32 hex digits and four hyphens); false for any other text.
bool TryUuidTextBytes(std::string_view text, uint8_t bytes[16]);
// The braced upper-case UUID text of 16 bytes, as binary subtype 4 loads.
std::string UuidText(const uint8_t bytes[16]);
// The 12 bytes an ObjectID("...") string saves as; false when the text is not of that shape.
bool TryObjectIdTextBytes(std::string_view text, uint8_t bytes[12]);
// Sets text to the ObjectID("...") string of 12 bytes, as an ObjectId loads.
void SetObjectIdText(std::string& text, const uint8_t bytes[12]);
// Sets value to a new ObjectId as the drivers make one: the seconds since 1970 (4 bytes), a value
// random for the process (5 bytes) and a counter that starts at a random value (3 bytes).
void SetNewObjectId(Variant& value);

} // namespace corvessa
