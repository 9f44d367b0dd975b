// The MongoDB data writer: each source row becomes one BSON document that is inserted into one
// collection. Values are typed from their storage class (INTEGER, REAL, BLOB, NULL) and, for text,
// by the text conventions (JSON objects and arrays, NumberInt, NumberLong, ISODate) and a per-field
// kind that the field's first text fixes for the run (date in a detected format, 64-bit integer,
// double, Boolean or string). A text in braces or brackets that is not the JSON it resembles stays
// a string; a text that is not valid UTF-8 keeps its exact bytes as binary, with a warning. With
// schema rules, a column's declared type decides instead (a value that does not fit it keeps its
// own natural type and is counted per field), and the key columns make the documents' "_id". A
// field of a type the user chose takes that type for every value, or fails the row. A
// document without an "_id" gets a new ObjectId, as the drivers give it, so every document sent has a
// known "_id". Rows are sent in batches of one insert command each (a batch size of 1 sends every
// row on its own), with every failure attributed to its row, so the results are those of one
// insert per row. With verification on, every confirmed document is kept by its key and digest
// (TMongoVerification), and after the item the collection is read back and compared.
// Load types Upsert and Merge send one update statement per row instead, keyed on "_id" or the
// key fields: the document with the row's key is replaced (Upsert) or gets the row's fields set
// (Merge), or the row's document is inserted when there is none; no "_id" is made for them.
#pragma once

#include "destination/UFieldTypes.h"
#include "destination/UMongoVerification.h"
#include "engine/UDataWriter.h"
#include "engine/ULoadTypes.h"
#include "mongo/bsonDoc.h"
#include "mongo/mongoWire.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvessa {

class TDateFormatParser;
class TMongoInsertBatch;
struct TMongoInsertResult;
class TMongoWire;

// The error a drop reports for a collection that does not exist (code 26, "ns not found").
bool IsNamespaceNotFound(int32_t code, std::string_view message);

class TMongoWriter : public TDataWriter {
    CORVESSA_CLASS(TMongoWriter)

public:
    TMongoWriter();
    ~TMongoWriter() override;

    std::string CollectionName;
    TLoadType LoadType = TLoadType::None; // Replace drops the collection before the first row
    // The document fields that find a row's document for Upsert and Merge; empty: "_id".
    std::vector<std::string> KeyFields;
    bool CollectionIsNew = false;         // the run knows the collection is not there: nothing to drop

    void SetConnection(IMongoWireProvider* connection) { Connection_ = connection; }
    IMongoWireProvider* Connection() const { return Connection_; }
    // The destination field names; every "/" becomes "_" (names are flat, never paths).
    void SetColumns(const std::vector<std::string>& names);
    // Starts the row documents afresh (for a new column set).
    void NewDocument();
    // With load type Replace, drops the collection; only "namespace not found" is ignored, any
    // other failure raises.
    void DropCollectionIfNeed();
    // Documents per insert command; 1 sends each row on its own (row mode). Values below 1 give 1.
    void SetBatchSize(int size);
    int BatchSize() const { return BatchSize_; }
    // Statements per update command, for Upsert and Merge; values below 1 give 1.
    void SetUpdateBatchSize(int size);
    // The document of the row being filled.
    const TBSONDocument& RowDocument() const { return *Rows_[0].Document; }

    const std::vector<std::string>& Columns() const override { return Columns_; }
    // Columns typed by their declared type, and the key columns: one becomes "_id", several an
    // "_id" document of theirs in key order; a field list that names "_id" itself keeps its own.
    void SetSchemaRules(const std::vector<TColumnTyping>& typings,
                        const std::vector<int>& keyColumns) override;
    // Made on the collection in AfterWork, over the fields the columns fill.
    void SetIndexes(const std::vector<TIndexPlan>& indexes) override { Indexes_ = indexes; }
    // The type the user chose for each column's field, by name ("" or "auto": the rules above);
    // given after SetColumns, which resets every field to "auto". Raises EConvertError naming the
    // field for a name that is no type.
    void SetFieldTypes(const std::vector<std::string>& typeNames);
    // Texts of a date column without an offset are local wall-clock times (otherwise UTC).
    void SetLocalTime(bool localTime) { LocalTime_ = localTime; }
    // Starts the collection for a run: the field kinds start afresh and "Replace" drops it.
    void BeforeWork() override;
    // Writes on into the collection started earlier in the run: nothing is dropped and the
    // field kinds stay.
    void ContinueWork() override;
    void AfterWork() override;
    void BeginRecord() override;
    void SetValue(int index, const TDataValue& value) override;
    void Write() override;

