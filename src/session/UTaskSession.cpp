// Savable sessions: file settings, recent lists, ".bak" copies and the default session folder.
#include "session/UTaskSession.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "platform/UMyIniFile.h"
#include "platform/USettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace corvessa {

namespace {
std::string ValueName(int i) {
    return "File" + std::to_string(i + 1);
}
} // namespace

std::vector<std::string> TRecentList::Items() const {
    std::vector<std::string> items;
    if (Key_.empty()) return items;
    for (int i = 0; i < MaxCount; ++i) {
        const std::optional<std::string> value = TSettingsStore::ReadValue(Key_, ValueName(i));
        if (value && !value->empty()) items.push_back(*value);
    }
    return items;
}

void TRecentList::Store(const std::vector<std::string>& items) {
    for (int i = 0; i < MaxCount; ++i) {
        if (i < static_cast<int>(items.size()))
            TSettingsStore::WriteValue(Key_, ValueName(i), items[i]);
        else if (TSettingsStore::ReadValue(Key_, ValueName(i)))
            TSettingsStore::DeleteValue(Key_, ValueName(i));
    }
}

void TRecentList::Add(const std::string& fileName) {
    Failure.clear();
    if (Key_.empty() || fileName.empty()) return;
    try {
        std::vector<std::string> items = Items();
        items.erase(std::remove(items.begin(), items.end(), fileName), items.end());
        items.insert(items.begin(), fileName);
        if (items.size() > MaxCount) items.resize(MaxCount);
        Store(items);
    } catch (const std::exception& error) {
        Failure = error.what();
        TLog::Global().Debug("The recent sessions list cannot be stored: " + Failure);
    }
}

void TRecentList::Remove(const std::string& fileName) {
    if (Key_.empty()) return;
    std::vector<std::string> items = Items();
    items.erase(std::remove(items.begin(), items.end(), fileName), items.end());
    Store(items);
}

void TTaskSession::SetFileSetting(const TSessionFileSetting& setting) {
    Filter = setting.Filter;
    DefaultExt = setting.DefaultExt;
    SectionName = setting.SectionName;
    RecentList_.SetKey(std::string(ProductRegistryKey) + "\\" + setting.RegistryKey);
}

void TTaskSession::EnsureSectionName() {
    if (SectionName.empty()) SectionName = "Convert";
}

namespace {

// The ".bak" copy of a session file, with the file's own rights: a session that holds a stored
// password is readable by its owner only, and so is its copy, from before the first byte goes in.
void WriteBackup(const std::string& fileName) {
    const std::string backup = fileName + ".bak";
    struct stat original {};
    if (::stat(fileName.c_str(), &original) == 0) (void)SetFileMode(backup, original.st_mode & 0777);
    WriteFileAtomically(backup, ReadFileText(fileName));
}

} // namespace

void TTaskSession::Save(const std::string& fileName) {
    FileName = fileName;
    // An empty file (made by the save dialog's check) has nothing worth a backup.
    if (FileExists(fileName) && !ReadFileText(fileName).empty()) WriteBackup(fileName);
    RecentList_.Add(fileName);
    SaveOptions(fileName);
}

void TTaskSession::Load(const std::string& fileName) {
    const TMyIniFile ini(fileName);
    Load(ini, fileName);
}

void TTaskSession::Load(const TIniFile&, const std::string& fileName) {
    FileName = fileName;
    RecentList_.Add(fileName);
    EnsureSectionName();
}

bool TTaskSession::IsModified() {
    if (FileName.empty()) return true;
    // A save updates the file in place, keeping its other lines: the session is saved into a copy
    // of the file, readable by its owner only, and the two texts are compared.
    const std::string probe = FileName + ".compare~";
    try {
        const std::string stored = ReadFileText(FileName);
        if (!SetFileMode(probe, 0600)) throw EInOutError(errno, "Cannot create \"" + probe + "\"");
        WriteFileAtomically(probe, stored);
        SaveOptions(probe);
        const bool modified = ReadFileText(probe) != stored;
        DeleteFile(probe);
        return modified;
    } catch (const std::exception& e) {
        DeleteFile(probe);
        TLog::Global().Debug("IsModified: can not compare with " + FileName + ": " + e.what());
        return true;
    }
}

std::string TTaskSession::DisplayName() const {
    return FileName.empty() ? Description() : FileName;
}

std::string DefaultSessionFolder() {
    const std::string folder = IncludeTrailingPathDelimiter(DocumentsFolder()) + "Corvessa/";
    if (!ForceDirectories(folder)) throw EInOutError(0, "Cannot create \"" + folder + "\"");
    return folder;
}

std::string CompleteSessionFileName(const std::string& name, const std::string& defaultExt) {
    std::string result = Trim(name);
    if (result.empty()) return result;
    if (ExtractFilePath(result).empty()) result = DefaultSessionFolder() + ReplaceAll(result, " ", "_");
    if (ExtractFileExt(result).empty()) result += "." + defaultExt;
    return result;
}

} // namespace corvessa
