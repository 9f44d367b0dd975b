// Tests of JSON text and BSON documents: the lenient reader (a table of texts and the values they
// give), every reading error with its context suffix, the compact writer and its error paths, the
// ISODate rule, and a pymongo cross-check of what the reader builds.
#include "BsonTestPeer.h"

#include "base/URttiUtil.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace corvessa {
namespace {

// Turns calendar parts into the date code the reader stores: whole days since 1899-12-30 with the
// time of day as a fraction, so 2000-01-01 12:00 is 36526.5. An invalid date fails the current
// test through EXPECT_TRUE and yields 0.
double DateOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int millisecond = 0) {
    double dateTime = 0;
    EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, second, millisecond, dateTime));
    return dateTime;
}

// Builds a one-dimensional array of the given element kind. Create sizes it, and the items then
// replace what Create put in Items.
Variant Array(uint16_t kind, std::vector<Variant> items) {
    TVarArray array = TVarArray::Create(kind, items.size());
    array.Items = std::move(items);
    return Variant(std::move(array));
}

// One reader case: a text with one member, its key, and the value, of the exact kind, that the key
// must hold.
struct TReadCase {
    const char* Json;
    const char* Key;
    Variant Expected;
};

// Numbers in the 32-bit range read as Integer, except -2147483648, which reads as Int64 although
// it fits. Larger numbers read as Int64 up to the 64-bit limits, and a point or exponent gives a
// double. new Date takes a zero-based month, so new Date(2020, 0, 15) is January 15.
TEST(JsonReadTest, ValuesByTheirFirstCharacter) {
    // An array's element kind follows its items. All Integer gives varInteger. [1, 3000000000]
    // gives varVariant, but [3000000000, 1] gives varInt64, so the first item sets the kind and a
    // later Integer is taken into it. A double, a string, nested arrays or no items at all give
    // varVariant, and only nulls give varNull.
    const std::vector<TReadCase> cases = {
        {"{ listDatabases: 1 }", "listDatabases", Variant(1)},
        {"{\"a\":-5}", "a", Variant(-5)},
        {"{\"a\":2147483647}", "a", Variant(2147483647)},
        {"{\"a\":-2147483647}", "a", Variant(-2147483647)},
        {"{\"a\":2147483648}", "a", Variant(int64_t{2147483648})},
        {"{\"a\":-2147483648}", "a", Variant(int64_t{-2147483648})},
        {"{\"a\":9223372036854775807}", "a", Variant(int64_t{9223372036854775807})},
        {"{\"a\":-9223372036854775808}", "a", Variant(std::numeric_limits<int64_t>::min())},
        {"{\"a\":1.5e3}", "a", Variant(1500.0)},
        {"{\"a\":1E2}", "a", Variant(100.0)},
        {"{\"a\":-0.25}", "a", Variant(-0.25)},
        {"{\"a\":2.5e-3}", "a", Variant(0.0025)},
        {"{\"a\":\"q\\\"s\\/b\\\\n\\n\\t\\r\\b\\f\"}", "a", Variant("q\"s/b\\n\n\t\r\b\f")},
        {"{\"a\":\"\\u00e9\\u00C9\"}", "a", Variant("\xC3\xA9\xC3\x89")},
        {"{\"a\":\"\\ud83d\\ude00\"}", "a", Variant("\xF0\x9F\x98\x80")},
        {"{\"a\":\"\xC3\xA9\"}", "a", Variant("\xC3\xA9")},
        {"{\"a\":\"\"}", "a", Variant("")},
        {"{\"a\":null}", "a", Variant::Null()},
        {"{\"a\":true}", "a", Variant(true)},
        {"{\"a\":false}", "a", Variant(false)},
        {"{\"a\":ISODate(\"2020-01-02T03:04:05.678Z\")}", "a",
         Variant::Date(DateOf(2020, 1, 2, 3, 4, 5, 678))},
        {"{\"a\":ISODate(\"2020-01-02\")}", "a", Variant::Date(DateOf(2020, 1, 2))},
        {"{\"a\":ISODate(\"2020-01-02T03:04:05.678+02:00\")}", "a",
         Variant::Date(DateOf(2020, 1, 2, 1, 4, 5, 678))},
        {"{\"a\":ISODate(\"2020-01-02T03:04:05\")}", "a", Variant::Date(DateOf(2020, 1, 2, 3, 4, 5))},
        {"{\"a\":new Date(2020, 0, 15)}", "a", Variant::Date(DateOf(2020, 1, 15))},
        {"{\"a\":new Date( 2020 , 11 , 31 )}", "a", Variant::Date(DateOf(2020, 12, 31))},
        {"{\"a\":[1, 200]}", "a", Array(varInteger, {Variant(1), Variant(200)})},
        {"{\"a\":[1,\"x\"]}", "a", Array(varVariant, {Variant(1), Variant("x")})},
        {"{\"a\":[]}", "a", Array(varVariant, {})},
        {"{\"a\":[ ]}", "a", Array(varVariant, {})},
        {"{\"a\":[1, 3000000000]}", "a", Array(varVariant, {Variant(1), Variant(int64_t{3000000000})})},
        {"{\"a\":[3000000000, 1]}", "a", Array(varInt64, {Variant(int64_t{3000000000}), Variant(1)})},
        {"{\"a\":[1.5, 2]}", "a", Array(varVariant, {Variant(1.5), Variant(2)})},
        {"{\"a\":[null,null]}", "a", Array(varNull, {Variant::Null(), Variant::Null()})},
        {"{\"a\":[[1],[2]]}", "a",
         Array(varVariant, {Array(varInteger, {Variant(1)}), Array(varInteger, {Variant(2)})})},
        {"{\"a\":[true,false]}", "a", Array(varBoolean, {Variant(true), Variant(false)})},
        {"{\xC3\xA9t\xC3\xA9:1}", "\xC3\xA9t\xC3\xA9", Variant(1)},
        {"\x01\t{\n a\t:\r\n7 }\n", "a", Variant(7)},
        {"{\"\":1}", "", Variant(1)},
    };
    // The last cases show that tabs, line breaks and a leading control byte around tokens are
    // skipped, and that an empty key is allowed.
    for (const TReadCase& c : cases) {
        try {
            IBSONDocument document = JsonToBSON(c.Json);
            const Variant& value = document->Item(c.Key);
            // The kind is checked separately, so each case pins the kind the reader chose and not
            // only the value. PresentCount of 1 proves that no other member was created.
            EXPECT_EQ(value.VarType(), c.Expected.VarType()) << c.Json;
            EXPECT_EQ(value, c.Expected) << c.Json;
            EXPECT_EQ(document->PresentCount(), 1u) << c.Json;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Json << ": " << e.what();
        }
    }
}

