// Tests of the JSON reader's Extended JSON and MongoDB shell forms and of the writer's two forms:
// each shell helper reads as the canonical Extended JSON of the same value (that form itself is
// checked byte for byte by the BSON corpus in DriverSuitesTest), malformed forms are refused with
// their message, query operators that share a keyword stay documents, and what the writer gives in
// either form reads back into the same bytes.
#include "BsonTestPeer.h"

#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

// Reads with nulls sent, so a null member such as "n" in EveryType keeps its element and both
// sides of a byte comparison hold the same members.
std::string BytesOf(const std::string& json) {
    return JsonToBSON(json, TJsonNull::Sent)->ToBytes();
}

// Each pair is a shell helper and the canonical Extended JSON of the same value. Both are wrapped
// under key v and must give identical BSON bytes, so each helper is checked against the canonical
// reader. The cases cover quote styles, upper-case hex read as its lower-case twin, integer
// limits, offsets turned into UTC, and regex options in any order. Options are stored sorted, so
// "xi" matches "ix" and "mi" matches "im".
TEST(ExtendedJsonReadTest, ShellHelpersReadAsTheirExtendedJsonForms) {
    // The ISODate with Z and the one with +02:00 name the same instant, 03:04:05.678 UTC, so both
    // give 1577934245678 ms. A UUID with hyphens reads as binary subtype 04. The form without
    // hyphens equals a $uuid with hyphens. BinData subtype 128 matches the hex subType "80".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"ObjectId(\"5F0C2D0E9B1E8A3C4D5E6F70\")", "{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"}"},
        {"ObjectId('5f0c2d0e9b1e8a3c4d5e6f70')", "{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"}"},
        {"NumberLong(5)", "{\"$numberLong\":\"5\"}"},
        {"NumberLong(\"-9007199254740993\")", "{\"$numberLong\":\"-9007199254740993\"}"},
        {"Long('7')", "{\"$numberLong\":\"7\"}"},
        {"NumberInt(7)", "{\"$numberInt\":\"7\"}"},
        {"Int32(\"-2147483648\")", "{\"$numberInt\":\"-2147483648\"}"},
        {"NumberDecimal(\"1.10\")", "{\"$numberDecimal\":\"1.10\"}"},
        {"NumberDecimal(1.10)", "{\"$numberDecimal\":\"1.10\"}"}, // the digits as written, not a double
        {"Decimal128('-1E+6144')", "{\"$numberDecimal\":\"-1E+6144\"}"},
        {"ISODate('2020-01-02T03:04:05.678Z')", "{\"$date\":{\"$numberLong\":\"1577934245678\"}}"},
        {"ISODate(\"2020-01-02T05:04:05.678+02:00\")", "{\"$date\":{\"$numberLong\":\"1577934245678\"}}"},
        {"new Date(\"2020-01-02T03:04:05.678Z\")", "{\"$date\":{\"$numberLong\":\"1577934245678\"}}"},
        {"new Date(1577934245678)", "{\"$date\":{\"$numberLong\":\"1577934245678\"}}"},
        {"new Date(-62198755200000)", "{\"$date\":{\"$numberLong\":\"-62198755200000\"}}"}, // year 0
        {"{\"$date\":\"2020-01-02T03:04:05.678Z\"}", "{\"$date\":{\"$numberLong\":\"1577934245678\"}}"},
        {"Timestamp(123456789, 42)", "{\"$timestamp\":{\"t\":123456789,\"i\":42}}"},
        {"Timestamp({ t: 4294967295, i: 1 })", "{\"$timestamp\":{\"t\":4294967295,\"i\":1}}"},
        {"BinData(0, \"AQI=\")", "{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"00\"}}"},
        {"BinData(128,'AQI=')", "{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"80\"}}"},
        {"BinData(3, \"c//SZESzTGmQ6OfR38A11A==\")",
         "{\"$binary\":{\"base64\":\"c//SZESzTGmQ6OfR38A11A==\",\"subType\":\"03\"}}"},
        {"UUID(\"73ffd264-44b3-4c69-90e8-e7d1dfc035d4\")",
         "{\"$binary\":{\"base64\":\"c//SZESzTGmQ6OfR38A11A==\",\"subType\":\"04\"}}"},
        {"UUID('73ffd26444b34c6990e8e7d1dfc035d4')", "{\"$uuid\":\"73ffd264-44b3-4c69-90e8-e7d1dfc035d4\"}"},
        {"{\"$binary\":\"AQI=\",\"$type\":\"5\"}", "{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"05\"}}"},
        {"/ab+c/i", "{\"$regularExpression\":{\"pattern\":\"ab+c\",\"options\":\"i\"}}"},
        {"/a\\/b[/]c\\d/xi", "{\"$regularExpression\":{\"pattern\":\"a/b[/]c\\\\d\",\"options\":\"ix\"}}"},
        {"{\"$regex\":\"^a\",\"$options\":\"mi\"}",
         "{\"$regularExpression\":{\"pattern\":\"^a\",\"options\":\"im\"}}"},
        {"MinKey", "{\"$minKey\":1}"},
        {"MaxKey()", "{\"$maxKey\":1}"},
    };
    // Hex strings are compared so that a mismatch prints readable bytes. The shell text is
    // streamed after each assertion to name the failing case.
    for (const auto& [shell, canonical] : cases) {
        const std::string expected = BytesOf(std::string("{\"v\":") + canonical + "}");
        EXPECT_EQ(test::BytesToHex(BytesOf(std::string("{\"v\":") + shell + "}")), test::BytesToHex(expected))
            << shell;
        // Inside an array and under an unquoted key too.
        EXPECT_EQ(BytesOf(std::string("{v: [") + shell + "]}"),
                  BytesOf(std::string("{\"v\":[") + canonical + "]}"))
            << shell;
    }
}

