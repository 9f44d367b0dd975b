/*
 * Tests application-wide helpers: creating registered classes by "unit.class" name, deriving the
 * app name from a path, the per-user data folder, config.ini defaults and overrides, the stored
 * launch-screen flag, the system-info text, the global application accessors, and how the argument
 * list chooses between opening a session file in the window and command-line mode. The tests share
 * the data-home folder, the settings store and the process-wide config, and the accessor test
 * needs that no application object is alive when it starts.
 */
#include "app/UApp.h"
#include "app/UPellwick.h"
#include "base/UExceptions.h"
#include "base/ULog.h"
#include "base/URttiUtil.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "platform/URegistry.h"
#include "support/TestFolders.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvessa;
using corvessa::test::WriteFile;

namespace {
// The base with two siblings lets a created object fit the base yet fail a cast to the other
// sibling.
class TBaseModel : public TObject {
    CORVESSA_CLASS(TBaseModel)
};
class TTableModel : public TBaseModel {
    CORVESSA_CLASS(TTableModel)
};
class TQueryModel : public TBaseModel {
    CORVESSA_CLASS(TQueryModel)
};
} // namespace

TEST(RttiUtil, CreatesByQualifiedNameAndReportsUnknownNamesAndBadCasts) {
    // Classes are registered under a unit name and then found by "unit.class", as the next line
    // shows.
    TRttiUtil::RegisterClass<TTableModel>("UTableModel");
    TRttiUtil::RegisterClass<TQueryModel>("UQueryModel");
    auto created = TRttiUtil::CreateObject("UTableModel.TTableModel");
    EXPECT_EQ(created->ClassName(), "TTableModel");
    // The second argument is named as the source type in a cast error, as the message checked
    // below shows.
    EXPECT_NE(TRttiUtil::CreateObjectAs<TBaseModel>("UQueryModel.TQueryModel", "TObject"), nullptr);

    // Clearing the log lets the search below find only what this failed creation writes.
    TDebugHelper::ClearLog();
    try {
        TRttiUtil::CreateObject("UMissing.TMissing");
        FAIL() << "an unknown class was created";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Can not find class type: UMissing.TMissing");
    }
    // The failure is both thrown and logged, with the "[error]" tag and a tab before the message.
    EXPECT_NE(TDebugHelper::GetLog().find("[error]\tCan not find class type: UMissing.TMissing"), std::string::npos);

    try {
        TRttiUtil::CreateObjectAs<TTableModel>("UQueryModel.TQueryModel", "TBaseModel");
        FAIL() << "a wrong class passed the cast";
    } catch (const EInvalidCast& error) {
        // The message gives the stated source type, the requested type and the class actually
        // created.
        EXPECT_STREQ(error.what(), "Cast Error: TBaseModel to TTableModel, Real type: TQueryModel");
    }
}

TEST(App, AppNameLosesOnlyALowerCaseExe) {
    EXPECT_EQ(AppNameFromPath("/opt/corvessa/bin/corvessa"), "corvessa");
    EXPECT_EQ(AppNameFromPath("C/Corvessa.exe"), "Corvessa");
    // Only a lower-case ".exe" is removed, so the upper-case suffix stays.
    EXPECT_EQ(AppNameFromPath("Corvessa.EXE"), "Corvessa.EXE");
}

TEST(App, AppDataFolderIsCreatedOrReportedWithItsPath) {
    const std::string folder = GetAppDataFolder("Corvessa");
    // The path ends in "/", so a file name can be appended directly, as the config test does with
    // "config.ini".
    EXPECT_EQ(folder, DataHomeFolder() + "/Corvessa/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const std::string blocked = DataHomeFolder() + "/blocked";
    // A regular file where a folder is needed makes creating "blocked/inner" fail; the error
    // quotes the full path.
    WriteFile(blocked, "a file where the folder should be");
    try {
        GetAppDataFolder("blocked/inner");
        FAIL() << "no error for a folder that cannot be made";
    } catch (const EInOutError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create \"" + blocked + "/inner\"");
    }
}

TEST(App, ConfigIniDefaultsAndValues) {
    const std::string configFile = GetAppDataFolder("Corvessa") + "config.ini";
    // With no file, the reload exposes the built-in defaults.
    std::filesystem::remove(configFile);
    ReloadAppConfig();
    EXPECT_FALSE(AppConfig().NotCreateEmptyExportFile);
    EXPECT_EQ(AppConfig().DefaultFieldType, "");
    EXPECT_TRUE(AppConfig().ReadAhead);
    // FerretDB 1.24 takes update commands of fewer than 100 statements in good time.
    EXPECT_EQ(AppConfig().MongoUpdateBatchSize, 90);

    WriteFile(configFile, "[DBExport]\nNotCreateEmptyExportFile=1\n[DBImport]\nDefaultFieldType=TEXT\n");
    ReloadAppConfig();
    EXPECT_TRUE(AppConfig().NotCreateEmptyExportFile);
    EXPECT_EQ(AppConfig().DefaultFieldType, "TEXT");

    // No [MongoDB] section was written yet, so this is still the default.
    EXPECT_TRUE(AppConfig().MongoShellJson);

    // "JsonForm=relaxed" turns MongoShellJson off, and UpdateBatchSize replaces the default 90
    // with 20.
    WriteFile(configFile, "[DBRead]\nReadAhead=0\n[MongoDB]\nJsonForm=relaxed\nUpdateBatchSize=20\n");
    ReloadAppConfig();
    EXPECT_FALSE(AppConfig().ReadAhead);
    EXPECT_EQ(AppConfig().MongoUpdateBatchSize, 20);
    EXPECT_FALSE(AppConfig().MongoShellJson);
    std::filesystem::remove(configFile);
    // Reloading without the file puts the defaults back for tests that run later in the process.
    ReloadAppConfig();
}

