// SQLite logon settings in their three stores (settings store, session-file section, command
// line), entry-name escaping, the recent list and validation.
#include "base/UExceptions.h"
#include "platform/UIniFile.h"
#include "platform/USettingsStore.h"
#include "sourcedb/UPasswordCrypt.h"
#include "sourcedb/USqliteConnection.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/TestFolders.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvessa;

namespace {

// Fixture. SetUp deletes the recent-list key, so entries saved by earlier tests never show up in
// GetRecentList. Dir is a temporary folder for session files.
struct SqliteLogonOption : ::testing::Test {
    void SetUp() override { TSettingsStore::DeleteKey("Software\\Quelvara\\SqliteList"); }
    test::TempDir Dir;
    // This must match the key cleared in SetUp and the one GetListKey returns. Each entry is a
    // subkey named by this key, a backslash and the escaped database name.
    const std::string ListKey = "Software\\Quelvara\\SqliteList";
};

// Builds an option with the fields under test and UseUnicode "True". The settings store and the
// session file write that as "1" and read it back as "True".
TSqliteDBLogonOption Filled(const std::string& database, const std::string& password, bool savePassword) {
    TSqliteDBLogonOption option;
    option.Database = database;
    option.Password = password;
    option.SavePassword = savePassword;
    option.UseUnicode = "True";
    return option;
}

} // namespace

// EscapeKeyName turns each backslash into two forward slashes, so a Windows path can be one
// settings-store key name. UnescapeKeyName reverses this and also reads the "_$slash$_" marker as
// a backslash.
TEST_F(SqliteLogonOption, EntryNamesEscapeBackslashes) {
    EXPECT_EQ(EscapeKeyName("C:\\data\\stock.db"), "C://data//stock.db");
    EXPECT_EQ(UnescapeKeyName("C://data//stock.db"), "C:\\data\\stock.db");
    EXPECT_EQ(UnescapeKeyName("a_$slash$_b"), "a\\b");
    // A path that already uses forward slashes comes back unchanged after escaping and unescaping.
    EXPECT_EQ(UnescapeKeyName(EscapeKeyName("/home/u/x.db")), "/home/u/x.db");
}

TEST_F(SqliteLogonOption, RegistryEntriesKeepThePasswordOnlyWhenAskedTo) {
    // With SavePassword true, the entry keeps the password as EncryptPassword output and sets
    // PasswordEncrypted to "1". Booleans are written as "1"/"0", and no SSH values are written
    // while UseSSH is false.
    TSqliteDBLogonOption saved = Filled("C:\\data\\stock.db", "p\xC3\xA4ss", true);
    saved.SaveToRegistry(saved.Database);
    // The subkey name is the escaped path, while the Database value inside it keeps the raw
    // backslash path.
    const std::string entry = ListKey + "\\C://data//stock.db";
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "Save Password"), "1");
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "PasswordEncrypted"), "1");
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "Password"), EncryptPassword("p\xC3\xA4ss"));
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "UseUnicode"), "1");
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "UseSSH"), "0");
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "SSHHost"), std::nullopt);
    EXPECT_EQ(TSettingsStore::ReadValue(entry, "Database"), "C:\\data\\stock.db");

    TSqliteDBLogonOption loaded;
    // LoadFromRegistry takes the raw path and escapes it itself. It decrypts the password because
    // PasswordEncrypted is "1", and maps UseUnicode "1" back to "True".
    loaded.LoadFromRegistry("C:\\data\\stock.db");
    EXPECT_EQ(loaded.Database, "C:\\data\\stock.db");
    EXPECT_EQ(loaded.Password, "p\xC3\xA4ss");
    EXPECT_TRUE(loaded.SavePassword);
    EXPECT_TRUE(loaded.PasswordEncrypted);
    EXPECT_EQ(loaded.UseUnicode, "True");

    TSqliteDBLogonOption unsaved = Filled("/db/other.db", "secret", false);
    unsaved.SaveToRegistry(unsaved.Database);
    // With SavePassword false, the Password value is still written, but empty.
    EXPECT_EQ(TSettingsStore::ReadValue(ListKey + "\\/db/other.db", "Password"), "");
    // The recent list holds every entry under ListKey, unescaped. Its order is not fixed, so it is
    // sorted before comparing.
    std::vector<std::string> recent = loaded.GetRecentList();
    std::sort(recent.begin(), recent.end());
    EXPECT_EQ(recent, (std::vector<std::string>{"/db/other.db", "C:\\data\\stock.db"}));
}

