// The checkpoint of a session run: "<session>.checkpoint" beside the session file (owner-only),
// holding for each item its collection and how many of its rows the server confirmed, so that an
// interrupted run can be resumed after its last confirmed row. What a confirmed batch or a finished
// item changes is written before the next rows are sent, whether of the same item or of the next
// (temporary file, fsync, rename: a kill never leaves a torn file), so that no batch can be stored
// without the checkpoint knowing that it could be; it is removed when the run ends with every item
// converted to its end.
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
    // The last row sent that the server may have stored, beyond Rows once a send failed without
    // a reply (the checkpoint then stays before the first row of that send).
    int64_t Sent = 0;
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

    // The item was started on its collection, with batches of up to batchRows rows; the rows it
    // has confirmed stay those of an earlier run. Written at once, with the changes before it.
    void ItemStarted(int index, const std::string& collection, int64_t batchRows);
    // The item's rows up to rows are confirmed by the server; written by the next SaveChanges.
    void RowsConfirmed(int index, int64_t rows);
    // The rows up to row may be stored, though not confirmed. Written at once.
    void RowsSent(int index, int64_t row);
    // The item was converted to its end; written by the next SaveChanges.
    void ItemDone(int index);
    // Writes the changes not written yet: before rows are sent, and before a run that ends keeps
    // the checkpoint.
    void SaveChanges();
    // Removes the checkpoint file.
    void Remove();

private:
    TCheckpointItem& Entry(int index);
    void Save();

    std::string FileName_;
    TRunKey RunKey_{};
    uint32_t RunSeconds_ = 0;
    std::string SourceDigest_;
    std::string SessionDigest_;
    std::deque<TCheckpointItem> Items_;
    bool Unsaved_ = false; // changes that SaveChanges has to write
    mutable std::mutex Lock_;
};

} // namespace corvessa
