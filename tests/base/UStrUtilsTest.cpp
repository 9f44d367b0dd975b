// UTF-8 validation across the eight-byte ASCII steps; the UTF-8 to UTF-16 reading of ill-formed
// text (each bad byte one unit, the bytes after it kept); lengths, heads and tails counted the same
// way; the escaping of names and the excerpts of long values for log lines; counts grouped by
// thousands.
#include "base/UStrUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa {
namespace {

TEST(StrUtils, GroupedNumberGroupsTheThousands) {
    const std::vector<std::pair<int64_t, std::string>> cases{
        {0, "0"}, {412, "412"}, {2240, "2,240"}, {100000, "100,000"}, {1234567, "1,234,567"}, {-1000, "-1,000"}};
    for (const auto& [number, text] : cases) EXPECT_EQ(GroupedNumber(number), text);
}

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
        {"\xC1\xBF", false},         // overlong U+007F
        {"\xC2\x80", true},          // U+0080, the first two-byte character
        {"\xDF\xBF", true},          // U+07FF, the last
        {"\xC3(", false},            // a two-byte lead before ASCII
        {"\xC3\xC3\xA9", false},      // a two-byte lead before another lead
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

TEST(StrUtils, Utf8ToUtf16ReadsEachIllFormedByteAsOneUnitAndKeepsTheBytesAfterIt) {
    struct TCase {
        const char* Name;
        std::string Utf8;
        std::u16string Expected;
    };
    const TCase cases[] = {
        {"well formed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
        {"lead byte before ASCII", "caf\xE9 au lait", u"caf\u00E9 au lait"},
        {"lead byte at the end", "Jos\xE9", u"Jos\u00E9"},
        {"lead byte before a quote", "\"Jos\xE9\",\"n\":1", u"\"Jos\u00E9\",\"n\":1"},
        {"two-byte lead cut by ASCII", "\xC3z", u"\u00C3z"},
        {"four-byte lead with one continuation", "\xF0\x9F!", u"\u00F0\u009F!"},
        {"stray continuation byte", "\x80z", u"\u0080z"},
        {"overlong slash", "\xC0\xAF/", u"\u00C0\u00AF/"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
        {"surrogate", "\xED\xA0\x80x", u"\u00ED\u00A0\u0080x"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"bytes never in UTF-8", "\xFF\xFE", u"\u00FF\u00FE"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(Utf8ToUtf16(test.Utf8), test.Expected);
        EXPECT_EQ(Utf16Length(test.Utf8), test.Expected.size());
    }
}

TEST(StrUtils, HeadsAndTailsCountIllFormedBytesAsOneUnitAndNeverSplitACharacter) {
    struct TCase {
        std::string Utf8;
        size_t Units;
        std::string Head, Tail;
    };
    const TCase cases[] = {
        {"ab\xE9" "cd", 3, "ab\xE9", "\xE9" "cd"},
        {"\xE9\xE9\xE9", 2, "\xE9\xE9", "\xE9\xE9"},
        {"a\xF0\x9F\x98\x80" "b", 2, "a", "\xF0\x9F\x98\x80" "b"}, // the emoji is two units
        {"a\xF0\x9F\x98\x80" "b", 1, "a", "b"},
        {"a\xF0\x9F" "b", 2, "a\xF0", "\x9F" "b"}, // a cut sequence: one unit per byte
        {"abc", 5, "abc", "abc"},
    };
    for (const TCase& test : cases) {
        EXPECT_EQ(Utf16Head(test.Utf8, test.Units), test.Head) << test.Utf8 << " " << test.Units;
        EXPECT_EQ(Utf16Tail(test.Utf8, test.Units), test.Tail) << test.Utf8 << " " << test.Units;
    }
}

TEST(StrUtils, EscapeControlCharactersLeavesOneHarmlessLine) {
    struct TCase {
        std::string Text, Expected;
    };
    const TCase cases[] = {
        {"orders", "orders"},
        {"Zo\xC3\xAB \xE2\x82\xAC", "Zo\xC3\xAB \xE2\x82\xAC"},
        {"\x1B[31mred\x1B[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7F", "del\\x7f"},
        {"csi \xC2\x9B", "csi \\xc2\\x9b"}, // the C1 control U+009B
        {"latin1 \xE9t\xE9", "latin1 \\xe9t\\xe9"},
        {"cut \xF0\x9F", "cut \\xf0\\x9f"},
    };
    for (const TCase& test : cases) EXPECT_EQ(EscapeControlCharacters(test.Text), test.Expected);
}

TEST(StrUtils, TextExcerptShowsTheFirstCharactersAndTheSizeOfALongText) {
    EXPECT_EQ(TextExcerpt("short\ttext"), "short\\x09text");
    EXPECT_EQ(TextExcerpt(std::string(200, 'x')), std::string(200, 'x'));
    EXPECT_EQ(TextExcerpt(std::string(201, 'x')), std::string(200, 'x') + "... (201 bytes)");
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(TextExcerpt(accents, 3), "\xC3\xA9\xC3\xA9\xC3\xA9... (600 bytes)");
    EXPECT_EQ(TextExcerpt("\x1B\x1B\x1B", 2), "\\x1b\\x1b... (3 bytes)");
}

} // namespace
} // namespace corvessa
