// The checkpoint of a session run: "<session>.checkpoint" beside the session file (owner-only),
// holding for each item its collection and how many of its rows the server confirmed, so that an
// interrupted run can be resumed after its last confirmed row.
//
// The file is written ahead of the sending (temporary file, fsync, rename: a kill never leaves a
// torn file): before rows go to the server the file names the rows up to which the item may have
// been sent, so that no row can be stored without the checkpoint knowing that it could be. Items
// whose writer recognises a row sent again (TDataWriter::RecognisesResentRows) are announced well
// ahead, rows and items, by a window that grows while writes come less than a second apart; a
// resumption sends the rows of that window again and counts those the server already holds as
// stored. Other items are announced one batch at a time. The confirmed rows are written at the
// next announcement, or once a second at most while rows are covered. The file is removed when the
// run ends with every item converted to its end.
//
// Rows are counted in the order the item's reader gives them: a table's rows in the order of its
// plain scan (rowid order; the primary key's for a WITHOUT ROWID table), a view's or a query's in
// the order of its statement. The same statement over the same file gives the same order, which the
// digests below make sure of; a query whose order is not fixed by its ORDER BY is resumed
// correctly only while SQLite plans it the same way.
//
// The checkpoint also holds the run's key, from which every row without an "_id" of its own gets
// the same ObjectId in the run and in every resumption of it, and the digests of what makes a run
// comparable (the source database file, the session's options); a resumption whose digests differ
// is refused.
#pragma once

#include "base/UExceptions.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace corvessa {

// A checkpoint that cannot be resumed from (it does not match the session, or it is unreadable).
class ECheckpointRefused : public Exception {
public:
    using Exception::Exception;
};

// The SHA-256 of the text, as 64 lower-case hex digits.
std::string CheckpointDigest(std::string_view text);

// One item of the run, as the checkpoint knows it.
struct TCheckpointItem {
    int Index = 0;
    std::string Collection;
    bool Done = false;       // converted to its end
    int64_t Rows = 0;        // the rows up to the last one whose batch the server confirmed
    int64_t BatchRows = 1;   // the most rows one batch of the item holds
    // The rows up to this one may have been sent, and stored without the server confirming it.
    int64_t Sent = 0;
    // Not in the file: the last row handed to a send, whether its rows are announced ahead, and
    // whether the file holds the entry.
    int64_t Queued = 0;
    bool AnnouncedAhead = false;
    bool Written = false;
};

// Items run on several connections at once share one checkpoint: its changes are serialised, and
// an entry once made stays where it is.
class TRunCheckpoint {
public:
    // The run's key: 8 random bytes, and the second it was made at.
    using TRunKey = std::array<uint8_t, 8>;

    static std::string FileNameFor(const std::string& sessionFile) { return sessionFile + ".checkpoint"; }

    // A new checkpoint for a run from the start, with a new run key; written at once.
    void Start(const std::string& fileName, const std::string& sourceDigest, const std::string& sessionDigest);
    // Reads the checkpoint file; false when there is none. Raises ECheckpointRefused for a file
    // that is not a checkpoint.
    bool Load(const std::string& fileName);
    // Why a run with these digests cannot resume from the checkpoint; empty when it can.
    std::string MismatchCause(const std::string& sourceDigest, const std::string& sessionDigest) const;

    const std::string& FileName() const { return FileName_; }
    const TRunKey& RunKey() const { return RunKey_; }
    uint32_t RunSeconds() const { return RunSeconds_; }
    // The item's entry; nullptr when the run never started it.
    const TCheckpointItem* Item(int index) const;
    // True when an item of the run started writing into the collection (it has been emptied, when
    // its load type empties it, and must not be again).
    bool IsCollectionStarted(const std::string& collection) const;
    // True when the interrupted run may have started the item and sent any of its rows though the
    // file holds no entry of it: it was within the items announced ahead.
    bool MayHaveStartedUnrecorded(int index) const;

    // The item was started on its collection, with batches of up to batchRows rows; the rows it
    // has confirmed stay those of an earlier run.
    void ItemStarted(int index, const std::string& collection, int64_t batchRows);
    // The item's rows up to lastRow are about to be sent; announced ahead when they may be (see
    // above). Writes the file when it does not cover them yet, or when its confirmed rows are a
    // second old.
    void BeforeSending(int index, int64_t lastRow, bool announceAhead);
    // The item's rows up to rows are confirmed by the server.
    void RowsConfirmed(int index, int64_t rows);
    // The item was converted to its end.
    void ItemDone(int index);
    // The item was converted to its end into the collection without an entry of its rows (a table
    // split over several connections, whose parts keep none): recorded started and done at once.
    void ItemDoneWhole(int index, const std::string& collection);
    // Writes the changes not written yet, before a run that ends keeps the checkpoint.
    void SaveChanges();
    // Removes the checkpoint file.
    void Remove();

private:
    using TClock = std::chrono::steady_clock;

    TCheckpointItem& Entry(int index);
    bool Covers(const TCheckpointItem& item, int index, int64_t lastRow) const;
    void Save();

    std::string FileName_;
    TRunKey RunKey_{};
    uint32_t RunSeconds_ = 0;
    std::string SourceDigest_;
    std::string SessionDigest_;
    std::deque<TCheckpointItem> Items_;
    // Items up to this index may have been started without an entry in the file (-1: none).
    int AheadItems_ = -1;
    int LoadedAheadItems_ = -1; // as the file of the interrupted run said
    // How far ahead the next write announces: this many batches of an item's rows, this many items.
    int64_t Ahead_ = 0;
    TClock::time_point LastWrite_{};
    bool Unsaved_ = false; // changes that SaveChanges has to write
    mutable std::mutex Lock_;
};

} // namespace corvessa