    bool IsBatchMode() const override { return ActiveBatchSize() > 1; }
    void FlushBatch(int failureBudget) override;
    bool IsBatchFull() const override;
    // Rows queued since the last flush.
    int BatchPendingCount() const { return Pending_; }
    // Queued rows the last flush attempted.
    int BatchProcessedCount() const { return Processed_; }
    std::span<const TBatchRowFailure> BatchFailures() const override { return Failures_; }
    int FirstUnconfirmedPosition() const override { return FirstUnconfirmed_; }
    bool RecognisesResentRows() const override { return !ElementMode_; }
    int64_t BatchRows() const override { return ActiveBatchSize(); }

    // A resumable run's "_id" of a row without one: the run's first second (4 bytes), 5 bytes of
    // the SHA-256 of the run's key, the item and the row number's high part, and the row number's
    // low 24 bits. An insert among the rows the interrupted run may have stored that the server
    // refuses for its "_id" being taken counts as stored.
    // The keys made for the rows come from this item's index from now on (a writer goes on into a
    // collection the items before shared).
    void SetResumableRows(const std::optional<TResumableRows>& rows) override {
        Resumable_ = rows;
        IdMiddleBlock_ = -1;
    }
    void SetRowNumber(int64_t row) override { RowNumber_ = row; }

    // Of the item's update statements (Upsert, Merge): those that inserted their document, and
    // those that changed the document they found.
    int64_t UpsertedCount() const { return Upserted_; }
    int64_t ModifiedCount() const { return Modified_; }
    // True when the documents' "_id" is made of the key columns alone (IdFromPrimaryKey).
    bool IsKeyedById() const;
    // The "_id" the document of the row with these key values (in key order) has, typed as a row's
    // would be; for finding the documents of deleted rows. Raises when IsKeyedById is false.
    Variant IdOfKey(std::span<const TDataValue> keyValues);

    void SetVerification(bool on) override { Verify_ = on; }
    bool IsVerifying() const override { return Verify_; }
    TVerifyCounts VerifyWritten(const TVerifyFinding& onFinding) override;

    std::string Desc() const override;

