// Vertical-bar and comma-delimited list texts of session-file keys.
#include "engine/UOptionLists.h"

#include "base/UStrUtils.h"

namespace corvessa {

namespace {

// Any byte at or below the space code counts: space, tab, line breaks and the other control
// characters. Read as unsigned, the bytes of multibyte UTF-8 characters lie above it, so they
// never count.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// An empty name is quoted, so that a list holding only an empty name is written as "" and reads
// back as one item rather than none.
bool NeedsQuotes(std::string_view name) {
    if (name.empty()) return true;
    for (char c : name) {
        if (IsBlankOrControl(c) || c == ',' || c == '"') return true;
    }
    return false;
}

} // namespace

std::string BarListText(const std::vector<std::string>& items) {
    return JoinStrings(items, "|");
}

std::vector<std::string> ReadBarList(std::string_view text) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return {};
    return SplitString(trimmed, '|');
}

// Names are joined by commas, and a quoted name has each inner quote doubled; for example the two
// names a"b and c are written as "a""b",c.
std::string DelimitedListText(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        const std::string& name = items[i];
        if (!NeedsQuotes(name)) {
            text += name;
            continue;
        }
        text += '"';
        for (char c : name) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// Reads what DelimitedListText writes. Blanks around names and commas are skipped. A quoted name
// ends at a lone quote, and a quote left open runs to the end of the text. An unquoted name ends
// at a blank, a control character or a comma, so "a b" reads as the two names a and b.
std::vector<std::string> ReadDelimitedList(std::string_view text) {
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (p < n && IsBlankOrControl(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string name;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    // Two quotes in a row inside a quoted name stand for one quote and do not end
                    // the name.
                    if (p + 1 < n && text[p + 1] == '"') {
                        name += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                name += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < n && !IsBlankOrControl(text[p]) && text[p] != ',')
                ++p;
            name.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(name));
        skipBlanks();
        if (p < n && text[p] == ',') {
            ++p;
            // A comma with nothing at all after it stands for a last empty name, so "a," reads as
            // a and an empty name. With a blank after the comma, as in "a, ", only a is read.
            if (p == n) items.emplace_back();
            skipBlanks();
        }
    }
    return items;
}

} // namespace corvessa
