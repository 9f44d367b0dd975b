/*
 * Keeps the path and password of a SQLite source and carries them between the settings store,
 * session files, the command line and a TSqliteConnection. Each load and save first lets the base
 * class handle its own fields, then adds Database under the key "Database". The connection methods
 * mirror only Database, Password and the UseUnicode provider option.
 */
#include "sourcedb/USqliteDBLogonOption.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/USettingsStore.h"
#include "sourcedb/USqliteConnection.h"

namespace corvessa {

bool TSqliteDBLogonOption::Validate() {
    // Only the file's presence is checked here; whether it is a readable database shows at
    // Connect.
    if (Database.empty()) {
        ErrorMessage = "Please choose Sqlite file.";
        return false;
    }
    if (!FileExists(Database)) {
        ErrorMessage = "File " + Database + " not exists.";
        return false;
    }
    return true;
}

void TSqliteDBLogonOption::LoadFromRegistry(const std::string& entryName) {
    TDBLogonOption::LoadFromRegistry(entryName);
    Database = ReadRegText(EntryKey(entryName), "Database");
}

void TSqliteDBLogonOption::SaveToRegistry(const std::string& entryName) {
    TDBLogonOption::SaveToRegistry(entryName);
    TSettingsStore::WriteValue(EntryKey(entryName), "Database", Database);
}

void TSqliteDBLogonOption::ReadIni(const TIniFile& ini, const std::string& section) {
    TDBLogonOption::ReadIni(ini, section);
    Database = ini.ReadString(section, "Database", "");
}

void TSqliteDBLogonOption::WriteIni(TIniFile& ini, const std::string& section) const {
    TDBLogonOption::WriteIni(ini, section);
    ini.WriteString(section, "Database", Database);
}

void TSqliteDBLogonOption::LoadFromCmdLine(const TNameValueList& params) {
    // The prefixed key wins and the plain one is the fallback, so an empty sqlite_database also
    // falls back; the base class's fields are not read here.
    Database = Trim(NameValue(params, "sqlite_database"));
    if (Database.empty()) Database = Trim(NameValue(params, "database"));
    Password = Trim(NameValue(params, "sqlite_password"));
    if (Password.empty()) Password = Trim(NameValue(params, "password"));
    // Example: sqlite_unicode=TRUE gives "true"; a missing key gives "False", capitalized, unlike
    // the lower-cased input.
    UseUnicode = LowerCase(Trim(NameValue(params, "sqlite_unicode")));
    if (UseUnicode.empty()) UseUnicode = "False";
}

std::string TSqliteDBLogonOption::GetCmdLineText() const {
    // Values are put inside double quotes as they are, with no escaping.
    return " sqlite_database=\"" + Database + "\" sqlite_password=\"" + Password + "\" sqlite_unicode=\"" +
           UseUnicode + "\"";
}

void TSqliteDBLogonOption::LoadFromConnection(const TSqliteConnection& connection) {
    Database = connection.Database;
    Password = connection.Password;
    UseUnicode = connection.SpecificOption("UseUnicode");
}

void TSqliteDBLogonOption::ApplyToConnection(TSqliteConnection& connection) const {
    connection.Database = Database;
    connection.Password = Password;
    connection.SpecificOptions["UseUnicode"] = UseUnicode;
}

void TSqliteDBLogonOption::PrepareConnection(TSqliteConnection& connection) const {
    connection.SpecificOptions["Direct"] = "True";
    connection.SpecificOptions["NativeDate"] = "False";
}

} // namespace corvessa
