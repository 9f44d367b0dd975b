/*
 * Keeps a registry-style store in one INI file under the configuration folder: each key path is a
 * section and each value a key line, all percent-encoded. Reads load the file afresh on each call.
 * Writes go through Modify, which takes a lock, sets aside a damaged store and writes the file
 * once per change. A damaged store reads as empty.
 */
#include "platform/USettingsStore.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "platform/UFolders.h"
#include "platform/UIniFile.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvessa {

namespace {

// Key paths, names and values are stored percent-encoded where the INI form would not carry them
// through: "%", line breaks, characters that end a name or a section, and blanks at either end.
std::string Encode(const std::string& text, const char* specials) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Blanks and control characters at either end are encoded because INI parsing trims them:
        // " a" becomes "%20a".
        const bool atEdge = i == 0 || i + 1 == text.size();
        // A leading '[', ';' or '#' would turn the line into a header or a comment.
        const bool leadingMarker = i == 0 && (c == '[' || c == ';' || c == '#');
        // specials adds ']' for key paths, which would end a header, and '=' for names, which
        // would end the key.
        if (c == '%' || c == '\r' || c == '\n' || std::strchr(specials, c) || (atEdge && c <= ' ') || leadingMarker) {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        } else {
            encoded += char(c);
        }
    }
    return encoded;
}

std::string Decode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' not followed by two hex digits is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            decoded += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string EncodeKey(const std::string& key) { return Encode(key, "]"); }
std::string EncodeName(const std::string& name) { return Encode(name, "="); }
std::string EncodeValue(const std::string& value) { return Encode(value, ""); }

bool IsDamaged(const std::string& fileName) {
    try {
        const std::string content = ReadFileText(fileName);
        // A NUL, invalid UTF-8 or any malformed line makes the file damaged; so does an error
        // while reading it.
        if (content.find('\0') != std::string::npos || !IsValidUtf8(content)) return true;
        return TIniFile(fileName).MalformedLineCount() > 0;
    } catch (const std::exception&) {
        return true;
    }
}

// The store as it stands on disk; a damaged file reads as empty.
TIniFile Load() {
    const std::string fileName = TSettingsStore::FileName();
    if (FileExists(fileName) && IsDamaged(fileName)) {
        TLog::Global().Debug("Settings store \"" + fileName + "\" is damaged and is read as empty.");
        // readExisting false makes the next write replace the damaged text.
        return TIniFile(fileName, false);
    }
    return TIniFile(fileName);
}

// Runs one read-modify-write of the store under an exclusive lock shared with other processes.
template <typename Change> void Modify(Change change) {
    const std::string fileName = TSettingsStore::FileName();
    ForceDirectories(ExtractFilePath(fileName));
    // The lock lives in its own file, since the store itself is replaced on each write.
    const int lock = ::open((fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    try {
        // The damaged file is kept under ".damaged", and Load then starts from an empty store.
        if (FileExists(fileName) && IsDamaged(fileName)) ::rename(fileName.c_str(), (fileName + ".damaged").c_str());
        // The store holds saved passwords (encrypted), so it is readable by its owner only; a store
        // made with wider rights is narrowed before this write. A failure here is reported by the write.
        (void)SetFileMode(fileName, 0600);
        TIniFile store = Load();
        // Deferring makes one change write the file at most once, and not at all when nothing
        // changed.
        store.BeginUpdate();
        change(store);
        store.EndUpdate();
    } catch (...) {
        // Closing the descriptor also releases the flock.
        if (lock >= 0) ::close(lock);
        throw;
    }
    if (lock >= 0) ::close(lock);
}

} // namespace

std::string TSettingsStore::FileName() { return ConfigHomeFolder() + "/Quelvara/settings.ini"; }

std::optional<std::string> TSettingsStore::ReadValue(const std::string& key, const std::string& name) {
    const TIniFile store = Load();
    if (!store.ValueExists(EncodeKey(key), EncodeName(name))) return std::nullopt;
    // ValueExists first, so a missing value gives nullopt and an empty one gives "".
    return Decode(store.ReadString(EncodeKey(key), EncodeName(name), ""));
}

void TSettingsStore::WriteValue(const std::string& key, const std::string& name, const std::string& value) {
    Modify([&](TIniFile& store) { store.WriteString(EncodeKey(key), EncodeName(name), EncodeValue(value)); });
}

void TSettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    Modify([&](TIniFile& store) { store.DeleteKey(EncodeKey(key), EncodeName(name)); });
}

bool TSettingsStore::KeyExists(const std::string& key) { return Load().SectionExists(EncodeKey(key)); }

void TSettingsStore::DeleteKey(const std::string& key) {
    Modify([&](TIniFile& store) {
        for (const std::string& section : store.ReadSections()) {
            const std::string decoded = Decode(section);
            // Erases the key and all keys below it, compared without case: "A\B" erases "A\B" and
            // "A\B\C" but not "A\BC".
            if (SameText(decoded, key) || StartsText(key + "\\", decoded)) store.EraseSection(section);
        }
    });
}

std::vector<std::string> TSettingsStore::ValueNames(const std::string& key) {
    std::vector<std::string> names;
    for (const std::string& name : Load().ReadSection(EncodeKey(key))) names.push_back(Decode(name));
    return names;
}

std::vector<std::string> TSettingsStore::SubKeyNames(const std::string& key) {
    std::vector<std::string> children;
    const std::string prefix = key + "\\";
    for (const std::string& section : Load().ReadSections()) {
        const std::string decoded = Decode(section);
        if (!StartsText(prefix, decoded)) continue;
        // Only the first segment after the prefix counts: "A\B\C" under "A" gives "B"; repeats
        // (compared without case) and empty names are dropped.
        const std::string child = SplitString(decoded.substr(prefix.size()), '\\').front();
        bool known = false;
        for (const auto& existing : children) known = known || SameText(existing, child);
        if (!known && !child.empty()) children.push_back(child);
    }
    return children;
}

} // namespace corvessa
