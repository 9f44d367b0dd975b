// The rows-selection and miscellaneous options in the session file, and the writer contract's
// defaults.
#include "engine/UConvertOptions.h"
#include "base/UExceptions.h"
#include "engine/UDataWriter.h"
#include "platform/UIniFile.h"
#include "support/TestDataWriter.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

// Both option objects save into the same section: the rows keys come first, then the misc keys.
// IdFromPrimaryKey is written as "0" even though it was left false.
TEST(ConvertOptionsTest, RoundTripWritesKeysInOrder) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    TConvertRowsSelectOptions rows;
    rows.LoadRowsType = TLoadRowsType::Part;
    rows.LoadRows = 5;
    rows.SkipRows = 10;
    TConvertMiscOptions misc;
    misc.ErrorsToAllow = 2;
    misc.LogFile = "/tmp/run log.log";
    misc.TypesFromSchema = true;
    misc.CopyIndexes = true;
    misc.Verify = true;
    misc.SyncCapture = TSyncCapture::Watermark;
    misc.SyncWatermark = "updated_at";
    rows.Save(file, "Convert");
    misc.Save(file, "Convert");

    TIniFile ini(file);
    EXPECT_EQ(ini.ReadSection("Convert"),
              (std::vector<std::string>{"LoadRowsType", "LoadRows", "SkipRows", "ErrorsToAllow", "LogFile",
                                        "TypesFromSchema", "IdFromPrimaryKey", "CopyIndexes", "Verify",
                                        "SyncCapture", "SyncWatermark"}));
    EXPECT_EQ(ini.ReadString("Convert", "LoadRows", ""), "5");
    EXPECT_EQ(ini.ReadString("Convert", "TypesFromSchema", ""), "1");
    EXPECT_EQ(ini.ReadString("Convert", "IdFromPrimaryKey", ""), "0");
    EXPECT_EQ(ini.ReadString("Convert", "CopyIndexes", ""), "1");

    TConvertRowsSelectOptions rowsBack;
    TConvertMiscOptions miscBack;
    rowsBack.Load(file, "Convert");
    miscBack.Load(file, "Convert");
    EXPECT_TRUE(rowsBack.Equals(rows));
    EXPECT_TRUE(miscBack.Equals(misc));
    EXPECT_EQ(miscBack.LogFile, "/tmp/run log.log");
    EXPECT_TRUE(miscBack.TypesFromSchema);
    EXPECT_FALSE(miscBack.IdFromPrimaryKey);
    EXPECT_TRUE(miscBack.CopyIndexes);
    EXPECT_TRUE(miscBack.Verify);
    EXPECT_EQ(miscBack.SyncCapture, TSyncCapture::Watermark);
    EXPECT_EQ(miscBack.SyncWatermark, "updated_at");
    // Equals between the two different option types is false.
    EXPECT_FALSE(rowsBack.Equals(misc));
    // Clearing only the watermark is enough to break equality, so SyncWatermark takes part in
    // Equals.
    miscBack.SyncWatermark.clear();
    EXPECT_FALSE(miscBack.Equals(misc));
}

// The capture way reads in any case, absent or empty is Triggers, and any other word is refused.
TEST(ConvertOptionsTest, SyncCaptureReadsItsTwoWordsAndRefusesOthers) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    const struct {
        const char* Stored;
        TSyncCapture Capture;
    } cases[] = {{"", TSyncCapture::Triggers},
                 {"triggers", TSyncCapture::Triggers},
                 {"WATERMARK", TSyncCapture::Watermark},
                 {" Watermark ", TSyncCapture::Watermark}};
    // The " Watermark " case shows that blanks around the word are trimmed before it is matched.
    for (const auto& c : cases) {
        test::WriteFile(file, std::string("[Convert]\nSyncCapture=") + c.Stored + "\n");
        TConvertMiscOptions misc;
        misc.Load(file, "Convert");
        EXPECT_EQ(misc.SyncCapture, c.Capture) << c.Stored;
    }
    // "Trigger" is near a valid word but is refused with EConvertError rather than read as
    // Triggers.
    test::WriteFile(file, "[Convert]\nSyncCapture=Trigger\n");
    TConvertMiscOptions misc;
    EXPECT_THROW(misc.Load(file, "Convert"), EConvertError);
}

