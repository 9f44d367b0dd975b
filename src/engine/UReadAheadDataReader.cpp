#include "engine/UReadAheadDataReader.h"

#include "app/UExceptions.h"

#include <limits>
#include <span>

namespace corvessa {

namespace {

// A chunk is handed over when it holds this many positions or bytes; this many wait at most.
constexpr size_t ChunkPositions = 1024;
constexpr size_t ChunkBytes = 1 << 20;
constexpr size_t ReadyChunks = 4;

} // namespace

void TReadAheadDataReader::TChunk::Clear() {
    Bytes.clear();
    Positions.clear();
    Values.clear();
    Final = false;
}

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

int TReadAheadDataReader::CurrentIndex() const {
    return Started_ ? CurrentIndex_ : Inner_->CurrentIndex();
}

std::string TReadAheadDataReader::PositionDesc() const {
    if (!Started_) return Inner_->PositionDesc();
    // The positions are read in order with their descriptions; the one moved onto by Next is
    // taken when it is asked for.
    return std::string(Text(const_cast<TReadAheadDataReader*>(this)->Current().Desc));
}

std::string TReadAheadDataReader::FieldName(int i) const {
    if (i < 0 || i >= FieldCount()) throw Exception("Field index out of range: " + std::to_string(i));
    return FieldNames_[static_cast<size_t>(i)];
}

bool TReadAheadDataReader::HasNext() {
    return Current().HasNext;
}

void TReadAheadDataReader::Next() {
    const TPosition& position = Current();
    if (!position.HasValues) throw Exception("TReadAheadDataReader: no row to move on from");
    const bool failed = position.NextFailed;
    const std::string error = failed ? std::string(Text(position.NextError)) : std::string();
    ++At_;
    ++CurrentIndex_;
    if (failed) throw Exception(error);
}

TDataValue TReadAheadDataReader::DataValue(int i) {
    const TPosition& position = Current();
    if (!position.HasValues) throw Exception("TReadAheadDataReader: no row at this position");
    if (i < 0 || i >= FieldCount()) throw Exception("Field index out of range: " + std::to_string(i));
    const TValue& value = Reading_->Values[position.FirstValue + static_cast<size_t>(i)];
    if (value.Failed) throw Exception(std::string(Text(value.Data)));
    TDataValue result;
    result.StorageClass = value.StorageClass;
    result.HasNumber = value.HasNumber;
    result.Integer = value.Integer;
    result.Real = value.Real;
    const std::string_view data = Text(value.Data);
    if (value.HoldsBytes)
        result.Bytes = std::as_bytes(std::span(data.data(), data.size()));
    else
        result.Text = data;
    return result;
}

std::string_view TReadAheadDataReader::Text(TSpan span) const {
    return std::string_view(Reading_->Bytes).substr(span.Offset, span.Size);
}

// ---- Starting, taking the positions read, stopping ------------------------------------------

void TReadAheadDataReader::Start() {
    Started_ = true;
    CurrentIndex_ = Inner_->CurrentIndex();
    Thread_ = std::thread([this] { ReadRows(); });
}

const TReadAheadDataReader::TPosition& TReadAheadDataReader::Current() {
    if (!Started_) Start();
    while (!Reading_ || At_ >= Reading_->Positions.size()) {
        if (Reading_ && Reading_->Final) throw Exception("TReadAheadDataReader: read past the last row");
        std::unique_lock lock(Lock_);
        if (Reading_) Free_.push_back(std::move(Reading_));
        At_ = 0;
        Changed_.notify_all();
        Changed_.wait(lock, [this] { return !Ready_.empty() || Failure_; });
        if (Ready_.empty()) std::rethrow_exception(Failure_);
        Reading_ = std::move(Ready_.front());
        Ready_.pop_front();
        Changed_.notify_all();
    }
    return Reading_->Positions[At_];
}

void TReadAheadDataReader::Stop() {
    {
        std::lock_guard lock(Lock_);
        Stopping_ = true;
    }
    Changed_.notify_all();
    if (Thread_.joinable()) Thread_.join();
}

// ---- The reading thread -----------------------------------------------------------------------

void TReadAheadDataReader::ReadRows() {
    try {
        std::unique_ptr<TChunk> chunk = TakeFree();
        while (chunk) {
            ReadPosition(*chunk);
            const TPosition& last = chunk->Positions.back();
            if (!last.HasValues) {
                // The end of the rows, or of the range: nothing is read after it.
                chunk->Final = true;
                Publish(std::move(chunk));
                return;
            }
            if (chunk->Positions.size() >= ChunkPositions || chunk->Bytes.size() >= ChunkBytes) {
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

void TReadAheadDataReader::ReadPosition(TChunk& chunk) {
    TPosition position;
    position.Desc = Hold(chunk, Inner_->PositionDesc());
    position.HasNext = Inner_->HasNext();
    if (position.HasNext && (LastRow_ < 0 || Inner_->CurrentIndex() <= LastRow_)) {
        position.HasValues = true;
        position.FirstValue = static_cast<uint32_t>(chunk.Values.size());
        for (int i = 0; i < FieldCount(); ++i) {
            TValue& value = chunk.Values.emplace_back();
            try {
                const TDataValue read = Inner_->DataValue(i);
                value.StorageClass = read.StorageClass;
                value.HasNumber = read.HasNumber;
                value.Integer = read.Integer;
                value.Real = read.Real;
                if (read.StorageClass == TStorageClass::Blob && read.Text.empty()) {
                    value.Data = Hold(chunk, std::string_view(reinterpret_cast<const char*>(read.Bytes.data()),
                                                              read.Bytes.size()));
                    value.HoldsBytes = true;
                } else {
                    value.Data = Hold(chunk, read.Text);
                }
            } catch (const std::exception& e) {
                value.Failed = true;
                value.Data = Hold(chunk, e.what());
            }
        }
        try {
            Inner_->Next();
        } catch (const std::exception& e) {
            position.NextFailed = true;
            position.NextError = Hold(chunk, e.what());
        }
    }
    chunk.Positions.push_back(position);
}

TReadAheadDataReader::TSpan TReadAheadDataReader::Hold(TChunk& chunk, std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max() ||
        chunk.Bytes.size() > std::numeric_limits<uint32_t>::max() - text.size())
        throw Exception("TReadAheadDataReader: a row of more than 4 GiB");
    const TSpan span{static_cast<uint32_t>(chunk.Bytes.size()), static_cast<uint32_t>(text.size())};
    chunk.Bytes += text;
    return span;
}

void TReadAheadDataReader::Publish(std::unique_ptr<TChunk> chunk) {
    std::lock_guard lock(Lock_);
    if (!Stopping_) Ready_.push_back(std::move(chunk));
    Changed_.notify_all();
}

std::unique_ptr<TReadAheadDataReader::TChunk> TReadAheadDataReader::TakeFree() {
    std::unique_lock lock(Lock_);
    Changed_.wait(lock, [this] { return Stopping_ || Ready_.size() < ReadyChunks; });
    if (Stopping_) return nullptr;
    std::unique_ptr<TChunk> chunk;
    if (Free_.empty()) {
        chunk = std::make_unique<TChunk>();
    } else {
        chunk = std::move(Free_.back());
        Free_.pop_back();
    }
    lock.unlock();
    chunk->Clear();
    return chunk;
}

} // namespace corvessa
