// Help, Homepage and Support Email find their files from the program's location and the XDG data
// folders, wherever the program was started from, and say so when there are none or when no
// program can show them.
#include "UiTestSupport.h"

#include "support/TestFolders.h"
#include "ui/UHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// Sets an environment variable for the test's life.
class TEnvironmentValue {
public:
    TEnvironmentValue(const char* name, const std::string& value) : Name_(name) {
        if (const char* old = std::getenv(name)) Old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironmentValue() {
        if (Old_)
            ::setenv(Name_, Old_->c_str(), 1);
        else
            ::unsetenv(Name_);
    }

private:
    const char* Name_;
    std::optional<std::string> Old_;
};

class Help : public ::testing::Test {
protected:
    Help() : Cwd_(QDir::currentPath()) { QDir::setCurrent(QString::fromStdString(Elsewhere.Path())); }
    ~Help() override { QDir::setCurrent(Cwd_); }

    test::TDialogRecorder Dialogs;
    test::TempDir Data, Elsewhere;
    TEnvironmentValue DataHome{"XDG_DATA_HOME", Data.File("home")};
    TEnvironmentValue DataDirs{"XDG_DATA_DIRS", Data.File("system")};
    // No program can be found to show a file.
    TEnvironmentValue Path{"PATH", Data.File("nothing")};

private:
    QString Cwd_;
};

TEST_F(Help, WithoutHelpFilesTheMessageNamesWhereTheyWereLookedFor) {
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList candidates = HelpFolderCandidates();
    EXPECT_EQ(candidates.value(0), QDir::cleanPath(program + "/../help"));
    EXPECT_EQ(candidates.value(1), QDir::cleanPath(program + "/../share/corvessa/help"));
    EXPECT_TRUE(candidates.contains(QString::fromStdString(Data.File("system")) + "/corvessa/help"));
    EXPECT_TRUE(FindHelpFolder().isEmpty());

    for (const auto open : {+[] { OpenHelpTopic(); }, +[] { OpenHomepage(); }, +[] { OpenSupportRequest(); }}) {
        Dialogs.Messages.clear();
        open();
        ASSERT_EQ(Dialogs.Messages.size(), 1);
        EXPECT_TRUE(Dialogs.Messages[0].startsWith("The help files were not found. They are looked for in:\n"));
        EXPECT_TRUE(Dialogs.Messages[0].contains(candidates.value(1)));
    }
}

TEST_F(Help, HelpFilesInAnXdgDataFolderAreFoundWhereverTheProgramWasStarted) {
    const std::string folder = Data.File("system") + "/corvessa/help";
    std::filesystem::create_directories(folder + "/logon");
    std::ofstream(folder + "/index.html") << "<html></html>";
    std::ofstream(folder + "/logon/sqlite_logon.html") << "<html></html>";
    EXPECT_EQ(FindHelpFolder(), QString::fromStdString(folder));

    // No viewer can be started here: the message names the page that was to be shown.
    const std::pair<void (*)(), std::string> cases[] = {
        {+[] { OpenHelpTopic("logon/sqlite_logon.html"); }, folder + "/logon/sqlite_logon.html"},
        {+[] { OpenHelpTopic("logon/missing.html"); }, folder + "/index.html"},
        {+[] { OpenHomepage(); }, Data.File("system") + "/corvessa/README.md"},
    };
    for (const auto& [open, shown] : cases) {
        Dialogs.Messages.clear();
        open();
        ASSERT_EQ(Dialogs.Messages.size(), 1) << shown;
        EXPECT_TRUE(Dialogs.Messages[0].startsWith(QString::fromStdString("No program could be started to show " + shown + ".")))
            << Dialogs.Messages[0].toStdString();
    }
}

} // namespace
} // namespace corvessa
