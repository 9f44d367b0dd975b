// Reading BSON elements in place: the value sizes of every BSON type, with bounds checked.
#include "mongo/bsonElements.h"

#include "mongo/bsonDoc.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace corvessa {

namespace {

int32_t ReadInt32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(value);
}

[[noreturn]] void Malformed(const std::string& what) { throw EBSONException("Malformed BSON document: " + what); }

// The size of a value of the type that starts at offset; the bytes after it are at least rest long.
size_t ValueSize(unsigned char type, std::string_view bytes, size_t at) {
    const size_t rest = bytes.size() - at;
    const auto int32At = [&](size_t offset) -> size_t {
        if (rest < offset + 4) Malformed("a value runs past the end");
        const int32_t value = ReadInt32(bytes, at + offset);
        if (value < 0) Malformed("a negative length");
        return static_cast<size_t>(value);
    };
    const auto cstringAt = [&](size_t offset) -> size_t {
        const size_t end = bytes.find('\0', at + offset);
        if (end == std::string_view::npos) Malformed("a text runs past the end");
        return end - at + 1;
    };
    switch (type) {
    case 0x01: // double
    case 0x09: // UTC date-time
    case 0x11: // timestamp
    case 0x12: // int64
        return 8;
    case 0x02: // string
    case 0x0D: // JavaScript code
    case 0x0E: // symbol
        return 4 + int32At(0);
    case 0x03: // document
    case 0x04: // array
    case 0x0F: // code with scope
        return int32At(0);
    case 0x05: return 5 + int32At(0); // binary: length, subtype, bytes
    case 0x06:                        // undefined
    case 0x0A:                        // null
    case 0x7F:                        // max key
    case 0xFF:                        // min key
        return 0;
    case 0x07: return 12; // ObjectId
    case 0x08: return 1;  // Boolean
    case 0x0B: {          // regular expression: pattern, options
        const size_t pattern = cstringAt(0);
        return cstringAt(pattern);
    }
    case 0x0C: return 4 + int32At(0) + 12; // DBPointer
    case 0x10: return 4;                   // int32
    case 0x13: return 16;                  // Decimal128
    default: Malformed("an element of unknown type " + std::to_string(type));
    }
}

} // namespace

TBSONElementReader::TBSONElementReader(std::string_view document) : Document_(document) {
    if (document.size() < 5 || ReadInt32(document, 0) != static_cast<int32_t>(document.size()) || document.back() != '\0')
        Malformed("its length does not match its bytes");
}

bool TBSONElementReader::Next(TBSONRawElement& element) {
    const size_t end = Document_.size() - 1; // the terminating NUL
    if (Offset_ >= end) return false;
    const auto type = static_cast<unsigned char>(Document_[Offset_]);
    const size_t nameEnd = Document_.find('\0', Offset_ + 1);
    if (nameEnd == std::string_view::npos || nameEnd >= end) Malformed("a name runs past the end");
    const size_t valueAt = nameEnd + 1;
    const size_t size = ValueSize(type, Document_.substr(0, end), valueAt);
    if (size > end - valueAt) Malformed("a value runs past the end");
    element.Name = Document_.substr(Offset_ + 1, nameEnd - Offset_ - 1);
    element.Bytes = Document_.substr(Offset_, valueAt + size - Offset_);
    Offset_ = valueAt + size;
    return true;
}

bool FindBSONElement(std::string_view document, std::string_view name, TBSONRawElement& element) {
    TBSONElementReader reader(document);
    while (reader.Next(element))
        if (element.Name == name) return true;
    return false;
}

} // namespace corvessa