// Nested objects become separate documents reached through AsDocument. An array of objects has
// element kind varUnknown, and an empty {} is a document with no present members. The writer
// reproduces the text with quoted keys.
TEST(JsonReadTest, ObjectsNestAndArraysHoldNewDocuments) {
    IBSONDocument document = JsonToBSON("{a:{b:{c:1}},list:[{x:1},{y:2}],e:{}}");
    const IBSONDocument a = document->Item("a").AsDocument();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Item("b").AsDocument()->Item("c"), Variant(1));
    const Variant& list = document->Item("list");
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(list.AsArray().ElementType, varUnknown);
    ASSERT_EQ(list.AsArray().Items.size(), 2u);
    EXPECT_EQ(list.AsArray().Items[1].AsDocument()->Item("y"), Variant(2));
    EXPECT_EQ(document->Item("e").AsDocument()->PresentCount(), 0u);
    EXPECT_EQ(BSONToJson(document), "{\"a\":{\"b\":{\"c\":1}},\"list\":[{\"x\":1},{\"y\":2}],\"e\":{}}");
}

// JsonIntoBSON merges text into an existing document. Members the text omits stay, and members it
// names are overwritten in their old place, so the key order stays b, s, a. A nested object is
// merged into the document already stored there, so the pointer taken before is still the member
// and x survives beside y.
TEST(JsonReadTest, ReadingIntoADocumentKeepsWhatTheTextDoesNotSet) {
    IBSONDocument document = JsonToBSON("{b:2, s:{x:1}, a:0}");
    const IBSONDocument sub = document->Item("s").AsDocument();
    JsonIntoBSON("{\"a\":1, s:{y:2}}", document);
    EXPECT_EQ(document->Item("b"), Variant(2));
    EXPECT_EQ(document->Item("a"), Variant(1));
    EXPECT_EQ(document->Item("s").AsDocument(), sub)
        << "the nested object is merged into the stored document";
    EXPECT_EQ(BSONToJson(document), "{\"b\":2,\"s\":{\"x\":1,\"y\":2},\"a\":1}");
}

// Members assigned before the bad value stay in the document; nothing read so far is undone by the
// error.
TEST(JsonReadTest, ErrorsLeaveWhatWasReadBefore) {
    IBSONDocument document = NewBSON();
    EXPECT_THROW(JsonIntoBSON("{a:1, b:2, c:nope}", document), EJsonDecodeException);
    EXPECT_EQ(document->Item("a"), Variant(1));
    EXPECT_EQ(document->Item("b"), Variant(2));
}

struct TReadErrorCase {
    const char* Json;
    const char* Message;
};

