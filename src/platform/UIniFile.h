// INI profile files with the semantics of the classic profile API: sections and keys compared
// without regard to case, a key written again is updated in place, every other line (comments,
// foreign keys, blank lines) is kept, a missing section or file is created on the first write.
// Reads CR LF and LF files (and skips a UTF-8 byte-order mark, which writing keeps); writes LF.
// Values come back whole, however long. Each write replaces the file atomically, so a reader never
// sees half a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvessa {

// A read of an INI file from disk, or a write of one to disk.
enum class TIniFileAccess { Read, Write };
// Told of every read and write of an INI file, with the file's name; lets tests check how often a
// file is touched.
using TIniFileAccessObserver = std::function<void(const std::string& fileName, TIniFileAccess access)>;

class TIniFile {
public:
    // Reads the file when it exists; a missing file reads as empty. With readExisting false the
    // object starts empty and its first write replaces whatever the file held.
    explicit TIniFile(std::string fileName, bool readExisting = true);
    virtual ~TIniFile() = default;

    const std::string& FileName() const { return FileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // A missing or empty value, and here also one that does not read as the type, gives fallback.
    virtual int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
    // "1"/"0" and the other lenient forms (any number other than 0, "True", "False").
    virtual bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value); // "1" / "0"

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names in file order
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // Lines that are neither a section header, a key, a comment nor blank.
    int MalformedLineCount() const { return MalformedLines_; }
    // The text of the file as it stands in memory: its lines, each ended by LF (no byte-order mark).
    std::string Text() const;

    // Defers writing: changes collect in memory until UpdateFile writes them, or EndUpdate writes
    // them once (nothing when there were none).
    void BeginUpdate() { Deferred_ = true; }
    void EndUpdate();
    void UpdateFile();

    // Installs the observer of every INI file of the process (an empty one removes it).
    static void SetAccessObserver(TIniFileAccessObserver observer);

private:
    struct TLine {
        std::string Text;    // the line as it stands in the file, without its line end
        std::string Section; // header lines: the section's name
        std::string Key;     // key lines: the key's name
        bool IsHeader = false;
        bool IsKey = false;
    };
    // Index of the header line of the section, or -1.
    int FindSection(const std::string& section) const;
    // Index of the key's line within the section that starts at header index, or -1.
    int FindKey(int header, const std::string& key) const;
    int SectionEnd(int header) const; // one past the section's last line
    void Changed();

    std::string FileName_;
    std::vector<TLine> Lines_;
    int MalformedLines_ = 0;
    bool ByteOrderMark_ = false; // the file began with one
    bool Deferred_ = false;
    bool Pending_ = false; // changed since BeginUpdate
};

} // namespace corvessa
