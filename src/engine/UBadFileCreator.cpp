// The bad file of an item run and the delimited text writer behind it.
#include "engine/UBadFileCreator.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UDataReader.h"
#include "platform/UFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvessa {

namespace {

// Read and write for the owner alone; used for the new file and its backup, and set again through
// fchmod on the open descriptor whatever the umask left.
constexpr mode_t OwnerOnly = 0600;

} // namespace

// Closes without checking the result, so the destructor never throws; only Close reports a failing
// close.
TTxtWriter::~TTxtWriter() {
    if (Fd_ >= 0) ::close(Fd_);
}

void TTxtWriter::Open(const std::string& fileName) {
    Close();
    FileName_ = fileName;
    const std::string folder = ExtractFilePath(fileName);
    if (!folder.empty() && !ForceDirectories(folder)) throw EInOutError::FromErrno(errno, folder);
    if (FileExists(fileName)) {
        const std::string backup = fileName + ".bak";
        DeleteFile(backup);
        if (std::rename(fileName.c_str(), backup.c_str()) != 0) throw EInOutError::FromErrno(errno, fileName);
        // Made by an earlier run, maybe readable by others then.
        if (::chmod(backup.c_str(), OwnerOnly) != 0) throw EInOutError::FromErrno(errno, backup);
    }
    Fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, OwnerOnly);
    if (Fd_ < 0) throw EInOutError::FromErrno(errno, fileName);
    // A file that came back between the rename and the open keeps no wider mode either.
    if (::fchmod(Fd_, OwnerOnly) != 0) throw EInOutError::FromErrno(errno, fileName);
    WriteAll("\xEF\xBB\xBF");
    if (WriteHeader) {
        BeginLine();
        for (const std::string& name : ColumnNames) {
            if (!FirstValue_) Line_ += Delimiter;
            FirstValue_ = false;
            Line_ += QuoteChar;
            Line_ += name;
            Line_ += QuoteChar;
        }
        EndLine();
    }
}

// Fd_ is cleared before close, so a failing close still leaves the writer closed and the
// destructor does not close the descriptor a second time.
void TTxtWriter::Close() {
    if (Fd_ < 0) return;
    const int fd = Fd_;
    Fd_ = -1;
    if (::close(fd) != 0) throw EInOutError::FromErrno(errno, FileName_);
}

// write may take fewer bytes than asked: with 10 bytes and a return of 4, the loop writes the
// other 6. EINTR retries; any other error raises EInOutError naming the file.
void TTxtWriter::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(Fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EInOutError::FromErrno(errno, FileName_);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void TTxtWriter::BeginLine() {
    Line_.clear();
    FirstValue_ = true;
}

namespace {
// A line that grows past this is written out as it goes, so huge values are never held twice.
constexpr size_t LargeLine = 1 << 20;
// BLOB bytes rendered as hex at a time.
constexpr size_t HexPiece = 64 * 1024;
} // namespace

// The text is copied in LargeLine pieces, and after each piece the line is written out once it
// holds LargeLine bytes. Quotes are doubled only when QuoteChar is '"': a"b becomes a""b.
void TTxtWriter::AppendQuoted(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += LargeLine) {
        for (char c : text.substr(at, LargeLine)) {
            if (c == '"' && QuoteChar == '"') Line_ += '"';
            Line_ += c;
        }
        WriteLargeLine();
    }
}

void TTxtWriter::AddValue(std::string_view value) {
    if (!FirstValue_) Line_ += Delimiter;
    FirstValue_ = false;
    Line_ += QuoteChar;
    AppendQuoted(value);
    Line_ += QuoteChar;
}

// Everything but a BLOB without text goes through TextOf, with Piece_ as its buffer.
void TTxtWriter::AddValue(const TDataValue& value) {
    if (value.StorageClass != TStorageClass::Blob || !value.Text.empty()) {
        AddValue(TextOf(value, Piece_));
        return;
    }
    if (!FirstValue_) Line_ += Delimiter;
    FirstValue_ = false;
    Line_ += QuoteChar;
    // A raw BLOB is hex-formatted 64 KiB at a time: 200 KiB gives pieces at 0, 64, 128 and 192
    // KiB, the min trimming the last to 8 KiB.
    for (size_t at = 0; at < value.Bytes.size(); at += HexPiece) {
        FormatHex(value.Bytes.subspan(at, std::min(HexPiece, value.Bytes.size() - at)), Piece_);
        Line_ += Piece_;
        WriteLargeLine();
    }
    Line_ += QuoteChar;
}

void TTxtWriter::WriteLargeLine() {
    if (Line_.size() >= LargeLine) WriteLine();
}

void TTxtWriter::WriteLine() {
    WriteAll(Line_);
    Line_.clear();
}

void TTxtWriter::EndLine() {
    Line_ += "\r\n";
    WriteLine();
}

std::string BadFileFolder() {
    return IncludeTrailingPathDelimiter(DocumentsFolder()) + "Corvessa/";
}

