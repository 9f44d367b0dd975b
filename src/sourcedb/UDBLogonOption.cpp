/*
 * Implements the settings shared by every source-database logon type on top of the password
 * handling of TLogonOption. Each store method first runs the base method, then adds UseUnicode and
 * UseSSH, and adds the tunnel values only when UseSSH is set. A saved SSH password is kept
 * encrypted in the same way as the main one. LoadFromConnections and ApplyToConnections copy the
 * tunnel values between SSHOption and a TSSHConnection, and leave the database fields to the
 * type's own LoadFromConnection and ApplyToConnection. PrepareConnection and AfterConnect do
 * nothing here.
 */
#include "sourcedb/UDBLogonOption.h"

#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/USettingsStore.h"
#include "sourcedb/UPasswordCrypt.h"
#include "sourcedb/USqliteConnection.h"

namespace corvessa {

namespace {
// Gives the "True"/"False" form that UseUnicode holds, so values read from the settings store or a
// session file end up in the same form.
std::string BoolText(bool value) {
    return value ? "True" : "False";
}
} // namespace

TDBLogonOption::TDBLogonOption() : SSHOption(std::make_unique<TSSHConnectionOption>()) {}

// For example, the type name "Sqlite" gives the company key followed by "SqliteList".
std::string TDBLogonOption::GetListKey() const {
    return std::string(CompanyRegistryKey) + GetDBTypeName() + "List";
}

void TDBLogonOption::LoadFromRegistry(const std::string& entryName) {
    TLogonOption::LoadFromRegistry(entryName);
    const std::string key = EntryKey(entryName);
    const std::optional<std::string> useUnicode = TSettingsStore::ReadValue(key, "UseUnicode");
    // A stored value is normalised through StrToBoolDef, so any text it accepts as true becomes
    // "True" and anything else becomes "False".
    UseUnicode = useUnicode ? BoolText(StrToBoolDef(*useUnicode, false)) : "0";
    UseSSH = ReadRegBool(key, "UseSSH", false);
    // Without SSH, the tunnel fields keep whatever values they had before; they are neither read
    // nor cleared.
    if (!UseSSH) return;
    SSHOption->SSHHost = ReadRegText(key, "SSHHost");
    // A missing or non-numeric port falls back to 22.
    SSHOption->SSHPort = StrToIntDef(ReadRegText(key, "SSHPort"), 22);
    SSHOption->SSHUserName = ReadRegText(key, "SSHUserName");
    SSHOption->SSHSavePassword = ReadRegBool(key, "SSHSavePassword", false);
    SSHOption->SSHPasswordEncrypted = ReadRegBool(key, "SSHPasswordEncrypted", false);
    // The stored flag decides whether the text is decrypted, so an entry whose flag is false is
    // taken as plain text.
    SSHOption->SSHPassword =
        LoadStoredPassword(ReadRegText(key, "SSHPassword"), SSHOption->SSHPasswordEncrypted);
}

void TDBLogonOption::SaveToRegistry(const std::string& entryName) {
    TLogonOption::SaveToRegistry(entryName);
    const std::string key = EntryKey(entryName);
    // UseUnicode is written as a boolean through StrToBoolDef, so lower-case command-line text is
    // stored the same way as "True".
    WriteRegBool(key, "UseUnicode", StrToBoolDef(UseUnicode, false));
    WriteRegBool(key, "UseSSH", UseSSH);
    if (!UseSSH) return;
    TSettingsStore::WriteValue(key, "SSHHost", SSHOption->SSHHost);
    TSettingsStore::WriteValue(key, "SSHPort", std::to_string(SSHOption->SSHPort));
    TSettingsStore::WriteValue(key, "SSHUserName", SSHOption->SSHUserName);
    WriteRegBool(key, "SSHSavePassword", SSHOption->SSHSavePassword);
    // The flag is always written as true because the password below is stored only in encrypted
    // form or as empty text.
    WriteRegBool(key, "SSHPasswordEncrypted", true);
    // A password is kept only when SSHSavePassword is set; otherwise an empty value overwrites any
    // earlier one.
    TSettingsStore::WriteValue(key, "SSHPassword",
                               SSHOption->SSHSavePassword && !SSHOption->SSHPassword.empty()
                                   ? EncryptPassword(SSHOption->SSHPassword)
                                   : "");
}

void TDBLogonOption::ReadIni(const TIniFile& ini, const std::string& section) {
    TLogonOption::ReadIni(ini, section);
    UseUnicode = BoolText(ini.ReadBool(section, "UseUnicode", false));
    UseSSH = ini.ReadBool(section, "UseSSH", false);
    if (!UseSSH) return;
    SSHOption->SSHHost = ini.ReadString(section, "SSHHost", "");
    SSHOption->SSHPort = ini.ReadInteger(section, "SSHPort", 22);
    SSHOption->SSHUserName = ini.ReadString(section, "SSHUserName", "");
    SSHOption->SSHSavePassword = ini.ReadBool(section, "SSHSavePassword", false);
    SSHOption->SSHPasswordEncrypted = ini.ReadBool(section, "SSHPasswordEncrypted", false);
    SSHOption->SSHPassword =
        LoadStoredPassword(ini.ReadString(section, "SSHPassword", ""), SSHOption->SSHPasswordEncrypted);
}

void TDBLogonOption::WriteIni(TIniFile& ini, const std::string& section) const {
    TLogonOption::WriteIni(ini, section);
    ini.WriteBool(section, "UseUnicode", StrToBoolDef(UseUnicode, false));
    ini.WriteBool(section, "UseSSH", UseSSH);
    // DBType is written for every section before the SSH check, so a session file records its type
    // even without a tunnel.
    ini.WriteString(section, "DBType", GetDBTypeName());
    if (!UseSSH) return;
    ini.WriteString(section, "SSHHost", SSHOption->SSHHost);
    ini.WriteInteger(section, "SSHPort", SSHOption->SSHPort);
    ini.WriteString(section, "SSHUserName", SSHOption->SSHUserName);
    ini.WriteBool(section, "SSHSavePassword", SSHOption->SSHSavePassword);
    ini.WriteBool(section, "SSHPasswordEncrypted", true);
    ini.WriteString(section, "SSHPassword",
                    SSHOption->SSHPassword.empty() ? "" : EncryptPassword(SSHOption->SSHPassword));
}

std::string TDBLogonOption::GetLogText() const {
    // UseSSH is shown as -1 or 0 rather than as true/false.
    return "DBType: " + GetDBTypeName() + ", UseSSH: " + (UseSSH ? "-1" : "0") +
           ", UseUnicode: " + UseUnicode;
}

void TDBLogonOption::LoadFromConnections(const TSqliteConnection& connection, const TSSHConnection& tunnel) {
    // TSSHConnection::ForwardingActive always returns false, so this always leaves UseSSH false.
    UseSSH = tunnel.ForwardingActive();
    SSHOption->SSHHost = tunnel.Host;
    SSHOption->SSHPort = tunnel.Port;
    SSHOption->SSHUserName = tunnel.UserName;
    SSHOption->SSHPassword = tunnel.Password;
    LoadFromConnection(connection);
}

void TDBLogonOption::ApplyToConnections(TSqliteConnection& connection, TSSHConnection& tunnel) const {
    tunnel.Host = SSHOption->SSHHost;
    tunnel.Port = SSHOption->SSHPort;
    tunnel.UserName = SSHOption->SSHUserName;
    tunnel.Password = SSHOption->SSHPassword;
    ApplyToConnection(connection);
}

void TDBLogonOption::PrepareConnection(TSqliteConnection&) const {}

void TDBLogonOption::AfterConnect(TSqliteConnection&) const {}

std::string TDBLogonOption::GetConnectionName(const TSqliteConnection& connection) const {
    return ConnectionDisplayName(connection);
}

std::string ConnectionDisplayName(const TSqliteConnection& connection) {
    std::string name;
    if (!connection.Username.empty()) name += connection.Username + "@";
    if (!connection.Server.empty()) name += connection.Server + ":";
    if (connection.Port > 0) name += std::to_string(connection.Port) + ":";
    if (!connection.Database.empty()) name += connection.Database;
    // Drops the separator left behind when the last part present is the server or the port. For
    // example, server "h" with port 5432 and no database gives "h:5432:", which becomes "h:5432".
    // User "sa" with only the database "/d/a.db" gives "sa@/d/a.db".
    if (!name.empty() && name.back() == ':') name.pop_back();
    return name;
}

} // namespace corvessa
