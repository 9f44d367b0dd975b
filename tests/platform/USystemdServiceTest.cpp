// The watch's systemd user service: unit names made safe, systemd's quoting of the command line,
// the unit text for paths with blanks, "%" and "$", and installing and removing the unit with a
// user manager that answers and without one (a small systemctl of the test's own stands in, so no
// test depends on a running systemd).
#include "platform/USystemdService.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "platform/UProcess.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvessa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The unit name is "corvessa-" plus the file name without folder or extension. Every byte other
// than letters, digits, ".", "-" and "_" becomes "_", so a character of two bytes gives two
// underscores.
TEST(SystemdService, UnitNamesComeFromTheSessionFileNameMadeSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/orders.ula", "corvessa-orders.service"},
        {"/data/my orders.ula", "corvessa-my_orders.service"},
        {"/data/a%b$c'd\\e.uld", "corvessa-a_b_c_d_e.service"},
        {"/data/shop.v2-final_x.uls", "corvessa-shop.v2-final_x.service"},
        {"/data/k\xc3\xbcnde.ulq", "corvessa-k__nde.service"},
        {"relative/plain.ula", "corvessa-plain.service"},
    };
    for (const auto& [session, unit] : cases) EXPECT_EQ(ServiceUnitNameFor(session), unit) << session;
}

