// The bad file of an item run and the delimited text writer behind it.
#include "engine/UBadFileCreator.h"

#include "app/UExceptions.h"
#include "app/UFileUtils.h"
#include "engine/UDataReader.h"
#include "log/ULog.h"
#include "platform/UFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvessa {

void TTxtWriter::Open(const std::string& fileName) {
    Close();
    FileName_ = fileName;
    const std::string folder = ExtractFilePath(fileName);
    if (!folder.empty() && !ForceDirectories(folder)) throw EInOutError::FromErrno(errno, folder);
    if (FileExists(fileName)) {
        const std::string backup = fileName + ".bak";
        DeleteFile(backup);
        if (std::rename(fileName.c_str(), backup.c_str()) != 0) throw EInOutError::FromErrno(errno, fileName);
    }
    Stream_.open(fileName, std::ios::binary | std::ios::trunc);
    if (!Stream_) throw EInOutError::FromErrno(errno, fileName);
    Stream_ << "\xEF\xBB\xBF";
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

void TTxtWriter::Close() {
    if (!Stream_.is_open()) return;
    Stream_.close();
    if (Stream_.fail()) throw EInOutError::FromErrno(errno, FileName_);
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

void TTxtWriter::AddValue(const TDataValue& value) {
    if (value.StorageClass != TStorageClass::Blob || !value.Text.empty()) {
        AddValue(TextOf(value, Piece_));
        return;
    }
    if (!FirstValue_) Line_ += Delimiter;
    FirstValue_ = false;
    Line_ += QuoteChar;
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
    Stream_.write(Line_.data(), static_cast<std::streamsize>(Line_.size()));
    Line_.clear();
    if (!Stream_) throw EInOutError::FromErrno(errno, FileName_);
}

void TTxtWriter::EndLine() {
    Line_ += "\r\n";
    WriteLine();
    Stream_.flush();
    if (!Stream_) throw EInOutError::FromErrno(errno, FileName_);
}

std::string BadFileFolder() {
    return IncludeTrailingPathDelimiter(DocumentsFolder()) + "Corvessa/";
}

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
    Reader_ = reader;
    FileName_ = fileName.empty() ? reader->BadFileName() : fileName;
    Writer_.Delimiter = ',';
    Writer_.QuoteChar = '"';
    Writer_.WriteHeader = reader->HasFieldNameRow();
    ColumnCount_ = reader->FieldCount();
    Writer_.ColumnNames.clear();
    for (int i = 0; i < ColumnCount_; ++i)
        Writer_.ColumnNames.push_back(reader->FieldName(i));
}

bool TBadFileCreator::EnsureOpen() {
    if (IsOpen_) return true;
    try {
        HasBadRows_ = false;
        // Writable? Checked without emptying a file an earlier run left: it is kept as ".bak".
        const bool existed = FileExists(FileName_);
        const int fd = ::open(FileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) {
            ForceDirectories(BadFileFolder());
            FileName_ = BadFileFolder() + ExtractFileName(FileName_);
        } else {
            ::close(fd);
            if (!existed) DeleteFile(FileName_);
        }
        Writer_.Open(FileName_);
        IsOpen_ = true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(std::string("Create bad file error: ") + e.what());
    }
    return IsOpen_;
}

template <typename ValueAt> void TBadFileCreator::WriteLine(int count, ValueAt valueAt) {
    if (!EnsureOpen()) return;
    try {
        Writer_.BeginLine();
        for (int i = 0; i < count; ++i)
            Writer_.AddValue(valueAt(i));
        Writer_.EndLine();
        HasBadRows_ = true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(std::string("Write bad file error: ") + e.what());
    }
}

void TBadFileCreator::WriteCurrentRow() {
    WriteLine(ColumnCount_, [this](int i) { return Reader_->DataValue(i); });
}

void TBadFileCreator::WriteRow(const std::vector<TDataValue>& values) {
    WriteLine(static_cast<int>(values.size()), [&values](int i) { return values[static_cast<size_t>(i)]; });
}

void TBadFileCreator::FinishFile() {
    if (IsOpen_) {
        try {
            Writer_.Close();
        } catch (const std::exception& e) {
            TLog::Global().Debug(std::string("Close bad file error: ") + e.what());
        }
        IsOpen_ = false;
    }
    if (!HasBadRows_ && !FileName_.empty()) DeleteFile(FileName_);
}

} // namespace corvessa