TEST(App, ShowLaunchIsTheNegationOfTheStoredFlag) {
    // An empty stored value reads as not set, so the launch screen shows.
    WriteRegString(ProductRegistryKey, "NotShowLaunch", "");
    EXPECT_TRUE(ShowLaunch());
    SetShowLaunch(false);
    EXPECT_EQ(ReadRegString(ProductRegistryKey, "NotShowLaunch"), "-1");
    EXPECT_FALSE(ShowLaunch());
    // The stored text is read as a boolean: "True" and nonzero numbers such as "7" hide the launch
    // screen; "False", "0" and unreadable text show it.
    for (const char* text : {"True", "7", "-1"}) {
        WriteRegString(ProductRegistryKey, "NotShowLaunch", text);
        EXPECT_FALSE(ShowLaunch()) << text;
    }
    for (const char* text : {"False", "0", "garbage"}) {
        WriteRegString(ProductRegistryKey, "NotShowLaunch", text);
        EXPECT_TRUE(ShowLaunch()) << text;
    }
}

TEST(App, SystemInfoHasThreeLinesWithoutConnections) {
    struct TestApp : TDataApp {
        using TDataApp::TDataApp;
        // Overriding RunGUI to return 0 gives a TDataApp that can be built here without a window.
        int RunGUI() override { return 0; }
    } app({}, "/usr/bin/corvessa");
    const std::string info = app.GetSystemInfo();
    const auto lines = SplitString(info, '\n');
    ASSERT_EQ(lines.size(), 3u) << info;
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1].rfind("System Language: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("System Decimal Separator: ", 0), 0u);
    // The separator line must carry a value after its label.
    EXPECT_GT(lines[2].size(), std::string("System Decimal Separator: ").size());
}

TEST(App, AccessorsSayWhenNoApplicationObjectExists) {
    // The accessors throw rather than return null when no application object exists.
    ASSERT_EQ(TApp::Instance(), nullptr);
    try {
        TApp::GetApp();
        FAIL() << "GetApp without an application object";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "TApp not create.");
    }
    try {
        GetPellwickApp();
        FAIL() << "GetPellwickApp without an application object";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "TPellwick not create.");
    }
    {
        // A "name=value" argument puts the app in command-line mode, and both accessors now return
        // this object.
        TCorvessa app({"session=x"}, "/usr/bin/corvessa");
        EXPECT_EQ(&TApp::GetApp(), &app);
        EXPECT_EQ(&GetPellwickApp(), &app);
        EXPECT_TRUE(app.IsCmdLineMode());
        EXPECT_FALSE(IsGUIMode());
    }
    // Leaving the scope destroys the app and clears the instance pointer again.
    EXPECT_EQ(TApp::Instance(), nullptr);
}

// The desktop opens a session file by passing its path alone: the window opens it. Any other
// parameter list, a session file among parameters included, is the command line's.
TEST(App, ASessionFileAloneOpensTheWindowAnythingElseIsTheCommandLine) {
    struct Case {
        std::vector<std::string> Arguments;
        std::string SessionFile;
    } cases[] = {
        {{"/home/ann/shop-all.ula"}, "/home/ann/shop-all.ula"},
        {{"orders.ULQ"}, "orders.ULQ"},
        {{"similar.uls"}, "similar.uls"},
        {{"/data/a=b/one.uld"}, "/data/a=b/one.uld"},
        {{"session=one.uld"}, ""},
        {{"SESSION=one.uld"}, ""},
        {{"sesion=one.uld"}, ""},
        {{"a=b.ula"}, ""},
        {{"one.uld", "logfile=run.log"}, ""},
        {{"notes.txt"}, ""},
        {{"/data/x.uld/notes"}, ""},
        {{"--help"}, ""},
        {{"-x.ula"}, ""},
        {{""}, ""},
    };
    // Extensions match in any case; an "=" inside a folder does not stop a path from opening,
    // while "a=b.ula" is taken as a parameter; a leading "-", an extension not at the end, another
    // extension or a second argument all mean command-line mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.front());
        TCorvessa app(c.Arguments, "/usr/bin/corvessa");
        EXPECT_EQ(app.SessionFileToOpen(), c.SessionFile);
        EXPECT_EQ(app.IsCmdLineMode(), c.SessionFile.empty());
    }
    // With no arguments nothing opens and the command line is not used: the window starts empty.
    TCorvessa none({}, "/usr/bin/corvessa");
    EXPECT_EQ(none.SessionFileToOpen(), "");
    EXPECT_FALSE(none.IsCmdLineMode());
}
