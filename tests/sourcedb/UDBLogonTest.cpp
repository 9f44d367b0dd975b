// Logging on to a SQLite file from a session-file section, from the command line and by the
// check before a run, with their failure messages.
#include "base/ULog.h"
#include "platform/UMyIniFile.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

namespace {

// RegisterSourceDBClasses lets the factory build the "Sqlite" logon and connection. Table t holds
// one row, 42, which ReadA reads back to show which file is open.
struct SqliteLogon : ::testing::Test {
    void SetUp() override {
        RegisterSourceDBClasses();
        Db.Exec("create table t(a); insert into t values (42);");
        Factory = std::make_unique<TDBObjectFactory>("Sqlite");
    }
    TDBLogon& Logon() { return Factory->GetDBLogon(); }
    // Writes a "SourceDB" section with password "pw" and the default UseUnicode, so after logon
    // the connection's UseUnicode option is "False". A non-empty sshHost also turns UseSSH on.
    std::string SessionFile(const std::string& database, const std::string& sshHost = "") {
        TSqliteDBLogonOption option;
        option.Database = database;
        option.Password = "pw";
        option.UseSSH = !sshHost.empty();
        option.SSHOption->SSHHost = sshHost;
        option.SaveToIni(Db.Folder().File("s.uld"), "SourceDB");
        return Db.Folder().File("s.uld");
    }
    // Queries through the factory's connection, so it needs a logon that succeeded.
    std::string ReadA() {
        TSqliteQuery query(Factory->GetConnection());
        query.Open("select a from t");
        return std::string(query.AsText(0));
    }
    SqliteTestDatabase Db;
    std::unique_ptr<TDBObjectFactory> Factory;
};

} // namespace

TEST_F(SqliteLogon, FromTheSessionFile) {
    EXPECT_TRUE(Logon().LogonByIni(TMyIniFile(SessionFile(Db.Path())), "SourceDB"));
    EXPECT_EQ(ReadA(), "42");
    EXPECT_EQ(Logon().GetConnectionName(), Db.Path());
    EXPECT_EQ(Factory->GetConnection().Password, "pw");
    EXPECT_EQ(Factory->GetConnection().SpecificOption("UseUnicode"), "False");
    EXPECT_EQ(Factory->GetConnection().SpecificOption("Direct"), "True");
}

TEST_F(SqliteLogon, FailuresNameTheDatabaseAndTheCause) {
    const std::string missing = Db.Folder().File("missing.db");
    try {
        Logon().LogonByIni(TMyIniFile(SessionFile(missing)), "SourceDB");
        FAIL();
    } catch (const Exception& error) {
        // rfind with position 0 tests for a prefix. The message must start with the route ("via
        // ini" or "via cmd") and the database, then carry SQLite's cause.
        EXPECT_EQ(error.Message().rfind("Can not via ini login database " + missing + ". ", 0), 0u)
            << error.Message();
        EXPECT_NE(error.Message().find("does not exist"), std::string::npos);
    }
    // A failed logon leaves the connection closed.
    EXPECT_FALSE(Factory->GetConnection().Connected());

    const std::string notDb = Db.Folder().File("not.db");
    // 2048 'n' bytes give a file that exists but is not a database, so the failure happens on
    // opening rather than on finding the file.
    test::WriteFile(notDb, std::string(2048, 'n'));
    try {
        Logon().LogonByCmdLine({{"sqlite_database", notDb}, {"sqlite_password", "pw"}});
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message().rfind("Can not via cmd login database " + notDb + ". ", 0), 0u)
            << error.Message();
        EXPECT_NE(error.Message().find("is encrypted or is not a database"), std::string::npos);
    }
    EXPECT_FALSE(Factory->GetConnection().Connected());
}

TEST_F(SqliteLogon, FromTheCommandLineWithTheFallbackKey) {
    // Only the generic database key is given, and the lower-cased unicode value is what reaches
    // the connection.
    EXPECT_TRUE(Logon().LogonByCmdLine({{"database", Db.Path()}, {"sqlite_unicode", "TRUE"}}));
    EXPECT_EQ(ReadA(), "42");
    EXPECT_EQ(Factory->GetConnection().SpecificOption("UseUnicode"), "true");
    // With no password the EncryptionAlgorithm option is "leDefault". After the logon below that
    // passes a password, it is "leTripleDES".
    EXPECT_EQ(Factory->GetConnection().SpecificOption("EncryptionAlgorithm"), "leDefault");

    // A second logon to another file really switches files.
    SqliteTestDatabase other("other.db");
    other.Exec("create table t(a); insert into t values (7);");
    EXPECT_TRUE(Logon().LogonByCmdLine({{"sqlite_database", other.Path()}, {"sqlite_password", "x"}}));
    EXPECT_EQ(ReadA(), "7");
    EXPECT_EQ(Factory->GetConnection().SpecificOption("EncryptionAlgorithm"), "leTripleDES");
}

TEST_F(SqliteLogon, ATunnelIsLoggedAsNotApplyingAndTheFileOpensDirectly) {
    const std::string file = SessionFile(Db.Path(), "gate");
    // The log is cleared so the search below sees only this logon's output.
    TDebugHelper::ClearLog();
    EXPECT_TRUE(Logon().LogonByIni(TMyIniFile(file), "SourceDB"));
    EXPECT_TRUE(Logon().GetLogonOption().UseSSH);
    EXPECT_NE(TDebugHelper::GetLog().find("SSH tunnels do not apply to SQLite files"), std::string::npos);
    // The SSH host still reaches the logon's SSH connection settings, although the file is opened
    // directly.
    EXPECT_EQ(Logon().SSHConnection().Host, "gate");
    EXPECT_EQ(ReadA(), "42");
}

TEST_F(SqliteLogon, CheckConnectionOpensOrReportsWithoutRaising) {
    std::string shown;
    // CheckConnection reports through OnShowError and returns false instead of throwing.
    Logon().OnShowError = [&](const std::string& message) { shown = message; };
    Factory->GetConnection().Database = Db.Path();
    EXPECT_TRUE(Logon().CheckConnection());
    // A second check while already connected also succeeds without showing anything.
    EXPECT_TRUE(Logon().CheckConnection());
    EXPECT_EQ(shown, "");
    // Disconnecting first makes the next check reopen with the new Database path.
    Factory->GetConnection().Disconnect();
    Factory->GetConnection().Database = Db.Folder().File("gone.db");
    EXPECT_FALSE(Logon().CheckConnection());
    EXPECT_NE(shown.find("gone.db"), std::string::npos);
}
