// The command-line grammar, the environment passwords, the processor's failures that need no
// server, the shell quoting of batch files and the batch options.
#include "app/UCmdLineProcessor.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/UMongoLogonOption.h"
#include "platform/UIniFile.h"
#include "platform/UProcess.h"
#include "session/UBatchFile.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace corvessa;
using corvessa::test::ReadFile;
using corvessa::test::RunProgram;
using corvessa::test::TempDir;
using corvessa::test::WriteFile;

namespace {
using Words = std::vector<std::string>;

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    // Saves any current value, then sets the variable, or removes it when value is null; the
    // destructor restores the saved value or removes a variable that did not exist, so instances
    // for one name unwind correctly in reverse order.
    ScopedEnv(const char* name, const char* value) : Name_(name) {
        if (const char* old = std::getenv(name)) Old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (Old_) ::setenv(Name_, Old_->c_str(), 1);
        else ::unsetenv(Name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* Name_;
    std::optional<std::string> Old_;
};
} // namespace

TEST(CmdLineGrammar, SplitsAtBlanksAndQuotesGroupThem) {
    // Blanks and tabs separate words; quotes group text and are dropped even inside a word; a pair
    // of empty quotes keeps "empty=" as a word; empty text gives no words.
    const std::pair<std::string, Words> cases[] = {
        {"session=a.uld logfile=b.log", {"session=a.uld", "logfile=b.log"}},
        {"session=\"/my sessions/a b.uld\"   logfile=x", {"session=/my sessions/a b.uld", "logfile=x"}},
        {"  \"quoted whole=1\"  ", {"quoted whole=1"}},
        {"empty=\"\" next", {"empty=", "next"}},
        {"a\tb", {"a", "b"}},
        {"", {}},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(SplitCommandLine(text), words) << text;
}

TEST(CmdLineGrammar, NamesMatchWithoutCaseAndTheFirstOccurrenceCounts) {
    const Words params{"SESSION=first.uld", "session=second.uld", "justaword", "logFile= spaced.log ",
                       "sqlite_database=x=y"};
    // Names compare without case and the first match wins, so the upper-case "SESSION" hides the
    // later one.
    EXPECT_EQ(ParamValue(params, "session"), "first.uld");
    // Values are kept as written, blanks included.
    EXPECT_EQ(ParamValue(params, "LOGFILE"), " spaced.log ");
    EXPECT_EQ(ParamValue(params, "sqlite_database"), "x=y") << "only the first = splits";
    EXPECT_EQ(ParamValue(params, "justaword"), "") << "an argument without = matches no name";
    EXPECT_FALSE(ParamName("justaword").has_value());
    const TNameValueList list = ParamList(params);
    // ParamList keeps the four "name=value" words, the duplicate session included, and drops
    // "justaword"; NameValue matches without case too.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(NameValue(list, "Session"), "first.uld");
}

TEST(CmdLineGrammar, LogonParametersAreNamesHoldingDatabaseOrServer) {
    struct Case {
        Words Params;
        bool Expected;
    } cases[] = {
        {{"session=a.uld", "logfile=l"}, false},
        {{"session=a.uld", "sqlite_database=x.db"}, true},
        {{"MONGO_DATABASE=shop"}, true},
        {{"myserver=1"}, true},
        {{"session=database.uld"}, false}, // the value does not count
        {{"database"}, false},             // no name without "="
        {{"Host=h", "Port=1"}, false},
    };
    // A name containing "database" or "server" in any case makes logon parameters; values, bare
    // words, and "Host" or "Port" alone do not.
    for (const Case& c : cases) {
        TPellwickCmdLineProcessor processor(c.Params);
        EXPECT_EQ(processor.HasLogonParams(), c.Expected) << JoinStrings(c.Params, " ");
    }
}

TEST(CmdLineGrammar, EnvironmentPasswordsOnlyWhereTheCommandLineGivesNone) {
    ScopedEnv sqlite("CORVESSA_SQLITE_PASSWORD", "s3cret");
    ScopedEnv mongo("CORVESSA_MONGO_PASSWORD", "m0ngo");
    TNameValueList none{{"sqlite_database", "x.db"}};
    // The function returns the names it added, sqlite first, and puts the variables' values into
    // the list.
    EXPECT_EQ(AddEnvironmentPasswords(none), (Words{"sqlite_password", "mongo_password"}));
    EXPECT_EQ(NameValue(none, "sqlite_password"), "s3cret");
    EXPECT_EQ(NameValue(none, "mongo_password"), "m0ngo");

    // Names given on the command line in any case win: nothing is added and their values stay.
    TNameValueList given{{"SQLITE_PASSWORD", "cmd"}, {"Mongo_Password", "cmd2"}};
    EXPECT_TRUE(AddEnvironmentPasswords(given).empty());
    EXPECT_EQ(NameValue(given, "sqlite_password"), "cmd");

    TNameValueList shared{{"password", "both"}};
    EXPECT_TRUE(AddEnvironmentPasswords(shared).empty()) << "\"password\" serves both sides";

    // An empty variable counts as unset; this one is restored to "s3cret" first, then the outer
    // one restores the original.
    ScopedEnv emptySqlite("CORVESSA_SQLITE_PASSWORD", "");
    TNameValueList emptyVariable;
    EXPECT_EQ(AddEnvironmentPasswords(emptyVariable), Words{"mongo_password"});
}

TEST(CmdLineProcessor, FailuresWithoutServersGiveTheirMessageAndStatus) {
    TempDir dir;
    const std::string log = dir.File("run.log");
    std::ostringstream out;
    std::ostringstream err;
    // Without object factories there is nothing to log on to; the session checks still run.
    struct Case {
        Words Params;
        std::string LogLine;
        int Status;
    } cases[] = {
        {{"session=" + dir.File("missing.uld")}, "[error]\tsession file: " + dir.File("missing.uld") + " not exists.",
         ExitUsageError},
        {{"session=" + dir.File("upper.ULD")}, "[error]\tinvalid session file: " + dir.File("upper.ULD"),
         ExitUsageError},
    };
    // The file exists so that the second case fails on its upper-case extension rather than on a
    // missing file.
    WriteFile(dir.File("upper.ULD"), "[Convert]\n");
    for (Case& c : cases) {
        // Emptying the log per case keeps one case's lines from satisfying the next.
        test::WriteFile(log, "");
        c.Params.push_back("logfile=" + log);
        TPellwickCmdLineProcessor processor(c.Params);
        processor.Out = &out;
        processor.Err = &err;
        processor.Execute();
        EXPECT_EQ(processor.ExitStatus, c.Status) << c.LogLine;
        EXPECT_NE(ReadFile(log).find(c.LogLine), std::string::npos) << ReadFile(log);
        // "[error]\t" is 8 characters, so substr(8) is the bare message, which must also reach
        // standard error.
        EXPECT_NE(err.str().find(c.LogLine.substr(8)), std::string::npos) << "errors reach standard error";
    }
    // After the loop the log holds only the last, upper-case case.
    EXPECT_NE(ReadFile(log).find("[info]\t" + dir.File("upper.ULD")), std::string::npos)
        << "the path is logged before the extension is checked";
}

TEST(CmdLineProcessor, ALogFileThatCannotBeWrittenIsAUsageError) {
    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    // The folder does not exist, so the log cannot be opened; Execute returns false with the usage
    // status and names the path on standard error.
    TPellwickCmdLineProcessor processor({"logfile=" + dir.File("no/such/folder/run.log")});
    processor.Out = &out;
    processor.Err = &err;
    EXPECT_FALSE(processor.Execute());
    EXPECT_EQ(processor.ExitStatus, ExitUsageError);
    EXPECT_NE(err.str().find("Can not write log file " + dir.File("no/such/folder/run.log")), std::string::npos);
}

TEST(CmdLineProcessor, HelpAndVersion) {
    // Both spellings must print the whole help: every parameter, both environment variables,
    // "--version" and the exit statuses 0 to 3, each with two blanks on each side.
    for (const char* option : {"--help", "-h"}) {
        std::ostringstream out;
        TCmdLineProcessor processor({option});
        processor.Out = &out;
        EXPECT_TRUE(processor.Execute());
        EXPECT_EQ(processor.ExitStatus, ExitSuccess);
        for (const char* word : {"session=", "logfile=", "sqlite_database=", "sqlite_password=", "sqlite_unicode=",
                                 "mongo_host=", "mongo_port=", "mongo_database=", "mongo_username=",
                                 "mongo_password=", "mongo_auth_database=", "mongo_tls=", "mongo_tls_ca_file=",
                                 "mongo_connection_string=", "CORVESSA_SQLITE_PASSWORD", "CORVESSA_MONGO_PASSWORD",
                                 "--version", "Exit status", "  0  ", "  1  ", "  2  ", "  3  "})
            EXPECT_NE(out.str().find(word), std::string::npos) << option << " lacks " << word;
    }
    std::ostringstream out;
    TCmdLineProcessor processor({"--version"});
    processor.Out = &out;
    processor.Execute();
    // The version output is the program name, a blank, the build's version macro and a newline,
    // nothing else.
    EXPECT_EQ(out.str(), std::string("corvessa ") + CORVESSA_VERSION + "\n");
}

TEST(CmdLineGrammar, EveryParameterTheHelpNamesIsKnownAndNoOther) {
    const std::string usage = UsageText("corvessa");
    // Only help lines starting with two blanks and a lower-case name before "=" count, so "name="
    // in prose is ignored; 26 such lines are expected.
    const std::regex parameter(R"(\n  ([a-z_]+)=)");
    int named = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), parameter); it != std::sregex_iterator(); ++it) {
        ++named;
        EXPECT_TRUE(IsKnownParamName((*it)[1].str())) << (*it)[1].str();
        EXPECT_TRUE(IsKnownParamName(UpperCase((*it)[1].str()))) << "names match in any case";
    }
    EXPECT_EQ(named, 26);
    for (const char* plain : {"Host", "Port", "Database", "Username", "Password", "AuthDatabase", "TLS", "TLSCAFile",
                              "TLSAllowInvalidCertificates", "ConnectionString"})
        EXPECT_TRUE(IsKnownParamName(plain)) << plain;
    // Misspellings, a trailing blank, the empty name and a bare prefix are refused.
    for (const char* unknown : {"mongo_hots", "sesion", "log_file", "", "session ", "mongo_"})
        EXPECT_FALSE(IsKnownParamName(unknown)) << unknown;
}