// A full message is the error text, then "\n(#n)" with the 1-based character position, then a
// quoted context. The context holds up to eight characters before and after the offending one,
// which is marked " >>> c <<< ", with a leading "..." from position 9 on. Positions count
// characters, not bytes: a key of five two-byte é puts x at #10. A month of 12 and a two-argument
// new Date are refused as misspelled.
TEST(JsonReadTest, ErrorTextsWithTheirContext) {
    // Unclosed input gives the count of objects and arrays still open, with no context, so
    // {"a":[1,{"b": has 3 open. Data after the closing brace gives "#n" of its first character:
    // the x in {"a":1} x is character 9.
    const std::vector<TReadErrorCase> cases = {
        {"[1]", "JSON doesn't define an object, \"{\" expected.\n(#1)\" >>> [ <<< 1]\""},
        {"  x", "JSON doesn't define an object, \"{\" expected.\n(#3)\"   >>> x <<< \""},
        {"", "JSON doesn't define an object, \"{\" expected.\n(#1)\" >>>  <<< \""},
        {"{\"a\":1 \"b\":2}", "JSON element not delimited by comma\n(#8)\"{\"a\":1  >>> \" <<< b\":2}\""},
        {"{\"a\":[1 2]}", "JSON element not delimited by comma\n(#9)\"...{\"a\":[1  >>> 2 <<< ]}\""},
        {"{\"a\" 1}", "JSON key, value not separated by colon\n(#6)\"{\"a\"  >>> 1 <<< }\""},
        {"{\"abcdefghij\":x}", "JSON Unrecognized value type\n(#15)\"...efghij\": >>> x <<< }\""},
        {"{\"a\":ISOdate(\"x\")}", "JSON ISODate misspelled\n(#6)\"{\"a\": >>> I <<< SOdate(\"\""},
        {"{\"a\":ISODate(\"2020-01-02\"}", "JSON ISODate misspelled\n(#25)\"...20-01-02 >>> \" <<< }\""},
        {"{\"a\":nul}", "JSON null misspelled\n(#6)\"{\"a\": >>> n <<< ul}\""},
        {"{\"a\":new Dat(1)}", "JSON Date misspelled\n(#6)\"{\"a\": >>> n <<< ew Dat(1\""},
        {"{\"a\":new Date(2020, 12, 1)}", "JSON Date misspelled\n(#6)\"{\"a\": >>> n <<< ew Date(\""},
        {"{\"a\":new Date(2020, 1)}", "JSON Date misspelled\n(#6)\"{\"a\": >>> n <<< ew Date(\""},
        {"{\"a\":tru}", "JSON true misspelled\n(#6)\"{\"a\": >>> t <<< ru}\""},
        {"{\"a\":fals}", "JSON false misspelled\n(#6)\"{\"a\": >>> f <<< als}\""},
        {"{\"a\":\"\\x\"}", "JSON Unknown escape sequence\n(#8)\"{\"a\":\"\\ >>> x <<< \"}\""},
        {"{\"a\":\"\\u00g0\"}", "JSON Invalid espace sequence\n(#11)\"...a\":\"\\u00 >>> g <<< 0\"}\""},
        {"{\"a\":1.2.3}", "'1.2.3' is not a valid floating point value\n(#6)\"{\"a\": >>> 1 <<< .2.3}\""},
        {"{\"a\":1e}", "'1e' is not a valid floating point value\n(#6)\"{\"a\": >>> 1 <<< e}\""},
        {"{\"a\":99999999999999999999}", "JSON integer out of range\n(#6)\"{\"a\": >>> 9 <<< 99999999\""},
        {"{\"a\":ISODate(\"2020-13-01\")}",
         "'ISODate(\"2020-13-01\")' is not a valid ISODate\n(#6)\"{\"a\": >>> I <<< SODate(\"\""},
        {"{\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\":x}",
         "JSON Unrecognized value type\n(#10)\"...\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\": >>> x <<< "
         "}\""},
        {"{\"a\":1", "JSON with 1 objects or arrays not closed"},
        {"{\"a\":[1,{\"b\":", "JSON with 3 objects or arrays not closed"},
        {"{\"a\":\"abc", "JSON with 1 objects or arrays not closed"},
        {"{\"a\":[1,", "JSON with 2 objects or arrays not closed"},
        {"{\"a\":1} x", "JSON with unexpected data past end #9"},
        {"{\"a\":1}}", "JSON with unexpected data past end #8"},
    };
    // Message() is compared whole, so the position and the context must match too.
    for (const TReadErrorCase& c : cases) {
        try {
            JsonToBSON(c.Json);
            ADD_FAILURE() << c.Json << ": no error";
        } catch (const EJsonDecodeException& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Json;
        }
    }
}

// 5000 nested arrays exceed the reader's depth limit. The reader must throw its decode exception
// with the nesting message rather than recurse that deep.
TEST(JsonReadTest, DeepNestingFailsCleanly) {
    const std::string deep = "{a:" + std::string(5000, '[') + std::string(5000, ']') + "}";
    try {
        JsonToBSON(deep);
        ADD_FAILURE() << "no error";
    } catch (const EJsonDecodeException& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("JSON nesting too deep")) << e.what();
    }
}

