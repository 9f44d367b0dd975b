/*
 * These tests check the INI reader and writer, each against a file in a fresh temporary folder.
 * Section and key lookups ignore case, and writes update values in place. New keys go at the end
 * of their section and new sections at the end of the file, while comments and unrecognised lines
 * are kept. Every write reaches the file at once: rereading with a new object shows each change.
 * TMyIniFile reads the same format and turns a relative file name into a full one.
 */
#include "platform/UIniFile.h"
#include "platform/UMyIniFile.h"
#include "support/TestFolders.h"

#include "base/UExceptions.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvessa;
using corvessa::test::ReadFile;
using corvessa::test::TempDir;
using corvessa::test::WriteFile;

TEST(IniFile, UpdatesInPlaceAndKeepsEveryOtherLine) {
    TempDir dir;
    const std::string name = dir.File("s.ini");
    // The input uses CRLF line endings and has a comment, a line with no "=", and a key and value
    // padded with blanks.
    WriteFile(name, "; a comment\r\n[Convert]\r\nConvertType=TableToMongoCollection\r\nforeign line\r\n"
                    "Other = kept \r\n\r\n[TargetDB]\r\nHost=localhost\r\n");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("CONVERT", "converttype", ""), "TableToMongoCollection");
    // The value " kept " is read back trimmed.
    EXPECT_EQ(ini.ReadString("Convert", "Other", ""), "kept");
    // Only "foreign line" counts as malformed; the comment, the blank line and the section lines
    // do not.
    EXPECT_EQ(ini.MalformedLineCount(), 1);

    // In the file written afterwards, line endings become "\n" and ConvertType keeps its stored
    // spelling with the new value. NewKey comes after Other but before the blank line, a new
    // SourceDB section is added after a blank line at the end, and "Other = kept " stays as
    // written.
    ini.WriteString("convert", "CONVERTTYPE", "QueryToMongoCollection");
    ini.WriteString("Convert", "NewKey", "v");
    ini.WriteString("SourceDB", "Database", "/data/a b.db");
    EXPECT_EQ(ReadFile(name), "; a comment\n[Convert]\nConvertType=QueryToMongoCollection\nforeign line\n"
                              "Other = kept \nNewKey=v\n\n[TargetDB]\nHost=localhost\n\n[SourceDB]\n"
                              "Database=/data/a b.db\n");

    TIniFile again(name);
    // Sections and keys come back in file order, with the spelling stored in the file.
    EXPECT_EQ(again.ReadSections(), (std::vector<std::string>{"Convert", "TargetDB", "SourceDB"}));
    EXPECT_EQ(again.ReadSection("Convert"), (std::vector<std::string>{"ConvertType", "Other", "NewKey"}));
    again.DeleteKey("Convert", "other");
    again.EraseSection("targetdb");
    // Each check opens a new object, which shows that DeleteKey and EraseSection, both called with
    // different case, already wrote the file.
    EXPECT_FALSE(TIniFile(name).ValueExists("Convert", "Other"));
    EXPECT_FALSE(TIniFile(name).SectionExists("TargetDB"));
    EXPECT_EQ(TIniFile(name).ReadString("SourceDB", "Database", ""), "/data/a b.db");
}

TEST(IniFile, TypedValuesAndDefaults) {
    TempDir dir;
    TIniFile ini(dir.File("typed.ini"));
    EXPECT_EQ(ini.ReadString("S", "missing", "fallback"), "fallback");
    // WriteBool stores true as "1", and ReadBool also reads "-1" as true. ReadInteger on "12abc"
    // returns the default 7, not 12.
    ini.WriteInteger("S", "Count", -42);
    ini.WriteBool("S", "Flag", true);
    ini.WriteString("S", "Minus", "-1");
    ini.WriteString("S", "Junk", "12abc");
    TIniFile read(dir.File("typed.ini"));
    EXPECT_EQ(read.ReadInteger("S", "Count", 0), -42);
    EXPECT_EQ(read.ReadString("S", "Flag", ""), "1");
    EXPECT_TRUE(read.ReadBool("S", "Flag", false));
    EXPECT_TRUE(read.ReadBool("S", "Minus", false));
    EXPECT_EQ(read.ReadInteger("S", "Junk", 7), 7);
}

TEST(IniFile, A300000CharacterValueReadsBackWhole) {
    TempDir dir;
    // The first and last characters differ from the rest, so a cut at either end would show. The
    // file is written with TIniFile and read back with TMyIniFile.
    std::string value(300000, 'v');
    value[0] = 'a';
    value.back() = 'z';
    TIniFile(dir.File("long.ini")).WriteString("Convert", "Query", value);
    EXPECT_EQ(TMyIniFile(dir.File("long.ini")).ReadString("Convert", "Query", ""), value);
}

TEST(IniFile, SessionFileReaderExpandsRelativeNames) {
    TempDir dir;
    TIniFile(dir.File("rel.ini")).WriteString("Convert", "K", "V");
    const std::string previous = std::filesystem::current_path();
    // TMyIniFile is opened while the temporary folder is the current one. The old current folder
    // is restored before the checks, showing that the stored full name, not the current folder, is
    // used afterwards.
    std::filesystem::current_path(dir.Path());
    TMyIniFile ini("rel.ini");
    std::filesystem::current_path(previous);
    EXPECT_EQ(ini.FileName(), dir.File("rel.ini"));
    EXPECT_EQ(ini.ReadString("Convert", "K", ""), "V");
}

TEST(IniFile, ByteOrderMarkAndBareLineFeedsAreRead) {
    TempDir dir;
    // The file starts with a byte order mark and uses bare line feeds. The value's bytes must come
    // back unchanged.
    WriteFile(dir.File("bom.ini"), "\xEF\xBB\xBF[Convert]\nName=\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(TIniFile(dir.File("bom.ini")).ReadString("Convert", "Name", ""), "\xC3\xA9t\xC3\xA9");
}

TEST(IniFile, WritingIntoAMissingFolderRaises) {
    TempDir dir;
    TIniFile ini(dir.File("no/such/folder.ini"));
    // Building the object does not touch the disk; the error comes only from the first write.
    EXPECT_THROW(ini.WriteString("S", "K", "V"), EInOutError);
}