TEST_F(SqliteLogonOption, RegistryDefaultsAndPlainPasswords) {
    const std::string entry = ListKey + "\\plain.db";
    TSettingsStore::WriteValue(entry, "Password", "clear text");
    // LastTime is a subkey of the list key too, yet the recent list checked below still has only
    // plain.db.
    TSettingsStore::WriteValue(ListKey + "\\LastTime", "x", "1");
    TSqliteDBLogonOption option;
    option.LoadFromRegistry("plain.db");
    EXPECT_EQ(option.Password, "clear text") << "no PasswordEncrypted: taken as plain";
    // Values missing from the entry fall back to defaults: SavePassword false, UseUnicode "0" (not
    // "False"), UseSSH false.
    EXPECT_FALSE(option.SavePassword);
    EXPECT_EQ(option.UseUnicode, "0");
    EXPECT_FALSE(option.UseSSH);
    EXPECT_EQ(option.GetRecentList(), std::vector<std::string>{"plain.db"});

    // Once the entry claims to be encrypted, a non-hex Password makes the load throw, with
    // DecryptPassword's message.
    TSettingsStore::WriteValue(entry, "PasswordEncrypted", "1");
    TSettingsStore::WriteValue(entry, "Password", "not hex!");
    EXPECT_THROW(
        {
            try {
                option.LoadFromRegistry("plain.db");
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(), "Error: not a Hex String");
                throw;
            }
        },
        Exception);

    // The last server is a LastServer value on the list key itself, not inside an entry.
    option.SetLastServer("plain.db");
    EXPECT_EQ(option.GetLastServer(), "plain.db");
    EXPECT_EQ(TSettingsStore::ReadValue(ListKey, "LastServer"), "plain.db");
}

TEST_F(SqliteLogonOption, SshValuesTravelOnlyWhenATunnelIsAsked) {
    // The database password is empty and unsaved. The SSH password is still stored, because
    // SSHSavePassword is true.
    TSqliteDBLogonOption saved = Filled("/x.db", "", false);
    saved.UseSSH = true;
    saved.SSHOption->SSHHost = "gate";
    saved.SSHOption->SSHPort = 2222;
    saved.SSHOption->SSHUserName = "me";
    saved.SSHOption->SSHSavePassword = true;
    saved.SSHOption->SSHPassword = "ssh pw";
    saved.SaveToRegistry("/x.db");
    saved.SaveToIni(Dir.File("s.uld"), "SourceDB");
    // The SSH password is stored encrypted, so its plain text never appears in the settings store.
    EXPECT_NE(TSettingsStore::ReadValue(ListKey + "\\/x.db", "SSHPassword"), "ssh pw");

    // Store 0 is the settings store and store 1 the session-file section. Both must bring back the
    // same SSH fields, with the SSH password marked as having been encrypted.
    for (int store = 0; store < 2; ++store) {
        TSqliteDBLogonOption loaded;
        if (store == 0)
            loaded.LoadFromRegistry("/x.db");
        else
            loaded.LoadFromIni(Dir.File("s.uld"), "SourceDB");
        EXPECT_TRUE(loaded.UseSSH);
        EXPECT_EQ(loaded.SSHOption->SSHHost, "gate");
        EXPECT_EQ(loaded.SSHOption->SSHPort, 2222);
        EXPECT_EQ(loaded.SSHOption->SSHUserName, "me");
        EXPECT_EQ(loaded.SSHOption->SSHPassword, "ssh pw") << store;
        EXPECT_TRUE(loaded.SSHOption->SSHPasswordEncrypted);
    }
}

TEST_F(SqliteLogonOption, SessionFileSectionStoresThePasswordWheneverItIsSet) {
    const std::string file = Dir.File("session.uld");
    // A section written beforehand must survive the save, as checked just below.
    test::WriteFile(file, "[Convert]\nConvertType=x\n");
    // Unlike the settings store, the section keeps the encrypted password even though SavePassword
    // is false. It also writes DBType "Sqlite".
    TSqliteDBLogonOption saved = Filled("/data/\xC3\xA9t\xC3\xA9.db", "pw", false);
    saved.SaveToIni(file, "SourceDB");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Convert", "ConvertType", ""), "x");
    EXPECT_EQ(ini.ReadString("SourceDB", "SavePassword", ""), "0");
    EXPECT_EQ(ini.ReadString("SourceDB", "PasswordEncrypted", ""), "1");
    EXPECT_EQ(ini.ReadString("SourceDB", "Password", ""), EncryptPassword("pw"));
    EXPECT_EQ(ini.ReadString("SourceDB", "UseUnicode", ""), "1");
    EXPECT_EQ(ini.ReadString("SourceDB", "UseSSH", ""), "0");
    EXPECT_EQ(ini.ReadString("SourceDB", "DBType", ""), "Sqlite");
    EXPECT_FALSE(ini.ValueExists("SourceDB", "SSHHost"));
    EXPECT_EQ(ini.ReadString("SourceDB", "Database", ""), "/data/\xC3\xA9t\xC3\xA9.db");

    TSqliteDBLogonOption loaded;
    loaded.LoadFromIni(file, "SourceDB");
    EXPECT_EQ(loaded.Database, saved.Database);
    EXPECT_EQ(loaded.Password, "pw");
    EXPECT_EQ(loaded.UseUnicode, "True");

    // A hand-written section with no PasswordEncrypted, UseUnicode or SSH keys. The password is
    // taken as plain, UseUnicode becomes "False" and the SSH port 22.
    test::WriteFile(file, "[SourceDB]\nPassword=plain\nDatabase=/a.db\n");
    loaded.LoadFromIni(file, "SourceDB");
    EXPECT_EQ(loaded.Password, "plain");
    EXPECT_EQ(loaded.UseUnicode, "False");
    EXPECT_EQ(loaded.SSHOption->SSHPort, 22);
}