// pymongo decodes the reader's bytes through the test peer into canonical Extended JSON, which
// checks them with a decoder other than this code's own. A string of the form ObjectID("...")
// becomes an ObjectId, and 2147483648 becomes a 64-bit integer. new Date(2021, 1, 28), with its
// zero-based month, is 28 February 2021, 1614470400000 ms.
TEST(JsonReadTest, PymongoReadsTheDocumentsTheReaderBuilds) {
    IBSONDocument document = JsonToBSON(
        "{insert: \"rows\", n: 1, big: 2147483648, x: 1.5, when: ISODate(\"2020-01-02T03:04:05.678Z\"), "
        "day: new Date(2021, 1, 28), id: \"ObjectID(\\\"5f0c2d0e9b1e8a3c4d5e6f70\\\")\", list: [1, \"a\", "
        "null], "
        "sub: {ok: true}}");
    EXPECT_EQ(
        test::PeerDecode(document->ToBytes()),
        "{\"insert\": \"rows\", \"n\": {\"$numberInt\": \"1\"}, \"big\": {\"$numberLong\": \"2147483648\"}, "
        "\"x\": {\"$numberDouble\": \"1.5\"}, \"when\": {\"$date\": {\"$numberLong\": \"1577934245678\"}}, "
        "\"day\": {\"$date\": {\"$numberLong\": \"1614470400000\"}}, "
        "\"id\": {\"$oid\": \"5f0c2d0e9b1e8a3c4d5e6f70\"}, "
        "\"list\": [{\"$numberInt\": \"1\"}, \"a\", null], \"sub\": {\"ok\": true}}");
}

// Query and command texts send their nulls, at any depth; row values leave them out.
TEST(JsonReadTest, NullsOfQueryTextsAreSentAndNullsOfRowValuesLeftOut) {
    // With TJsonNull::Sent every null is written, at any depth. By default a null member is left
    // out, so {y: null} becomes {} and x and note disappear. A null inside an array is kept, as z
    // shows, so the items keep their positions.
    const char* text = "{find: \"c\", filter: {x: null, $or: [{y: null}, {z: [null, 1]}]}, note: null}";
    EXPECT_EQ(test::PeerDecode(JsonToBSON(text, TJsonNull::Sent)->ToBytes()),
              "{\"find\": \"c\", \"filter\": {\"x\": null, \"$or\": [{\"y\": null}, {\"z\": [null, "
              "{\"$numberInt\": \"1\"}]}]}, \"note\": null}");
    EXPECT_EQ(test::PeerDecode(JsonToBSON(text)->ToBytes()),
              "{\"find\": \"c\", \"filter\": {\"$or\": [{}, {\"z\": [null, {\"$numberInt\": \"1\"}]}]}}");
    // The JSON writer shows a sent null as null.
    EXPECT_EQ(BSONToJson(JsonToBSON("{\"a\":null,\"b\":{\"c\":null}}", TJsonNull::Sent)),
              "{\"a\":null,\"b\":{\"c\":null}}");
}

// A document refilled from text to text (as the writer reuses a field's document from row to
// row) holds exactly what a new document read from the last text holds, in that text's key order.
TEST(JsonReadTest, ARefilledDocumentEqualsANewOneFromTheSameText) {
    // Each sequence refills one document, text after text. The texts reorder keys, remove them,
    // add them and remove them all, and turn a nested object into a scalar and back. They also
    // include duplicate keys, a $date with an offset, and nulls.
    const std::vector<std::vector<const char*>> sequences = {
        {"{\"k\":1,\"tag\":\"a\",\"ok\":true}", "{\"k\":2,\"tag\":\"b\",\"ok\":false}"},
        {"{a:1,b:2,c:3}", "{c:3,b:2,a:1}", "{a:1,c:3}", "{a:1,b:2,c:3,d:4}", "{}", "{a:1}"},
        {"{a:{x:1,y:2},b:1}", "{a:{y:3,x:4},b:2}", "{a:{x:5},b:3}", "{a:7,b:4}", "{a:{z:{q:1}},b:5}"},
        {"{a:1,b:2}", "{a:3,a:4,b:5}", "{a:{x:1},a:{y:2}}", "{b:{$date:\"2021-03-14T10:00:00+02:00\"},a:1}"},
        {"{a:null,b:{c:null}}", "{b:null,a:{c:1}}", "{a:[{x:1},null],b:2}"},
    };
    // Both null modes run, since with nulls left out a member set to null must vanish from a
    // document that held a value for it before.
    for (const TJsonNull nulls : {TJsonNull::LeftOut, TJsonNull::Sent}) {
        for (const auto& texts : sequences) {
            // Declared inside the sequence loop, so each sequence starts from an empty document.
            TBSONDocument reused;
            for (const char* text : texts) {
                SCOPED_TRACE(text);
                JsonRefillBSON(text, reused, nulls);
                // After each text the refilled document must equal a fresh read of that text, both
                // in bytes and in written JSON.
                EXPECT_EQ(reused.ToBytes(), JsonToBSON(text, nulls)->ToBytes());
                EXPECT_EQ(BSONToJson(reused), BSONToJson(JsonToBSON(text, nulls)));
            }
        }
    }
}