// Each word is wrapped in double quotes. "%" and "$" are doubled, while '"' and "\" get a
// backslash. Control characters become C-style escapes, a single quote stays as it is, and an
// empty word becomes "".
TEST(SystemdService, CommandWordsAreQuotedBySystemdsRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/corvessa", R"("/usr/bin/corvessa")"},
        {"session=/home/ann/My Sessions/a.ula", R"("session=/home/ann/My Sessions/a.ula")"},
        {"100% $HOME ${X}", R"("100%% $$HOME $${X}")"},
        {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
        {"it's", R"("it's")"},
        {"line\nbreak\ttab\x01", R"("line\nbreak\ttab\x01")"},
        {"", R"("")"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(SystemdQuote(word), quoted) << word;
}

TEST(SystemdService, TheUnitRunsTheWatchWithEveryPathQuoted) {
    const std::string session = "/home/ann/50% off/$shop \"v2\".ula";
    const std::string text = ServiceUnitText(
        session, {"/opt/cor vessa/corvessa", "session=" + session, "logfile=/home/ann/50% off/$shop \"v2\".log",
                  "watch=1"});
    // In the description, "%" is doubled, but "$" and the quotes stay as written.
    EXPECT_NE(text.find("\n[Unit]\nDescription=Corvessa keeps MongoDB in step with /home/ann/50%% off/$shop \"v2\".ula\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n[Service]\n"), std::string::npos) << text;
    // In ExecStart, each word is quoted on its own by the rules checked above, so "$" is doubled
    // there too.
    EXPECT_NE(text.find("\nExecStart=\"/opt/cor vessa/corvessa\" \"session=/home/ann/50%% off/$$shop \\\"v2\\\".ula\" "
                        "\"logfile=/home/ann/50%% off/$$shop \\\"v2\\\".log\" \"watch=1\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nRestart=on-failure\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[Install]\nWantedBy=default.target\n"), std::string::npos) << text;
    // A line break in the session's name cannot end the description line early.
    const std::string broken = ServiceUnitText("/x/a\nExecStartPre=/bin/false.ula", {"/bin/corvessa"});
    EXPECT_EQ(broken.find("\nExecStartPre="), std::string::npos) << broken;
}

TEST(SystemdService, SystemdAcceptsTheUnitOfAPathWithBlanksPercentDollarAndQuotes) {
    // Skipped where systemd-analyze is missing; the check needs nothing else of systemd.
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    TempDir folder;
    const std::string session = folder.Path() + "/50% $shop \"v2\" \\ x.ula";
    const std::string unit = folder.File("corvessa-watch.service");
    WriteFile(unit, ServiceUnitText(session, {CORVESSA_BINARY, "session=" + session, "watch=1"}));
    // Offline: it reads the file as the user manager would and reports bad quoting and escapes.
    const TCommandResult verified = RunCommand({"/usr/bin/systemd-analyze", "verify", unit});
    // The unit file is accepted only with exit status 0 and nothing written to stderr.
    EXPECT_EQ(verified.ExitStatus, 0) << verified.Errors << verified.Output << ReadFile(unit);
    EXPECT_EQ(verified.Errors, "") << ReadFile(unit);
}

// A systemctl of the test's own: records each call's arguments in calls.log and answers
// show-environment (the manager answering) with the exit code in the file "manager" (0 when it is
// absent); a call naming the word in the file "refuse" fails with a message.
class FakeSystemctl {
public:
    FakeSystemctl() {
        // "$1" is always "--user", so "$2" is the verb. Each call is appended to calls.log before
        // the script checks whether to answer show-environment or to refuse.
        WriteFile(Script(), "#!/bin/sh\n"
                            "echo \"$*\" >> '" + Folder.File("calls.log") + "'\n"
                            "if [ \"$2\" = show-environment ] && [ -f '" + Folder.File("manager") + "' ]; then\n"
                            "  exit \"$(cat '" + Folder.File("manager") + "')\"; fi\n"
                            "if [ -f '" + Folder.File("refuse") + "' ] && [ \"$2\" = \"$(cat '" + Folder.File("refuse") + "')\" ]; then\n"
                            "  echo \"Failed to $2 unit: Access denied\" >&2; exit 1; fi\n"
                            "exit 0\n");
    }
    std::string Script() const { return Folder.File("systemctl"); }
    std::vector<std::string> Command() const { return {"/bin/sh", Script()}; }
    std::string Calls() const { return ReadFile(Folder.File("calls.log")); }
    // Writes "1" so that show-environment fails, or "0" so that it succeeds, which is the same as
    // having no file.
    void ManagerAnswers(bool answers) const { WriteFile(Folder.File("manager"), answers ? "0" : "1"); }
    // Any later call whose verb equals this word exits 1 with an "Access denied" line on stderr.
    void Refuse(const std::string& verb) const { WriteFile(Folder.File("refuse"), verb); }

    // Holds the script, calls.log and the control files.
    TempDir Folder;
};

// Install first asks the manager with show-environment, then writes the unit under the units
// folder, creating it. It then reloads and enables the unit with "--now". Remove asks again,
// disables with "--now", deletes the file and reloads.
TEST(SystemdService, WithAManagerInstallingEnablesAndStartsAndRemovingStopsAndDisables) {
    FakeSystemctl systemctl;
    TempDir config;
    const std::string units = config.File("systemd/user");
    const TSystemdUserServices services(systemctl.Command(), units);

    const TServiceChange installed = services.Install("corvessa-shop.service", "[Service]\nExecStart=\"/bin/true\"\n");
    EXPECT_TRUE(installed.ManagerDidIt);
    EXPECT_TRUE(installed.CommandsToRun.empty());
    EXPECT_EQ(installed.UnitFile, units + "/corvessa-shop.service");
    EXPECT_EQ(ReadFile(installed.UnitFile), "[Service]\nExecStart=\"/bin/true\"\n");
    EXPECT_EQ(systemctl.Calls(), "--user show-environment\n--user daemon-reload\n"
                                 "--user enable --now corvessa-shop.service\n");

    // Clears the log so that only the removal's calls are compared.
    WriteFile(systemctl.Folder.File("calls.log"), "");
    const TServiceChange removed = services.Remove("corvessa-shop.service");
    EXPECT_TRUE(removed.ManagerDidIt);
    EXPECT_FALSE(FileExists(installed.UnitFile));
    EXPECT_EQ(systemctl.Calls(), "--user show-environment\n--user disable --now corvessa-shop.service\n"
                                 "--user daemon-reload\n");
    // Removing again finds nothing to stop and is no error.
    EXPECT_NO_THROW(services.Remove("corvessa-shop.service"));
}

// The manager is absent in two ways: the fake one answering 1, and a systemctl that does not
// exist. Either way the unit file is written or removed, and the commands to run by hand are
// returned, with the unit name in single quotes.
TEST(SystemdService, WithoutAManagerTheUnitIsWrittenOrRemovedAndTheCommandsAreGiven) {
    FakeSystemctl systemctl;
    systemctl.ManagerAnswers(false);
    TempDir config;
    const std::string units = config.File("systemd/user");
    for (const TSystemdUserServices& services :
         {TSystemdUserServices(systemctl.Command(), units), TSystemdUserServices({"/nonexistent/systemctl"}, units)}) {
        const TServiceChange installed = services.Install("corvessa-my_shop.service", "unit text\n");
        EXPECT_FALSE(installed.ManagerDidIt);
        EXPECT_EQ(ReadFile(installed.UnitFile), "unit text\n");
        EXPECT_EQ(installed.CommandsToRun, (std::vector<std::string>{"systemctl --user daemon-reload",
                                                                      "systemctl --user enable --now "
                                                                      "'corvessa-my_shop.service'"}));
        // Enabled by hand as told: removing takes the enabling link away too.
        ASSERT_TRUE(ForceDirectories(units + "/default.target.wants"));
        ASSERT_EQ(symlink(installed.UnitFile.c_str(), (units + "/default.target.wants/corvessa-my_shop.service").c_str()),
                  0);
        const TServiceChange removed = services.Remove("corvessa-my_shop.service");
        EXPECT_FALSE(removed.ManagerDidIt);
        EXPECT_FALSE(FileExists(installed.UnitFile));
        struct stat link {};
        // lstat does not follow the link, so its failure shows that the link itself is gone.
        EXPECT_NE(lstat((units + "/default.target.wants/corvessa-my_shop.service").c_str(), &link), 0);
        EXPECT_EQ(removed.CommandsToRun, (std::vector<std::string>{"systemctl --user stop 'corvessa-my_shop.service'",
                                                                    "systemctl --user daemon-reload"}));
    }
    // Only the fake writes to the log: its Install and Remove each asked once, and nothing more
    // was called.
    EXPECT_EQ(systemctl.Calls(), "--user show-environment\n--user show-environment\n") << "nothing but the question";
}

// The error text is the command line, then " failed: ", then the manager's stderr line without its
// newline.
TEST(SystemdService, AStepTheManagerRefusesIsAnErrorWithItsWords) {
    FakeSystemctl systemctl;
    systemctl.Refuse("enable");
    TempDir config;
    const TSystemdUserServices services(systemctl.Command(), config.File("systemd/user"));
    try {
        services.Install("corvessa-shop.service", "unit\n");
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(),
                     "systemctl --user enable --now corvessa-shop.service failed: Failed to enable unit: Access denied");
    }
}

} // namespace
} // namespace corvessa