// Each text uses a keyword without the companion member it has in the typed forms read above:
// $regex without $options, $type without $binary, and $gt holding a typed value. The member must
// therefore stay a sub-document rather than be folded into a BSON type.
TEST(ExtendedJsonReadTest, QueryOperatorsSharingAKeywordStayDocuments) {
    for (const char* text : {"{\"name\":{\"$regex\":\"^a\"}}", "{\"n\":{\"$type\":\"string\"}}",
                             "{\"n\":{\"$type\":2}}", "{\"n\":{\"$gt\":{\"$numberLong\":\"5\"}}}"}) {
        const IBSONDocument document = JsonToBSON(text, TJsonNull::Sent);
        const Variant& value = document->Elements().front().Value;
        ASSERT_TRUE(value.IsDocument()) << text;
    }
    // A DBRef is a document whose $id keeps its own type.
    const IBSONDocument reference =
        JsonToBSON("{\"r\":{\"$ref\":\"c\",\"$id\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"}}}");
    // The reader holds an ObjectId as a string of the form ObjectID("...") with a capital D, and
    // the $id member keeps that typed value rather than a nested $oid document.
    EXPECT_EQ(reference->Item("r").AsDocument()->Item("$id").AsString(),
              "ObjectID(\"5f0c2d0e9b1e8a3c4d5e6f70\")");
}

