/*
 * These tests check the file-backed settings store and the ReadRegString and WriteRegString calls
 * built on it. Keys and value names are looked up without regard to case. Keys are written as
 * "[key]" lines followed by "name=value" lines, and every read goes back to the file. The fixture
 * deletes the store's folder before each test, so each one starts with no settings file.
 */
#include "base/ULog.h"
#include "platform/URegistry.h"
#include "platform/USettingsStore.h"
#include "support/TestFolders.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvessa;
using corvessa::test::ReadFile;
using corvessa::test::WriteFile;

namespace {
struct SettingsStore : ::testing::Test {
    // This deletes the folder that holds the file TSettingsStore::FileName reports.
    void SetUp() override { std::filesystem::remove_all(ConfigFolder()); }
    static std::string ConfigFolder() { return std::filesystem::path(TSettingsStore::FileName()).parent_path(); }
};
} // namespace

TEST_F(SettingsStore, ReadRegStringCreatesAMissingValueEmpty) {
    // Reading a missing value returns "" and also stores it: afterwards ReadValue, with different
    // case, finds an empty string rather than nullopt.
    EXPECT_EQ(ReadRegString("Software\\Quelvara\\Corvessa", "NotShowLaunch"), "");
    EXPECT_EQ(TSettingsStore::ReadValue("software\\quelvara\\corvessa", "NOTSHOWLAUNCH"), std::string());
    WriteRegString("Software\\Quelvara\\Corvessa", "NotShowLaunch", "-1");
    EXPECT_EQ(ReadRegString("SOFTWARE\\Quelvara\\Corvessa", "notshowlaunch"), "-1");
}

// The key and the names and values hold "=", ";", brackets, padding, line breaks, a literal "%41"
// and non-ASCII bytes. All must come back exactly as written.
TEST_F(SettingsStore, ValuesSurviveWhateverCharactersTheyHold) {
    const std::string key = "Software\\Quelvara\\Recent\\[odd]%key";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"plain", "value"},
        {" padded name ", "  padded value  "},
        {"a=b", "x=y;z"},
        {"[looks like a section]", "; looks like a comment"},
        {"multi", "line one\r\nline two\n%41"},
        {"unicode \xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"empty", ""},
    };
    for (const auto& [name, value] : values) TSettingsStore::WriteValue(key, name, value);
    for (const auto& [name, value] : values) EXPECT_EQ(TSettingsStore::ReadValue(key, name), value) << name;
    // Seven names listed shows that no value was split into extra entries.
    EXPECT_EQ(TSettingsStore::ValueNames(key).size(), values.size());
}

// SubKeyNames lists only direct children, One and Two but not Deep, and AB is not a child of A
// despite the shared prefix. DeleteKey, called in lower case, removes A with all its descendants
// but leaves AB.
TEST_F(SettingsStore, KeysListAndDeleteWithTheirChildren) {
    TSettingsStore::WriteValue("Software\\Quelvara\\A\\One", "v", "1");
    TSettingsStore::WriteValue("Software\\Quelvara\\A\\Two\\Deep", "v", "2");
    TSettingsStore::WriteValue("Software\\Quelvara\\AB", "v", "3");
    EXPECT_EQ(TSettingsStore::SubKeyNames("Software\\Quelvara\\A"), (std::vector<std::string>{"One", "Two"}));
    TSettingsStore::DeleteKey("software\\quelvara\\a");
    EXPECT_FALSE(TSettingsStore::KeyExists("Software\\Quelvara\\A\\One"));
    EXPECT_FALSE(TSettingsStore::KeyExists("Software\\Quelvara\\A\\Two\\Deep"));
    EXPECT_EQ(TSettingsStore::ReadValue("Software\\Quelvara\\AB", "v"), "3");
}

TEST_F(SettingsStore, ADamagedFileReadsAsEmptyIsLoggedAndKeptAside) {
    std::filesystem::create_directories(ConfigFolder());
    // The length 30 reaches past the embedded NUL byte, where a constructor taking only the
    // pointer would stop.
    const std::string damaged = std::string("[Software\\Quelvara]\nv=1\n\0\xFF\xFE garbage", 30);
    WriteFile(TSettingsStore::FileName(), damaged);
    TDebugHelper::ClearLog();
    // A damaged file reads as having no value, and the log says it "is damaged".
    EXPECT_EQ(TSettingsStore::ReadValue("Software\\Quelvara", "v"), std::nullopt);
    EXPECT_NE(TDebugHelper::GetLog().find("is damaged"), std::string::npos);

    // The next write starts a new file that works, and the damaged bytes are kept unchanged beside
    // it under the ".damaged" name.
    WriteRegString("Software\\Quelvara", "v", "2");
    EXPECT_EQ(ReadRegString("Software\\Quelvara", "v"), "2");
    EXPECT_EQ(ReadFile(TSettingsStore::FileName() + ".damaged"), damaged);
}

TEST_F(SettingsStore, ValuesLiveInTheFileSoAnotherRunSeesThem) {
    WriteRegString("Software\\Quelvara\\Corvessa", "NotShowLaunch", "-1");
    EXPECT_NE(ReadFile(TSettingsStore::FileName()).find("[Software\\Quelvara\\Corvessa]\nNotShowLaunch=-1\n"),
              std::string::npos);
    // What another program writes to the file is what the next read returns: nothing is cached.
    WriteFile(TSettingsStore::FileName(), "[Software\\Quelvara\\Corvessa]\nNotShowLaunch=0\n");
    EXPECT_EQ(ReadRegString("Software\\Quelvara\\Corvessa", "NotShowLaunch"), "0");
}
