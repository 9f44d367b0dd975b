// The base of savable sessions: the kind's file settings, the recent-sessions list in the settings
// store, the session file name, and saving with a ".bak" copy of the file it replaces. Also the
// default session folder and the completion of a session file name typed without folder or
// extension.
#pragma once

#include "base/URttiUtil.h"
#include "session/UConvertSessionObjectFactory.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TIniFile;

// A most-recently-used list of file names under a settings-store key: values "File1" (newest) to
// "File10".
class TRecentList {
public:
    static constexpr int MaxCount = 10;

    void SetKey(const std::string& key) { Key_ = key; }
    const std::string& Key() const { return Key_; }
    std::vector<std::string> Items() const;
    // Puts fileName first, removing an earlier entry of it and entries beyond MaxCount. The list
    // is a convenience: when the settings cannot be written (a read-only or full folder) the reason
    // is kept in Failure and nothing else stops.
    void Add(const std::string& fileName);
    void Remove(const std::string& fileName);

    std::string Failure; // why the last Add could not store the list; empty when it could

private:
    void Store(const std::vector<std::string>& items);
    std::string Key_;
};

class TTaskSession : public TObject {
public:
    // FileName := fileName; copy an existing file to fileName + ".bak"; add it to the recent list;
    // SaveOptions.
    virtual void Save(const std::string& fileName);
    // Opens fileName once and loads the session from it.
    void Load(const std::string& fileName);
    // FileName := fileName; add it to the recent list; SectionName "Convert" when empty. The
    // subclass then loads its models from ini, the file opened on fileName.
    virtual void Load(const TIniFile& ini, const std::string& fileName);
    virtual bool Equals(const TTaskSession& other) const = 0;
    virtual void SaveOptions(const std::string& fileName) = 0;
    virtual bool IsBlank() const = 0;
    virtual std::unique_ptr<TTaskSession> NewSameKind() const = 0;
    virtual std::string Description() const = 0;

    // Copies the kind's filter, extension and section, and points the recent list at
    // "Software\Quelvara\Corvessa\" + the setting's registry key.
    void SetFileSetting(const TSessionFileSetting& setting);
    // True for a session never saved or loaded; otherwise saving it would change FileName (or the
    // file can no longer be read). What was saved is compared, not the state of a run.
    bool IsModified();
    // FileName when set, otherwise Description.
    std::string DisplayName() const;

    TRecentList& RecentList() { return RecentList_; }
    const TRecentList& RecentList() const { return RecentList_; }

    std::string FileName;
    std::string Filter;
    std::string DefaultExt;
    std::string SectionName;

protected:
    void EnsureSectionName();

private:
    TRecentList RecentList_;
};

// The user's documents folder + "/Corvessa/", created when missing.
std::string DefaultSessionFolder();

// A session file name as the save dialog completes it: a name without a folder has its blanks
// replaced by "_" and goes into the default session folder; a name without an extension gets
// "." + defaultExt. Empty for an empty (blank) name.
std::string CompleteSessionFileName(const std::string& name, const std::string& defaultExt);

} // namespace corvessa
