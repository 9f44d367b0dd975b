// Reading encoded BSON elements in place: every type's value size, built here byte by byte from
// the BSON specification, and documents whose frame or elements run past their end.
#include "mongo/bsonElements.h"

#include "mongo/bsonDoc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvessa {
namespace {

// Encodes a 32-bit value as four little-endian bytes, the form of every BSON length and int32
// value. For example, 5 becomes 05 00 00 00 and -1 becomes FF FF FF FF.
std::string Int32(int32_t value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// The frame's length counts its own four bytes, the elements and the closing zero byte, so an
// empty document has length 5.
std::string Document(const std::string& elements) { return Int32(static_cast<int32_t>(elements.size() + 5)) + elements + '\0'; }

// An element is its type byte, then its name ended by a zero byte, then the value bytes appended
// unchanged.
std::string Element(char type, const std::string& name, const std::string& value) {
    return std::string(1, type) + name + '\0' + value;
}

// A BSON string's length counts the text plus its terminating zero, so "text" is written with
// length 5.
std::string String(const std::string& text) { return Int32(static_cast<int32_t>(text.size() + 1)) + text + '\0'; }

TEST(BsonElements, EveryTypeIsSteppedOverWhole) {
    const std::string inner = Document(Element('\x10', "a", Int32(1)));
    // Lists one element of each type, ending with the min and max key. Fixed-size values are
    // filled with arbitrary bytes, since the reader must only step over the right count. Binary is
    // a length, a subtype byte, then that many bytes. The code-with-scope length counts itself
    // (4), the string (4 + 4) and the scope document. Here inner is 4 + 7 + 1 = 12 bytes, so that
    // length is 24.
    const std::vector<std::string> elements{
        Element('\x01', "double", std::string(8, '\x11')),
        Element('\x02', "string", String("text")),
        Element('\x03', "document", inner),
        Element('\x04', "array", inner),
        Element('\x05', "binary", Int32(3) + '\x04' + "abc"),
        Element('\x06', "undefined", ""),
        Element('\x07', "objectid", std::string(12, '\x07')),
        Element('\x08', "bool", std::string(1, '\x01')),
        Element('\x09', "date", std::string(8, '\x09')),
        Element('\x0A', "null", ""),
        Element('\x0B', "regex", std::string("a+b") + '\0' + "i" + '\0'),
        Element('\x0C', "dbpointer", String("ns") + std::string(12, '\x0C')),
        Element('\x0D', "code", String("f()")),
        Element('\x0E', "symbol", String("s")),
        Element('\x0F', "codewithscope", Int32(static_cast<int32_t>(4 + 8 + inner.size())) + String("f()") + inner),
        Element('\x10', "int32", Int32(-5)),
        Element('\x11', "timestamp", std::string(8, '\x11')),
        Element('\x12', "int64", std::string(8, '\x12')),
        Element('\x13', "decimal", std::string(16, '\x13')),
        Element('\xFF', "minkey", ""),
        Element('\x7F', "maxkey", ""),
    };
    std::string all;
    for (const std::string& element : elements) all += element;
    const std::string document = Document(all);
    TBSONElementReader reader(document);
    TBSONRawElement element;
    // Each element must come back with Bytes equal to its full encoding. Its Name must be the text
    // after the type byte, which c_str() ends at the name's zero byte.
    for (const std::string& expected : elements) {
        ASSERT_TRUE(reader.Next(element));
        EXPECT_EQ(element.Bytes, expected);
        EXPECT_EQ(element.Name, std::string(expected.c_str() + 1));
    }
    // Once the last element has been read, Next returns false instead of reading the closing zero
    // as an element.
    EXPECT_FALSE(reader.Next(element));
    // Lookup compares whole names. So "int" matches nothing even though "int32" and "int64" begin
    // with it; elements[15] is the int32 entry.
    ASSERT_TRUE(FindBSONElement(document, "int32", element));
    EXPECT_EQ(element.Bytes, elements[15]);
    EXPECT_FALSE(FindBSONElement(document, "int", element));
    // An empty document simply yields no match; it does not throw.
    EXPECT_FALSE(FindBSONElement(Document(""), "_id", element));
}

TEST(BsonElements, BytesThatAreNoDocumentOrRunPastTheEndRaise) {
    // None of these has a usable frame. They are: no bytes at all; a length of 5 with only 4 bytes
    // present; a length of 7 over 6 bytes; and 5 bytes whose last byte is not zero.
    const std::string frameless[] = {"", Int32(5), Int32(7) + std::string(2, '\0'), Int32(5).substr(0, 4) + "x"};
    for (const std::string& bytes : frameless) EXPECT_THROW(TBSONElementReader{bytes}, EBSONException) << bytes.size();
    const std::string overrunning[] = {
        Document(Element('\x02', "s", Int32(50) + "ab")),        // a string longer than the document
        Document(Element('\x02', "s", Int32(-1))),               // a negative length
        Document(Element('\x10', "n", "ab")),                    // an int32 cut short
        Document(std::string(1, '\x10') + "name-without-end"),   // a name up to the end
        Document(Element('\x0B', "r", "pattern-without-end")),   // a regex pattern up to the end
        Document(Element('\x03', "d", Int32(100) + "x")),        // an inner document longer than the outer
        Document(Element('\x20', "t", "")),                      // no such type
    };
    // The frames here are sound, so constructing the reader succeeds and only stepping into the
    // broken element must throw.
    for (const std::string& document : overrunning) {
        TBSONElementReader reader(document);
        TBSONRawElement element;
        // substr(4) drops the length prefix, so a failure report shows only the element bytes.
        EXPECT_THROW(reader.Next(element), EBSONException) << document.substr(4);
    }
}

} // namespace
} // namespace corvessa