    // Embedded documents: an element writer keeps each record's document as an element.
    std::unique_ptr<TDataWriter> NewElementWriter(const std::vector<std::string>& fields,
                                                  const std::vector<std::string>& embeddedFields) const override;
    std::unique_ptr<TDataWriter> NewCollectionWriter(const std::string& collection,
                                                     const std::vector<std::string>& fields) const override;
    void SetEmbeddedFields(const std::vector<std::string>& names) override;
    void SetEmbedded(int index, TDataWriter& elements, bool asArray) override;
    void ClearElements() override { Elements_.clear(); }

private:
    // What the first text of a field decided, for the rest of the run.
    enum class TDateKind : uint8_t { Unknown, Date, NotDate };
    enum class TNumberKind : uint8_t { Unknown, Int64, Float, Bool, NotNumber };
    struct TFieldMemo {
        TDateKind DateKind = TDateKind::Unknown;
        TNumberKind NumberKind = TNumberKind::Unknown;
        std::string DateFormat;
        bool DateHasOffset = false; // the format ends in an offset or "Z": every ISO offset spelling fits
    };
    // One row document with its value slots in column order.
    struct TRowDocument {
        IBSONDocument Document;
        std::vector<Variant*> Slots;
        Variant* Id = nullptr; // the "_id" value: a new ObjectId is made when a row leaves it Null
        bool IdFromColumns = false; // columns fill "_id"; otherwise it is made for every row
    };
    TMongoWire& Wire();
    // A new insert (or update) batch on the connection's current wire.
    void StartBatch();
    // Upsert and Merge: rows are update statements.
    bool WritesUpdates() const { return LoadType == TLoadType::Upsert || LoadType == TLoadType::Merge; }
    int ActiveBatchSize() const { return WritesUpdates() ? UpdateBatchSize_ : BatchSize_; }
    // The key fields the update statements find documents by; raises for one the documents lack.
    void PlanStatements();
    // Adds the row to the batch: its document, or its update statement; false when the batch is full.
    bool AddToBatch(const TRowDocument& row);
    // Logs how many rows of the item inserted, changed and left their documents.
    void ReportUpdateCounts() const;
    void PrepareDocument(TRowDocument& row);
    // An element document of an earlier parent made ready for the next element in place of a new
    // one; false when no spare one has exactly this writer's fields.
    bool ReuseElementDocument(TRowDocument& row);
    // Types a value by its storage class and, for text, by the text rules.
    void SetByStorageClass(int index, Variant& slot, const TDataValue& value);
    void SetText(int index, Variant& slot, std::string_view text);
    // Sets the field to the document the text is; false when the text is no JSON object.
    bool SetDocumentText(Variant& slot, std::string_view text);
    // Sets a number as it is and a JSON object or array text as a document or array; false for any
    // other value.
    bool SetJson(int index, Variant& slot, const TDataValue& value);
    // Types a value by its column's declared type; a value that does not fit keeps its natural type.
    void SetBySchema(int index, TColumnTyping typing, Variant& slot, const TDataValue& value);
    // Converts a value to the type chosen for its field; a value that does not convert raises
    // EConvertError naming the field and the type.
    void SetByFieldType(int index, const TDestFieldType& type, Variant& slot, const TDataValue& value);
    // The instant of a number in the unit of a "date:<unit>" type; false for a non-number or an
    // instant outside years 1 to 9999.
    bool ReadNumberDate(const TDataValue& value, TDestTypeKind unit, int64_t& unixMs);
    // A value in its own type: INTEGER as int64, REAL as double, BLOB and TEXT as they are.
    void SetNatural(int index, Variant& slot, const TDataValue& value);
    // The instant a date text in one of SQLite's time-value formats names; false for another text.
    bool ReadSchemaDate(std::string_view text, int64_t& unixMs) const;
    // The document field each column fills and which columns are parts of an "_id" document.
    void PlanDocumentFields();
    // Makes the indexes given for the item (failures are warnings).
    void MakeIndexes();
    // Logs, per field, the values of the item that did not fit their column's declared type.
    void ReportKeptAsStored() const;
    void SetByMemo(int index, Variant& slot, std::string_view text);
    // Sets the field to the array the text is; false when the text is not one JSON array.
    bool SetArray(int index, std::string_view text);
    void WarnInvalidUtf8(int index);
    // Refuses a value that alone is larger than a document may be.
    void CheckValueSize(size_t size) const;
    // Sends the documents in the batch as the rows from Processed_ on, recording their failures.
    void SendQueued(int failureBudget);
    // Records the failures of a send's result for the rows from base on and moves Processed_
    // past the documents it tried; true when the failure budget is used up.
    bool RecordResult(int base, const TMongoInsertResult& result, int failureBudget);
    // The text a row's failure is reported with: the command's words around the server's message.
    std::string RowFailureText(const std::string& message) const;
    // Logs that a send went on on a new connection: a part sent once more after the server failed
    // (to the primary found again), or rows sent one at a time after the connection was lost.
    void ReportResending(const TMongoInsertResult& result) const;
    // Sets the "_id" of the current row of a resumable run.
    void SetRowObjectId(Variant& id);
    // True when the write error of the queued row at position says that the interrupted run may
    // have stored the row already: a duplicate "_id" among the rows it may have stored.
    bool IsStoredAlready(int position, const TMongoWriteError& error) const;
    // Whether the row (its number) is among those the interrupted run may have stored.
    bool MayBeStored(int64_t row) const;
    // The row among the rows the interrupted run may have stored: a document with an "_id" of its
    // own is kept, so that a duplicate of it can be told from a duplicate of another document.
    void KeepResentDocument(const TBSONDocument& document);
    // The document kept of the queued row at position; null when none was.
    const std::string* ResentDocument(int position) const;
    // The duplicates of kept documents: stored already when the collection holds the very
    // document, failed otherwise.
    void SettleResentDuplicates();
    // Every row from..to-1 fails with the message (within the budget).
    void FailRows(int from, int to, const std::string& message, int failureBudget);
    // Verification: nothing kept yet, and the collection's count before the item.
    void StartVerification();
    // Keeps the key and digest of the row document about to be queued at position Pending_.
    void KeepSentRecord(const TBSONDocument& document);
    // Keeps the records of the queued rows the last flush confirmed.
    void SaveConfirmedRecords();