// Separators and NUL become '_', then leading dots go: "../x" becomes ".._x", then "_x", giving
// "<folder>_x_bad.csv"; a name of dots alone becomes empty, giving "_bad.csv".
std::string BadFileNameFor(const std::string& itemName) {
    std::string name = itemName;
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    name.erase(0,
               name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
    return BadFileFolder() + name + "_bad.csv";
}

TBadFileCreator::TBadFileCreator() = default;
TBadFileCreator::~TBadFileCreator() {
    try {
        Writer_.Close();
    } catch (const std::exception&) {
    }
}

void TBadFileCreator::AttachReader(TDataReader* reader, const std::string& fileName) {
    // The shared file's creator is attached once, by the first creator to get here, under the
    // lock; later calls leave its reader and name as they are.
    if (Shared_) {
        const std::lock_guard<std::mutex> guard(Shared_->Lock_);
        if (Shared_->File_.FileName_.empty()) Shared_->File_.AttachReader(reader, fileName);
    }
    Reader_ = reader;
    FileName_ = fileName.empty() ? reader->BadFileName() : fileName;
    Writer_.Delimiter = ',';
    Writer_.QuoteChar = '"';
    // The header is written only when the source has a field name row; ColumnCount_ fixes how many
    // values WriteCurrentRow takes per row.
    Writer_.WriteHeader = reader->HasFieldNameRow();
    ColumnCount_ = reader->FieldCount();
    Writer_.ColumnNames.clear();
    for (int i = 0; i < ColumnCount_; ++i)
        Writer_.ColumnNames.push_back(reader->FieldName(i));
}

// The file is opened on the first bad row. Failure_ is sticky: once set, calls return false
// without a new attempt until StartCreate clears it.
bool TBadFileCreator::EnsureOpen() {
    if (IsOpen_) return true;
    if (!Failure_.empty()) return false;
    try {
        HasBadRows_ = false;
        // A FIFO or a device under the bad file's name would block the run or swallow the rows.
        if (!IsRegularFileOrAbsent(FileName_))
            throw EInOutError(0, EscapeControlCharacters(FileName_) + " is not a regular file");
        // Writable? Checked without emptying a file an earlier run left: it is kept as ".bak".
        const bool existed = FileExists(FileName_);
        // O_APPEND tests write access without truncating; a file that only this test created is
        // deleted again at once.
        const int fd = ::open(FileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, OwnerOnly);
        if (fd < 0) {
            // A place that cannot be opened falls back to the bad-file folder under the same file
            // name: "/ro/x_bad.csv" becomes "<Documents>/Corvessa/x_bad.csv".
            ForceDirectories(BadFileFolder());
            FileName_ = BadFileFolder() + ExtractFileName(FileName_);
        } else {
            ::close(fd);
            if (!existed) DeleteFile(FileName_);
        }
        Writer_.Open(FileName_);
        IsOpen_ = true;
    } catch (const std::exception& e) {
        // Any failure to open is kept in Failure_ and logged at debug level, and IsOpen_ stays
        // false.
        Failure_ = e.what();
        TLog::Global().Debug(std::string("Create bad file error: ") + e.what());
    }
    return IsOpen_;
}

template <typename ValueAt> void TBadFileCreator::WriteSharedLine(int count, ValueAt valueAt) {
    // The shared file's own creator opens and writes under the lock, then its name and failure are
    // copied here; this creator counts a bad row only while the shared file has no failure.
    const std::lock_guard<std::mutex> guard(Shared_->Lock_);
    Shared_->File_.WriteLine(count, valueAt);
    TakeSharedOutcome();
    if (Failure_.empty()) HasBadRows_ = true;
}

void TBadFileCreator::TakeSharedOutcome() {
    FileName_ = Shared_->File_.FileName_;
    Failure_ = Shared_->File_.Failure_;
}

template <typename ValueAt> void TBadFileCreator::WriteLine(int count, ValueAt valueAt) {
    if (Shared_) {
        WriteSharedLine(count, valueAt);
        return;
    }
    // After a write failure the file stays open, but Failure_ stops every later row.
    if (!EnsureOpen() || !Failure_.empty()) return;
    try {
        Writer_.BeginLine();
        for (int i = 0; i < count; ++i)
            Writer_.AddValue(valueAt(i));
        Writer_.EndLine();
        // HasBadRows_ is set only once the whole line, CR LF included, has been written.
        HasBadRows_ = true;
    } catch (const std::exception& e) {
        Failure_ = e.what();
        TLog::Global().Debug(std::string("Write bad file error: ") + e.what());
    }
}

void TBadFileCreator::WriteCurrentRow() {
    // Reader_ may have been replaced by ReadRowsFrom; the count stays that of the attached reader.
    WriteLine(ColumnCount_, [this](int i) { return Reader_->DataValue(i); });
}

void TBadFileCreator::WriteRow(std::span<const TDataValue> values) {
    WriteLine(static_cast<int>(values.size()), [&values](int i) { return values[static_cast<size_t>(i)]; });
}

void TBadFileCreator::FinishFile() {
    // With a shared file only its outcome is copied; TSharedBadFile::Finish closes it.
    if (Shared_) {
        const std::lock_guard<std::mutex> guard(Shared_->Lock_);
        TakeSharedOutcome();
        return;
    }
    if (IsOpen_) {
        try {
            Writer_.Close();
        } catch (const std::exception& e) {
            // The first failure wins: a close error is recorded only when no earlier one was.
            if (Failure_.empty()) Failure_ = e.what();
            TLog::Global().Debug(std::string("Close bad file error: ") + e.what());
        }
        IsOpen_ = false;
    }
    // A file that failed keeps what it holds: the rows written before the failure.
    if (!HasBadRows_ && Failure_.empty() && !FileName_.empty()) DeleteFile(FileName_);
}

std::string TSharedBadFile::Finish() {
    const std::lock_guard<std::mutex> guard(Lock_);
    File_.FinishFile();
    return File_.Failure_;
}

} // namespace corvessa
