// The row loop over a data reader and a data writer.
#include "engine/UGridDataConverter.h"

#include "base/UExceptions.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UConvertItem.h"
#include "engine/UDataReader.h"
#include "engine/UDataWriter.h"
#include "engine/UDestOptions.h"
#include "engine/UDBReader.h"
#include "engine/URelations.h"
#include "engine/URunCheckpoint.h"
#include "engine/USourceOptions.h"

#include <algorithm>
#include <limits>

namespace corvessa {

namespace {

// Items of fewer rows are read on the converting thread.
constexpr int ReadAheadMinRows = 1000;

// Debug lines go to the global log at debug level.
void Debug(const std::string& line) {
    TLog::Global().Debug(line);
}

} // namespace

// Every per-item field is reset first, so nothing from an earlier item run on this converter
// carries over; the reader and writer are taken from the item only after Prepare.
void TGridDataConverter::Init() {
    ReadAhead_.reset();
    CountingReader_ = nullptr;
    Embedder_ = nullptr;
    DataReader_ = nullptr;
    DataWriter_ = nullptr;
    BadFileCreator_ = nullptr;
    Batch_.Start(nullptr, 0);
    Dropped_ = 0;
    FirstRow_ = 1;
    LastQueuedRow_ = 0;
    ResumeRows_ = 0;
    MaybeStoredFrom_ = 1;
    MaybeStoredTo_ = 0;
    CheckpointHeld_ = false;
    ItemCompleted_ = false;
    Warnings_.clear();
    Debug("TGridDataConverter.Init ConvertItem.Prepare");
    Item->Prepare();
    Debug("TGridDataConverter.Init DataReader");
    DataReader_ = Item->DataReader;
    Debug("TGridDataConverter.Init DataWriter");
    DataWriter_ = Item->DataWriter;
    // The lambda captures this; CloseAll clears it so the writer does not call a finished
    // converter.
    DataWriter_->OnWarning = [this](const std::string& message) { Warning(message); };
    Debug("TGridDataConverter.Init BadFileCreator");
    BadFileCreator_ = &Item->BadFileCreator();
    MaxErrors_ = Item->ErrorsToAllow();
    Status_.SourceDesc = DataReader_->Desc();
    Status_.DestDesc = DataWriter_->Desc();
    Debug("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1");
    TDBReader& dbReader = Item->SourceOptions->DBReader();
    dbReader.CountQueryRows = ProcessMessages != nullptr || Settings.CountQueryRows;
    // The window counts a query's rows beside the reading, so that its first rows are not held
    // back by the count; a row range needs the total before its first row.
    dbReader.CountQueryRowsBeside = ProcessMessages != nullptr && Item->RowRangeEnd() < 0;
    Debug("TGridDataConverter.Init DataReader.Open");
    DataReader_->Open();
    // The counting reader is kept only when rows are counted beside the reading and Open did not
    // already give a total; Next polls it until the count arrives.
    if (dbReader.CountQueryRowsBeside && dbReader.RecordCount() < 0) CountingReader_ = &dbReader;
    Debug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
    Item->DoAfterDataReaderOpen();
    Embedder_ = Item->RelationEmbedder();
    if (Embedder_ != nullptr) Embedder_->OnOrphan = [this](const std::string& message) { Notice(message); };
    // Without window events between rows nothing else uses the source connection during the run:
    // its rows are read ahead on a second thread while this one converts them. A thread costs more
    // than it saves on a few rows.
    const int rows = DataReader_->RecordCount();
    // The relations' queries share the connection, which serves one thread.
    if (ProcessMessages == nullptr && Settings.ReadAhead && Embedder_ == nullptr &&
        (rows < 0 || rows > ReadAheadMinRows)) {
        ReadAhead_ = std::make_unique<TReadAheadDataReader>(DataReader_, RowRangeEnd());
        // From here on every read goes through the wrapper, and the bad file copies its rows from
        // the same reader.
        DataReader_ = ReadAhead_.get();
        Item->BadFileCreator().ReadRowsFrom(DataReader_);
    }
    Debug("TGridDataConverter.Init BadFileCreator.StartCreate");
    BadFileCreator_->StartCreate();
    // The column count comes from the reader; RowValues_ holds one slot per column and is reused
    // for every row.
    ColumnCount_ = DataReader_->FieldCount();
    RowValues_.assign(static_cast<size_t>(ColumnCount_), TDataValue());
    Batch_.Start(DataWriter_, RowValues_.size());
}

bool TGridDataConverter::SkipConvert() {
    // An unknown count (-1) never skips; a skipped empty item counts as completed.
    const bool skip = DataReader_->RecordCount() == 0 && Settings.NotCreateEmptyExportFile;
    if (skip) ItemCompleted_ = true;
    return skip;
}

void TGridDataConverter::StartConvert() {
    TIterativeConverter::StartConvert();
    try {
        // The resumable rows are given before BeforeWork or ContinueWork, as the writer contract
        // requires.
        StartResumableRows();
        // A destination is started (and, with "Replace", emptied) once per run, by the first item
        // that gets this far; later items of the run write on into it.
        if (Item->IsDestinationStarted()) {
            Debug("TGridDataConverter.StartConvert DataWriter.ContinueWork");
            DataWriter_->ContinueWork();
        } else {
            Debug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
            DataWriter_->BeforeWork();
            Item->MarkDestinationStarted();
            if (Item->OnDestinationStarted) Item->OnDestinationStarted();
        }
        Debug("TGridDataConverter.StartConvert DataReader.GotoIndex");
        const bool unknown = IsTotalUnknown();
        // The reader is positioned on row 1 only when the total is known and positive, or the
        // total is unknown but a row range is set.
        if ((!unknown && DataReader_->RecordCount() > 0) || (unknown && RowRangeEnd() >= 0))
            DataReader_->GotoIndex(1);
        if (Item->Checkpoint != nullptr) {
            // The checkpoint records the item and the writer's batch size before confirmed rows
            // are skipped.
            Item->Checkpoint->ItemStarted(Item->ItemIndex, Item->DestOptions->TargetName(), DataWriter_->BatchRows());
            SkipConfirmedRows();
        }
        Debug("TGridDataConverter.StartConvert Done");
    } catch (const std::exception& e) {
        ReportException(e.what());
        // The error is reported with the item and raised again, so the item does not run on after
        // a failed start.
        throw Exception(e.what());
    }
}

void TGridDataConverter::StartResumableRows() {
    if (Item->Checkpoint == nullptr) {
        // The writer may go on from an item that had one.
        DataWriter_->SetResumableRows(std::nullopt);
        return;
    }
    const TRunCheckpoint& checkpoint = *Item->Checkpoint;
    TResumableRows rows;
    rows.RunKey = checkpoint.RunKey();
    rows.RunSeconds = checkpoint.RunSeconds();
    rows.ItemIndex = Item->ItemIndex;
    // Resumed with Rows 500, BatchRows 100 and Sent 650: MaybeStoredFrom is 501 and MaybeStoredTo
    // is max(600, 650) = 650.
    if (const TCheckpointItem* resumed = checkpoint.Item(Item->ItemIndex)) {
        ResumeRows_ = resumed->Rows;
        rows.MaybeStoredFrom = resumed->Rows + 1;
        rows.MaybeStoredTo = std::max(resumed->Rows + resumed->BatchRows, resumed->Sent);
    } else if (DataWriter_->RecognisesResentRows() && checkpoint.MayHaveStartedUnrecorded(Item->ItemIndex)) {
        // Announced ahead and never recorded: any of its rows may be stored.
        rows.MaybeStoredTo = std::numeric_limits<int64_t>::max();
    }
    MaybeStoredFrom_ = rows.MaybeStoredFrom;
    MaybeStoredTo_ = rows.MaybeStoredTo;
    DataWriter_->SetResumableRows(rows);
}

void TGridDataConverter::SkipConfirmedRows() {
    if (ResumeRows_ <= 0) return;
    int64_t skipped = 0;
    const int rangeEnd = RowRangeEnd();
    // Skipping stops early at the end of the data or past the row range, so skipped can be less
    // than ResumeRows_.
    while (skipped < ResumeRows_ && DataReader_->HasNext() && (rangeEnd < 0 || CurrentIndex() <= rangeEnd)) {
        // The related rows of a skipped row are read past as well (the record is never written).
        if (Embedder_ != nullptr) {
            DataWriter_->BeginRecord();
            Embedder_->FillRecord(*DataReader_, *DataWriter_);
        }
        DataReader_->Next();
        ++skipped;
    }
    // After skipping 500 rows the first converted row is numbered 501, keeping the reader's
    // numbering.
    FirstRow_ = skipped + 1;
    LastQueuedRow_ = skipped;
    if (Status_.TotalRows >= 0) Status_.TotalRows = static_cast<int>(std::max<int64_t>(0, Status_.TotalRows - skipped));
    TLog::RunNotice("Resumed after row " + GroupedNumber(skipped) +
                    ": the rows before it were stored by the interrupted run");
}

void TGridDataConverter::SaveCheckpoint(int64_t firstRow, int dropped) {
    TRunCheckpoint& checkpoint = *Item->Checkpoint;
    const int unconfirmed = DataWriter_->FirstUnconfirmedPosition();
    if (!CheckpointHeld_ && unconfirmed < 0) {
        // The normal case confirms everything queued except the rows the budget dropped unsent:
        // 400 queued with 3 dropped confirms 397.
        checkpoint.RowsConfirmed(Item->ItemIndex, LastQueuedRow_ - dropped);
        return;
    }
    // Rows the server may have stored without saying so: a resumption starts at the first of them.
    if (!CheckpointHeld_) checkpoint.RowsConfirmed(Item->ItemIndex, firstRow + unconfirmed - 1);
    CheckpointHeld_ = true;
}

void TGridDataConverter::FlushConvert() {
    // The after-some step runs only when rows were still queued.
    if (Batch_.Count() == 0) return;
    FlushBatch();
    DoAfterConvertSome();
}

void TGridDataConverter::EndConvert() {
    try {
        if (Embedder_ != nullptr) {
            Embedder_->Finish();
            Status_.EmbeddedText = Embedder_->CountsText();
        }
        Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
        // AfterWork runs after the embedder finishes; ItemDone is recorded only for an item that
        // ran to its end with an unfrozen checkpoint.
        DataWriter_->AfterWork();
        ItemCompleted_ = !EndedEarly() && !CheckpointHeld_;
        if (ItemCompleted_ && Item->Checkpoint != nullptr) Item->Checkpoint->ItemDone(Item->ItemIndex);
        Debug("TGridDataConverter.EndConvert Done");
        // Closed here, so that a failure to finish it is reported with the item.
        BadFileCreator_->FinishFile();
        // A stopped run is not verified.
        if (DataWriter_->IsVerifying() && !Stopped_) VerifyWritten();
        if (!BadFileCreator_->Failure().empty())
            ReportException("bad file incomplete: " + EscapeControlCharacters(BadFileCreator_->Failure()));
        else if (BadFileCreator_->HasBadRows())
            ReportException("Please see the Bad File: " + EscapeControlCharacters(BadFileCreator_->FileName()) + ".");
        TIterativeConverter::EndConvert();
    } catch (const std::exception& e) {
        // Errors are reported but not raised again; a failure skips the steps after it, including
        // the base EndConvert.
        ReportException(e.what());
    }
}

void TGridDataConverter::VerifyWritten() {
    Debug("TGridDataConverter.EndConvert DataWriter.VerifyWritten");
    TVerifyCounts counts;
    try {
        Item->StartVerification();
        counts = DataWriter_->VerifyWritten(
            [this](const std::string& key, const std::string& finding) { Item->AddVerifyFinding(key, finding); });
    } catch (const std::exception& e) {
        // A failing read-back marks the verification as failed and leaves VerifyDifferences unset.
        Status_.VerifyFailed = true;
        ReportException("Verification failed: " + std::string(e.what()));
        return;
    }
    Status_.VerifyDifferences = counts.Differences();
    // Extra records were never sent, so they are not in the verified total: Equal 98, Differ 1,
    // Missing 1 and Extra 2 give "Verified 100 documents: 1 differ, 1 missing, 2 extra", with 4
    // differences.
    std::string line = "Verified " + GroupedNumber(counts.Equal + counts.Differ + counts.Missing) + " documents: ";
    if (counts.Differences() == 0) {
        TLog::RunNotice(line + "all equal");
        return;
    }
    std::vector<std::string> parts;
    if (counts.Differ > 0) parts.push_back(GroupedNumber(counts.Differ) + " differ");
    if (counts.Missing > 0) parts.push_back(GroupedNumber(counts.Missing) + " missing");
    if (counts.Extra > 0) parts.push_back(GroupedNumber(counts.Extra) + " extra");
    line += JoinStrings(parts, ", ");
    // The keys file is named only when there are findings, and extra records give none.
    if (counts.Differ + counts.Missing > 0)
        line += "; the keys are in " + EscapeControlCharacters(Item->VerifyFileName());
    ReportException(line);
}

void TGridDataConverter::CloseAll() {
    // The checks let CloseAll run after an Init that failed partway; the callbacks capturing this
    // are cleared before anything is closed, and the reader is closed last.
    if (DataWriter_ != nullptr) DataWriter_->OnWarning = nullptr;
    if (BadFileCreator_ != nullptr) BadFileCreator_->FinishFile();
    if (Embedder_ != nullptr) {
        Embedder_->OnOrphan = nullptr;
        Embedder_->Close();
    }
    if (DataReader_ != nullptr) DataReader_->Close();
}

bool TGridDataConverter::HasNext() {
    return DataReader_->HasNext();
}

void TGridDataConverter::Next() {
    // The total is taken between rows, before the reader moves on.
    if (CountingReader_ != nullptr && CountingReader_->TakeCountedRows()) TakeCountedTotal();
    NextFailed_ = false;
    try {
        DataReader_->Next();
    } catch (const std::exception& e) {
        // A failing Next is counted as a read error and flagged in NextFailed_ instead of ending
        // the run.
        NextFailed_ = true;
        ReadError(e.what());
    }
}

void TGridDataConverter::TakeCountedTotal() {
    // Cleared so the count is taken once; the rows skipped on resumption are removed: a count of
    // 10,000 with FirstRow_ 501 gives 9,500.
    CountingReader_ = nullptr;
    if (IsTotalUnknown()) return;
    Status_.TotalRows = static_cast<int>(std::max<int64_t>(0, DataReader_->RecordCount() - (FirstRow_ - 1)));
    Debug("CalcTotalRows: " + std::to_string(Status_.TotalRows));
}

bool TGridDataConverter::IsTotalUnknown() {
    return Item->IsTotalUnknown();
}

void TGridDataConverter::CalcTotalRows() {
    // -1 stands for an unknown total.
    Status_.TotalRows = IsTotalUnknown() ? -1 : DataReader_->RecordCount();
    Debug("CalcTotalRows: " + std::to_string(Status_.TotalRows));
}

int TGridDataConverter::CurrentIndex() {
    // 0 before a reader is set.
    return DataReader_ != nullptr ? DataReader_->CurrentIndex() : 0;
}

int TGridDataConverter::RowRangeEnd() {
    return Item->RowRangeEnd();
}

void TGridDataConverter::ConvertOneRecord() {
    TDataWriter& writer = *DataWriter_;
    TDataReader& reader = *DataReader_;
    // The first failing read or SetValue ends the row before the remaining columns and before
    // Write; the next BeginRecord drops the partial record.
    writer.BeginRecord();
    for (int i = 0; i < ColumnCount_; ++i) {
        TDataValue& value = RowValues_[static_cast<size_t>(i)];
        try {
            value = reader.DataValue(i);
        } catch (const std::exception& e) {
            Debug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
            ReadError(e.what());
            return;
        }
        try {
            writer.SetValue(i, value);
        } catch (const std::exception& e) {
            Debug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) + ")");
            SetValueError(e.what(), i, value);
            return;
        }
    }
    if (Embedder_ != nullptr) {
        try {
            Embedder_->FillRecord(reader, writer);
        } catch (const std::exception& e) {
            ReadError("Embedding the rows of " + Embedder_->KeyText(reader) + ": " + e.what());
            return;
        }
    }
    const std::string position = reader.PositionDesc();
    // With FirstRow_ 501 and LoopCount_ 3 the row number is 504.
    const int64_t row = FirstRow_ + LoopCount_;
    writer.SetRowNumber(row);
    try {
        Batch_.Write(position, RowValues_);
    } catch (const std::exception& e) {
        // The rows queued before it are counted first.
        FlushBatch();
        // A document too large with its embedded rows is named by its key.
        const std::string message =
            Embedder_ != nullptr ? "The document of " + Embedder_->KeyText(reader) + ": " + e.what() : e.what();
        WriteError(message, position, RowValues_);
        return;
    }
    // Only queued rows advance LastQueuedRow_; FlushBatch finds a batch's first row from it.
    LastQueuedRow_ = row;
    if (Batch_.IsFull()) FlushBatch();
}