// An ISO date with an offset names an instant: ISODate("...") and the Extended JSON {"$date": ...}
// give the UTC date of that instant.
TEST(JsonReadTest, DatesWithOffsetsBecomeTheirUtcInstant) {
    // 08:00 UTC on 2021-03-14, the instant every text below names. 10:00 at +02:00 is two hours
    // later on the clock, 03:00 at -05:00 five hours earlier, and a text without an offset is
    // taken as UTC. 1615708800000 ms is the same instant.
    const double utc = DateOf(2021, 3, 14, 8, 0, 0);
    const std::vector<std::string> texts = {
        "{\"d\": ISODate(\"2021-03-14T10:00:00+02:00\")}",
        "{\"d\": ISODate(\"2021-03-14T03:00:00-05:00\")}",
        "{\"d\": ISODate(\"2021-03-14T08:00:00Z\")}",
        "{\"d\": ISODate(\"2021-03-14T08:00:00\")}",
        "{\"d\": {\"$date\": \"2021-03-14T10:00:00+02:00\"}}",
        "{\"d\": { $date : \"2021-03-14T08:00:00.000Z\" }}",
        "{\"d\": {\"$date\": 1615708800000}}",
        "{\"d\": {\"$date\": {\"$numberLong\": \"1615708800000\"}}}",
    };
    for (const std::string& text : texts) {
        const IBSONDocument document = JsonToBSON(text);
        const Variant& value = document->Item("d");
        ASSERT_EQ(value.VarType(), varDate) << text;
        // AsDouble gives the stored date code, which must equal the code DateOf built exactly.
        EXPECT_EQ(value.AsDouble(), utc) << text;
    }
    // In an array and inside a nested query object too.
    const IBSONDocument nested = JsonToBSON("{\"q\": {\"d\": {\"$gte\": {\"$date\": \"2021-03-14T10:00:00+02:00\"}}}, "
                                            "\"list\": [{\"$date\": \"2021-03-14T10:00:00+02:00\"}]}");
    EXPECT_EQ(nested->Item("q").AsDocument()->Item("d").AsDocument()->Item("$gte").AsDouble(), utc);
    EXPECT_EQ(nested->Item("list").AsArray().Items[0].AsDouble(), utc);
    // A $date beside other members is an error, as is such a $numberDouble, the other Extended JSON
    // form the reader takes; so is a $date that names no date.
    const std::pair<const char*, const char*> notAlone[] = {
        {"{\"d\": {\"$date\": \"x\", \"other\": 1}}",
         "JSON $date must be the only member of its object\n(#7)"},
        {"{\"d\": {\"other\": 1, \"$numberDouble\": \"1\"}}",
         "JSON $numberDouble must be the only member of its object\n(#7)"},
    };
    // Both cases report #7, the position of the { that opens the offending object, whichever
    // member comes first.
    for (const auto& [bad, message] : notAlone) {
        try {
            JsonToBSON(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EJsonDecodeException& error) {
            // rfind with start 0 finds the message only at the start, so this checks that what()
            // begins with the expected text.
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
    // A $date string that is not a valid date and a $date holding true are refused with the same
    // message at #7.
    for (const char* bad : {"{\"d\": {\"$date\": \"2021-13-01\"}}", "{\"d\": {\"$date\": true}}"}) {
        try {
            JsonToBSON(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EJsonDecodeException& error) {
            EXPECT_EQ(std::string(error.what()).rfind("JSON $date is not a valid date\n(#7)", 0), 0u) << error.what();
        }
    }
}

// ---- Writing ----

class TNotADocument : public TObject {
    CORVESSA_CLASS(TNotADocument)
};

TEST(JsonWriteTest, ValuesAreWrittenCompactly) {
    IBSONDocument document = NewBSON();
    document->Set_Item("i", 1);
    document->Set_Item("l", Variant(int64_t{5000000000}));
    document->Set_Item("w", Variant::Integer(varSmallint, -3));
    document->Set_Item("d", 1.5);
    document->Set_Item("g", 0.1 + 0.2);
    document->Set_Item("e", 1e20);
    document->Set_Item("f", Variant::Single(0.1f));
    document->Set_Item("c", Variant::Currency(2.5));
    document->Set_Item("t", true);
    document->Set_Item("n", Variant::Null());
    document->Set_Item("o", Variant::Object(varUnknown, nullptr));
    document->Set_Item("s", "q\"/\\\b\t\n\f\r\x01\x1F\xC3\xA9");
    document->Set_Item("k\"/", 0);
    // The 2020 date is written as an ISO string, the 1899 one as milliseconds. 1899-12-30 is day 0
    // and 1970-01-01 is day 25569, so 18:00 on 1899-12-29 lies 25569.25 days before 1970, which is
    // -2209183200000 ms.
    document->Set_Item("date", Variant::Date(DateOf(2020, 1, 2, 3, 4, 5, 678)));
    document->Set_Item("old", Variant::Date(DateOf(1899, 12, 29, 18)));
    document->Set_Item("sub", BuildBSON({"x", 1}));
    document->Set_Item("arr", Array(varVariant, {Variant(1), Variant("x"), Variant::Null()}));
    document->Set_Item("bin", Variant(TBytes{1, 255}));
    // A string of the form ObjectID("...") and one starting with RegExPrefix are written as $oid
    // and $regularExpression, since that is how such values are held as strings.
    document->Set_Item("oid", "ObjectID(\"5f0c2d0e9b1e8a3c4d5e6f70\")");
    document->Set_Item("re", std::string(RegExPrefix) + "/a/i");
    EXPECT_EQ(BSONToJson(document),
              "{\"i\":1,\"l\":5000000000,\"w\":-3,\"d\":1.5,\"g\":0.30000000000000004,\"e\":1e+20,"
              "\"f\":0.10000000149011612,"
              "\"c\":2.5,\"t\":true,\"n\":null,\"o\":null,"
              "\"s\":\"q\\\"\\/\\\\\\b\\t\\n\\f\\r\\u0001\\u001F\xC3\xA9\",\"k\\\"\\/\":0,"
              "\"date\":{\"$date\":\"2020-01-02T03:04:05.678Z\"},"
              "\"old\":{\"$date\":{\"$numberLong\":\"-2209183200000\"}},\"sub\":{\"x\":1},"
              "\"arr\":[1,\"x\",null],\"bin\":{\"$binary\":{\"base64\":\"Af8=\",\"subType\":\"00\"}},"
              "\"oid\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"},"
              "\"re\":{\"$regularExpression\":{\"pattern\":\"a\",\"options\":\"i\"}}}");
}

// Every double the writer writes reads back as the same double: shortest digits, ".0" where the
// text would read as an integer, NaN and the infinities as {"$numberDouble": ...}.
TEST(JsonWriteTest, DoublesReadBackAsTheSameDouble) {
    // Doubles are written with the shortest digits that read back to the same bits. Values are
    // compared by bit pattern so that -0.0 is told apart from 0.0. NaN is checked only with isnan,
    // since it never equals itself.
    struct TCase {
        double Value;
        const char* Written;
    };
    const std::vector<TCase> cases = {
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e15, "1e+15"},
        {123456789012.0, "123456789012.0"},
        {2.5, "2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "{\"$numberDouble\":\"NaN\"}"},
        {std::numeric_limits<double>::infinity(), "{\"$numberDouble\":\"Infinity\"}"},
        {-std::numeric_limits<double>::infinity(), "{\"$numberDouble\":\"-Infinity\"}"},
    };
    for (const TCase& c : cases) {
        const std::string json = BSONToJson(BuildBSON({"d", c.Value}));
        EXPECT_EQ(json, std::string("{\"d\":") + c.Written + "}");
        // Each written form is read back as a member and as an array item. Both reading paths must
        // keep a value such as 1.0 as varDouble rather than turning it into an integer.
        for (const IBSONDocument& read : {JsonToBSON(json), JsonToBSON("{\"a\":[" + std::string(c.Written) + "]}")}) {
            // The member form has key d; the array form was built under key a.
            const Variant& value = read->Has("d") ? read->Item("d") : read->Item("a").AsArray().Items.at(0);
            ASSERT_EQ(value.VarType(), varDouble) << json;
            if (std::isnan(c.Value))
                EXPECT_TRUE(std::isnan(value.AsDouble())) << json;
            else
                EXPECT_EQ(std::bit_cast<uint64_t>(value.AsDouble()), std::bit_cast<uint64_t>(c.Value)) << json;
        }
    }
    // The $numberDouble string must be one of the exact spellings. Lower-case nan, a bare number
    // and an empty string are all refused.
    for (const char* bad : {"{d:{\"$numberDouble\":\"nan\"}}", "{d:{\"$numberDouble\":1.5}}",
                            "{d:{\"$numberDouble\":\"\"}}"})
        EXPECT_THROW(JsonToBSON(bad), EJsonDecodeException) << bad;
}

// Load takes the given bytes in place of the built content. "a" is then absent, and the writer
// leaves it out, writing only b with its loaded value.
TEST(JsonWriteTest, AbsentFieldsAreLeftOut) {
    IBSONDocument document = BuildBSON({"a", 1, "b", 2});
    document->Load(test::HexToBytes("0C000000 10 6200 05000000 00"));
    EXPECT_EQ(BSONToJson(document), "{\"b\":5}");
    EXPECT_EQ(BSONToJson(NewBSON()), "{}");
}

// pymongo, through the test peer, encodes a decimal, MinKey, MaxKey, a subtype-5 binary, code with
// scope and a DBRef, so the writer is checked on bytes it did not make itself. The DBRef comes out
// as an ordinary $ref/$id document.
TEST(JsonWriteTest, ServerTypesUseExtendedJson) {
    const std::string bytes = test::PeerEncode(
        "{'d': Decimal128('-1.5E+10'), 'lo': MinKey(), 'hi': MaxKey(), 'fn': Binary(b'abc', 5), "
        "'code': Code('x+y', {'y': 2}), 'ptr': DBRef('c', ObjectId('5f0c2d0e9b1e8a3c4d5e6f70'))}");
    IBSONDocument document = NewBSON();
    document->Load(bytes);
    // pymongo makes neither a DBPointer nor undefined; their bytes are written out here.
    IBSONDocument legacy = NewBSON();
    // Hand-written bytes; the expected text below shows that they hold a DBPointer under p and
    // undefined under u.
    legacy->Load(test::HexToBytes("1D000000 0C 7000 02000000 6300 5F0C2D0E9B1E8A3C4D5E6F70 06 7500 00"));
    EXPECT_EQ(BSONToJson(document),
              "{\"d\":{\"$numberDecimal\":\"-1.5E+10\"},\"lo\":{\"$minKey\":1},\"hi\":{\"$maxKey\":1},"
              "\"fn\":{\"$binary\":{\"base64\":\"YWJj\",\"subType\":\"05\"}},"
              "\"code\":{\"$code\":\"x+y\",\"$scope\":{\"y\":2}},"
              "\"ptr\":{\"$ref\":\"c\",\"$id\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"}}}");
    EXPECT_EQ(BSONToJson(legacy),
              "{\"p\":{\"$dbPointer\":{\"$ref\":\"c\",\"$id\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"}}},"
              "\"u\":{\"$undefined\":true}}");
}

