// One value as it crosses from a data reader to a data writer: its text form and the SQLite
// storage class it came from, with the raw bytes of a BLOB. A value is a view into the reader's
// current row: it stays valid until the reader moves to another row or closes, so passing it
// costs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvessa {

// The storage classes of SQLite; Text also serves values that come from no database.
enum class TStorageClass : std::uint8_t { Null, Integer, Real, Text, Blob };

// "NULL", "INTEGER", "REAL", "TEXT", "BLOB".
std::string_view StorageClassName(TStorageClass storageClass);

struct TDataValue {
    TStorageClass StorageClass = TStorageClass::Null;
    // The text form: exact digits of an INTEGER, the shortest round-trip text of a REAL (C locale,
    // ".0" added to an integral value), the text of a TEXT, upper-case hex of a BLOB, empty for NULL.
    std::string_view Text;
    // The bytes of a BLOB; empty for every other class.
    std::span<const std::byte> Bytes;
    // With HasNumber, the value of an INTEGER or REAL as read, equal to what Text reads back as,
    // so a writer need not parse the text again.
    bool HasNumber = false;
    int64_t Integer = 0;
    double Real = 0;

    bool IsNull() const { return StorageClass == TStorageClass::Null; }

    static TDataValue Null() { return {}; }
    static TDataValue OfText(std::string_view text) { return {TStorageClass::Text, text, {}}; }
};

} // namespace corvessa
