// The storage-class names and the text forms of crossing values.
#include "base/UDataValue.h"

#include "base/UStrUtils.h"

#include <algorithm>
#include <charconv>

namespace corvessa {

// The trailing return covers a value outside the enumerators, which would otherwise run off the
// end of the switch.
std::string_view StorageClassName(TStorageClass storageClass) {
    switch (storageClass) {
    case TStorageClass::Null:
        return "NULL";
    case TStorageClass::Integer:
        return "INTEGER";
    case TStorageClass::Real:
        return "REAL";
    case TStorageClass::Text:
        return "TEXT";
    case TStorageClass::Blob:
        return "BLOB";
    }
    return "NULL";
}

// to_chars gives the shortest text that reads back to the same double; if it does not fit the 32
// characters, buffer ends empty. Example: 3.0 renders "3", which passes the all-digits test and
// becomes "3.0"; 0.1 and 1e+300 contain '.' or 'e' and stay as they are.
void FormatReal(double value, std::string& buffer) {
    buffer.resize(32);
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    buffer.resize(error == std::errc() ? static_cast<size_t>(end - buffer.data()) : 0);
    // An integral value keeps a decimal point, so its text does not read as an INTEGER.
    bool looksIntegral = !buffer.empty();
    for (char c : buffer)
        if (c != '-' && (c < '0' || c > '9')) looksIntegral = false;
    if (looksIntegral) buffer += ".0";
}

// Each byte yields two characters, high nibble first, so byte 0x3C gives "3C"; buffer is resized
// to exactly twice the byte count, so earlier content is replaced.
void FormatHex(std::span<const std::byte> bytes, std::string& buffer) {
    static const char Digits[] = "0123456789ABCDEF";
    buffer.resize(bytes.size() * 2);
    char* out = buffer.data();
    for (std::byte b : bytes) {
        const auto value = static_cast<unsigned char>(b);
        *out++ = Digits[value >> 4];
        *out++ = Digits[value & 0x0F];
    }
}

// Returns buffer only when it rendered something; otherwise it returns a view of value.Text, which
// may point into the reader's row rather than buffer. An INTEGER or REAL without HasNumber, and a
// BLOB that carries text, fall through to their Text.
std::string_view TextOf(const TDataValue& value, std::string& buffer) {
    switch (value.StorageClass) {
    case TStorageClass::Integer:
        if (!value.HasNumber) break;
        // 24 characters hold any int64 (the longest, -9223372036854775808, has 20), so to_chars
        // cannot run out of room here.
        buffer.resize(24);
        buffer.resize(static_cast<size_t>(
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.Integer).ptr - buffer.data()));
        return buffer;
    case TStorageClass::Real:
        if (!value.HasNumber) break;
        FormatReal(value.Real, buffer);
        return buffer;
    case TStorageClass::Blob:
        if (!value.Text.empty()) break;
        FormatHex(value.Bytes, buffer);
        return buffer;
    case TStorageClass::Null:
    case TStorageClass::Text:
        break;
    }
    return value.Text;
}

void THeldValues::Clear() {
    Bytes_.clear();
    Entries_.clear();
}

// Numbers go into the entry; text or BLOB bytes are appended to the shared Bytes_ at Offset with
// Size. Example: adding "ab" and then a 3-byte BLOB gives offsets 0 and 2 with sizes 2 and 3. A
// BLOB that carries text is held as text, the same choice TextOf makes.
void THeldValues::Add(const TDataValue& value) {
    TEntry& entry = Entries_.emplace_back();
    entry.StorageClass = value.StorageClass;
    entry.HasNumber = value.HasNumber;
    entry.Integer = value.Integer;
    entry.Real = value.Real;
    entry.Offset = Bytes_.size();
    if (value.StorageClass == TStorageClass::Blob && value.Text.empty()) {
        entry.HoldsBytes = true;
        Bytes_.append(reinterpret_cast<const char*>(value.Bytes.data()), value.Bytes.size());
    } else {
        Bytes_ += value.Text;
    }
    entry.Size = Bytes_.size() - entry.Offset;
}

// at throws std::out_of_range for an i at or past Count. The views point into Bytes_, which a
// later Add may reallocate.
TDataValue THeldValues::At(size_t i) const {
    const TEntry& entry = Entries_.at(i);
    TDataValue value;
    value.StorageClass = entry.StorageClass;
    value.HasNumber = entry.HasNumber;
    value.Integer = entry.Integer;
    value.Real = entry.Real;
    const std::string_view held = std::string_view(Bytes_).substr(entry.Offset, entry.Size);
    if (entry.HoldsBytes)
        value.Bytes = std::as_bytes(std::span(held.data(), held.size()));
    else
        value.Text = held;
    return value;
}

// Returns an owned string, so the result outlives both the local buffer and the row.
std::string TextOf(const TDataValue& value) {
    std::string buffer;
    return std::string(TextOf(value, buffer));
}

std::string ValueExcerpt(const TDataValue& value) {
    std::string buffer;
    if (value.StorageClass != TStorageClass::Blob || !value.Text.empty())
        return TextExcerpt(TextOf(value, buffer));
    // Shows at most ExcerptUnits/2 bytes so the hex, two characters per byte, fits in ExcerptUnits
    // characters; a longer BLOB gets its full byte count appended.
    const size_t shown = std::min(value.Bytes.size(), ExcerptUnits / 2);
    FormatHex(value.Bytes.first(shown), buffer);
    if (shown < value.Bytes.size()) buffer += "... (" + std::to_string(value.Bytes.size()) + " bytes)";
    return buffer;
}

} // namespace corvessa