void TGridDataConverter::Warning(const std::string& message) {
    // Each distinct message is shown once per item run, because Init empties Warnings_.
    if (Warnings_.contains(message)) return;
    Warnings_.insert(message);
    Notice(message + ", first at" + DataReader_->PositionDesc());
}

void TGridDataConverter::Notice(const std::string& message) {
    Status_.Message = message;
    TLog::Global().Log(LogLevelWarn, message);
    Status_.FireMessage();
}

void TGridDataConverter::ReadError(const std::string& message) {
    // Queued rows are flushed first, so their failures are counted before this one.
    FlushBatch();
    Status_.ErrorRows += 1;
    AddError("Read Data Error, at: " + DataReader_->PositionDesc(), message);
}

void TGridDataConverter::SetValueError(const std::string& message, int column, const TDataValue& value) {
    // The value is a view into the reader's row: its excerpt is taken before a flush can move anything.
    const std::string valueText = ValueExcerpt(value);
    FlushBatch();
    Status_.ErrorRows += 1;
    const std::string text =
        "Set Value Error, at " + DataReader_->PositionDesc() + ", Col: " + std::to_string(column) + " [" +
        EscapeControlCharacters(DataReader_->FieldName(column)) + "]" + ", Value: " + valueText;
    // The reader's current row goes to the bad file as it was read.
    BadFileCreator_->WriteCurrentRow();
    AddError(text, message);
}

