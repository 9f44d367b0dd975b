// The JSON reader on texts beyond ASCII: strings that mix literal UTF-8 with escapes (surrogate
// pairs made of two escapes, lone surrogates), keys without quotes, text that is not valid UTF-8
// with ill-formed sequences that never swallow the bytes after them, and error positions counted in
// UTF-16 code units after characters of several bytes.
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
        {"{\"a\":\"\\ud83d\xC3\xA9\"}", "a", "\xEF\xBF\xBD\xC3\xA9"},            // high surrogate alone
        {"{\"a\":\"\\ude00\"}", "a", "\xEF\xBF\xBD"},                             // low surrogate alone
        {"{\"a\":\"\\ud83d\\n\"}", "a", "\xEF\xBF\xBD\n"},                        // pair broken by an escape
        {"{\"a\":\"\xE6\x97\xA5\\n\xE6\x9C\xAC\\\"\"}", "a", "\xE6\x97\xA5\n\xE6\x9C\xAC\""},
        {"{\"a\":\"\"}", "a", ""},
        {"{\"\xCE\xB1\xCE\xB2\":\"\xCE\xB3\"}", "\xCE\xB1\xCE\xB2", "\xCE\xB3"}, // quoted key beyond ASCII
        {"{cl\xC3\xA9 : \"v\"}", "cl\xC3\xA9", "v"},                             // key without quotes
        {"{\"a\":\"\x80z\"}", "a", "\xC2\x80z"},   // a stray continuation byte reads as U+0080
        // A lead byte without its continuation bytes is one character of its own: the bytes after
        // it are read as they are.
        {"{\"s\":\"caf\xE9 au lait\"}", "s", "caf\xC3\xA9 au lait"},
        {"{\"s\":\"Jos\xE9\",\"n\":\"1\"}", "n", "1"},
        {"{\"s\":\"Jos\xE9\",\"n\":\"1\"}", "s", "Jos\xC3\xA9"},
        {"{\"s\":\"\xF0\x9F\"}", "s", "\xC3\xB0\xC2\x9F"},
    };
    for (const TCase& c : cases) {
        const IBSONDocument document = JsonToBSON(c.Json);
        const Variant* value = document->Find(c.Key);
        ASSERT_NE(value, nullptr) << c.Json;
        ASSERT_EQ(value->VarType(), varOleStr) << c.Json;
        EXPECT_EQ(value->AsString(), c.Expected) << c.Json;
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
