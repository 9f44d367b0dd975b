// One value as it crosses from a data reader to a data writer: the SQLite storage class it came
// from with the value itself (the text of a TEXT, the number of an INTEGER or REAL, the bytes of a
// BLOB) and its text form. A value is a view into the reader's current row: it stays valid until
// the reader moves to another row or closes, so passing it costs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// The storage classes of SQLite; Text also serves values that come from no database.
enum class TStorageClass : std::uint8_t { Null, Integer, Real, Text, Blob };

// "NULL", "INTEGER", "REAL", "TEXT", "BLOB".
std::string_view StorageClassName(TStorageClass storageClass);

struct TDataValue {
    TStorageClass StorageClass = TStorageClass::Null;
    // The text of a TEXT value, or of a value given as text only. A value given by its number
    // (HasNumber) or by its bytes (a BLOB) leaves it empty: TextOf renders its text form when one
    // is needed, which a row that goes through without failing never does.
    std::string_view Text;
    // The bytes of a BLOB; empty for every other class.
    std::span<const std::byte> Bytes;
    // With HasNumber, the value of an INTEGER or REAL as read.
    bool HasNumber = false;
    int64_t Integer = 0;
    double Real = 0;

    bool IsNull() const { return StorageClass == TStorageClass::Null; }

    static TDataValue Null() { return {}; }
    static TDataValue OfText(std::string_view text) { return {TStorageClass::Text, text, {}}; }
    static TDataValue OfInteger(int64_t number) { return {TStorageClass::Integer, {}, {}, true, number, 0}; }
    static TDataValue OfReal(double number) { return {TStorageClass::Real, {}, {}, true, 0, number}; }
    static TDataValue OfBytes(std::span<const std::byte> bytes) { return {TStorageClass::Blob, {}, bytes}; }
};

// Copies of values kept past their row, back to back: each as it came (class, number, text or
// bytes), their texts and bytes in one buffer. Clear keeps the memory for the next use.
class THeldValues {
public:
    void Clear();
    void Add(const TDataValue& value);
    size_t Count() const { return Entries_.size(); }
    // The bytes of the texts and BLOBs held.
    size_t ByteSize() const { return Bytes_.size(); }
    // Value i as added, viewing this list's buffer: valid until the next Add or Clear.
    TDataValue At(size_t i) const;

private:
    struct TEntry {
        TStorageClass StorageClass = TStorageClass::Null;
        bool HasNumber = false;
        bool HoldsBytes = false; // the held bytes are a BLOB's, not a text
        int64_t Integer = 0;
        double Real = 0;
        size_t Offset = 0;
        size_t Size = 0;
    };
    std::string Bytes_;
    std::vector<TEntry> Entries_;
};

// The text form of a value: exact digits of an INTEGER, the shortest round-trip text of a REAL
// (C locale, ".0" added to an integral value), the text of a TEXT, upper-case hex of a BLOB,
// empty for NULL. Rendered into buffer where the value holds no text; the view lives as long as
// both.
std::string_view TextOf(const TDataValue& value, std::string& buffer);
std::string TextOf(const TDataValue& value);

// What a log line shows of a value: its text form cut to its first characters with the value's
// size (TextExcerpt); of a BLOB only the bytes shown are rendered as hex.
std::string ValueExcerpt(const TDataValue& value);

// The text of a double in the form above ("0.1", "1e+300", "3.0") into buffer (reused).
void FormatReal(double value, std::string& buffer);
// Upper-case hex of the bytes into buffer (reused).
void FormatHex(std::span<const std::byte> bytes, std::string& buffer);

} // namespace corvessa