// Each case pairs a bad text with the start of its error: the message, then "\n(#n)", where n is
// the 1-based character position of the failing value. In {"v":NumberInt(...)} the value starts
// after the five characters {"v":, hence #6. In {"v":/a/i+} the stray + is character 10.
TEST(ExtendedJsonReadTest, MalformedFormsAreRefusedWithTheirMessage) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{\"v\":ObjectId(\"5f0c2d\")}", "JSON ObjectId(...) is not 24 hex digits\n(#6)"},
        {"{\"v\":NumberInt(2147483648)}", "JSON NumberInt(...) is not a 32-bit integer\n(#6)"},
        {"{\"v\":NumberLong(1.5)}", "JSON NumberLong(...) is not a 64-bit integer\n(#6)"},
        {"{\"v\":NumberDecimal(\"1234567890123456789012345678901234567\")}",
         "JSON NumberDecimal(...) is not a decimal number that Decimal128 holds exactly\n(#6)"},
        {"{\"v\":ISODate('2020-13-01')}", "JSON ISODate(...) is not a valid date\n(#6)"},
        {"{\"v\":new Date(\"soon\")}", "JSON Date misspelled\n(#6)"},
        {"{\"v\":Timestamp(1)}", "JSON Timestamp(...) takes the numbers t and i\n(#6)"},
        {"{\"v\":Timestamp(-1, 0)}", "JSON $timestamp must hold \"t\" and \"i\" from 0 to 4294967295\n(#6)"},
        {"{\"v\":BinData(0, \"A\")}", "JSON BinData(...) is not base64 text\n(#6)"},
        {"{\"v\":BinData(\"0\", \"AA==\")}",
         "JSON BinData(...) takes a subtype number and a base64 string\n(#6)"},
        {"{\"v\":UUID(\"73ffd264\")}", "JSON UUID(...) is not a UUID of 32 hex digits with hyphens\n(#6)"},
        {"{\"v\":Code(\"x\")}", "JSON Unrecognized value type\n(#6)"},
        {"{\"v\":MinKey(1)}", "JSON Unrecognized value type\n(#6)"},
        {"{\"v\":/a/i+}", "JSON element not delimited by comma\n(#10)"},
        {"{\"v\":/a}", "JSON with 1 objects or arrays not closed"},
        {"{\"v\":{\"$numberLong\":\"+5\"}}", "JSON $numberLong is not a 64-bit integer in a string\n(#6)"},
        {"{\"v\":{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"0a\"}}}",
         "JSON $binary subtype is not a known one\n(#6)"},
        {"{\"v\":{\"$binary\":{\"base64\":\"AQ=I\",\"subType\":\"00\"}}}",
         "JSON $binary is not base64 text\n(#6)"},
        {"{\"v\":{\"$regularExpression\":{\"pattern\":\"a\",\"options\":\"i/\"}}}",
         "JSON $regularExpression options must be letters\n(#6)"},
        // A pattern is text: bytes that are not UTF-8 could not be written back as one.
        {"{\"v\":/\xDD\xDD" "ab+c/i}", "JSON regular expression pattern is not valid UTF-8\n(#6)"},
        {"{\"v\":{\"$undefined\":false}}", "JSON $undefined is not true\n(#6)"},
        {"{\"v\":{\"$symbol\":\"s\",\"x\":1}}", "JSON $symbol must be the only member of its object\n(#6)"},
    };
    // Only the prefix of what() as long as the expected message is compared, since what() goes on
    // with a quoted context. An exception of another type escapes the catch and fails the test.
    for (const auto& [text, message] : cases) {
        try {
            // The result is discarded; reaching the next line means the text was accepted.
            JsonToBSON(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const EJsonDecodeException& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::string(message).size()), message) << text;
        }
    }
}

// One value of every BSON type the writer has a form for, as canonical Extended JSON.
const char* const EveryType =
    "{\"i\":{\"$numberInt\":\"-5\"},\"l\":{\"$numberLong\":\"5000000000\"},\"d\":{\"$numberDouble\":\"1.5\"},"
    "\"inf\":{\"$numberDouble\":\"-Infinity\"},\"dec\":{\"$numberDecimal\":\"1.10\"},"
    "\"date\":{\"$date\":{\"$numberLong\":\"1577934245678\"}},\"old\":{\"$date\":{\"$numberLong\":\"-1\"}},"
    "\"far\":{\"$date\":{\"$numberLong\":\"253402300800000\"}},"
    "\"oid\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"},\"bin\":{\"$binary\":{\"base64\":\"AQI=\",\"subType\":"
    "\"00\"}},"
    "\"old2\":{\"$binary\":{\"base64\":\"//8=\",\"subType\":\"02\"}},"
    "\"u\":{\"$binary\":{\"base64\":\"c//SZESzTGmQ6OfR38A11A==\",\"subType\":\"04\"}},"
    "\"ts\":{\"$timestamp\":{\"t\":123456789,\"i\":42}},"
    "\"re\":{\"$regularExpression\":{\"pattern\":\"a/b\",\"options\":\"i\"}},\"code\":{\"$code\":\"x+y\"},"
    "\"sym\":{\"$symbol\":\"s\"},\"lo\":{\"$minKey\":1},\"hi\":{\"$maxKey\":1},\"n\":null}";