TEST_F(SqliteLogonOption, CommandLineKeysFallBacksAndText) {
    TSqliteDBLogonOption option;
    // Keys match regardless of case ("PASSWORD") and values are trimmed. The generic
    // database/password keys stand in when no sqlite_ key is given, the session key leaves these
    // fields alone, and "TRUE" is stored lower-cased.
    option.LoadFromCmdLine({{"session", "x.uld"},
                            {"database", " /d/fallback.db "},
                            {"PASSWORD", " pw "},
                            {"sqlite_unicode", "TRUE"}});
    EXPECT_EQ(option.Database, "/d/fallback.db");
    EXPECT_EQ(option.Password, "pw");
    EXPECT_EQ(option.UseUnicode, "true");
    // The sqlite_ keys win over the generic ones. With no sqlite_unicode key, UseUnicode goes back
    // to "False" rather than keeping "true".
    option.LoadFromCmdLine({{"sqlite_database", "/d/main.db"},
                            {"database", "/d/fallback.db"},
                            {"sqlite_password", "own"},
                            {"password", "other"}});
    EXPECT_EQ(option.Database, "/d/main.db");
    EXPECT_EQ(option.Password, "own");
    EXPECT_EQ(option.UseUnicode, "False");
    // Only the sqlite_ keys are written, each preceded by a space and its value quoted: database,
    // password, unicode.
    EXPECT_EQ(option.GetCmdLineText(),
              " sqlite_database=\"/d/main.db\" sqlite_password=\"own\" sqlite_unicode=\"False\"");
    option.UseSSH = true;
    // A true UseSSH shows as -1, and neither the database nor the password appears in the log
    // text.
    EXPECT_EQ(option.GetLogText(), "DBType: Sqlite, UseSSH: -1, UseUnicode: False");
    EXPECT_EQ(option.GetListKey(), "Software\\Quelvara\\SqliteList");
    EXPECT_EQ(option.GetDBType(), "Sqlite");
}

TEST_F(SqliteLogonOption, ValidateNamesTheProblem) {
    TSqliteDBLogonOption option;
    // An empty Database gives the first message and a missing file the second. An existing file
    // passes even when it is empty.
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ(option.ErrorMessage, "Please choose Sqlite file.");
    option.Database = Dir.File("absent.db");
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ(option.ErrorMessage, "File " + option.Database + " not exists.");
    test::WriteFile(option.Database, "");
    EXPECT_TRUE(option.Validate());
}

TEST_F(SqliteLogonOption, AppliesToAndLoadsFromTheConnection) {
    TSqliteDBLogonOption option = Filled("/a/b.db", "pw", false);
    TSqliteConnection connection;
    // Preparing and then applying copies Database, Password and UseUnicode, and sets the Direct
    // option to "True" and NativeDate to "False".
    option.PrepareConnection(connection);
    option.ApplyToConnection(connection);
    EXPECT_EQ(connection.Database, "/a/b.db");
    EXPECT_EQ(connection.Password, "pw");
    EXPECT_EQ(connection.SpecificOption("UseUnicode"), "True");
    EXPECT_EQ(connection.SpecificOption("Direct"), "True");
    EXPECT_EQ(connection.SpecificOption("NativeDate"), "False");
    TSqliteDBLogonOption back;
    // LoadFromConnection reads the same three fields back.
    back.LoadFromConnection(connection);
    EXPECT_EQ(back.Database, "/a/b.db");
    EXPECT_EQ(back.Password, "pw");
    EXPECT_EQ(back.UseUnicode, "True");
    // With no user, server or port the name is just the database. With them it is
    // user@server:port:database, and ":database" is dropped when the database is empty.
    EXPECT_EQ(back.GetConnectionName(connection), "/a/b.db");
    connection.Username = "u";
    connection.Server = "h";
    connection.Port = 5;
    EXPECT_EQ(back.GetConnectionName(connection), "u@h:5:/a/b.db");
    connection.Database = "";
    EXPECT_EQ(back.GetConnectionName(connection), "u@h:5");
}
