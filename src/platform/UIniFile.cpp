/*
 * Holds an INI file as a list of its lines, each marked as header, key or other, so a write
 * changes only the lines it touches and everything else is written back as read. Lookups scan
 * linearly: FindSection finds the first matching header, SectionEnd runs to the next header, and
 * FindKey searches between the two. Every change goes through Changed, which rewrites the whole
 * file at once or, between BeginUpdate and EndUpdate, only marks it pending. A process-wide
 * observer is told of each read and write on disk.
 */
#include "platform/UIniFile.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"

#include <utility>

namespace corvessa {

namespace {
// A function-local static exists from its first use, whatever the order in which statics of other
// files start.
TIniFileAccessObserver& AccessObserver() {
    static TIniFileAccessObserver observer;
    return observer;
}

void Notify(const std::string& fileName, TIniFileAccess access) {
    if (AccessObserver()) AccessObserver()(fileName, access);
}
} // namespace

void TIniFile::SetAccessObserver(TIniFileAccessObserver observer) {
    AccessObserver() = std::move(observer);
}

TIniFile::TIniFile(std::string fileName, bool readExisting) : FileName_(std::move(fileName)) {
    if (!readExisting || !FileExists(FileName_)) return;
    Notify(FileName_, TIniFileAccess::Read);
    std::string content = ReadFileText(FileName_);
    // The mark is removed before parsing so it cannot become part of the first line's name; the
    // flag makes UpdateFile write it back.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) {
        content.erase(0, 3);
        ByteOrderMark_ = true;
    }
    std::string currentSection;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without LF is still taken; a file that ends in LF gives no extra empty line,
        // because start then equals the size.
        if (end == std::string::npos) end = content.size();
        std::string text = content.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        start = end + 1;

        TLine line;
        line.Text = text;
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const size_t close = trimmed.find(']');
            line.IsHeader = true;
            // A header without ']' takes everything after '[' as its name, so "[Main" names the
            // section "Main".
            line.Section = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            currentSection = line.Section;
        } else if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            const size_t equals = trimmed.find('=');
            if (equals != std::string::npos) {
                line.IsKey = true;
                line.Section = currentSection;
                // Keys before the first header get an empty section; lookups search only after a
                // header line, so such lines are kept but never read.
                line.Key = Trim(trimmed.substr(0, equals));
            } else {
                // The line is still kept as it stands; only the count changes.
                ++MalformedLines_;
            }
        }
        Lines_.push_back(std::move(line));
    }
}

int TIniFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < Lines_.size(); ++i)
        if (Lines_[i].IsHeader && SameText(Lines_[i].Section, section)) return int(i);
    return -1;
}

int TIniFile::SectionEnd(int header) const {
    size_t i = size_t(header) + 1;
    while (i < Lines_.size() && !Lines_[i].IsHeader) ++i;
    return int(i);
}

int TIniFile::FindKey(int header, const std::string& key) const {
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (Lines_[size_t(i)].IsKey && SameText(Lines_[size_t(i)].Key, key)) return i;
    return -1;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    const int header = FindSection(section);
    if (header < 0) return fallback;
    const int at = FindKey(header, key);
    if (at < 0) return fallback;
    const std::string& text = Lines_[size_t(at)].Text;
    // The value is everything after the first '=', trimmed: "a = b=c" gives "b=c".
    return Trim(std::string_view(text).substr(text.find('=') + 1));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    return StrToBoolDef(ReadString(section, key, ""), fallback);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TLine line;
    line.Text = key + "=" + value;
    line.Section = section;
    line.Key = key;
    line.IsKey = true;
    int header = FindSection(section);
    if (header < 0) {
        // A blank line separates the new section from non-blank text before it.
        if (!Lines_.empty() && !Trim(Lines_.back().Text).empty()) Lines_.push_back(TLine{});
        TLine headerLine;
        headerLine.Text = "[" + section + "]";
        headerLine.Section = section;
        headerLine.IsHeader = true;
        Lines_.push_back(std::move(headerLine));
        Lines_.push_back(std::move(line));
    } else if (const int at = FindKey(header, key); at >= 0) {
        // The stored spelling of the key is kept, so writing "name" over "Name" leaves
        // "Name=value".
        line.Key = Lines_[size_t(at)].Key;
        line.Text = line.Key + "=" + value;
        Lines_[size_t(at)] = std::move(line);
    } else {
        // After the section's last non-blank line, so a blank separator line stays in place.
        int insertAt = SectionEnd(header);
        while (insertAt > header + 1 && Trim(Lines_[size_t(insertAt - 1)].Text).empty()) --insertAt;
        Lines_.insert(Lines_.begin() + insertAt, std::move(line));
    }
    Changed();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const int header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> sections;
    for (const auto& line : Lines_)
        if (line.IsHeader) sections.push_back(line.Section);
    return sections;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const int header = FindSection(section);
    if (header < 0) return keys;
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (Lines_[size_t(i)].IsKey) keys.push_back(Lines_[size_t(i)].Key);
    return keys;
}

void TIniFile::EraseSection(const std::string& section) {
    const int header = FindSection(section);
    if (header < 0) return;
    // Removes the header and every line up to the next header, comments and blank lines included.
    Lines_.erase(Lines_.begin() + header, Lines_.begin() + SectionEnd(header));
    Changed();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    const int header = FindSection(section);
    if (header < 0) return;
    const int at = FindKey(header, key);
    if (at < 0) return;
    Lines_.erase(Lines_.begin() + at);
    Changed();
}

void TIniFile::Changed() {
    if (Deferred_)
        Pending_ = true;
    else
        UpdateFile();
}

void TIniFile::EndUpdate() {
    Deferred_ = false;
    // Writes only when something changed since BeginUpdate, and clears that mark.
    if (std::exchange(Pending_, false)) UpdateFile();
}

std::string TIniFile::Text() const {
    std::string text;
    for (const auto& line : Lines_) {
        text += line.Text;
        text += '\n';
    }
    return text;
}

void TIniFile::UpdateFile() {
    Notify(FileName_, TIniFileAccess::Write);
    WriteFileAtomically(FileName_, (ByteOrderMark_ ? "\xEF\xBB\xBF" : "") + Text());
}

} // namespace corvessa
