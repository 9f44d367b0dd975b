// The bad file of an item run: every row that failed is written as one line of comma-separated,
// double-quoted UTF-8 values (with a byte-order mark), so that the user can fix and reload it.
// Values keep their line breaks inside their quotes (RFC 4180). A run without failed rows removes
// the file an earlier run of the same item left. The file holds row data: only its owner may read
// it. A file that cannot be written whole says why (Failure), so the run can report it incomplete.
#pragma once

#include "base/UDataValue.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

class TDataReader;

// A delimited text file writer: header line, quoted values, CR LF line ends, UTF-8 with a BOM.
class TTxtWriter {
public:
    char Delimiter = ',';
    char QuoteChar = '"';
    bool WriteHeader = false;
    std::vector<std::string> ColumnNames;

    TTxtWriter() = default;
    TTxtWriter(const TTxtWriter&) = delete;
    TTxtWriter& operator=(const TTxtWriter&) = delete;
    ~TTxtWriter();

    // Creates the folder, keeps an existing file as "<name>.bak", writes the BOM and the header.
    // The file and its backup are readable and writable by their owner only. Raises EInOutError
    // when the file cannot be created or written.
    void Open(const std::string& fileName);
    // Raises EInOutError when the system reports a failure on closing.
    void Close();
    bool IsOpen() const { return Fd_ >= 0; }

    void BeginLine();
    void AddValue(std::string_view value);
    // The value's text form; a BLOB's hex is rendered a piece at a time, never whole.
    void AddValue(const TDataValue& value);
    // Writes the line; raises EInOutError when it cannot be written whole (a full disk).
    void EndLine();

private:
    void AppendQuoted(std::string_view text);
    // Writes what the line holds so far when it has grown large (a line of huge values).
    void WriteLargeLine();
    void WriteLine();
    void WriteAll(std::string_view bytes);

    int Fd_ = -1;
    std::string FileName_;
    std::string Line_;
    std::string Piece_;
    bool FirstValue_ = true;
};

// The bad file's name for an item in the documents folder "Corvessa": the name made safe for a
// file name (no path separators, no leading dots), followed by "_bad.csv".
std::string BadFileFolder();
std::string BadFileNameFor(const std::string& itemName);

class TSharedBadFile;

class TBadFileCreator {
public:
    TBadFileCreator();
    ~TBadFileCreator();

    // The rows go into the shared file from now on (none: into this creator's own), which its
    // owner finishes: FinishFile then only takes over its name and failure.
    void WriteInto(std::shared_ptr<TSharedBadFile> shared) { Shared_ = std::move(shared); }

    // Binds the open reader whose rows are written; fileName empty takes the reader's BadFileName.
    void AttachReader(TDataReader* reader, const std::string& fileName = {});
    // The rows come from this reader from now on (one that gives the attached reader's rows).
    void ReadRowsFrom(TDataReader* reader) { Reader_ = reader; }
    // A new run: no bad rows yet, no failure.
    void StartCreate() {
        HasBadRows_ = false;
        Failure_.clear();
    }
    // Writes the reader's current row (opening the file on the first one).
    void WriteCurrentRow();
    // Writes a row from its values (a queued row that failed, possibly after the reader moved on).
    void WriteRow(std::span<const TDataValue> values);
    // Closes the file and deletes it when no row was written (and none failed to be).
    void FinishFile();

    const std::string& FileName() const { return FileName_; }
    bool HasBadRows() const { return HasBadRows_; }
    bool IsOpen() const { return IsOpen_; }
    // Why the file could not be created, written or closed whole; empty when it could. After a
    // failure no further row is written.
    const std::string& Failure() const { return Failure_; }

private:
    friend class TSharedBadFile;

    bool EnsureOpen();
    template <typename ValueAt> void WriteLine(int count, ValueAt valueAt);
    template <typename ValueAt> void WriteSharedLine(int count, ValueAt valueAt);
    // The shared file's name and failure, as this creator's (with the shared file's lock held).
    void TakeSharedOutcome();

    std::string FileName_;
    std::string Failure_;
    bool HasBadRows_ = false;
    bool IsOpen_ = false;
    TDataReader* Reader_ = nullptr;
    TTxtWriter Writer_;
    int ColumnCount_ = 0;
    std::shared_ptr<TSharedBadFile> Shared_;
};

// One bad file that the creators of several threads write into (the parts of a table converted on
// several connections): opened by the first bad row of any, so their rows are those of one
// creator, and finished once by its owner when every part is done.
class TSharedBadFile {
public:
    // Closes the file (removing an earlier run's when no row was written); its failure, if any.
    std::string Finish();

private:
    friend class TBadFileCreator;

    std::mutex Lock_;
    TBadFileCreator File_;
};

} // namespace corvessa
