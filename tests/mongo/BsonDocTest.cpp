// Tests of the BSON document: byte-exact encoding of every value kind and string shape, decoding
// of every BSON type, every error text, the reuse rules, BuildBSON, and cross-checks of the same
// bytes against pymongo's independent decoder and encoder.
#include "BsonTestPeer.h"

#include "base/URttiUtil.h"
#include "mongo/bsonDoc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace corvessa {
namespace {

using test::BytesToHex;
using test::HexToBytes;

// Expected bytes are written spaced by field for reading. Round-tripping them through HexToBytes
// gives the same unspaced form that BytesToHex produces for the actual bytes.
std::string Hex(std::string_view spaced) {
    return BytesToHex(HexToBytes(spaced));
}

// The value is saved as the only element "a" of a new document. Every expected encoding is
// therefore a 4-byte little-endian total length, a type byte, the key "a" plus NUL (6100), the
// value, and a final 00.
std::string SaveOne(const Variant& value) {
    IBSONDocument document = NewBSON();
    document->Set_Item("a", value);
    return BytesToHex(document->ToBytes());
}

// Create sizes a one-dimensional array of the given element type to the item count, then the given
// items replace its default elements.
Variant Array(uint16_t kind, std::vector<Variant> items) {
    TVarArray array = TVarArray::Create(kind, items.size());
    array.Items = std::move(items);
    return Variant(std::move(array));
}

// This object is neither a document nor any kind the encoder knows, so saving it reaches the "No
// supported interface" error.
class TNotADocument : public TObject {
    CORVESSA_CLASS(TNotADocument)
};

struct TSaveCase {
    const char* Name;
    Variant Value;
    const char* Expected; // hex of the whole one-element document {"a": value}
};

// Worked length for the int32 case: 4 length + 1 type + 2 key + 4 value + 1 terminator = 12 =
// 0x0C. Each case's value must produce exactly its expected bytes, and the peer must re-encode
// them unchanged.
TEST(BsonSaveTest, EveryValueKindEncodesByteExact) {
    // This one embedded document {"b": 1} serves both the plain embedded case and the
    // document-in-array case.
    const IBSONDocument embedded = BuildBSON({"b", 1});
    // Every integer kind of 32 bits or fewer goes out as int32 (type 10) from its low 32 bits, so
    // longword 4294967295 writes FFFFFFFF. Single and currency widen to double (type 01). Date
    // 25569 maps to 0 ms: 25570.5 gives 1.5 days = 129,600,000 ms = 0x07B98A00, and 25568.5 gives
    // -43,200,000 ms.
    const std::vector<TSaveCase> cases = {
        {"int32", Variant(1), "0C000000 10 6100 01000000 00"},
        {"smallint", Variant::Integer(varSmallint, -2), "0C000000 10 6100 FEFFFFFF 00"},
        {"shortint", Variant::Integer(varShortInt, -1), "0C000000 10 6100 FFFFFFFF 00"},
        {"byte", Variant::Integer(varByte, 255), "0C000000 10 6100 FF000000 00"},
        {"word", Variant::Integer(varWord, 65535), "0C000000 10 6100 FFFF0000 00"},
        {"longword", Variant::Integer(varLongWord, 4294967295), "0C000000 10 6100 FFFFFFFF 00"},
        {"int64", Variant(int64_t{1} << 32), "10000000 12 6100 0000000001000000 00"},
        {"double", Variant(1.5), "10000000 01 6100 000000000000F83F 00"},
        {"single", Variant::Single(0.5f), "10000000 01 6100 000000000000E03F 00"},
        {"currency", Variant::Currency(1.25), "10000000 01 6100 000000000000F43F 00"},
        {"date", Variant::Date(25569.0 + 1.5), "10000000 09 6100 008AB90700000000 00"},
        {"date before 1970", Variant::Date(25568.5), "10000000 09 6100 00D26CFDFFFFFFFF 00"},
        {"true", Variant(true), "09000000 08 6100 01 00"},
        {"false", Variant(false), "09000000 08 6100 00 00"},
        {"string", Variant("hi"), "0F000000 02 6100 03000000 686900 00"},
        {"empty string", Variant(""), "0D000000 02 6100 01000000 00 00"},
        {"utf-8 string", Variant("\xC3\xA9"), "0F000000 02 6100 03000000 C3A900 00"},
        {"uuid", Variant("{00112233-4455-6677-8899-AABBCCDDEEFF}"),
         "1D000000 05 6100 10000000 04 00112233445566778899AABBCCDDEEFF 00"},
        {"uuid lower case", Variant("{00112233-4455-6677-8899-aabbccddeeff}"),
         "1D000000 05 6100 10000000 04 00112233445566778899AABBCCDDEEFF 00"},
        {"uuid shape without hex digits is a string", Variant("{0011223G-4455-6677-8899-AABBCCDDEEFF}"),
         "33000000 02 6100 27000000 "
         "7B30303131323233472D343435352D363637372D383839392D4141424243434444454546467D 00 00"},
        {"objectid", Variant("ObjectID(\"0123456789abcdefABCDEF01\")"),
         "14000000 07 6100 0123456789ABCDEFABCDEF01 00"},
        {"objectid without suffix", Variant("ObjectID(\"0123456789abcdefABCDEF01xy"),
         "14000000 07 6100 0123456789ABCDEFABCDEF01 00"},
        {"objectid with other characters", Variant("ObjectID(\"gz0000000000000000000000\")"),
         "14000000 07 6100 03 0000000000000000000000 00"},
        {"objectid too long is a string", Variant("ObjectID(\"0123456789abcdefABCDEF01\") "),
         "32000000 02 6100 26000000 "
         "4F626A65637449442822303132333435363738396162636465664142434445463031222920 00 00"},
        {"javascript", Variant(std::string(JavaScriptCodePrefix) + "x=1"),
         "10000000 0D 6100 04000000 783D31 00 00"},
        {"regex", Variant(std::string(RegExPrefix) + "/ab/i"), "0D000000 0B 6100 616200 6900 00"},
        {"regex without second slash", Variant(std::string(RegExPrefix) + "/ab"),
         "0C000000 0B 6100 616200 00 00"},
        {"regex without slashes", Variant(std::string(RegExPrefix) + "ab"), "0C000000 0B 6100 616200 00 00"},
        {"regex with slash in pattern", Variant(std::string(RegExPrefix) + "/a/b/i"),
         "0E000000 0B 6100 612F6200 6900 00"},
        {"null writes nothing", Variant::Null(), "05000000 00"},
        {"no object writes nothing", Variant::Object(varUnknown, nullptr), "05000000 00"},
        {"no dispatch object writes nothing", Variant::Object(varDispatch, nullptr), "05000000 00"},
        {"embedded document", Variant(embedded), "14000000 03 6100 0C000000 10 6200 01000000 00 00"},
        {"byte array", Variant(TBytes{1, 2, 3}), "10000000 05 6100 03000000 00 010203 00"},
        {"empty byte array", Variant(TBytes{}), "0D000000 05 6100 00000000 00 00"},
        {"array of byte kind", Array(varByte, {Variant::Integer(varByte, 7)}),
         "0E000000 05 6100 01000000 00 07 00"},
        {"int array", Array(varInteger, {Variant(1), Variant(2)}),
         "1B000000 04 6100 13000000 10 3000 01000000 10 3100 02000000 00 00"},
        {"empty array", Array(varVariant, {}), "0D000000 04 6100 05000000 00 00"},
        {"null in array", Array(varNull, {Variant::Null()}), "10000000 04 6100 08000000 0A 3000 00 00"},
        {"no object in array", Array(varUnknown, {Variant::Object(varUnknown, nullptr)}),
         "10000000 04 6100 08000000 0A 3000 00 00"},
        {"nested array", Array(varVariant, {Array(varInteger, {Variant(1)})}),
         "1C000000 04 6100 14000000 04 3000 0C000000 10 3000 01000000 00 00 00"},
        {"document in array", Array(varUnknown, {Variant(embedded)}),
         "1C000000 04 6100 14000000 03 3000 0C000000 10 6200 01000000 00 00 00"},
        {"array low bound ignored for keys",
         [] {
             // The lambda builds an array whose only dimension runs from 5 to 5.
             TVarArray array = TVarArray::Create(varInteger, 1);
             // Although the lower bound is 5, the expected key is "0" (3000): array keys always
             // count from zero.
             array.Bounds[0] = {5, 5};
             array.Items[0] = Variant(9);
             return Variant(std::move(array));
         }(),
         "14000000 04 6100 0C000000 10 3000 09000000 00 00"},
        {"raw decimal128", Variant(TBSONRaw{0x13, HexToBytes("01000000000000000000000000004030")}),
         "18000000 13 6100 01000000000000000000000000004030 00"},
        {"raw min key", Variant(TBSONRaw{0xFF, ""}), "08000000 FF 6100 00"},
    };
    // The hex of each saved document is kept so the very same bytes can be handed to the peer
    // below.
    std::vector<std::string> saved;
    for (const TSaveCase& c : cases) {
        saved.push_back(SaveOne(c.Value));
        EXPECT_EQ(saved.back(), Hex(c.Expected)) << c.Name;
    }
    // pymongo reads every one of these documents and writes the same bytes back.
    std::vector<std::string> bytes;
    for (const std::string& hex : saved)
        bytes.push_back(HexToBytes(hex));
    // PeerReencode decodes each document with pymongo and encodes it again. Matching output shows
    // our bytes are what an independent encoder writes, not only what our own expectations say.
    const std::vector<std::string> reencoded = test::PeerReencode(bytes);
    // ASSERT is used because the loop below indexes reencoded, saved and cases by the same
    // position.
    ASSERT_EQ(reencoded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(reencoded[i], saved[i]) << cases[i].Name;
}

TEST(BsonSaveTest, ElementsAreWrittenInOrderOfFirstAppearance) {
    IBSONDocument document = NewBSON();
    document->Set_Item("z", 1);
    document->Set_Item("a", 2);
    document->Set_Item("z", 3); // setting again keeps the place
    // A Null element writes nothing, so "m" never appears. The total is 4 + 7 + 7 + 1 = 19 = 0x13.
    document->Set_Item("m", Variant::Null());
    EXPECT_EQ(BytesToHex(document->ToBytes()), Hex("13000000 10 7A00 03000000 10 6100 02000000 00"));
}

// Kind records which exception a case expects, because the two exceptions are caught by separate
// handlers and each handler checks it.
struct TErrorCase {
    const char* Name;
    Variant Value;
    const char* Message;
    enum { BSON, InvalidOperation } Kind;
};

TEST(BsonSaveTest, UnsupportedValuesFailWithTheirTexts) {
    // Bounds {0,0} and {0,1} make a two-dimensional array holding two items, which saving refuses.
    TVarArray twoDimensional;
    twoDimensional.Bounds = {{0, 0}, {0, 1}};
    twoDimensional.Items = {Variant(1), Variant(2)};
    // The four hex digits in each message are the variant type code, and the quoted name is the
    // element's key. An item inside an array is named by its index, so the empty second item
    // reports "1".
    const std::vector<TErrorCase> cases = {
        {"empty", Variant(), "Unsupported variant type 0000 \"a\"", TErrorCase::BSON},
        {"error code", Variant::Opaque(varError), "Unsupported variant type 000A \"a\"", TErrorCase::BSON},
        {"variant code", Variant::Opaque(varVariant), "Unsupported variant type 000C \"a\"",
         TErrorCase::BSON},
        {"decimal code", Variant::Opaque(varDecimal), "Unsupported variant type 000E \"a\"",
         TErrorCase::BSON},
        {"uint64", Variant::UInt64(5), "Unsupported variant type 0015 \"a\"", TErrorCase::BSON},
        {"empty in array", Array(varVariant, {Variant(1), Variant()}), "Unsupported variant type 0000 \"1\"",
         TErrorCase::BSON},
        {"other object", Variant::Object(varDispatch, std::make_shared<TNotADocument>()),
         "No supported interface found on object \"a\"", TErrorCase::BSON},
        {"two dimensions", Variant(twoDimensional), "VarArray: multi-dimensional arrays not supported",
         TErrorCase::InvalidOperation},
        {"by reference", Variant::Opaque(varByRef | varInteger), "VarByRef: not implemented",
         TErrorCase::InvalidOperation},
    };
    for (const TErrorCase& c : cases) {
        IBSONDocument document = NewBSON();
        document->Set_Item("a", c.Value);
        // The buffer starts with "prefix" because Save appends. The check after each case requires
        // a failed save to leave it untouched.
        std::string buffer = "prefix";
        try {
            document->Save(buffer);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EBSONException& e) {
            EXPECT_EQ(c.Kind, TErrorCase::BSON) << c.Name;
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(c.Kind, TErrorCase::InvalidOperation) << c.Name;
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
        EXPECT_EQ(buffer, "prefix") << c.Name << ": a failed save leaves the buffer as it was";
    }
}

TEST(BsonSaveTest, KeysWithNulCharactersAreRefused) {
    IBSONDocument document = NewBSON();
    // The string_view carries an explicit length so the NUL stays inside the key. BSON keys end at
    // a NUL, so such a key cannot be written.
    document->Set_Item(std::string_view("a\0b", 3), 1);
    EXPECT_THROW(document->ToBytes(), EBSONException);
    // A regex pattern is also written NUL-terminated, so a NUL inside it is refused too.
    IBSONDocument regex = BuildBSON({"r", std::string(RegExPrefix) + std::string("/a\0b/", 5)});
    EXPECT_THROW(regex->ToBytes(), EBSONException);
}

TEST(BsonSaveTest, SavesIntoExistingBuffersAtTheirEnd) {
    IBSONDocument document = BuildBSON({"a", 1});
    std::string text = "head";
    // Save returns the length of the document it wrote (12), not the new size of the buffer.
    EXPECT_EQ(document->Save(text), 12u);
    EXPECT_EQ(BytesToHex(text), Hex("68656164 0C000000 10 6100 01000000 00"));
    std::vector<uint8_t> bytes = {0xAA};
    EXPECT_EQ(document->Save(bytes), 12u);
    EXPECT_EQ(BytesToHex(std::string(bytes.begin(), bytes.end())), Hex("AA 0C000000 10 6100 01000000 00"));
    // SaveAt writes at offset 2, and the result ends after the document: "head" becomes "he"
    // followed by 12 document bytes, 14 bytes in all.
    EXPECT_EQ(document->SaveAt(text, 2), 12u);
    EXPECT_EQ(BytesToHex(text), Hex("6865 0C000000 10 6100 01000000 00"));
}

TEST(BsonSaveTest, SelfContainingDocumentFailsInsteadOfRecursingForever) {
    IBSONDocument document = NewBSON();
    // The document now contains itself, so saving would never reach an end without detecting the
    // cycle.
    document->Set_Item("self", Variant(document));
    EXPECT_THROW(document->ToBytes(), EBSONException);
    document->Set_Item("self", Variant::Null()); // breaks the reference cycle
}

// ---- Load ----

struct TLoadCase {
    const char* Name;
    const char* Bytes; // a document with one element "a"
    Variant Expected;
    // SavesBack defaults to true, so only the lenient or type-changing cases need to mention it.
    bool SavesBack = true; // false where the value saves as another type (or, for Null, not at all)
};

TEST(BsonLoadTest, EveryTypeDecodes) {
    // UUID subtype 3 is stored in GUID layout, with the first three groups byte-reversed (33221100
    // reads as 00112233). Types without a variant of their own load as TBSONRaw: the type byte
    // plus the value bytes, where binary keeps its length and subtype. A timestamp loads as int64
    // with the stored low word 6 as the increment.
    const std::vector<TLoadCase> cases = {
        {"double", "10000000 01 6100 000000000000F83F 00", Variant(1.5)},
        {"string", "0F000000 02 6100 03000000 686900 00", Variant("hi")},
        {"empty string", "0D000000 02 6100 01000000 00 00", Variant("")},
        {"string length 0", "0D000000 02 6100 00000000 00 00", Variant(""), false},
        {"symbol", "0F000000 0E 6100 03000000 686900 00", Variant("hi"), false},
        {"binary 0", "10000000 05 6100 03000000 00 010203 00", Variant(TBytes{1, 2, 3})},
        {"binary 2 as stored", "14000000 05 6100 07000000 02 03000000 010203 00",
         Variant(TBytes{3, 0, 0, 0, 1, 2, 3}), false},
        {"binary 6", "0E000000 05 6100 01000000 06 09 00", Variant(TBytes{9}), false},
        {"uuid subtype 4 in text order", "1D000000 05 6100 10000000 04 00112233445566778899AABBCCDDEEFF 00",
         Variant("{00112233-4455-6677-8899-AABBCCDDEEFF}")},
        {"uuid subtype 3 in GUID layout", "1D000000 05 6100 10000000 03 33221100554477668899AABBCCDDEEFF 00",
         Variant("{00112233-4455-6677-8899-AABBCCDDEEFF}"), false},
        {"binary function", "0E000000 05 6100 01000000 01 09 00",
         Variant(TBSONRaw{0x05, HexToBytes("01000000 01 09")})},
        {"binary md5", "0E000000 05 6100 01000000 05 09 00",
         Variant(TBSONRaw{0x05, HexToBytes("01000000 05 09")})},
        {"binary vector", "0F000000 05 6100 02000000 09 1000 00",
         Variant(TBSONRaw{0x05, HexToBytes("02000000 09 1000")})},
        {"binary user defined", "0E000000 05 6100 01000000 80 09 00",
         Variant(TBSONRaw{0x05, HexToBytes("01000000 80 09")})},
        {"undefined", "08000000 06 6100 00", Variant(TBSONRaw{0x06, ""})},
        {"objectid", "14000000 07 6100 0123456789ABCDEFABCDEF01 00",
         Variant("ObjectID(\"0123456789abcdefabcdef01\")")},
        {"true", "09000000 08 6100 01 00", Variant(true)},
        {"any non-zero byte is true", "09000000 08 6100 02 00", Variant(true), false},
        {"false", "09000000 08 6100 00 00", Variant(false)},
        {"date", "10000000 09 6100 008AB90700000000 00", Variant::Date(25569.0 + 1.5)},
        {"null", "08000000 0A 6100 00", Variant::Null(), false},
        {"regex", "0D000000 0B 6100 616200 6900 00", Variant(std::string(RegExPrefix) + "/ab/i")},
        {"dbpointer", "1A000000 0C 6100 02000000 6300 0123456789ABCDEFABCDEF01 00",
         Variant(TBSONRaw{0x0C, HexToBytes("02000000 6300 0123456789ABCDEFABCDEF01")})},
        {"javascript", "10000000 0D 6100 04000000 783D31 00 00",
         Variant(std::string(JavaScriptCodePrefix) + "x=1")},
        {"code with scope", "1E000000 0F 6100 16000000 02000000 7800 0C000000 10 6100 01000000 00 00",
         Variant(TBSONRaw{0x0F, HexToBytes("16000000 02000000 7800 0C000000 10 6100 01000000 00")})},
        {"int32", "0C000000 10 6100 FEFFFFFF 00", Variant(-2)},
        {"timestamp", "10000000 11 6100 0600000005000000 00", Variant((int64_t{5} << 32) + 6), false},
        {"int64", "10000000 12 6100 0000000001000000 00", Variant(int64_t{1} << 32)},
        {"decimal128", "18000000 13 6100 0F000000000000000000000000003E30 00",
         Variant(TBSONRaw{0x13, HexToBytes("0F000000000000000000000000003E30")})},
        {"min key", "08000000 FF 6100 00", Variant(TBSONRaw{0xFF, ""})},
        {"max key", "08000000 7F 6100 00", Variant(TBSONRaw{0x7F, ""})},
        {"int array", "1B000000 04 6100 13000000 10 3000 01000000 10 3100 02000000 00 00",
         Array(varInteger, {Variant(1), Variant(2)})},
        {"mixed array is variant", "1D000000 04 6100 15000000 10 3000 01000000 02 3100 02000000 7800 00 00",
         Array(varVariant, {Variant(1), Variant("x")})},
        {"empty array is variant", "0D000000 04 6100 05000000 00 00", Array(varVariant, {})},
        {"null array", "10000000 04 6100 08000000 0A 3000 00 00", Array(varNull, {Variant::Null()})},
        {"nested array", "1C000000 04 6100 14000000 04 3000 0C000000 10 3000 01000000 00 00 00",
         Array(varVariant, {Array(varInteger, {Variant(1)})})},
    };
    for (const TLoadCase& c : cases) {
        const std::string bytes = HexToBytes(c.Bytes);
        IBSONDocument document = NewBSON();
        // Load returns the bytes consumed, which must be the whole input here.
        EXPECT_EQ(document->Load(bytes), bytes.size()) << c.Name;
        const Variant& value = document->Item("a");
        // The variant type is checked on its own, so a value decoded as another type fails with a
        // clear message.
        EXPECT_EQ(value.VarType(), c.Expected.VarType()) << c.Name;
        EXPECT_EQ(value, c.Expected) << c.Name;
        // Only values that save as their own type, and Null which saves as nothing, are excluded
        // from the byte-for-byte check.
        if (c.SavesBack) {
            EXPECT_EQ(BytesToHex(document->ToBytes()), BytesToHex(bytes)) << c.Name << " saves back";
        }
    }
    // The vectors are valid BSON to pymongo too, but for the two we read leniently.
    std::vector<std::string> documents;
    for (const TLoadCase& c : cases)
        documents.push_back(HexToBytes(c.Bytes));
    const std::vector<std::string> reencoded = test::PeerReencode(documents);
    ASSERT_EQ(reencoded.size(), cases.size());
    // pymongo must reject exactly two inputs, the ones read leniently here. Those are a string
    // length of 0, which has to count the terminator, and a boolean byte other than 0 or 1.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reencoded[i].starts_with("ERROR"),
                  std::string(cases[i].Name) == "string length 0" ||
                      std::string(cases[i].Name) == "any non-zero byte is true")
            << cases[i].Name << ": " << reencoded[i];
}

TEST(BsonLoadTest, EmbeddedDocumentsAndTheirReuse) {
    // The first input holds d:{x:1, y:2}; the second holds only d:{y:5}.
    const std::string first = HexToBytes("1B000000 03 6400 13000000 10 7800 01000000 10 7900 02000000 00 00");
    const std::string second = HexToBytes("14000000 03 6400 0C000000 10 7900 05000000 00 00");
    IBSONDocument document = NewBSON();
    document->Load(first);
    // The handle to the embedded document is kept so the next load can be checked against the same
    // object.
    const IBSONDocument child = document->Item("d").AsDocument();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Item("x"), Variant(1));
    document->Load(second);
    EXPECT_EQ(document->Item("d").AsDocument(), child) << "the embedded object is loaded again in place";
    // After the reload "x" is absent in the reused child, so stale fields do not leak into the new
    // content.
    EXPECT_FALSE(child->Has("x"));
    EXPECT_EQ(child->Item("y"), Variant(5));
    EXPECT_EQ(BytesToHex(document->ToBytes()), BytesToHex(second));
}

TEST(BsonLoadTest, DocumentsInsideArraysAreAlwaysNew) {
    const std::string bytes =
        HexToBytes("1C000000 04 6100 14000000 03 3000 0C000000 10 6200 01000000 00 00 00");
    IBSONDocument document = NewBSON();
    document->Load(bytes);
    // A document inside an array is not reused between loads. The second load must build a new
    // object and leave the first one's content alone.
    const IBSONDocument firstChild = document->Item("a").AsArray().Items.at(0).AsDocument();
    document->Load(bytes);
    const IBSONDocument secondChild = document->Item("a").AsArray().Items.at(0).AsDocument();
    ASSERT_NE(secondChild, nullptr);
    EXPECT_NE(firstChild, secondChild);
    EXPECT_EQ(firstChild->Item("b"), Variant(1)) << "a document handed out earlier keeps its content";
    // An array of documents loads with element type varUnknown, the same kind the "document in
    // array" save case uses.
    EXPECT_EQ(document->Item("a").AsArray().ElementType, varUnknown);
}

struct TLoadErrorCase {
    const char* Name;
    const char* Bytes;
    const char* Message;
    // Malformed marks whether pymongo must reject the bytes as well; it is checked after the loop.
    bool Malformed = true; // false where the bytes are well-formed BSON that breaks a rule of ours
};

// The offset in each message is the position of the failing element's type byte, counted from the
// start of the outer document. The first element is at 4; after a seven-byte int32 element "a",
// the next is at 4 + 7 = 0x0B; inside an array at "a" the second item's type byte is at 0x12 = 18.
TEST(BsonLoadTest, MalformedBytesFailWithTheirTexts) {
    // A declared length below 5, including -1 (FFFFFFFF) or 4, and a string running past the
    // declared end are all reported as "More BSON data than declared".
    const std::vector<TLoadErrorCase> cases = {
        {"unknown type", "0C000000 14 6100 01000000 00", "Unknown BSON element type 14 at offset 00000004"},
        {"unknown type after an element", "13000000 10 6100 01000000 20 6200 01000000 00",
         "Unknown BSON element type 20 at offset 0000000B"},
        {"string not terminated", "0F000000 02 6100 03000000 686901 00",
         "BSON string incorrectly terminated at offset 00000004"},
        {"uuid length", "1C000000 05 6100 0F000000 04 00112233445566778899AABBCCDDEE 00",
         "Unexpected UUID length (15) at offset 00000004"},
        {"uuid subtype 3 length", "0E000000 05 6100 01000000 03 00 00",
         "Unexpected UUID length (1) at offset 00000004"},
        {"reserved binary subtype", "0E000000 05 6100 01000000 0A 00 00",
         "Unknown BSON binary type 0A at offset 00000004", false},
        {"reserved binary subtype 7F", "0E000000 05 6100 01000000 7F 00 00",
         "Unknown BSON binary type 7F at offset 00000004", false},
        {"less data than declared", "06000000 00 00", "Less BSON data than declared"},
        {"more data than declared", "05000000 10 6100 01000000 00", "More BSON data than declared"},
        {"no final byte within the declared length", "04000000 00", "More BSON data than declared"},
        {"negative length", "FFFFFFFF 00", "More BSON data than declared"},
        {"string beyond the declared length",
         "0A000000 02 6100 10000000 6869 00 000000000000000000000000000000", "More BSON data than declared"},
        {"truncated", "0C000000 10 6100 01", "Unexpected end of stream"},
        {"truncated length", "0C00", "Unexpected end of stream"},
        {"truncated key", "0C000000 10 61", "Unexpected end of stream"},
        {"array keys out of sequence", "1B000000 04 6100 13000000 10 3000 01000000 10 3200 02000000 00 00",
         "Unexpected BSON array index key: \"2\"<>\"1\" at offset 00000012", false},
        {"array key not a number", "14000000 04 6100 0C000000 10 7800 01000000 00 00",
         "Unexpected BSON array index key: \"x\"<>\"0\" at offset 0000000B", false},
        {"array longer than declared", "14000000 04 6100 05000000 10 3000 01000000 00 00",
         "More BSON array data than declared at offset 00000012"},
        {"code with scope lengths disagree",
         "1E000000 0F 6100 17000000 02000000 7800 0C000000 10 6100 01000000 00 00",
         "Invalid BSON code with scope at offset 00000004"},
        {"embedded document past the outer length", "0E000000 03 6400 0C000000 10 7900 05000000 00 00",
         "More BSON data than declared"},
        {"array shorter than declared", "14000000 04 6100 0D000000 10 3000 0A000000 00 00",
         "Less BSON array data than declared at offset 00000012"},
        {"string not UTF-8", "0E000000 02 6100 02000000 E9 00 00", "BSON string not valid UTF-8 at offset 00000004"},
        {"code not UTF-8", "0E000000 0D 6100 02000000 E9 00 00", "BSON string not valid UTF-8 at offset 00000004"},
        {"symbol not UTF-8", "0E000000 0E 6100 02000000 E9 00 00", "BSON string not valid UTF-8 at offset 00000004"},
        {"DBPointer name not UTF-8", "1A000000 0C 6100 02000000 E9 00 56E1FC72E0C917E9C4714161 00",
         "BSON string not valid UTF-8 at offset 00000004"},
        {"string with a UTF-16 surrogate", "10000000 02 6100 04000000 EDA080 00 00",
         "BSON string not valid UTF-8 at offset 00000004"},
    };
    for (const TLoadErrorCase& c : cases) {
        IBSONDocument document = NewBSON();
        try {
            // Each case loads into a fresh document, so an earlier partial load cannot affect the
            // next case.
            document->Load(HexToBytes(c.Bytes));
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EBSONException& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
    }
    // pymongo refuses every malformed one as well.
    std::vector<std::string> documents;
    for (const TLoadErrorCase& c : cases)
        documents.push_back(HexToBytes(c.Bytes));
    // pymongo accepts the rule-breaking cases (reserved binary subtypes, array keys out of
    // sequence or not numeric) and must reject all others.
    const std::vector<std::string> reencoded = test::PeerReencode(documents);
    ASSERT_EQ(reencoded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reencoded[i].starts_with("ERROR"), cases[i].Malformed)
            << cases[i].Name << ": " << reencoded[i];
}

TEST(BsonLoadTest, DeepNestingFailsCleanly) {
    // 2000 arrays nested in each other: refused with an error, not a stack overflow.
    const int depth = 2000;
    std::string bytes;
    std::vector<size_t> starts;
    // Each level writes a four-byte length placeholder and then an array element header. The
    // header is type 04 with key "a" at the top and key "0" inside every array.
    for (int i = 0; i < depth; ++i) {
        starts.push_back(bytes.size());
        bytes += std::string("\x00\x00\x00\x00", 4) + (i == 0 ? std::string("\x04"
                                                                            "a\0",
                                                                            3)
                                                              : std::string("\x04"
                                                                            "0\0",
                                                                            3));
    }
    // After the last header comes the length placeholder of the innermost, empty document.
    starts.push_back(bytes.size());
    bytes += std::string("\x00\x00\x00\x00", 4);
    // depth + 1 zero bytes end the innermost document and then each enclosing one, one terminator
    // per level.
    bytes.append(depth + 1, '\0');
    for (size_t level = 0; level < starts.size(); ++level) {
        // Level i runs from its start to the end of the buffer, minus the i terminators of the
        // documents enclosing it. Level 0 spans everything; level 1 spans all but the last byte.
        const int32_t length = static_cast<int32_t>(bytes.size() - starts[level] - level);
        std::memcpy(bytes.data() + starts[level], &length, 4);
    }
    IBSONDocument document = NewBSON();
    try {
        document->Load(bytes);
        ADD_FAILURE() << "no error";
    } catch (const EBSONException& e) {
        // Only the start of the message is fixed, so any text that follows it does not matter to
        // the test.
        EXPECT_TRUE(std::string(e.what()).starts_with("BSON nesting too deep")) << e.what();
    }
}

TEST(BsonLoadTest, LoadsFromTheStartOfALargerRange) {
    const std::string bytes = HexToBytes("0C000000 10 6100 01000000 00 FFFFFF");
    IBSONDocument document = NewBSON();
    // The range overload stops at the declared length of 12 and reports it, leaving the three
    // trailing FF bytes unread.
    EXPECT_EQ(document->Load(bytes.data(), bytes.size()), 12u);
    EXPECT_EQ(document->Item("a"), Variant(1));
}

TEST(BsonLoadTest, WholeBytesMustBeOneDocument) {
    IBSONDocument document = NewBSON();
    document->LoadWhole(HexToBytes("0C000000 10 6100 01000000 00"));
    EXPECT_EQ(document->Item("a"), Variant(1));
    try {
        // LoadWhole requires the document to fill its input. The error names offset 0x0C = 12, the
        // first byte after the document.
        document->LoadWhole(HexToBytes("0C000000 10 6100 01000000 00 DEADBEEF"));
        ADD_FAILURE() << "bytes after the document were accepted";
    } catch (const EBSONException& e) {
        EXPECT_EQ(e.Message(), "Bytes after the end of the BSON document at offset 0000000C");
    }
}

// ---- Reuse ----

TEST(BsonReuseTest, ReusedDocumentKeepsOrderOfFirstAppearance) {
    IBSONDocument document = NewBSON();
    document->Set_Item("c", 1);
    document->Set_Item("b", 2);
    const std::string bThenC = HexToBytes("13000000 10 6200 05000000 10 6300 06000000 00");
    document->Load(bThenC);
    // The elements keep the order in which their keys first appeared in this object. Loading
    // b-then-c therefore still writes c first, with the loaded values.
    EXPECT_EQ(BytesToHex(document->ToBytes()), Hex("13000000 10 6300 06000000 10 6200 05000000 00"));
}

TEST(BsonReuseTest, LoadMakesEveryOtherElementAbsent) {
    IBSONDocument document = BuildBSON({"x", 1, "y", 2});
    // Generation counts loads, and each Load raises it by one.
    const int32_t generation = document->Generation();
    document->Load(HexToBytes("0C000000 10 7900 07000000 00"));
    EXPECT_EQ(document->Generation(), generation + 1);
    EXPECT_FALSE(document->Has("x"));
    // An absent element reads as Null through Item, while Has reports false.
    EXPECT_TRUE(document->Item("x").IsNull());
    EXPECT_EQ(document->Item("y"), Variant(7));
    EXPECT_EQ(document->PresentCount(), 1u);
    // Elements keeps the absent slot, so there are two entries but only one present. That kept
    // slot is what lets "x" return in its old place.
    EXPECT_EQ(document->Elements().size(), 2u);
    document->Set_Item("x", 3); // revived in its old place
    EXPECT_EQ(BytesToHex(document->ToBytes()), Hex("13000000 10 7800 03000000 10 7900 07000000 00"));
}

TEST(BsonReuseTest, ClearValuesEmptiesValuesAndKeepsKeysAndDocuments) {
    // A "[" opens an embedded document under the preceding key, and "]" closes it.
    IBSONDocument document = BuildBSON({"n", 1, "s", "text", "sub", "[", "x", 2, "]"});
    const IBSONDocument sub = document->Item("sub").AsDocument();
    document->ClearValues();
    EXPECT_EQ(document->Generation(), 0);
    // Clearing keeps all three elements present with empty values, including "sub" and its keys.
    EXPECT_EQ(document->PresentCount(), 3u);
    EXPECT_TRUE(document->Item("n").IsEmpty());
    // The same embedded object survives and is cleared recursively, as the empty "x" inside it
    // shows.
    EXPECT_EQ(document->Item("sub").AsDocument(), sub);
    EXPECT_TRUE(sub->Item("x").IsEmpty());
    // Slot gives write access to an element's value, so typed values are filled in place without
    // rebuilding the document.
    document->Slot("n").SetInt32(5);
    document->Slot("s").SetString("t");
    try {
        document->ToBytes();
        ADD_FAILURE() << "no error";
    } catch (const EBSONException& e) {
        // "n" and "s" are filled by now, so the first empty value saving meets is "x" inside
        // "sub", named by its own key.
        EXPECT_EQ(e.Message(), "Unsupported variant type 0000 \"x\"");
    }
    sub->Slot("x").SetInt64(9);
    // "x" is written as int64 (type 12, eight value bytes) because SetInt64 filled it, even though
    // it was built as int32.
    EXPECT_EQ(BytesToHex(document->ToBytes()), Hex("2A000000 10 6E00 05000000 02 7300 02000000 7400 03 "
                                                   "73756200 10000000 12 7800 0900000000000000 00 00"));
}

TEST(BsonReuseTest, ChildDocumentReusesTheObjectAndEmptiesAStaleOne) {
    IBSONDocument document = NewBSON();
    // ChildDocument creates the embedded document under "sub" when needed and returns a reference,
    // which a second call must return again.
    TBSONDocument& child = document->ChildDocument("sub");
    child.Set_Item("old", 1);
    EXPECT_EQ(&document->ChildDocument("sub"), &child);
    EXPECT_TRUE(child.Has("old")) << "a present child keeps its fields";
    // Loading the five-byte empty document (length plus terminator) makes "sub" absent but keeps
    // its object for the next request.
    document->Load(HexToBytes("05000000 00"));
    EXPECT_EQ(&document->ChildDocument("sub"), &child);
    EXPECT_FALSE(child.Has("old")) << "a child revived from an absent element starts empty";
}

TEST(BsonReuseTest, LookupAgreesWithAMapOverManyKeys) {
    // A fixed seed keeps the key sequence, and any failure, reproducible.
    std::mt19937 random(7);
    IBSONDocument document = NewBSON();
    std::map<std::string, int> expected;
    std::vector<std::string> order;
    for (int round = 0; round < 3000; ++round) {
        // 3000 writes over only 300 possible keys mix first insertions with overwrites, and lookup
        // is checked as the document grows.
        const std::string key = "k" + std::to_string(random() % 300);
        const int value = static_cast<int>(random() % 1000);
        if (!expected.contains(key)) order.push_back(key);
        expected[key] = value;
        document->Set_Item(key, value);
        // The probe key is drawn independently, so both hits and misses are checked after every
        // write.
        const std::string probe = "k" + std::to_string(random() % 300);
        if (expected.contains(probe))
            EXPECT_EQ(document->Item(probe), Variant(expected[probe])) << probe;
        else
            EXPECT_FALSE(document->Has(probe)) << probe;
    }
    // The order of first appearance recorded in order must equal the element order, since
    // overwrites must not move a key.
    ASSERT_EQ(document->Elements().size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(document->Elements()[i].Key, order[i]);
}

TEST(BsonReuseTest, ToPairArrayListsPresentElements) {
    IBSONDocument document = BuildBSON({"a", 1, "b", "x"});
    // After this load "a" is absent, "b" holds "y" and "c" holds 2, so only b and c appear in the
    // pairs.
    document->Load(HexToBytes("15000000 02 6200 02000000 7900 10 6300 02000000 00"));
    const Variant pairs = document->ToPairArray();
    ASSERT_TRUE(pairs.IsArray());
    const TVarArray& array = pairs.AsArray();
    // Both bounds are 0..1 here: two present elements, each with a key and a value. Items are
    // listed as key, value, key, value.
    ASSERT_EQ(array.DimCount(), 2u);
    EXPECT_EQ(array.Bounds[0], (TVarArrayBound{0, 1}));
    EXPECT_EQ(array.Bounds[1], (TVarArrayBound{0, 1}));
    EXPECT_EQ(array.Items, (std::vector<Variant>{Variant("b"), Variant("y"), Variant("c"), Variant(2)}));
}

// ---- BuildBSON ----

TEST(BuildBsonTest, BuildsNestedDocuments) {
    IBSONDocument document = BuildBSON({"find", "rows", "filter", "[", "n", 1, "deep", "[", "d", true, "]",
                                        "]", "limit", 10, "open", "[", "x", 2});
    // The expected bytes come from pymongo encoding the same dict literal, whose keys keep their
    // written order.
    EXPECT_EQ(
        BytesToHex(document->ToBytes()),
        BytesToHex(test::PeerEncode("{'find': 'rows', 'filter': {'n': 1, 'deep': {'d': True}}, 'limit': 10, "
                                    "'open': {'x': 2}}")));
}

TEST(BuildBsonTest, BuilderErrors) {
    // The index in each message is a position in the item list. "[" at position 2 stands where a
    // key belongs, so it has no key. "]" at position 2 has no open document to close.
    const std::vector<std::pair<std::vector<Variant>, std::string>> cases = {
        {{"a", 1, "[", 2}, "BSON builder: embedded document needs key at index 2"},
        {{"a", 1, "b"}, "BSON builder: last key is missing value"},
        {{"a", 1, "]"}, "BSON builder: \"]\" closes no embedded document at index 2"},
    };
    for (const auto& [items, message] : cases) {
        try {
            BuildBSON(items);
            ADD_FAILURE() << message << ": no error";
        } catch (const EBSONException&) {
            ADD_FAILURE() << message << ": builder errors are plain errors";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

// ---- Cross-checks with pymongo ----

TEST(BsonPeerTest, PymongoDecodesWhatWeEncode) {
    // The values cover each writer: int32, int64, double, bool, a UTF-8 string, date, UUID,
    // ObjectID, code, regex, binary, an array with null, an embedded smallint, raw decimal128, and
    // min and max keys.
    IBSONDocument document =
        BuildBSON({"i",
                   1,
                   "l",
                   Variant(int64_t{-5000000000}),
                   "d",
                   2.5,
                   "b",
                   false,
                   "s",
                   "h\xC3\xA9",
                   "t",
                   Variant::Date(25569.0 + 18263.0 + 0.5),
                   "u",
                   "{00112233-4455-6677-8899-AABBCCDDEEFF}",
                   "o",
                   "ObjectID(\"5f0c2d0e9b1e8a3c4d5e6f70\")",
                   "j",
                   std::string(JavaScriptCodePrefix) + "f()",
                   "r",
                   std::string(RegExPrefix) + "/^a.c$/im",
                   "bin",
                   Variant(TBytes{0xDE, 0xAD}),
                   "arr",
                   Array(varVariant, {Variant(1), Variant("x"), Variant::Null()}),
                   "sub",
                   "[",
                   "z",
                   Variant::Integer(varSmallint, 3),
                   "]",
                   "dec",
                   Variant(TBSONRaw{0x13, HexToBytes("0F000000000000000000000000003E30")}),
                   "min",
                   Variant(TBSONRaw{0xFF, ""}),
                   "max",
                   Variant(TBSONRaw{0x7F, ""})});
    // The decoded JSON keeps numeric kinds apart, so the smallint shows as $numberInt and the
    // int64 as $numberLong. The date is 18263.5 days after day 25569, which is 18263.5 ×
    // 86,400,000 = 1,577,966,400,000 ms.
    EXPECT_EQ(
        test::PeerDecode(document->ToBytes()),
        "{\"i\": {\"$numberInt\": \"1\"}, \"l\": {\"$numberLong\": \"-5000000000\"}, "
        "\"d\": {\"$numberDouble\": \"2.5\"}, \"b\": false, \"s\": \"h\\u00e9\", "
        "\"t\": {\"$date\": {\"$numberLong\": \"1577966400000\"}}, "
        "\"u\": {\"$binary\": {\"base64\": \"ABEiM0RVZneImaq7zN3u/w==\", \"subType\": \"04\"}}, "
        "\"o\": {\"$oid\": \"5f0c2d0e9b1e8a3c4d5e6f70\"}, \"j\": {\"$code\": \"f()\"}, "
        "\"r\": {\"$regularExpression\": {\"pattern\": \"^a.c$\", \"options\": \"im\"}}, "
        "\"bin\": {\"$binary\": {\"base64\": \"3q0=\", \"subType\": \"00\"}}, "
        "\"arr\": [{\"$numberInt\": \"1\"}, \"x\", null], \"sub\": {\"z\": {\"$numberInt\": \"3\"}}, "
        "\"dec\": {\"$numberDecimal\": \"1.5\"}, \"min\": {\"$minKey\": 1}, \"max\": {\"$maxKey\": 1}}");
}

TEST(BsonPeerTest, DocumentsAServerReturnsRoundTrip) {
    // Encoded by pymongo as a server would send them; every type that has a writer of its own
    // saves back byte for byte.
    const std::vector<std::string> documents = {
        "{'ok': 1.0, 'n': 3, 'cursor': {'id': Int64(123456789012), 'ns': 'db.c', 'firstBatch': "
        "[{'_id': ObjectId('5f0c2d0e9b1e8a3c4d5e6f70'), 'v': [1, 2.5, 'x', None, True]}]}}",
        "{'version': '6.0.0', 'versionArray': [6, 0, 0, 0], 'bits': 64, 'maxBsonObjectSize': 16777216, "
        "'localTime': datetime.datetime(2024, 2, 29, 23, 59, 59, 999000), 'modules': []}",
        "{'d': Decimal128('-1.23E+40'), 'lo': MinKey(), 'hi': MaxKey(), 'code': Code('x+y', {'y': 2}), "
        "'fn': Binary(b'abc', 1), 'md5': Binary(b'0123456789abcdef', 5), 'own': Binary(b'q', 128), "
        "'u': uuid.UUID('00112233-4455-6677-8899-aabbccddeeff'), 're': Regex('a/b', 'i'), 'js': Code('f()'), "
        "'bin': Binary(b'\\x00\\x01', 0), 'nested': {'a': {'b': {'c': [[1], [2, [3]]]}}}}",
    };
    for (const std::string& source : documents) {
        // PeerEncode has pymongo evaluate and encode the source text, and the empty check below
        // catches a failed encoding.
        const std::string bytes = test::PeerEncode(source);
        ASSERT_FALSE(bytes.empty());
        IBSONDocument document = NewBSON();
        EXPECT_EQ(document->Load(bytes), bytes.size()) << source;
        // Each type in these documents has a writer of its own, so loading and saving must
        // reproduce pymongo's bytes exactly.
        EXPECT_EQ(BytesToHex(document->ToBytes()), BytesToHex(bytes)) << source;
    }
}

TEST(BsonPeerTest, ServerValuesDecodeToTheirShapes) {
    const std::string bytes = test::PeerEncode(
        "{'t': Timestamp(5, 6), 'u3': Binary(bytes.fromhex('33221100554477668899aabbccddeeff'), 3), "
        "'d': Decimal128('0.001'), 'sym': 'plain'}");
    IBSONDocument document = NewBSON();
    document->Load(bytes);
    // Timestamp(5, 6) loads as time 5 in the high 32 bits and increment 6 in the low: (5 << 32) +
    // 6.
    EXPECT_EQ(document->Item("t"), Variant((int64_t{5} << 32) + 6));
    // The subtype 3 bytes in GUID layout read back as the UUID in text order.
    EXPECT_EQ(document->Item("u3"), Variant("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    ASSERT_EQ(document->Item("d").VarType(), varBSONRaw);
    // The decimal stays raw, and its 16 payload bytes are converted to text directly.
    EXPECT_EQ(
        Decimal128ToString(reinterpret_cast<const uint8_t*>(document->Item("d").AsRaw().Payload.data())),
        "0.001");
}

TEST(BsonDecimalTest, Decimal128Texts) {
    // The 16 bytes are little-endian. The last two hold the sign and the biased exponent: 0x3040
    // >> 1 = 6176, the bias, so 01…4030 is 1. For 0F…3E30 the exponent is 6175 - 6176 = -1, giving
    // 15 × 10^-1 = 1.5.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"01000000000000000000000000004030", "1"},
        {"00000000000000000000000000004030", "0"},
        {"000000000000000000000000000040B0", "-0"},
        {"0F000000000000000000000000003E30", "1.5"},
        {"01000000000000000000000000003A30", "0.001"},
        {"7B000000000000000000000000005430", "1.23E+12"},
        {"01000000000000000000000000002830", "1E-12"},
        {"000000000000000000000000000000F8", "-Infinity"},
        {"0000000000000000000000000000007C", "NaN"},
        {"FFFFFFFF638E8D37C087ADBE09ED0130", "99.99999999999999999999999999999999"},
    };
    for (const auto& [hex, text] : cases) {
        const std::string bytes = HexToBytes(hex);
        EXPECT_EQ(Decimal128ToString(reinterpret_cast<const uint8_t*>(bytes.data())), text) << hex;
        // And back: each text converts to the very bytes it was written from.
        uint8_t parsed[16];
        // Converting back must give the same 16 bytes, so the text keeps the exact coefficient and
        // exponent, and "-0" keeps its sign.
        ASSERT_TRUE(TryDecimal128FromString(text, parsed)) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed), 16), bytes) << text;
    }
}

// Texts to Decimal128: the value is exact or the text is refused; an exponent out of range is
// brought within it by zeros where that keeps the value.
TEST(BsonDecimalTest, TextsConvertExactlyOrAreRefused) {
    // "+1.50" keeps its trailing zero as coefficient 150 with exponent -2. "1E+6112" is above the
    // largest exponent 6111, so the coefficient gains a zero: 10E+6111, printed 1.0E+6112. The
    // 35-digit integer moves its trailing zero into the exponent to fit 34 digits.
    const std::vector<std::pair<const char*, const char*>> exact = {
        {"+1.50", "1.50"},
        {".5e-3", "0.0005"},
        {"-0E-9999", "-0E-6176"}, // a zero's exponent is clamped
        {"0e+99999999999999999999", "0E+6111"},
        {"1E+6112", "1.0E+6112"}, // one zero appended to the coefficient
        {"1000000000000000000000000000000000000E-6200", "1.000000000000E-6164"},
        {"12345678901234567890123456789012340", "1.234567890123456789012345678901234E+34"},
        {"inf", "Infinity"},
        {"-INFINITY", "-Infinity"},
        {"nan", "NaN"},
    };
    for (const auto& [text, canonical] : exact) {
        uint8_t bytes[16];
        ASSERT_TRUE(TryDecimal128FromString(text, bytes)) << text;
        EXPECT_EQ(Decimal128ToString(bytes), canonical) << text;
    }
    // These inputs are incomplete exponents, two points, hex, a comma, spaces, and misspelt
    // Infinity and NaN. 37 digits cannot fit the 34-digit coefficient without rounding. 1E+6145
    // would need 34 appended zeros, 35 digits in all. 1E-6177 lies below the smallest exponent,
    // -6176.
    for (const char* refused : {"", "-", ".", "1e", "1e+", "1.2.3", "1e1.5", "0x10", "1,5", " 1", "1 ",
                                "Infinit", "NaNs", "-9Inf", "E5",
                                "1234567890123456789012345678901234567", // 37 digits: would round
                                "1E+6145",                               // beyond what zeros can absorb
                                "1E-6177"}) {                            // below the smallest step
        uint8_t bytes[16];
        EXPECT_FALSE(TryDecimal128FromString(refused, bytes)) << refused;
    }
}

} // namespace
} // namespace corvessa