TEST(BatchFile, ShellQuotingKeepsAnyTextOneInertWord) {
    TempDir dir;
    const std::string marker = dir.File("ran");
    const std::string texts[] = {
        "plain",
        "with blanks  and\ttabs",
        "it's \"quoted\"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`; touch " + marker,
        "back\\slash $HOME * ?",
        "new\nline",
        "",
        "'",
    };
    for (const std::string& text : texts) {
        // printf prints the one argument the shell made of the quoted word.
        const auto result = RunProgram({"/bin/sh", "-c", "printf '%s|' " + ShellQuote(text)});
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Output, text + "|") << text;
    }
    // The marker exists only if a command substitution or a ";" ran.
    EXPECT_FALSE(FileExists(marker)) << "a quoted word ran a command";
}

TEST(BatchFile, PasswordsAreMaskedWhateverTheyHold) {
    // Each non-empty password value becomes six stars; other values stay as they are.
    EXPECT_EQ(MaskPasswords(" sqlite_database=\"a.db\" sqlite_password=\"pw\" sqlite_unicode=\"False\""),
              " sqlite_database=\"a.db\" sqlite_password=\"******\" sqlite_unicode=\"False\"");
    EXPECT_EQ(MaskPasswords(" mongo_password=\"x\" Password=\"y\""), " mongo_password=\"******\" Password=\"******\"");
    // No password: nothing to hide, and no stars that suggest one.
    EXPECT_EQ(MaskPasswords(" Username=\"\" Password=\"\" Port=\"1\""), " Username=\"\" Password=\"\" Port=\"1\"");

    // Passwords with a quote, text shaped like another parameter, or leading stars must not change
    // the masked line or leak into it.
    for (const std::string password : {"simple", "with \"quote", "\" sqlite_unicode=\"", "******x"}) {
        TSqliteDBLogonOption sqlite;
        sqlite.Database = "/data/shop.db";
        sqlite.Password = password;
        const std::string shown = MaskedCmdLineText(sqlite);
        EXPECT_EQ(shown, " sqlite_database=\"/data/shop.db\" sqlite_password=\"******\" sqlite_unicode=\"\"") << password;
        // Masking works on the produced text; the option object keeps the real password.
        EXPECT_EQ(sqlite.Password, password) << "the settings keep the password";

        TMongoLogonOption mongo;
        mongo.Username = "shop";
        mongo.Password = password;
        EXPECT_EQ(MaskedCmdLineText(mongo).find(password), std::string::npos);
        EXPECT_NE(MaskedCmdLineText(mongo).find("mongo_password=\"******\""), std::string::npos);
    }
}

