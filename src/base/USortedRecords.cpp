// The bounded-memory sort of key/payload records: sorted runs in temporary files, merged through a
// heap of their current records.
#include "base/USortedRecords.h"

#include "base/UExceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvessa {

namespace {

// The name EInOutError reports for every failure on a run file, since a tmpfile has no name of its
// own.
const std::string TemporaryFileName = "the sort's temporary file";

} // namespace

// memcmp is skipped when either key is empty. Examples: "ab" comes before "abc" because their
// common bytes match and it is shorter, and "b" comes after "abc" because 'b' > 'a'.
bool KeyBytesLess(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
}

TSortedRecords::TSortedRecords(size_t memoryLimit) : MemoryLimit_(memoryLimit) {}

TSortedRecords::~TSortedRecords() = default;

void TSortedRecords::Add(std::string_view key, std::string_view payload) {
    if (Sorted_) throw Exception("TSortedRecords.Add: the records are sorted already");
    const size_t entrySize = key.size() + payload.size() + sizeof(TEntry);
    // The limit counts key and payload bytes plus one TEntry per record. The buffer is written out
    // before a record that would overflow it, but only when it holds something, so a record larger
    // than the limit still enters an empty buffer and makes a run of its own.
    if (!Entries_.empty() && Buffer_.size() + Entries_.size() * sizeof(TEntry) + entrySize > MemoryLimit_) WriteRun();
    // Entries hold offsets into Buffer_ rather than pointers, so the buffer may reallocate as it
    // grows.
    Entries_.push_back({Buffer_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(payload.size())});
    Buffer_.append(key);
    Buffer_.append(payload);
    ++Count_;
}

void TSortedRecords::SortBuffer() {
    // A stable sort keeps records of equal keys in the order they were added within a run;
    // RunAfter's run-index tie keeps that order across runs, which are written in adding order.
    std::stable_sort(Entries_.begin(), Entries_.end(),
                     [this](const TEntry& a, const TEntry& b) { return KeyBytesLess(KeyOf(a), KeyOf(b)); });
}

void TSortedRecords::WriteRun() {
    SortBuffer();
    TRun& run = Runs_.emplace_back();
    run.File.reset(std::tmpfile());
    if (!run.File) throw EInOutError::FromErrno(errno, TemporaryFileName);
    std::FILE* file = run.File.get();
    for (const TEntry& entry : Entries_) {
        // Each record on disk is its two sizes as uint32_t in native byte order, then the key
        // bytes, then the payload bytes; ReadRecord reads the same layout.
        const uint32_t sizes[2] = {entry.KeySize, entry.PayloadSize};
        const size_t size = size_t(entry.KeySize) + entry.PayloadSize;
        if (std::fwrite(sizes, sizeof sizes, 1, file) != 1 ||
            std::fwrite(Buffer_.data() + entry.Offset, 1, size, file) != size)
            throw EInOutError::FromErrno(errno, TemporaryFileName);
    }
    // Rewinding here lets the merge read the run from its first record.
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) throw EInOutError::FromErrno(errno, TemporaryFileName);
    Buffer_.clear();
    Entries_.clear();
}

void TSortedRecords::ReadRecord(TRun& run) {
    std::FILE* file = run.File.get();
    uint32_t sizes[2];
    // A missing header is either the run's clean end, or a read error, which ferror tells apart; a
    // header without all its bytes after it is always an error.
    run.HasRecord = std::fread(sizes, sizeof sizes, 1, file) == 1;
    if (!run.HasRecord) {
        if (std::ferror(file) != 0) throw EInOutError::FromErrno(errno, TemporaryFileName);
        return;
    }
    run.KeySize = sizes[0];
    run.Record.resize(size_t(sizes[0]) + sizes[1]);
    if (std::fread(run.Record.data(), 1, run.Record.size(), file) != run.Record.size())
        throw EInOutError(EIO, "Can not read " + TemporaryFileName + ": it ends early");
}

void TSortedRecords::Sort() {
    if (Sorted_) return;
    Sorted_ = true;
    // No run was ever written, so every record is still in memory: the entries are sorted in place
    // and Next walks them with NextEntry_.
    if (Runs_.empty()) {
        SortBuffer();
        return;
    }
    // The rest of the buffer becomes the last run, and the buffer's memory is released, since from
    // here on records are read only from the runs.
    if (!Entries_.empty()) WriteRun();
    Buffer_.shrink_to_fit();
    Entries_.shrink_to_fit();
    for (size_t r = 0; r < Runs_.size(); ++r) {
        ReadRecord(Runs_[r]);
        if (Runs_[r].HasRecord) Heap_.push_back(r);
    }
    // std heaps keep the greatest element first, and with RunAfter as "less" that is the run due
    // next. Example: with runs 0 and 1 both at key "k", RunAfter(1, 0) holds, so run 0's record
    // comes first.
    std::make_heap(Heap_.begin(), Heap_.end(), [this](size_t a, size_t b) { return RunAfter(a, b); });
}

bool TSortedRecords::RunAfter(size_t a, size_t b) const {
    return KeyBytesLess(Runs_[b].Key(), Runs_[a].Key()) || (Runs_[a].Key() == Runs_[b].Key() && b < a);
}

bool TSortedRecords::Next(std::string_view& key, std::string_view& payload) {
    if (!Sorted_) throw Exception("TSortedRecords.Next: the records are not sorted yet");
    if (Runs_.empty()) {
        if (NextEntry_ >= Entries_.size()) return false;
        const TEntry& entry = Entries_[NextEntry_++];
        key = KeyOf(entry);
        payload = std::string_view(Buffer_).substr(entry.Offset + entry.KeySize, entry.PayloadSize);
        return true;
    }
    const auto later = [this](size_t a, size_t b) { return RunAfter(a, b); };
    // The record given last still lives in its run's Record and the caller's views point into it,
    // so that run advances only now, on the following call, and goes back on the heap if it has
    // another record.
    if (Current_ >= 0) {
        TRun& run = Runs_[static_cast<size_t>(Current_)];
        ReadRecord(run);
        if (run.HasRecord) {
            Heap_.push_back(static_cast<size_t>(Current_));
            std::push_heap(Heap_.begin(), Heap_.end(), later);
        }
        Current_ = -1;
    }
    if (Heap_.empty()) return false;
    std::pop_heap(Heap_.begin(), Heap_.end(), later);
    Current_ = static_cast<int>(Heap_.back());
    Heap_.pop_back();
    const TRun& run = Runs_[static_cast<size_t>(Current_)];
    key = run.Key();
    payload = run.Payload();
    return true;
}

} // namespace corvessa
