// Records of a key and a payload (both bytes), added in any order and read back sorted by key,
// in memory of a fixed size however many there are: a full buffer is sorted and written to a
// temporary file as one run, and the runs are merged when the records are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// The order of keys: bytes compared as unsigned, a key before every longer key it begins.
bool KeyBytesLess(std::string_view a, std::string_view b);

class TSortedRecords {
public:
    // The bytes of records held in memory before they go to a run on disk.
    explicit TSortedRecords(size_t memoryLimit = size_t(16) << 20);
    ~TSortedRecords();
    TSortedRecords(const TSortedRecords&) = delete;
    TSortedRecords& operator=(const TSortedRecords&) = delete;

    // Adds a record; raises EInOutError when a run cannot be written.
    void Add(std::string_view key, std::string_view payload);
    // Ends the adding: Next then gives the records by key (KeyBytesLess), records of equal
    // keys in the order they were added.
    void Sort();
    // The next record, valid until the next call; false after the last.
    bool Next(std::string_view& key, std::string_view& payload);
    int64_t Count() const { return Count_; }
    // The runs written to disk so far.
    size_t RunCount() const { return Runs_.size(); }

private:
    struct TEntry {
        size_t Offset;
        uint32_t KeySize;
        uint32_t PayloadSize;
    };
    struct TFileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // One run on disk with its current record.
    struct TRun {
        std::unique_ptr<std::FILE, TFileCloser> File;
        std::string Record; // the current record: key, then payload
        uint32_t KeySize = 0;
        bool HasRecord = false;
        std::string_view Key() const { return std::string_view(Record).substr(0, KeySize); }
        std::string_view Payload() const { return std::string_view(Record).substr(KeySize); }
    };

    std::string_view KeyOf(const TEntry& entry) const { return std::string_view(Buffer_).substr(entry.Offset, entry.KeySize); }
    void SortBuffer();
    // Writes the buffer as a run and empties it.
    void WriteRun();
    static void ReadRecord(TRun& run);
    // The heap's order: run a's record comes after run b's (a larger key, or an equal key of a
    // later run), so that the heap's top is the record due next.
    bool RunAfter(size_t a, size_t b) const;

    size_t MemoryLimit_;
    std::string Buffer_; // the records in memory, key then payload, back to back
    std::vector<TEntry> Entries_;
    std::vector<TRun> Runs_;
    std::vector<size_t> Heap_; // the runs with a current record, the smallest key (then the earliest run) first
    size_t NextEntry_ = 0;     // reading from memory: the next entry
    int Current_ = -1;         // reading from runs: the run whose record Next gave last
    bool Sorted_ = false;
    int64_t Count_ = 0;
};

} // namespace corvessa