TEST(BatchFile, OptionsValidateInOrder) {
    TSqliteDBLogonOption sqlite;
    TMongoLogonOption mongo;
    TLogonBatchOptions options(&sqlite, &mongo);
    // With no sqlite database chosen, validation fails on that before any file name is checked.
    EXPECT_FALSE(options.Validate());
    EXPECT_EQ(options.ErrorMessage, "Please choose Sqlite file.");
    TempDir dir;
    sqlite.Database = dir.File("shop.db");
    // A database path with a file created there gets past the first check.
    WriteFile(sqlite.Database, "");
    struct Case {
        std::string Session, Log, Batch, Message;
    } cases[] = {
        {"", "l", "b", "Please enter sessoin file name."},
        {"s", "", "b", "Please enter log file name."},
        {"s", "l", "", "Please enter batch file name."},
        {"s", "l", "b", ""},
    };
    // Each case leaves one name empty, in the order session, log, batch; the first empty one sets
    // the message, and with all three given Validate passes with no message. The message is
    // cleared first so each case depends only on itself.
    for (const Case& c : cases) {
        options.ErrorMessage.clear();
        options.SessionFile = c.Session;
        options.LogFile = c.Log;
        options.BatchFile = c.Batch;
        EXPECT_EQ(options.Validate(), c.Message.empty());
        EXPECT_EQ(options.ErrorMessage, c.Message);
    }
}