// EveryType is read once and written in the relaxed and shell forms. Both texts are pinned exactly
// and must read back into the original bytes. Relaxed gives -5 and 5000000000 as plain numbers;
// the second reads back as a 64-bit integer because it exceeds the 32-bit range. The shell form
// marks it with NumberLong.
TEST(ExtendedJsonWriteTest, RelaxedAndShellFormsReadBackIntoTheSameBytes) {
    const IBSONDocument document = JsonToBSON(EveryType, TJsonNull::Sent);
    const std::string relaxed = BSONToJson(document);
    // Relaxed escapes every "/" as "\/", inside base64 and regex patterns too. The 2020 date
    // becomes an ISO string, while the date -1 ms and "far" keep $numberLong.
    EXPECT_EQ(relaxed,
              "{\"i\":-5,\"l\":5000000000,\"d\":1.5,\"inf\":{\"$numberDouble\":\"-Infinity\"},"
              "\"dec\":{\"$numberDecimal\":\"1.10\"},\"date\":{\"$date\":\"2020-01-02T03:04:05.678Z\"},"
              "\"old\":{\"$date\":{\"$numberLong\":\"-1\"}},\"far\":{\"$date\":{\"$numberLong\":"
              "\"253402300800000\"}},"
              "\"oid\":{\"$oid\":\"5f0c2d0e9b1e8a3c4d5e6f70\"},"
              "\"bin\":{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"00\"}},"
              "\"old2\":{\"$binary\":{\"base64\":\"\\/\\/8=\",\"subType\":\"02\"}},"
              "\"u\":{\"$binary\":{\"base64\":\"c\\/\\/SZESzTGmQ6OfR38A11A==\",\"subType\":\"04\"}},"
              "\"ts\":{\"$timestamp\":{\"t\":123456789,\"i\":42}},"
              "\"re\":{\"$regularExpression\":{\"pattern\":\"a\\/"
              "b\",\"options\":\"i\"}},\"code\":{\"$code\":\"x+y\"},"
              "\"sym\":{\"$symbol\":\"s\"},\"lo\":{\"$minKey\":1},\"hi\":{\"$maxKey\":1},\"n\":null}");
    const std::string shell = BSONToJson(document, TJsonForm::Shell);
    // The shell form writes -1 ms as an ISODate of 1969 but "far" as new Date with its
    // milliseconds. $code, $symbol and the infinite double keep their Extended JSON form.
    EXPECT_EQ(shell,
              "{\"i\":-5,\"l\":NumberLong(5000000000),\"d\":1.5,\"inf\":{\"$numberDouble\":\"-Infinity\"},"
              "\"dec\":NumberDecimal(\"1.10\"),\"date\":ISODate(\"2020-01-02T03:04:05.678Z\"),"
              "\"old\":ISODate(\"1969-12-31T23:59:59.999Z\"),\"far\":new Date(253402300800000),"
              "\"oid\":ObjectId(\"5f0c2d0e9b1e8a3c4d5e6f70\"),\"bin\":BinData(0,\"AQI=\"),"
              "\"old2\":BinData(2,\"\\/\\/8=\"),\"u\":UUID(\"73ffd264-44b3-4c69-90e8-e7d1dfc035d4\"),"
              "\"ts\":Timestamp(123456789,42),\"re\":/a\\/b/i,\"code\":{\"$code\":\"x+y\"},"
              "\"sym\":{\"$symbol\":\"s\"},\"lo\":MinKey,\"hi\":MaxKey,\"n\":null}");
    // The byte comparison proves that neither written form loses anything, including the subtype
    // 02 binary and the null kept through TJsonNull::Sent.
    const std::string bytes = document->ToBytes();
    EXPECT_EQ(test::BytesToHex(BytesOf(relaxed)), test::BytesToHex(bytes));
    EXPECT_EQ(test::BytesToHex(BytesOf(shell)), test::BytesToHex(bytes));
}

// Binary data held as a byte array (as source values and loaded subtype 0 are) is binary in the
// text too, not a list of numbers.
TEST(ExtendedJsonWriteTest, ByteArraysAreWrittenAsBinary) {
    // A TVarArray of byte elements is built item by item and set beside a TBytes value holding the
    // same two bytes. Both must be written as subtype 00 with base64 "AQI=", and as BinData(0,...)
    // in the shell form.
    TVarArray bytes = TVarArray::Create(varByte, 2);
    bytes.Items = {Variant::Integer(varByte, 1), Variant::Integer(varByte, 2)};
    const IBSONDocument document = BuildBSON({"a", Variant(TBytes{1, 2}), "b", Variant(std::move(bytes))});
    EXPECT_EQ(BSONToJson(document), "{\"a\":{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"00\"}},"
                                    "\"b\":{\"$binary\":{\"base64\":\"AQI=\",\"subType\":\"00\"}}}");
    EXPECT_EQ(BSONToJson(document, TJsonForm::Shell),
              "{\"a\":BinData(0,\"AQI=\"),\"b\":BinData(0,\"AQI=\")}");
    // Reading the relaxed text back must rebuild the stored bytes, so both byte forms are stored
    // in BSON as the same subtype 00 binary.
    EXPECT_EQ(BytesOf(BSONToJson(document)), document->ToBytes());
}

} // namespace
} // namespace corvessa