TEST(ConvertOptionsTest, MissingKeysGiveDefaults) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    test::WriteFile(file, "[Convert]\nConvertType=TableToMongoCollection\n");
    TConvertMiscOptions misc;
    // Every field is preset to a non-default value, so the checks below prove that Load resets
    // missing keys instead of keeping what was there. The misc default for ErrorsToAllow is 50.
    misc.ErrorsToAllow = 7;
    misc.LogFile = "x";
    misc.TypesFromSchema = misc.IdFromPrimaryKey = misc.CopyIndexes = misc.Verify = true;
    misc.Load(file, "Convert");
    EXPECT_EQ(misc.ErrorsToAllow, 50);
    EXPECT_EQ(misc.LogFile, "");
    // A session stored before the typing keys keeps the text rules and the server's ObjectIds.
    EXPECT_FALSE(misc.TypesFromSchema);
    EXPECT_FALSE(misc.IdFromPrimaryKey);
    EXPECT_FALSE(misc.CopyIndexes);
    EXPECT_FALSE(misc.Verify);
    TConvertRowsSelectOptions rows;
    // Part is preset so that a missing LoadRowsType is seen to become None, not stay Part.
    rows.LoadRowsType = TLoadRowsType::Part;
    rows.Load(file, "Convert");
    EXPECT_EQ(rows.LoadRowsType, TLoadRowsType::None);
    EXPECT_EQ(rows.LoadRows, 0);
    EXPECT_EQ(rows.SkipRows, 0);
    rows.Save(file, "Convert");
    // The "?" default would appear if the key were left out. Getting "" instead shows that None is
    // written as an empty value.
    EXPECT_EQ(TIniFile(file).ReadString("Convert", "LoadRowsType", "?"), "")
        << "no rows type is written back empty";
}

TEST(ConvertOptionsTest, EqualityComparesEveryField) {
    struct Case {
        TLoadRowsType type;
        int load, skip;
        bool equal;
    } cases[] = {{TLoadRowsType::Part, 5, 10, true},
                 {TLoadRowsType::All, 5, 10, false},
                 {TLoadRowsType::Part, 6, 10, false},
                 {TLoadRowsType::Part, 5, 11, false}};
    TConvertRowsSelectOptions base;
    base.LoadRowsType = TLoadRowsType::Part;
    base.LoadRows = 5;
    base.SkipRows = 10;
    // Each unequal case differs from base in exactly one field, so each field is shown to count.
    for (const Case& c : cases) {
        TConvertRowsSelectOptions other;
        other.LoadRowsType = c.type;
        other.LoadRows = c.load;
        other.SkipRows = c.skip;
        EXPECT_EQ(base.Equals(other), c.equal) << LoadRowsTypeText(c.type) << " " << c.load << " " << c.skip;
    }
    // Two default-constructed objects are compared after changing one field: first LogFile, then
    // ErrorsToAllow. The default for ErrorsToAllow is not 0.
    TConvertMiscOptions a, b;
    b.LogFile = "other.log";
    EXPECT_FALSE(a.Equals(b));
    b.LogFile.clear();
    b.ErrorsToAllow = 0;
    EXPECT_FALSE(a.Equals(b));
}