void TGridDataConverter::AppendColumnLine(int column, const TDataValue& value) {
    std::string excerpt;
    size_t length;
    // A blob with no text is shown as an excerpt, with its length taken as the hex text's: 16
    // bytes give 32.
    if (value.StorageClass == TStorageClass::Blob && value.Text.empty()) {
        excerpt = ValueExcerpt(value);
        length = value.Bytes.size() * 2; // its hex text
    } else {
        std::string buffer;
        std::string_view text = TextOf(value, buffer);
        // Bytes up to and including space are trimmed from both ends, and the length is counted in
        // UTF-16 units.
        while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
            text.remove_prefix(1);
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
            text.remove_suffix(1);
        excerpt = TextExcerpt(text);
        length = Utf16Length(text);
    }
    ErrorText_ += "Col: " + std::to_string(column) + "  Value: " + excerpt +
                  "  Length: " + std::to_string(length) + "\r\n";
}

void TGridDataConverter::WriteError(std::string_view message, std::string_view position,
                                    std::span<const TDataValue> values) {
    const std::string error(message);
    const int errors = Status_.ErrorRows;
    // Only the first 20 errors are logged in full; the 21st logs one note and later ones log
    // nothing; values must hold at least ColumnCount_ entries.
    if (errors < 20)
        Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + std::string(position) + ": " + error);
    else if (errors == 20)
        Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
    Status_.ErrorRows += 1;
    ErrorText_ = "Write Data Error, at: " + std::string(position) + "\r\n";
    for (int i = 0; i < ColumnCount_; ++i) AppendColumnLine(i, values[static_cast<size_t>(i)]);
    BadFileCreator_->WriteRow(values);
    AddError(ErrorText_, error);
}

