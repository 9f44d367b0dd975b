// The row sink of the conversion engine. The converter hands a writer the values of one row
// column by column and tells it when a record starts, when it is complete, and when the whole
// item starts and ends. Writers inherit the defaults below where they do not override them.
//
// Calling order of one item run:
//   1. Columns (the writer must have at least as many columns as the reader);
//   2. NeedInitBySourceTableStruct, then InitBySourceTableStruct with the source's structure;
//   3. Desc (for the status and the log);
//   4. BeforeWork for the first item of a run that writes to a destination; ContinueWork for every
//      later item of the same run that writes to it (the destination is not started again);
//   5. per row: BeginRecord; SetValue(i, value) for i = 0 .. n-1 (n = the reader's column count,
//      value = the reader's value of column i); then Write. A failing SetValue ends the row before
//      the remaining columns and before Write; the next BeginRecord discards the partial record.
//      A failing Write counts the row as failed; after Write, FlushBatch when IsBatchFull (below);
//   6. after the last row: FlushBatch of the rows still queued;
//   7. AfterWork, once per item that was started (a writer makes the indexes given it here);
//   8. with verification on, VerifyWritten, once per item that ran to its end.
//
// Values cross as text with their storage class (TDataValue). A value is a view into the
// reader's current row: a writer that keeps it past SetValue copies it.
//
// Batches. The converter drives every writer through one batching component (TRowBatch): each
// row is queued after its Write, and the queue is flushed when the writer says it is full. A
// writer that writes each row in Write keeps the defaults: it is full after every row, its flush
// sends nothing and reports no failure, so each row is a batch of one. A writer that collects rows
// and sends several at once answers IsBatchMode true and must give exactly the per-row results
// that one write per row would give, so:
//   - Write queues the complete record and returns. It raises only for a failure of that row
//     alone that it sees before sending (the row is then not queued and counts as failed).
//     Queued rows are numbered by position: 0 for the first row queued after the previous
//     flush, 1 for the next, and so on.
//   - After each Write the converter asks IsBatchFull; when true it calls FlushBatch. It also
//     flushes after the last row, when it stops, and before it counts a failure of its own (a
//     read error or a failing SetValue), so failures are counted in row order.
//   - FlushBatch(failureBudget) sends the queued rows in order. It raises nothing for failures
//     it can attribute to rows: each failed row is listed in BatchFailures with its position and
//     the message one write of that row alone would have raised, and the rows after it are still
//     sent. A failure that is not a row's own (connection lost) is attributed to every row not
//     yet sent, as one write per row would have failed each of them. With failureBudget > 0 the
//     flush stops right after the failure that brings its failures to failureBudget and drops the
//     rows after it unsent (the converter passes the number of failures that makes it exceed its
//     error limit, so rows the row-by-row loop would never have reached are not written).
//   - After the flush: BatchFailures lists the failed rows in position order; every queued row
//     up to the last one attempted and not listed was written. BatchErrorCount and BatchErrorText
//     sum the failures up. The queue is empty again.
//   - AfterWork finds no queued rows: the converter flushes before it.
#pragma once

#include "base/UDataValue.h"
#include "base/URttiUtil.h"
#include "engine/UConvertItemPlan.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvessa {

class TTableStruct;

// What the verification of an item's written records found.
struct TVerifyCounts {
    int64_t Equal = 0;   // read back as they were sent
    int64_t Differ = 0;  // read back, but not as they were sent
    int64_t Missing = 0; // confirmed when written, not found now
    int64_t Extra = 0;   // in the destination beyond those there before the item and those sent
    int64_t Differences() const { return Differ + Missing + Extra; }
};

// Told of each record the verification did not find as sent: its key as text and "differs" or
// "missing".
using TVerifyFinding = std::function<void(const std::string& key, const std::string& finding)>;

// Resumable runs (URunCheckpoint.h): what makes the keys of a run's records the same in every
// resumption of it, and the rows the interrupted run may have stored already.
struct TResumableRows {
    std::array<uint8_t, 8> RunKey{}; // the run's random key
    uint32_t RunSeconds = 0;         // when the run was first started
    int ItemIndex = 0;
    // Rows (numbers in the reader's order, from 1) that the interrupted run may have stored
    // without the checkpoint knowing it; none when MaybeStoredFrom > MaybeStoredTo.
    int64_t MaybeStoredFrom = 1;
    int64_t MaybeStoredTo = 0;
};

// One failed row of a batch flush.
struct TBatchRowFailure {
    int Position = 0;    // the row's position among the rows queued since the previous flush
    std::string Message; // the error one write of this row alone would have raised
};

class TDataWriter : public TObject {
    CORVESSA_CLASS(TDataWriter)

public:
    // The destination field names; reader column i goes to Columns()[i].
    virtual const std::vector<std::string>& Columns() const = 0;
    virtual void BeforeWork() {}
    // Starts another item into the destination that BeforeWork started earlier in the same run.
    virtual void ContinueWork() {}
    virtual void AfterWork() {}
    virtual void BeginRecord() {}
    virtual void SetValue(int index, const TDataValue& value);
    virtual void Write() {}

