/*
 * Reads the inner reader's rows on a second thread into chunks while the consumer's calls are
 * answered from those chunks in the same order. The thread fills a chunk taken from the free list,
 * or a new one, and publishes it to the ready queue, waiting while ReadyChunks are already queued.
 * Current hands each used-up chunk back to the free list and takes the next ready one. Lock_ and
 * Changed_ guard Ready_, Free_, Failure_ and Stopping_, while Reading_, At_ and CurrentIndex_
 * belong to the consumer alone. The first HasNext, Next, DataValue or PositionDesc starts the
 * thread, after which Open and GotoIndex throw; Stop, from Close or the destructor, ends and joins
 * it.
 */
#include "engine/UReadAheadDataReader.h"

#include "base/UExceptions.h"

#include <algorithm>

namespace corvessa {

namespace {

// A chunk is handed over when it holds this many positions or bytes; this many wait at most.
constexpr size_t ChunkPositions = 1024;
// A chunk is handed over at 1024 positions or at 1 MiB of held values. A chunk can pass the byte
// mark by the one position that crossed it.
constexpr size_t ChunkBytes = 1 << 20;
// At most four finished chunks wait for the consumer, besides the one the thread fills and the one
// being read.
constexpr size_t ReadyChunks = 4;

} // namespace

void TReadAheadDataReader::TChunk::Clear() {
    Held.Clear();
    Positions.clear();
    FailedValues.clear();
    Final = false;
}

// The names are copied once here, so FieldName and FieldCount never touch inner while the thread
// uses it.
TReadAheadDataReader::TReadAheadDataReader(TDataReader* inner, int lastRow) : Inner_(inner), LastRow_(lastRow) {
    for (int i = 0; i < inner->FieldCount(); ++i)
        FieldNames_.push_back(inner->FieldName(i));
}

TReadAheadDataReader::~TReadAheadDataReader() {
    Stop();
}

std::string TReadAheadDataReader::ClassDesc() const {
    return Inner_->ClassDesc();
}

void TReadAheadDataReader::Open() {
    // Once the thread runs it is the only user of inner, so opening or moving inner from here
    // would act on a reader that another thread is using.
    if (Started_) throw Exception("TReadAheadDataReader: rows are being read ahead already");
    Inner_->Open();
}

void TReadAheadDataReader::Close() {
    Stop();
    Inner_->Close();
}

void TReadAheadDataReader::GotoIndex(int index) {
    if (Started_) throw Exception("TReadAheadDataReader: rows are being read ahead already");
    Inner_->GotoIndex(index);
}

// Before the start, the index is inner's own. After it, the consumer keeps its own count, because
// inner has already moved on by the rows read ahead.
int TReadAheadDataReader::CurrentIndex() const {
    return Started_ ? CurrentIndex_ : Inner_->CurrentIndex();
}

std::string TReadAheadDataReader::PositionDesc() const {
    // The const_cast is needed because Current may start the thread and wait for chunks.
    if (!Started_) return Inner_->PositionDesc();
    // The positions are read in order with their descriptions; the one moved onto by Next is
    // taken when it is asked for.
    return HeldText(const_cast<TReadAheadDataReader*>(this)->Current().First);
}

std::string TReadAheadDataReader::FieldName(int i) const {
    if (i < 0 || i >= FieldCount()) throw Exception("Field index out of range: " + std::to_string(i));
    return FieldNames_[static_cast<size_t>(i)];
}

// This is inner's HasNext as read at that position. After LastRow it can be true while no values
// were read there; the end of the range is left to the caller.
bool TReadAheadDataReader::HasNext() {
    return Current().HasNext;
}

// The place and the index move on before the failure is thrown. This matches the thread, which
// went on reading inner after the failed Next.
void TReadAheadDataReader::Next() {
    const TPosition& position = Current();
    if (!position.HasValues) throw Exception("TReadAheadDataReader: no row to move on from");
    const bool failed = position.NextFailed;
    // The message sits after the row's values; for example, with three fields and First at 10, the
    // description is held at 10, the values at 11 to 13 and the message at 14.
    const std::string error = failed ? HeldText(position.First + 1 + static_cast<size_t>(FieldCount())) : std::string();
    ++At_;
    ++CurrentIndex_;
    if (failed) throw Exception(error);
}

TDataValue TReadAheadDataReader::DataValue(int i) {
    const TPosition& position = Current();
    if (!position.HasValues) throw Exception("TReadAheadDataReader: no row at this position");
    if (i < 0 || i >= FieldCount()) throw Exception("Field index out of range: " + std::to_string(i));
    // Value i is held one past the description, at First + 1 + i.
    const size_t at = position.First + 1 + static_cast<size_t>(i);
    const std::vector<size_t>& failed = Reading_->FailedValues;
    // FailedValues is sorted, because ReadPosition appends indices in the order it adds values, so
    // binary_search is usable on it. A value that failed is thrown again as an Exception carrying
    // its message.
    if (!failed.empty() && std::binary_search(failed.begin(), failed.end(), at)) throw Exception(HeldText(at));
    return Reading_->Held.At(at);
}

// The index is only valid in the chunk being read, Reading_.
std::string TReadAheadDataReader::HeldText(size_t i) const {
    return std::string(Reading_->Held.At(i).Text);
}

// ---- Starting, taking the positions read, stopping ------------------------------------------

void TReadAheadDataReader::Start() {
    // CurrentIndex_ is taken from inner before the thread can move it; the consumer counts from
    // there, one step per Next.
    Started_ = true;
    CurrentIndex_ = Inner_->CurrentIndex();
    Thread_ = std::thread([this] { ReadRows(); });
}

const TReadAheadDataReader::TPosition& TReadAheadDataReader::Current() {
    if (!Started_) Start();
    // Runs when no chunk is held yet or the one held is used up; it hands that chunk back and
    // takes the next ready one.
    while (!Reading_ || At_ >= Reading_->Positions.size()) {
        // No chunk follows a final one, so reading past its last position throws instead of
        // waiting forever.
        if (Reading_ && Reading_->Final) throw Exception("TReadAheadDataReader: read past the last row");
        std::unique_lock lock(Lock_);
        if (Reading_) Free_.push_back(std::move(Reading_));
        At_ = 0;
        Changed_.notify_all();
        // Waits for a ready chunk or a failure. Chunks published before a failure are still taken
        // first, so the rows read before it are not lost.
        Changed_.wait(lock, [this] { return !Ready_.empty() || Failure_; });
        if (Ready_.empty()) std::rethrow_exception(Failure_);
        Reading_ = std::move(Ready_.front());
        Ready_.pop_front();
        // Taking a chunk makes room in the queue, and this wakes a thread blocked in TakeFree.
        Changed_.notify_all();
    }
    return Reading_->Positions[At_];
}

// Stopping_ is set under the lock, so TakeFree's wait sees it, and Publish drops any chunk that
// comes after it.
void TReadAheadDataReader::Stop() {
    {
        std::lock_guard lock(Lock_);
        Stopping_ = true;
    }
    Changed_.notify_all();
    // Stop runs from both Close and the destructor. The second time, and when the thread never
    // started, there is nothing to join.
    if (Thread_.joinable()) Thread_.join();
}

// ---- The reading thread -----------------------------------------------------------------------

void TReadAheadDataReader::ReadRows() {
    // Value and Next failures are held inside the chunk. Anything else from inner, such as a
    // failing HasNext or PositionDesc, ends the thread and is kept in Failure_ for Current to
    // throw.
    try {
        std::unique_ptr<TChunk> chunk = TakeFree();
        // TakeFree returns null only once Stop has been asked, so the loop ends either there or at
        // the final position.
        while (chunk) {
            ReadPosition(*chunk);
            const TPosition& last = chunk->Positions.back();
            // A position without values means either that inner had no next row or that its row
            // lies past LastRow.
            if (!last.HasValues) {
                // The end of the rows, or of the range: nothing is read after it.
                chunk->Final = true;
                Publish(std::move(chunk));
                return;
            }
            // A chunk that is not yet full takes the next position as well.
            if (chunk->Positions.size() >= ChunkPositions || chunk->Held.ByteSize() >= ChunkBytes) {
                Publish(std::move(chunk));
                chunk = TakeFree();
            }
        }
    } catch (...) {
        std::lock_guard lock(Lock_);
        Failure_ = std::current_exception();
        Changed_.notify_all();
    }
}

// Held layout of one position: its description, then, when a row stands there, one value per
// field, then the message of a failed Next.
void TReadAheadDataReader::ReadPosition(TChunk& chunk) {
    TPosition position;
    position.First = chunk.Held.Count();
    chunk.Held.Add(TDataValue::OfText(Inner_->PositionDesc()));
    position.HasNext = Inner_->HasNext();
    // LastRow_ is compared with inner's index: with LastRow 50, the position at 50 is read with
    // its values, and the one at 51 becomes the final position with none.
    if (position.HasNext && (LastRow_ < 0 || Inner_->CurrentIndex() <= LastRow_)) {
        position.HasValues = true;
        for (int i = 0; i < FieldCount(); ++i) {
            try {
                chunk.Held.Add(Inner_->DataValue(i));
            } catch (const std::exception& e) {
                // The index is taken before Add, so it is the index of the message itself.
                chunk.FailedValues.push_back(chunk.Held.Count());
                chunk.Held.Add(TDataValue::OfText(e.what()));
            }
        }
        try {
            Inner_->Next();
        } catch (const std::exception& e) {
            position.NextFailed = true;
            chunk.Held.Add(TDataValue::OfText(e.what()));
        }
    }
    chunk.Positions.push_back(position);
}

void TReadAheadDataReader::Publish(std::unique_ptr<TChunk> chunk) {
    std::lock_guard lock(Lock_);
    if (!Stopping_) Ready_.push_back(std::move(chunk));
    Changed_.notify_all();
}

std::unique_ptr<TReadAheadDataReader::TChunk> TReadAheadDataReader::TakeFree() {
    std::unique_lock lock(Lock_);
    // Waits while four chunks are queued. Once stopping, it gives null, which ends ReadRows.
    Changed_.wait(lock, [this] { return Stopping_ || Ready_.size() < ReadyChunks; });
    if (Stopping_) return nullptr;
    std::unique_ptr<TChunk> chunk;
    if (Free_.empty()) {
        chunk = std::make_unique<TChunk>();
    } else {
        chunk = std::move(Free_.back());
        Free_.pop_back();
    }
    // The chunk belongs to this thread alone now, so it is cleared outside the lock.
    lock.unlock();
    chunk->Clear();
    return chunk;
}

} // namespace corvessa