struct TWriteErrorCase {
    const char* Name;
    IBSONDocument Document;
    const char* Message;
};

// Each document holds one value the writer cannot write. The message gives the cause, for a
// variant its type code in four hex digits, then the path: quoted keys and #n array indexes from
// the outside in. In the deep case, "[" and "]" open and close a nested document under a. Its b
// holds [1, [empty]], so the empty value sits at "a" "b" #1 #0. The TNotADocument object offers no
// interface the writer supports.
TEST(JsonWriteTest, ErrorTextsNameThePath) {
    TVarArray twoDimensional;
    // Two bounds pairs make the array two-dimensional, which the writer refuses.
    twoDimensional.Bounds = {{0, 0}, {0, 1}};
    twoDimensional.Items = {Variant(1), Variant(2)};
    const std::vector<TWriteErrorCase> cases = {
        {"empty", BuildBSON({"a", Variant()}), "Unsupported variant type 0000 \"a\""},
        {"empty deep inside",
         BuildBSON(
             {"x", 1, "a", "[", "b", Array(varVariant, {Variant(1), Array(varVariant, {Variant()})}), "]"}),
         "Unsupported variant type 0000 \"a\" \"b\" #1 #0"},
        {"uint64", BuildBSON({"a", Variant::UInt64(1)}), "Unsupported variant type 0015 \"a\""},
        {"error code", BuildBSON({"a", Variant::Opaque(varError)}), "Unsupported variant type 000A \"a\""},
        {"two dimensions", BuildBSON({"a", Variant(twoDimensional)}),
         "VarArray: multi-dimensional arrays not supported \"a\""},
        {"by reference", BuildBSON({"a", "[", "b", Variant::Opaque(varByRef | varOleStr), "]"}),
         "VarByRef: not implemented \"a\" \"b\""},
        {"other object", BuildBSON({"a", Variant::Object(varDispatch, std::make_shared<TNotADocument>())}),
         "No supported interface found on object \"a\""},
        {"raw value without its bytes", BuildBSON({"a", Variant(TBSONRaw{0x13, "x"})}),
         "Unsupported variant type 010F \"a\""},
    };
    for (const TWriteErrorCase& c : cases) {
        try {
            BSONToJson(c.Document);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EJsonEncodeException& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
    }
}

// The writer must notice the document inside itself and throw rather than recurse without end.
TEST(JsonWriteTest, SelfContainingDocumentFailsInsteadOfRecursingForever) {
    IBSONDocument document = NewBSON();
    document->Set_Item("self", Variant(document));
    EXPECT_THROW(BSONToJson(document), EJsonEncodeException);
    document->Set_Item("self", Variant::Null()); // breaks the reference cycle
}

// Each text must come back exactly, key order and number kinds included. This holds straight from
// the read document and again after its bytes are loaded into a new one. -2147483648 and the
// 64-bit maximum cover the integer bounds.
TEST(JsonWriteTest, CommandTextsRoundTrip) {
    const std::vector<const char*> texts = {
        "{\"listDatabases\":1}",
        "{\"find\":\"c\",\"filter\":{\"n\":{\"$gt\":5}},\"sort\":{\"n\":-1},\"limit\":10}",
        "{\"insert\":\"rows\",\"documents\":[{\"a\":1,\"b\":\"x\"},{\"a\":2,\"b\":[null]}],\"ordered\":true}",
        "{\"a\":[[1,2],[3]],\"b\":-2147483648,\"c\":9223372036854775807,\"d\":0.5}",
    };
    for (const char* text : texts) {
        IBSONDocument document = JsonToBSON(text);
        EXPECT_EQ(BSONToJson(document), text);
        IBSONDocument again = NewBSON();
        again->Load(document->ToBytes());
        EXPECT_EQ(BSONToJson(again), text) << "through BSON bytes";
    }
}

// ---- Dates ----

TEST(ISODateTest, TextsAndTheirDates) {
    struct TCase {
        const char* Text;
        double Expected; // 0 when the text must fail
    };
    // Offsets are subtracted to give UTC, so 23:30 at -01:00 on January 1 becomes 00:30 on January
    // 2. A date alone and a time without seconds are accepted. Month 13, February 29 of 2021, hour
    // 25, a letter in the year, a year alone and an unquoted date all throw EConvertError.
    const std::vector<TCase> cases = {
        {"ISODate(\"2020-01-02T03:04:05.678Z\")", DateOf(2020, 1, 2, 3, 4, 5, 678)},
        {"ISODate(\"2020-01-02\")", DateOf(2020, 1, 2)},
        {"ISODate(\"2020-01-02T03:04:05.678+02:00\")", DateOf(2020, 1, 2, 1, 4, 5, 678)},
        {"ISODate(\"2020-01-02T03:04:05-05:00\")", DateOf(2020, 1, 2, 8, 4, 5)},
        {"ISODate(\"2020-01-01T23:30:00-01:00\")", DateOf(2020, 1, 2, 0, 30)},
        {"ISODate(\"2020-01-02T03:04\")", DateOf(2020, 1, 2, 3, 4)},
        {"ISODate(\"2020-02-29T23:59:59.999Z\")", DateOf(2020, 2, 29, 23, 59, 59, 999)},
        {"ISODate(\"2020-13-02\")", 0},
        {"ISODate(\"2021-02-29\")", 0},
        {"ISODate(\"2020-01-02T25:00:00Z\")", 0},
        {"ISODate(\"20x0-01-02\")", 0},
        {"ISODate(\"2020\")", 0},
        {"ISODate(2020-01-02)", 0},
    };
    for (const TCase& c : cases) {
        // 0 is the date code of 1899-12-30, which no valid case here uses, so it can mark the
        // texts that must fail.
        if (c.Expected == 0) {
            EXPECT_THROW(ISODateToDateTime(c.Text), EConvertError) << c.Text;
        } else {
            EXPECT_EQ(ISODateToDateTime(c.Text), c.Expected) << c.Text;
        }
    }
}

// Date codes count days from 1899-12-30, with the time of day as a fraction. Decoding a code built
// from parts gives the same parts back, millisecond included, both at the end of a leap day and
// early in 1601.
TEST(ISODateTest, DateCodesMatchTheCalendar) {
    EXPECT_EQ(DateOf(1899, 12, 30), 0.0);
    EXPECT_EQ(DateOf(1970, 1, 1), 25569.0);
    EXPECT_EQ(DateOf(2000, 1, 1, 12), 36526.5);
    const TDateTimeParts parts = DecodeDateTime(DateOf(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ((std::vector<int>{parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second,
                                parts.Millisecond}),
              (std::vector<int>{2024, 2, 29, 23, 59, 59, 999}));
    const TDateTimeParts early = DecodeDateTime(DateOf(1601, 1, 1, 0, 0, 0, 1));
    EXPECT_EQ((std::vector<int>{early.Year, early.Month, early.Day, early.Millisecond}),
              (std::vector<int>{1601, 1, 1, 1}));

    // Out parameter only. The loop checks that each impossible date is refused: February 29 of
    // 2023, month 13, year 0, hour 24, second 60 and millisecond 1000.
    double unused = 0;
    for (const std::vector<int>& outside : {std::vector<int>{2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},
                                            {0, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0},
                                            {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000}})
        EXPECT_FALSE(TryEncodeDateTime(outside[0], outside[1], outside[2], outside[3], outside[4], outside[5],
                                       outside[6], unused))
            << outside[0] << "-" << outside[1] << "-" << outside[2];
}

} // namespace
} // namespace corvessa
