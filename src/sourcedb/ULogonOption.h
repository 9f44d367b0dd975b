// The base of every logon settings object (source database and MongoDB): the password with its
// stored forms, the recent-connection list in the settings store, and the SSH values a logon may
// carry. Derived classes add their own fields to the three stores.
#pragma once

#include "base/UNameValueList.h"
#include "base/URttiUtil.h"
#include "platform/UIniFile.h"

#include <string>
#include <vector>

namespace corvessa {

// Entry names of the recent-connection store: "\" is written as "//".
std::string EscapeKeyName(const std::string& name);
// "//" back to "\", then "_$slash$_" to "\".
std::string UnescapeKeyName(const std::string& name);

// The SSH values of a logon. The password is plain in memory.
class TSSHConnectionOption {
public:
    std::string SSHHost;
    int SSHPort = 22;
    std::string SSHUserName;
    bool SSHSavePassword = false;
    std::string SSHPassword;
    bool SSHPasswordEncrypted = false;
};

class TLogonOption : public TObject {
    CORVESSA_CLASS(TLogonOption)
public:
    std::string Password;
    bool SavePassword = false;
    bool PasswordEncrypted = false;
    std::string ErrorMessage;

    // The settings-store key that holds one entry per recent connection.
    virtual std::string GetListKey() const = 0;
    // Checks the settings before a run; false with ErrorMessage set when they cannot work.
    virtual bool Validate() = 0;
    // The recent-connection entry of that (unescaped) connection name.
    virtual void LoadFromRegistry(const std::string& entryName);
    virtual void SaveToRegistry(const std::string& entryName);
    // The session-file section: opens the file and calls ReadIni / WriteIni.
    virtual void LoadFromIni(const std::string& fileName, const std::string& section);
    virtual void SaveToIni(const std::string& fileName, const std::string& section);
    // The keys of the section on an open file; derived classes add theirs after the base's.
    virtual void ReadIni(const TIniFile& ini, const std::string& section);
    virtual void WriteIni(TIniFile& ini, const std::string& section) const;
    virtual std::string GetDBType() const = 0;
    virtual void LoadFromCmdLine(const TNameValueList& params) = 0;
    virtual std::string GetCmdLineText() const = 0;
    virtual std::string GetLogText() const { return ""; }

    // The settings-store key of one entry: GetListKey + "\" + EscapeKeyName(entryName).
    std::string EntryKey(const std::string& entryName) const;
    // Subkey names of the list key, without "LastTime", unescaped.
    std::vector<std::string> GetRecentList() const;
    // "LastServer" of the list key: the connection name of the last successful logon.
    std::string GetLastServer() const;
    void SetLastServer(const std::string& connectionName) const;

protected:
    // The store forms shared with derived classes: booleans as "1"/"0", read leniently.
    static bool ReadRegBool(const std::string& key, const std::string& name, bool fallback);
    static void WriteRegBool(const std::string& key, const std::string& name, bool value);
    static std::string ReadRegText(const std::string& key, const std::string& name); // "" when missing
    // Decrypts text when encrypted says so and text is not empty; otherwise text is plain.
    static std::string LoadStoredPassword(const std::string& text, bool encrypted);
};

} // namespace corvessa