void TGridDataConverter::FlushBatch() {
    if (Batch_.Count() == 0) return;
    // With LastQueuedRow_ 600 and 100 rows queued, the batch starts at row 501.
    const int64_t firstRow = LastQueuedRow_ - static_cast<int64_t>(Batch_.Count()) + 1;
    // Rows the interrupted run may have stored come back refused as duplicates, which are no
    // failures: a batch of them is sent whole and every failure in it counted, whatever the
    // error limit (a limit reached in the middle would leave the rows after it unsent).
    const bool resent = firstRow <= MaybeStoredTo_ && LastQueuedRow_ >= MaybeStoredFrom_;
    // With MaxErrors_ 10 and 7 failed rows the budget is max(1, 4) = 4, so the flush stops at the
    // failure that makes 11; a budget of 0 sets no limit.
    const int budget = MaxErrors_ > 0 && !resent ? std::max(1, MaxErrors_ - Status_.ErrorRows + 1) : 0;
    // The checkpoint knows that these rows may be stored before they can be.
    if (Item->Checkpoint != nullptr)
        Item->Checkpoint->BeforeSending(Item->ItemIndex, LastQueuedRow_, DataWriter_->RecognisesResentRows());
    const TFlushCounts counts = Batch_.Flush(
        budget, [this](const TRefusedRow& row) { WriteError(row.Message, row.Position, row.Values); });
    Status_.ConvertedRows += counts.Written;
    // Dropped rows were never sent; this batch's dropped count also keeps them out of the
    // confirmed rows.
    Dropped_ += counts.Dropped;
    if (Item->Checkpoint != nullptr) SaveCheckpoint(firstRow, counts.Dropped);
}

} // namespace corvessa
