/*
 * Holds the password part of every logon setting and the recent-connection list in the settings
 * store. Each entry lives under GetListKey plus the escaped connection name. The registry and
 * session-file methods read and write the password, its save flag and its encryption flag, and
 * derived classes call them before adding their own keys. Passwords are written encrypted or
 * empty, and are decrypted on load when the stored flag says so.
 */
#include "sourcedb/ULogonOption.h"

#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UMyIniFile.h"
#include "platform/USettingsStore.h"
#include "sourcedb/UPasswordCrypt.h"

namespace corvessa {

std::string EscapeKeyName(const std::string& name) {
    return ReplaceAll(name, "\\", "//");
}

std::string UnescapeKeyName(const std::string& name) {
    // Both escaped forms map back to "\", so entries written either way give the same name.
    return ReplaceAll(ReplaceAll(name, "//", "\\"), "_$slash$_", "\\");
}

std::string TLogonOption::EntryKey(const std::string& entryName) const {
    return GetListKey() + "\\" + EscapeKeyName(entryName);
}

std::vector<std::string> TLogonOption::GetRecentList() const {
    std::vector<std::string> names;
    for (const std::string& name : TSettingsStore::SubKeyNames(GetListKey()))
        if (name != "LastTime") names.push_back(UnescapeKeyName(name));
    return names;
}

std::string TLogonOption::GetLastServer() const {
    return ReadRegText(GetListKey(), "LastServer");
}

void TLogonOption::SetLastServer(const std::string& connectionName) const {
    TSettingsStore::WriteValue(GetListKey(), "LastServer", connectionName);
}

bool TLogonOption::ReadRegBool(const std::string& key, const std::string& name, bool fallback) {
    const std::optional<std::string> value = TSettingsStore::ReadValue(key, name);
    // A missing value and one that StrToBoolDef cannot read both give the fallback.
    return value ? StrToBoolDef(*value, fallback) : fallback;
}

void TLogonOption::WriteRegBool(const std::string& key, const std::string& name, bool value) {
    TSettingsStore::WriteValue(key, name, value ? "1" : "0");
}

std::string TLogonOption::ReadRegText(const std::string& key, const std::string& name) {
    return TSettingsStore::ReadValue(key, name).value_or("");
}

std::string TLogonOption::LoadStoredPassword(const std::string& text, bool encrypted) {
    // An empty text stays empty without being decrypted, so an unsaved password loads as "".
    return encrypted && !text.empty() ? DecryptPassword(text) : text;
}

void TLogonOption::LoadFromRegistry(const std::string& entryName) {
    const std::string key = EntryKey(entryName);
    SavePassword = ReadRegBool(key, "Save Password", false);
    PasswordEncrypted = ReadRegBool(key, "PasswordEncrypted", false);
    Password = LoadStoredPassword(ReadRegText(key, "Password"), PasswordEncrypted);
}

void TLogonOption::SaveToRegistry(const std::string& entryName) {
    const std::string key = EntryKey(entryName);
    WriteRegBool(key, "Save Password", SavePassword);
    // The flag is always true because the password is written only encrypted or empty; the read
    // side then decrypts it.
    WriteRegBool(key, "PasswordEncrypted", true);
    TSettingsStore::WriteValue(key, "Password",
                               SavePassword && !Password.empty() ? EncryptPassword(Password) : "");
}

void TLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
    const TMyIniFile ini(fileName);
    ReadIni(ini, section);
}

void TLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
    TMyIniFile ini(fileName);
    ini.BeginUpdate();
    // WriteIni is virtual, so a derived class's keys are written inside the same
    // BeginUpdate/EndUpdate pair.
    WriteIni(ini, section);
    ini.EndUpdate();
}

void TLogonOption::ReadIni(const TIniFile& ini, const std::string& section) {
    SavePassword = ini.ReadBool(section, "SavePassword", false);
    PasswordEncrypted = ini.ReadBool(section, "PasswordEncrypted", false);
    Password = LoadStoredPassword(ini.ReadString(section, "Password", ""), PasswordEncrypted);
}

void TLogonOption::WriteIni(TIniFile& ini, const std::string& section) const {
    ini.WriteBool(section, "SavePassword", SavePassword);
    ini.WriteBool(section, "PasswordEncrypted", true);
    // An empty password is written as empty text, which LoadStoredPassword loads back as empty
    // without decrypting.
    ini.WriteString(section, "Password", Password.empty() ? "" : EncryptPassword(Password));
}

} // namespace corvessa