    IMongoWireProvider* Connection_ = nullptr;
    std::vector<std::string> Columns_;
    std::vector<TColumnTyping> Typings_; // per column; a shorter list leaves the text rules
    std::vector<int> KeyColumns_;
    std::vector<TIndexPlan> Indexes_;
    std::vector<TDestFieldType> FieldTypes_; // per column: the type the user chose for its field
    std::string ValueText_;              // the text form of a number being converted
    std::vector<std::string> DocumentFields_; // per column: its name, or "_id" for a one-column key
    std::vector<bool> KeyParts_;              // per column: a part of the "_id" document
    std::vector<int64_t> KeptAsStored_;       // per column: this item's values kept in their own type
    bool LocalTime_ = false;
    // Field memos are kept per name (case-insensitive); columns of the same name share one.
    std::unordered_map<std::string, size_t> MemoIndexByName_;
    std::vector<TFieldMemo> Memos_;
    std::vector<size_t> MemoOfColumn_;
    std::vector<std::string> InvalidUtf8Warnings_; // per column, made on first use
    std::unique_ptr<TDateFormatParser> DateParser_;

    // Rows_[0] is filled; Rows_[1] holds a queued row that did not fit the current batch.
    TRowDocument Rows_[2];
    std::string ArrayJson_;

    size_t MaxValueSize_ = 16 * 1024 * 1024; // the server's largest document, from the run's wire
    int BatchSize_ = 1000;
    int UpdateBatchSize_ = 90;
    std::unique_ptr<TMongoInsertBatch> Batch_;
    // Upsert and Merge: {q: Query_, u: the row's document or {$set: it}, upsert: true}.
    IBSONDocument Statement_;
    IBSONDocument Query_;
    IBSONDocument SetOperator_;
    std::vector<std::string> StatementKeys_; // KeyFields, or "_id"
    // This item's update statements that inserted, found and changed their document.
    int64_t Upserted_ = 0;
    int64_t Matched_ = 0;
    int64_t Modified_ = 0;
    int Pending_ = 0;
    bool Overflow_ = false; // Rows_[1] is the last queued row, not yet in the batch
    int Processed_ = 0;
    std::vector<TBatchRowFailure> Failures_;
    int FirstUnconfirmed_ = -1; // of the last flush

    std::optional<TResumableRows> Resumable_;
    int64_t RowNumber_ = 0;
    std::vector<int64_t> QueuedRowNumbers_; // per queued row position, in a resumable run
    std::array<uint8_t, 5> IdMiddle_{};     // of the row numbers' high part IdMiddleBlock_
    int64_t IdMiddleBlock_ = -1;
    int64_t StoredAlready_ = 0; // this item's rows the interrupted run had stored
    // Of the current flush: the documents KeepResentDocument kept, by queued position, and the
    // duplicates among them with their failure texts.
    std::vector<std::pair<int, std::string>> ResentDocuments_;
    std::vector<TBatchRowFailure> ResentDuplicates_;

    std::vector<std::string> EmbeddedFields_; // after the columns, in every row document
    bool ElementMode_ = false;                 // Write keeps the document in Elements_
    std::vector<IBSONDocument> Elements_;
    std::vector<IBSONDocument> SpareElements_; // taken back from the owner's array of the last parent
    bool Verify_ = false;
    std::unique_ptr<TMongoVerification> Verification_; // made when the first item is verified
    std::string Encoded_;
};

} // namespace corvessa
