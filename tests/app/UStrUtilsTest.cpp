// UTF-8 validation, across the eight-byte ASCII steps and the sequences around them.
#include "app/UStrUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa {
namespace {

TEST(StrUtils, IsValidUtf8AcceptsWellFormedTextOnly) {
    const std::string ascii = "abcdefghijklmnopq"; // two full eight-byte steps and one byte more
    struct TCase {
        std::string Text;
        bool Valid;
    };
    const TCase cases[] = {
        {"", true},
        {ascii, true},
        {"Zoë Öztürk", true},
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\x80", false},             // a lone continuation byte
        {"\xFF", false},
    };
    for (const TCase& test : cases) {
        EXPECT_EQ(IsValidUtf8(test.Text), test.Valid) << test.Text;
        // The same sequence at every offset around the eight-byte steps, and cut off at the end.
        for (size_t at = 0; at <= ascii.size(); ++at) {
            const std::string placed = ascii.substr(0, at) + test.Text + ascii.substr(at);
            EXPECT_EQ(IsValidUtf8(placed), test.Valid) << "at " << at << ": " << test.Text;
        }
        if (test.Valid && !test.Text.empty() && static_cast<unsigned char>(test.Text.back()) >= 0x80) {
            EXPECT_FALSE(IsValidUtf8(ascii + test.Text.substr(0, test.Text.size() - 1))) << "cut: " << test.Text;
        }
    }
}

} // namespace
} // namespace corvessa
