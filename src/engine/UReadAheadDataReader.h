// A data reader that reads the rows of another one ahead, on a thread of its own, so that reading
// the source and converting its rows overlap. It gives exactly what the other reader would give,
// in the same order: each row's values, the failures of reading a value or of moving to the next
// row, the positions and their descriptions. Reading further than the converter goes has no
// effect a user can see: it stops at the row range's end and when the reader is closed.
//
// While rows are read ahead, the thread is the only user of the other reader and its source
// connection: nothing else may use that connection until Close.
#pragma once

#include "engine/UDataReader.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvessa {

class TReadAheadDataReader : public TDataReader {
    CORVESSA_CLASS(TReadAheadDataReader)
public:
    // inner: open (borrowed); lastRow: the last row to read by inner's CurrentIndex, -1 for all.
    // Until the first HasNext, GotoIndex and CurrentIndex go to inner; the thread starts there.
    TReadAheadDataReader(TDataReader* inner, int lastRow);
    ~TReadAheadDataReader() override;

    int CurrentIndex() const override;
    std::string PositionDesc() const override;
    bool HasFieldNameRow() const override { return Inner_->HasFieldNameRow(); }
    std::string ClassDesc() const override;
    void Open() override;
    // Stops the thread, then closes inner.
    void Close() override;
    void GotoIndex(int index) override;
    bool HasNext() override;
    void Next() override;
    std::string FieldName(int i) const override;
    std::string Value(int i) override { return TextOf(DataValue(i)); }
    int RecordCount() const override { return Inner_->RecordCount(); }
    int FieldCount() const override { return static_cast<int>(FieldNames_.size()); }
    bool IsTotalUnknown() const override { return Inner_->IsTotalUnknown(); }
    std::string Desc() const override { return Inner_->Desc(); }
    std::string BadFileName() const override { return Inner_->BadFileName(); }
    TDataValue DataValue(int i) override;

private:
    // One position of the reader. Its held values start at First: its description, then, when a
    // row stands there (HasValues), FieldCount values, then, when moving on from it failed, the
    // failure's message.
    struct TPosition {
        size_t First = 0;
        bool HasNext = false;
        bool HasValues = false;
        bool NextFailed = false;
    };
    // Positions read in one go with their held values; the last chunk of a run is Final. A value
    // that could not be read is held as its failure's message, its index in FailedValues.
    struct TChunk {
        THeldValues Held;
        std::vector<TPosition> Positions;
        std::vector<size_t> FailedValues;
        bool Final = false;
        void Clear();
    };

    void Start();
    void Stop();
    void ReadRows();
    void ReadPosition(TChunk& chunk);
    void Publish(std::unique_ptr<TChunk> chunk);
    std::unique_ptr<TChunk> TakeFree();
    // The position the consumer stands on, waiting for it to be read.
    const TPosition& Current();
    // Held value i of the chunk being read, as text.
    std::string HeldText(size_t i) const;

    TDataReader* Inner_;
    int LastRow_;
    std::vector<std::string> FieldNames_;

    // The consumer's side: the chunk it reads from and its place there.
    std::unique_ptr<TChunk> Reading_;
    size_t At_ = 0;
    int CurrentIndex_ = 0;
    bool Started_ = false;

    // Between the two threads.
    std::mutex Lock_;
    std::condition_variable Changed_;
    std::deque<std::unique_ptr<TChunk>> Ready_;
    std::vector<std::unique_ptr<TChunk>> Free_;
    std::exception_ptr Failure_; // what stopped the reading thread unexpectedly
    bool Stopping_ = false;
    std::thread Thread_;
};

} // namespace corvessa
