// The run checkpoint written ahead of the sending: whatever was about to be sent, the file on disk
// already says it may be stored, while items whose writer recognises a row sent again are written
// far less often than once a batch.
#include "engine/URunCheckpoint.h"

#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvessa::test {
namespace {

constexpr int64_t BatchRows = 100;
constexpr int Items = 50;
constexpr int BatchesPerItem = 20;

struct TRunShape {
    const char* Name;
    bool AnnounceAhead;
    int MostWrites; // of the whole run
};

// The identity of the file's current version: every write renames a new file into place.
ino_t FileVersion(const std::string& fileName) {
    struct stat info {};
    EXPECT_EQ(::stat(fileName.c_str(), &info), 0);
    return info.st_ino;
}

TEST(RunCheckpoint, TheFileCoversEveryRowBeforeItIsSent) {
    const TRunShape shapes[] = {
        {"rows announced ahead (their writer recognises a row sent again)", true, 40},
        {"rows announced one batch at a time", false, Items * BatchesPerItem + Items + 1},
    };
    for (const TRunShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        TempDir dir;
        const std::string fileName = dir.File("run.uld.checkpoint");
        TRunCheckpoint checkpoint;
        checkpoint.Start(fileName, "source", "session");
        int writes = 1;
        ino_t version = FileVersion(fileName);
        for (int index = 0; index < Items; ++index) {
            checkpoint.ItemStarted(index, "c" + std::to_string(index), BatchRows);
            for (int batch = 1; batch <= BatchesPerItem; ++batch) {
                const int64_t lastRow = batch * BatchRows;
                checkpoint.BeforeSending(index, lastRow, shape.AnnounceAhead);
                const ino_t now = FileVersion(fileName);
                if (now != version) ++writes;
                version = now;

                // What a resumption would read if the run were killed now.
                TRunCheckpoint onDisk;
                ASSERT_TRUE(onDisk.Load(fileName));
                const TCheckpointItem* entry = onDisk.Item(index);
                if (entry != nullptr) {
                    ASSERT_GE(std::max(entry->Rows + entry->BatchRows, entry->Sent), lastRow)
                        << "item " << index << " batch " << batch;
                    ASSERT_LE(entry->Rows, lastRow - BatchRows) << "only confirmed rows count as stored";
                } else {
                    ASSERT_TRUE(shape.AnnounceAhead && onDisk.MayHaveStartedUnrecorded(index))
                        << "item " << index << " batch " << batch << " is sent without the file knowing";
                }
                checkpoint.RowsConfirmed(index, lastRow);
            }
            checkpoint.ItemDone(index);
        }
        EXPECT_LE(writes, shape.MostWrites);
        // A finished run's last state, written when the run keeps its checkpoint.
        checkpoint.SaveChanges();
        TRunCheckpoint onDisk;
        ASSERT_TRUE(onDisk.Load(fileName));
        for (int index = 0; index < Items; ++index) {
            ASSERT_NE(onDisk.Item(index), nullptr);
            EXPECT_TRUE(onDisk.Item(index)->Done);
            EXPECT_EQ(onDisk.Item(index)->Rows, BatchRows * BatchesPerItem);
        }
    }
}

TEST(RunCheckpoint, AnItemAnnouncedAheadWithoutAnEntryMayHaveStartedOnlyInTheResumption) {
    TempDir dir;
    const std::string fileName = dir.File("run.ula.checkpoint");
    TRunCheckpoint checkpoint;
    checkpoint.Start(fileName, "source", "session");
    checkpoint.ItemStarted(0, "first", BatchRows);
    checkpoint.BeforeSending(0, BatchRows, true);
    EXPECT_FALSE(checkpoint.MayHaveStartedUnrecorded(1)) << "the run writing the file knows what it started";

    TRunCheckpoint resumed;
    ASSERT_TRUE(resumed.Load(fileName));
    EXPECT_FALSE(resumed.MayHaveStartedUnrecorded(0)) << "it has an entry";
    EXPECT_TRUE(resumed.MayHaveStartedUnrecorded(1));
    EXPECT_FALSE(resumed.MayHaveStartedUnrecorded(1000)) << "beyond the announced items";
    EXPECT_FALSE(resumed.IsCollectionStarted("second")) << "an item announced ahead is emptied again by its load type";
}

} // namespace
} // namespace corvessa::test