    // Batch slots; a row-by-row writer keeps these defaults.
    // True when the writer sends several rows at once.
    virtual bool IsBatchMode() const { return false; }
    // Optional extra text about the failed rows of the last flush, for the debug log.
    virtual std::string BatchBadRowsText() const { return {}; }
    // The messages of the last flush's failures, one line (CR LF separated) per failed row.
    virtual std::string BatchErrorText() const;
    // The number of failed rows of the last flush.
    virtual int BatchErrorCount() const { return static_cast<int>(BatchFailures().size()); }
    virtual void FlushBatch(int failureBudget);
    // True when the queue should be sent before the next row (count or size limit reached); a
    // writer that writes each row in Write is full after every row.
    virtual bool IsBatchFull() const { return true; }
    virtual std::span<const TBatchRowFailure> BatchFailures() const { return {}; }
    // The position of the first row of the last flush that failed for no fault of its own (the
    // connection was lost, the write was not confirmed): it may be stored all the same. -1: none.
    virtual int FirstUnconfirmedPosition() const { return -1; }
    // The most rows one flush sends.
    virtual int64_t BatchRows() const { return 1; }

    // Resumable runs: a record without a key of its own gets one made from the run's key, the
    // item and the record's row number (the same in every resumption), and a record among the rows
    // the interrupted run may have stored that the destination refuses for its key being taken
    // already counts as stored. Given before BeforeWork or ContinueWork; none: the item is not
    // resumable (its keys are made at random). A writer without keys ignores it.
    virtual void SetResumableRows(const std::optional<TResumableRows>& rows) { (void)rows; }
    // Whether a record sent again after an interruption is recognised when the destination holds
    // the copy the interrupted run stored (neither stored twice nor failed), wherever it is among
    // the rows SetResumableRows names: a resumable run may then send well ahead of its checkpoint.
    virtual bool RecognisesResentRows() const { return false; }
    // The row number (in the reader's order, from 1) of the record Write is called for next.
    virtual void SetRowNumber(int64_t row) { (void)row; }

    virtual std::string Desc() const { return {}; }
    virtual bool NeedInitBySourceTableStruct() const { return true; }
    virtual void InitBySourceTableStruct(const TTableStruct& tableStruct);
    // How each reader column's values are typed (empty: every column by the writer's own rules)
    // and the columns that make the record's key, in key order (empty: none); given after the
    // reader is open and before BeforeWork or ContinueWork. A writer without such rules ignores it.
    virtual void SetSchemaRules(const std::vector<TColumnTyping>& typings,
                                const std::vector<int>& keyColumns) {
        (void)typings;
        (void)keyColumns;
    }
    // Documents shaped by relations (URelations.h). A writer that can hold embedded documents
    // gives a writer of element documents with the fields given and the embedded fields of their
    // own (nullptr: it cannot). An element writer sends nothing: each Write keeps the record as an
    // element, until SetEmbedded of its owner takes the elements or ClearElements drops them.
    virtual std::unique_ptr<TDataWriter> NewElementWriter(const std::vector<std::string>& fields,
                                                          const std::vector<std::string>& embeddedFields) const {
        (void)fields;
        (void)embeddedFields;
        return nullptr;
    }
    // A writer of whole documents into another collection of the destination, with the fields
    // given and this writer's load type, finding documents by "_id" (nullptr: it cannot). It
    // writes each record on its own and is driven like an item's writer.
    virtual std::unique_ptr<TDataWriter> NewCollectionWriter(const std::string& collection,
                                                             const std::vector<std::string>& fields) const {
        (void)collection;
        (void)fields;
        return nullptr;
    }
    // The fields after the columns that hold embedded documents (none by default).
    virtual void SetEmbeddedFields(const std::vector<std::string>& names) { (void)names; }
    // Sets embedded field index of the record: to the array of the elements' documents (which
    // are then taken), or to the last element's document as a sub-document (which is kept).
    virtual void SetEmbedded(int index, TDataWriter& elements, bool asArray) {
        (void)index;
        (void)elements;
        (void)asArray;
    }
    virtual void ClearElements() {}

    // The source table's indexes to make on the destination once the item's rows are written
    // (empty: none); given with the schema rules. A writer without indexes ignores it.
    virtual void SetIndexes(const std::vector<TIndexPlan>& indexes) { (void)indexes; }

    // Verification: while on, the writer keeps a digest of every record the destination confirmed
    // from BeforeWork or ContinueWork on (on disk, not in memory); VerifyWritten reads those
    // records back from the destination, compares them and counts the destination's records.
    // A writer that cannot read back answers IsVerifying false.
    virtual void SetVerification(bool on) { (void)on; }
    virtual bool IsVerifying() const { return false; }
    virtual TVerifyCounts VerifyWritten(const TVerifyFinding& onFinding) {
        (void)onFinding;
        return {};
    }
    virtual bool NeedReadSourceSample() const { return false; }
    virtual void ReadSourceSample(const std::vector<std::vector<std::string>>& sampleRows);

    int WriteColumnCount() const { return static_cast<int>(Columns().size()); }

    // Told what the user should know of a value that was stored, but not as it came (the converter
    // shows each message once per item run). Set by the converter for its run.
    std::function<void(const std::string& message)> OnWarning;
    // "DataWriter class <class name>" CR LF " Desc: <Desc>"
    std::string ClassDesc() const;
};

} // namespace corvessa