TEST(BatchFile, DefaultNamesAndTheScriptLine) {
    EXPECT_EQ(TBatchOptions::DefaultLogFileFor("/w/a.uld"), "/w/a.log");
    EXPECT_EQ(TBatchOptions::DefaultBatchFileFor("/w/a.uld"), "/w/a.sh");
    // Only the first ".uld" is replaced, even inside a folder name, so "/w.uld/a.uld" becomes
    // "/w.sh/a.uld".
    EXPECT_EQ(TBatchOptions::DefaultBatchFileFor("/w.uld/a.uld"), "/w.sh/a.uld") << "the first occurrence";

    TBatchOptions options;
    options.ProgramFile = "/opt/my tools/corvessa";
    options.SessionFile = "/w/it's $(x).uld";
    options.LogFile = "/w/a.log";
    // Each word is single-quoted; a quote inside becomes '\'' (close, escaped quote, reopen), so
    // "$(x)" stays literal text.
    EXPECT_EQ(options.BatchFileText(), "#!/bin/sh\n'/opt/my tools/corvessa'  'session=/w/it'\\''s $(x).uld' "
                                       "'logfile=/w/a.log'\n");
}

TEST(BatchFile, CreatingWritesTheLogonSectionsPrivatelyAndAnExecutableScript) {
    TempDir dir;
    const std::string session = dir.File("a.uld");
    // The session starts with source and target values that CreateBatchFile must replace, and a
    // known mode that it should tighten.
    WriteFile(session, "[Convert]\nConvertType=TableToMongoCollection\n[SourceDB]\nDatabase=old.db\n"
                       "[TargetDB]\nHost=oldhost\n");
    ::chmod(session.c_str(), 0644);
    TSqliteDBLogonOption sqlite;
    sqlite.Database = dir.File("shop.db");
    sqlite.Password = "secret";
    TMongoLogonOption mongo;
    mongo.Host = "db.example";
    mongo.Port = 27018;
    TLogonBatchOptions options(&sqlite, &mongo);
    options.SessionFile = session;
    options.LogFile = dir.File("a.log");
    options.BatchFile = dir.File("a.sh");
    options.CreateBatchFile();

    struct stat info {};
    ASSERT_EQ(::stat(session.c_str(), &info), 0);
    // A stored password makes the session readable and writable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a session file holding a password is private";
    ASSERT_EQ(::stat(options.BatchFile.c_str(), &info), 0);
    // All three execute bits are set.
    EXPECT_EQ(info.st_mode & 0111, 0111u) << "the script is executable";

    TIniFile ini(session);
    EXPECT_EQ(ini.ReadString("SourceDB", "Database", ""), sqlite.Database);
    EXPECT_NE(ini.ReadString("SourceDB", "Password", ""), "");
    // The password field is filled, yet the plain text appears nowhere in the file.
    EXPECT_EQ(ReadFile(session).find("secret"), std::string::npos) << "the password is stored encrypted";
    EXPECT_EQ(ini.ReadString("TargetDB", "Host", ""), "db.example");
    EXPECT_EQ(ini.ReadString("TargetDB", "Port", ""), "27018");
    // Sections it does not write keep their values.
    EXPECT_EQ(ini.ReadString("Convert", "ConvertType", ""), "TableToMongoCollection");
    EXPECT_EQ(ReadFile(options.BatchFile), options.BatchFileText());

    // Without a password the file keeps its mode.
    const std::string open = dir.File("b.uld");
    WriteFile(open, "[Convert]\n");
    ::chmod(open.c_str(), 0644);
    // With the password cleared, the second file keeps its 0644 mode.
    sqlite.Password.clear();
    options.SessionFile = open;
    options.CreateBatchFile();
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}