// The session file's words of both choices read without regard to case; any other word reads as no
// choice (all rows, appending) and is written back empty.
TEST(ConvertOptionsTest, RunChoicesReadTheirWordsInAnyCase) {
    test::TempDir dir;
    const std::string file = dir.File("s.uld");
    const struct {
        const char* stored;
        TLoadRowsType type;
        const char* written;
    } rowsCases[] = {{"Part", TLoadRowsType::Part, "Part"}, {"PART", TLoadRowsType::Part, "Part"},
                     {"all", TLoadRowsType::All, "All"},    {"", TLoadRowsType::None, ""},
                     {"Partly", TLoadRowsType::None, ""},   {"Some", TLoadRowsType::None, ""}};
    for (const auto& c : rowsCases) {
        // LoadRows=3 is present in every case, yet IsPartRows follows only the stored type.
        test::WriteFile(file, std::string("[Convert]\nLoadRowsType=") + c.stored + "\nLoadRows=3\n");
        TConvertRowsSelectOptions rows;
        rows.Load(file, "Convert");
        EXPECT_EQ(rows.LoadRowsType, c.type) << c.stored;
        EXPECT_EQ(rows.IsPartRows(), c.type == TLoadRowsType::Part) << c.stored;
        rows.Save(file, "Convert");
        EXPECT_EQ(TIniFile(file).ReadString("Convert", "LoadRowsType", "?"), c.written) << c.stored;
    }
    const struct {
        const char* stored;
        TLoadType type;
        const char* written;
    } loadCases[] = {{"Replace", TLoadType::Replace, "Replace"}, {"REPLACE", TLoadType::Replace, "Replace"},
                     {"append", TLoadType::Append, "Append"},    {"", TLoadType::None, ""},
                     {"Merge", TLoadType::Merge, "Merge"},       {"UPSERT", TLoadType::Upsert, "Upsert"},
                     {"Update", TLoadType::None, ""},            {" Replace", TLoadType::None, ""}};
    // Unlike SyncCapture, a leading blank is not trimmed here: " Replace" reads as None.
    for (const auto& c : loadCases) {
        EXPECT_EQ(LoadTypeFromText(c.stored), c.type) << c.stored;
        EXPECT_EQ(LoadTypeText(c.type), c.written) << c.stored;
    }
}

TEST(ConvertOptionsTest, DefaultRunLogIsDatedInDataFolder) {
    const std::string name = DefaultRunLogFileName();
    ASSERT_GT(name.size(), 12u);
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    // The last 12 characters are expected as eight digits followed by ".log", as in
    // "NNNNNNNN.log"; substr(size-12, 8) takes the eight characters before the extension.
    const std::string stem = name.substr(name.size() - 12, 8);
    EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_NE(name.find("/Corvessa/"), std::string::npos) << name;
}

TEST(DataWriterTest, ContractDefaults) {
    // ClassDesc is expected to join "DataWriter class " and the class name, then "\r\n Desc: " and
    // the description given.
    test::TTestDataWriter writer({"a", "b", "c"}, "To Collection: people");
    EXPECT_EQ(writer.WriteColumnCount(), 3);
    EXPECT_EQ(writer.ClassDesc(), "DataWriter class TTestDataWriter\r\n Desc: To Collection: people");
    EXPECT_FALSE(writer.IsBatchMode());
    EXPECT_TRUE(writer.NeedInitBySourceTableStruct());
    EXPECT_FALSE(writer.NeedReadSourceSample());
    EXPECT_EQ(writer.BatchErrorCount(), 0);
    EXPECT_EQ(writer.BatchErrorText(), "");
    EXPECT_EQ(StorageClassName(TStorageClass::Blob), "BLOB");
}

// Four records fill a batch of four, and the second and third are marked to fail. Flushing with an
// error budget of 1 writes r1, fails on r2 (reported at position 1, counting from 0) and then
// stops. Processed is 2, and r3 is never tried. No record is left pending after the flush.
TEST(DataWriterTest, BatchFlushReportsFailedPositionsAndStopsAtBudget) {
    test::TTestDataWriter writer({"v"});
    writer.BatchSize = 4;
    writer.FailWriteRecords = {2, 3};
    writer.FailureText = "duplicate key";
    writer.BeforeWork();
    const std::string texts[] = {"r1", "r2", "r3", "r4"};
    for (const std::string& text : texts) {
        writer.BeginRecord();
        writer.SetValue(0, TDataValue::OfText(text));
        writer.Write();
    }
    ASSERT_TRUE(writer.IsBatchFull());
    writer.FlushBatch(1);
    EXPECT_EQ(writer.BatchProcessedCount(), 2);
    ASSERT_EQ(writer.BatchErrorCount(), 1);
    EXPECT_EQ(writer.BatchFailures()[0].Position, 1);
    EXPECT_EQ(writer.BatchErrorText(), "duplicate key");
    ASSERT_EQ(writer.Written.size(), 1u);
    EXPECT_EQ(writer.Written[0][0].Text, "r1");
    EXPECT_EQ(writer.BatchPendingCount(), 0);
}

} // namespace
} // namespace corvessa
