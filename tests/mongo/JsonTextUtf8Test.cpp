// The JSON reader on texts beyond ASCII: strings that mix literal UTF-8 with escapes (surrogate
// pairs made of two escapes, lone surrogates), keys without quotes, text that is not valid UTF-8
// (its ill-formed sequences never swallow the bytes after them; a string holding one is binary with
// its exact bytes, a key holding one an error), and error positions counted in UTF-16 code units
// after characters of several bytes.
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa {
namespace {

TEST(JsonReadUtf8Test, StringsMixLiteralCharactersAndEscapes) {
    struct TCase {
        std::string Json, Key, Expected;
    };
    const TCase cases[] = {
        {"{\"a\":\"\xC3\xA9\\u00e9\xF0\x9F\x98\x80\\ud83d\\ude00x\"}", "a",
         "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"},
        {"{\"a\":\"\\ud83d\xC3\xA9\"}", "a", "\xEF\xBF\xBD\xC3\xA9"}, // high surrogate alone
        {"{\"a\":\"\\ude00\"}", "a", "\xEF\xBF\xBD"},                 // low surrogate alone
        {"{\"a\":\"\\ud83d\\n\"}", "a", "\xEF\xBF\xBD\n"},            // pair broken by an escape
        {"{\"a\":\"\xE6\x97\xA5\\n\xE6\x9C\xAC\\\"\"}", "a", "\xE6\x97\xA5\n\xE6\x9C\xAC\""},
        {"{\"a\":\"\"}", "a", ""},
        {"{\"\xCE\xB1\xCE\xB2\":\"\xCE\xB3\"}", "\xCE\xB1\xCE\xB2", "\xCE\xB3"}, // quoted key beyond ASCII
        {"{cl\xC3\xA9 : \"v\"}", "cl\xC3\xA9", "v"},                             // key without quotes
    };
    for (const TCase& c : cases) {
        const IBSONDocument document = JsonToBSON(c.Json);
        const Variant* value = document->Find(c.Key);
        ASSERT_NE(value, nullptr) << c.Json;
        ASSERT_EQ(value->VarType(), varOleStr) << c.Json;
        EXPECT_EQ(value->AsString(), c.Expected) << c.Json;
    }
}

// A string that is not valid UTF-8 keeps its exact bytes as binary (subtype 0), as the writer
// stores source text that is not valid UTF-8; the bytes after a bad sequence are read as they are.
TEST(JsonReadUtf8Test, StringsNotValidUtf8AreBinaryWithTheirExactBytes) {
    struct TCase {
        std::string Json, Key, Expected;
    };
    const TCase cases[] = {
        {"{\"s\":\"caf\xE9 au lait\"}", "s", "caf\xE9 au lait"}, // a lead byte without continuation
        {"{\"s\":\"Jos\xE9\",\"n\":1}", "s", "Jos\xE9"},         // at the end of the string
        {"{\"a\":\"\x80z\"}", "a", "\x80z"},                     // a stray continuation byte
        {"{\"s\":\"\xF0\x9F\"}", "s", "\xF0\x9F"},               // a sequence cut short
        {"{\"s\":\"\xC0\xAF\"}", "s", "\xC0\xAF"},               // an overlong form
        {"{\"s\":\"\xED\xA0\x80\"}", "s", "\xED\xA0\x80"},       // an encoded surrogate
        {"{\"s\":\"\xE9\\n\\u00e9\"}", "s", "\xE9\n\xC3\xA9"},   // escapes read, the bad byte kept
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Json);
        const IBSONDocument document = JsonToBSON(c.Json);
        const Variant* value = document->Find(c.Key);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->VarType(), varArray | varByte);
        EXPECT_EQ(std::string(value->AsBytes().begin(), value->AsBytes().end()), c.Expected);
    }
    // The member after a bad string, and a bad string as an array element.
    EXPECT_EQ(JsonToBSON("{\"s\":\"Jos\xE9\",\"n\":1}")->Item("n"), Variant(1));
    const Variant list = JsonToBSON("{\"s\":[\"ok\",\"\xE9\"]}")->Item("s");
    ASSERT_EQ(list.AsArray().Items.size(), 2u);
    EXPECT_EQ(list.AsArray().Items[1], Variant(TBytes{0xE9}));
}

TEST(JsonReadUtf8Test, KeysNotValidUtf8AreRefused) {
    for (const char* json : {"{\"caf\xE9\":1}", "{caf\xE9:1}"}) {
        try {
            JsonToBSON(json);
            ADD_FAILURE() << "no error for " << json;
        } catch (const EJsonDecodeException& error) {
            EXPECT_EQ(std::string(error.what()).rfind("JSON key is not valid UTF-8: 636166E9 (hex)\n(#2)", 0),
                      0u)
                << error.what();
        }
    }
}

TEST(JsonReadUtf8Test, ErrorPositionsCountUtf16CodeUnits) {
    struct TCase {
        std::string Json, Message;
    };
    const TCase cases[] = {
        // The emoji is two code units, so "x" is the 7th.
        {"{\"\xF0\x9F\x98\x80\":x}", "JSON Unrecognized value type\n(#7)\"{\"\xF0\x9F\x98\x80\": >>> x <<< }\""},
        {"{\"\xC3\xA9\":1} x", "JSON with unexpected data past end #9"},
        {"{\"a\":\"\xE6\x97\xA5\\q\"}", "JSON Unknown escape sequence\n(#9)\"...{\"a\":\"\xE6\x97\xA5\\ >>> q <<< \"}\""},
    };
    for (const TCase& c : cases) {
        try {
            JsonToBSON(c.Json);
            ADD_FAILURE() << "no error for " << c.Json;
        } catch (const EJsonDecodeException& error) {
            EXPECT_EQ(std::string(error.what()), c.Message) << c.Json;
        }
    }
}

} // namespace
} // namespace corvessa
