// The session executor: the item loop, its announcements, result words, totals block and the
// reports of failed items.
#include "session/UConvertSessionExecutor.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UConvertItem.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDestOptions.h"
#include "engine/UGridDataConverter.h"
#include "engine/URunCheckpoint.h"
#include "platform/UAppSettings.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UParallelSessionRun.h"
#include "sourcedb/USqliteConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

namespace corvessa {

namespace {

// The errno values and SQLite results that say a file is in use by another program.
bool IsInUseErrno(int code) {
    // Each of these errno values counts as the file being held by another program.
    return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EWOULDBLOCK;
}
bool IsInUseSqliteCode(int code) {
    // Only the low byte, the primary SQLite result, is compared, so extended codes built on
    // SQLITE_BUSY or SQLITE_LOCKED count too.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

bool IsFileInUse(const std::exception& error) {
    if (const auto* io = dynamic_cast<const EInOutError*>(&error);
        io != nullptr && IsInUseErrno(io->ErrorCode))
        return true;
    if (const auto* sqlite = dynamic_cast<const ESqliteError*>(&error);
        sqlite != nullptr && IsInUseSqliteCode(sqlite->ResultCode))
        return true;
    // Other exception types, and codes not listed, fall back to matching the message text.
    return IsFileInUseError(error.what());
}

// What makes the source comparable between a run and its resumption: the database file's path,
// size and time of its last change.
std::string SourceDigest() {
    const TDBConvertObjectFactory* factory = GetDBConvertObjectFactory();
    // Without a factory or a connection the path stays empty, and only that empty text is
    // digested.
    std::string path = factory != nullptr && factory->Connection != nullptr ? factory->Connection->Database : "";
    char resolved[PATH_MAX];
    // The path is resolved so that a run started with a relative path can match its resumption
    // from another folder. A path that cannot be resolved is kept as given.
    if (!path.empty() && ::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    struct stat info {};
    std::string text = path;
    // Size and modification time, down to nanoseconds, make a rewrite of the file that changes
    // either one change the digest. When stat fails, only the path is digested.
    if (!path.empty() && ::stat(path.c_str(), &info) == 0)
        text += "\n" + std::to_string(info.st_size) + "\n" + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec);
    return CheckpointDigest(text);
}

} // namespace

std::string SaveOptionsToTemporaryFile(TConvertSession& session) {
    const char* folder = std::getenv("TMPDIR");
    // TMPDIR when it is set and non-empty, otherwise /tmp.
    std::string fileName = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    fileName += "/corvessa-session-XXXXXX";
    // mkstemp replaces the six X characters in place and creates the file, so the name is unique.
    // The descriptor is closed at once because SaveOptions reopens the file by name.
    const int fd = ::mkstemp(fileName.data());
    if (fd < 0) throw EInOutError::FromErrno(errno, fileName);
    ::close(fd);
    try {
        session.SaveOptions(fileName);
    } catch (...) {
        // A failed save removes the temporary file before rethrowing. On success the caller owns
        // the file and must delete it.
        DeleteFile(fileName);
        throw;
    }
    return fileName;
}

std::string SessionDigest(TConvertSession& session) {
    // The digest is taken over the saved text, so sessions whose saved options are equal give
    // equal digests.
    const std::string fileName = SaveOptionsToTemporaryFile(session);
    std::string text;
    try {
        text = ReadFileText(fileName);
    } catch (...) {
        DeleteFile(fileName);
        throw;
    }
    DeleteFile(fileName);
    return CheckpointDigest(text);
}

bool IsFileInUseError(const std::string& message) {
    const std::string text = Trim(message);
    // Three kinds of text match: the bare text "I/O error 32", "I/O error <code>:" for each in-use
    // errno, and SQLite's own busy or locked message anywhere in the text.
    if (text == "I/O error 32") return true;
    for (int code : {EBUSY, ETXTBSY, EAGAIN, EWOULDBLOCK})
        if (StartsText("I/O error " + std::to_string(code) + ":", text)) return true;
    return ContainsText(text, sqlite3_errstr(SQLITE_BUSY)) ||
           ContainsText(text, sqlite3_errstr(SQLITE_LOCKED));
}

TConvertSessionExecutor::TConvertSessionExecutor()
    : Converter_(std::make_unique<TGridDataConverter>()) {}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::Output(const std::string& text) {
    if (Outputer_ != nullptr) Outputer_->Output(text);
}

void TConvertSessionExecutor::Announce(const std::string& text) {
    // Unlike Output, which only reaches the outputer, an announcement also goes to the debug log.
    Output(text);
    TLog::Global().Debug(text);
}

void TConvertSessionExecutor::OpenCheckpoint() {
    // The checkpoint is marked opened even when none is used, so Execute does not open it again in
    // the same run.
    CheckpointOpened_ = true;
    OwnCheckpoint_.reset();
    Checkpoint_ = nullptr;
    // An unsaved session, or a run with UseCheckpoint off, runs without a checkpoint, and
    // Checkpoint_ stays nullptr.
    if (Session_->FileName.empty() || !UseCheckpoint) return;
    const std::string fileName = TRunCheckpoint::FileNameFor(Session_->FileName);
    // Both digests are taken first, so a checkpoint being resumed can be checked against the
    // current source file and session options, and a new one can record them.
    const std::string source = SourceDigest();
    const std::string session = SessionDigest(*Session_);
    auto checkpoint = std::make_unique<TRunCheckpoint>();
    if (Resume) {
        if (checkpoint->Load(fileName)) {
            const std::string cause = checkpoint->MismatchCause(source, session);
            // A mismatch refuses to resume rather than continue over a changed source or session.
            // The exception reaches Execute's catch, which logs it and returns false.
            if (!cause.empty())
                throw ECheckpointRefused("Cannot resume from the checkpoint " + fileName + ": " + cause +
                                         ". Run without resume to start from the beginning.");
            Announce("Resuming the interrupted run of its checkpoint " + fileName);
            OwnCheckpoint_ = std::move(checkpoint);
            Checkpoint_ = OwnCheckpoint_.get();
            return;
        }
        // With resume asked but no loadable checkpoint, the code falls through and starts a fresh
        // checkpoint.
        Announce("No checkpoint of an interrupted run (" + fileName + "): the run starts from the beginning");
    } else if (FileExists(fileName)) {
        Announce("The checkpoint of an interrupted run is replaced, the run starts from the beginning (resume=1 "
                 "continues an interrupted run): " + fileName);
    }
    try {
        checkpoint->Start(fileName, source, session);
    } catch (const EInOutError& e) {
        TLog::RunWarning("The checkpoint " + fileName + " cannot be written (" + e.what() +
                         "): this run cannot be resumed");
        // A checkpoint that cannot be written only warns. The run goes on without one, so
        // Checkpoint_ stays nullptr.
        return;
    }
    OwnCheckpoint_ = std::move(checkpoint);
    Checkpoint_ = OwnCheckpoint_.get();
}

bool TConvertSessionExecutor::Execute() {
    // The dump is written outside the try, and its own failures are only logged.
    if (DumpLastRun) WriteLastRunDump();
    bool result = false;
    try {
        // Skipped when OpenCheckpoint has already run for this execution.
        if (!CheckpointOpened_) OpenCheckpoint();
        ItemCount = Session_->ItemCount();
        if (BatchOutputer_ != nullptr) {
            BatchOutputer_->Reset();
            BatchOutputer_->SetItemCount(ItemCount);
        }
        // Only a run outputer is bound to the converter's status events. Any other outputer gets
        // only the executor's own lines.
        if (auto* convertOutputer = dynamic_cast<TConvertOutputer*>(Outputer_)) {
            convertOutputer->SetStatus(&Converter_->Status());
            convertOutputer->Attach();
        }
        ConvertAll();
        // Only exceptions that escape the item loop make Execute return false. Item failures are
        // caught inside ConvertItemAt and only recorded in the tally.
        result = true;
    } catch (const std::exception& e) {
        TLog::Global().Error(std::string("In TConvertSessionExecutor.Execute, ") + e.what());
        try {
            Output(e.what());
        } catch (const std::exception& outputError) {
            // The outputer itself failed (its log file cannot be written): the error is logged.
            TLog::Global().Error(std::string("In TConvertSessionExecutor.Execute, ") + outputError.what());
        }
    }
    // The next run opens its own checkpoint.
    Session_->ConvertItem().Checkpoint = nullptr;
    // This reset runs after success and failure alike.
    OwnCheckpoint_.reset();
    Checkpoint_ = nullptr;
    CheckpointOpened_ = false;
    return result;
}

void TConvertSessionExecutor::WriteLastRunDump() {
    std::string fileName;
    try {
        fileName = GetAppDataFolder("Corvessa") + "recent." + Session_->DefaultExt;
        // An empty file is written first, so a folder that cannot be written is found before any
        // save is tried.
        WriteFileAtomically(fileName, "");
    } catch (const std::exception& e) {
        TLog::Global().Debug("Cannot create template session file \"" + fileName + "\": " + e.what());
        return;
    }
    try {
        Session_->SaveOptions(fileName);
        // The saved session text is copied into the debug log.
        TLog::Global().Debug(ReadFileText(fileName));
    } catch (const std::exception& e) {
        TLog::Global().Debug(std::string("Cannot dump session file: ") + e.what());
    }
}

void TItemTally::Add(const TItemTally& other) {
    TotalRecords += other.TotalRecords;
    NotAttempted += other.NotAttempted;
    UncountedItems += other.UncountedItems;
    Started += other.Started;
    Failed.insert(Failed.end(), other.Failed.begin(), other.Failed.end());
    // The counts are summed and the failed lists joined. EveryItemCompleted stays true only when
    // both tallies completed every item.
    EveryItemCompleted = EveryItemCompleted && other.EveryItemCompleted;
}

void TConvertSessionExecutor::ConvertAll() {
    StartItems();
    Announce("Start Convert");
    TItemTally tally;
    TParallelSessionRun run(*this);
    // When the parallel run applies, it takes all the items. Otherwise the items run one by one in
    // index order until Stop sets Stopped.
    if (run.Applies()) {
        run.Execute(tally);
    } else {
        for (int index = 0; index < ItemCount && !Stopped; ++index)
            ConvertItemAt(index, tally);
    }
    EndItems(tally);
}

void TConvertSessionExecutor::StartItems() {
    Converter_->Item = &Session_->ConvertItem();
    Converter_->Item->StartRun();
    Converter_->Item->Checkpoint = Checkpoint_;
    PreviousItemName_.clear();
}

void TConvertSessionExecutor::ConvertItemAt(int index, TItemTally& tally) {
    // Started counts every item tried, including the ones that then fail, so EndItems reports
    // Started minus the failed items as succeeded.
    ++tally.Started;
    std::string itemName;
    try {
        Session_->ConfigOne(index);
        itemName = Session_->GetSourceItemName();
        PreviousItemName_ = itemName;
    } catch (const std::exception& e) {
        ReportItemError("ConvertSession.ConfigOne(" + std::to_string(index) + ")", e);
        // The item has a name when the selection got as far as naming it (a table that
        // cannot be read); a name still left from the previous item is not this item's.
        itemName = SourceItemNameOrEmpty();
        // Example: if item 3 fails before it is named, SourceItemNameOrEmpty may still return item
        // 2's name. That name equals PreviousItemName_, so the item is reported as "Item on index:
        // 3".
        if (itemName.empty() || (index > 0 && itemName == PreviousItemName_))
            itemName = "Item on index: " + std::to_string(index);
        tally.Failed.emplace_back(index, itemName);
        tally.EveryItemCompleted = false;
        return;
    }
    TConvertItem& item = Session_->ConvertItem();
    item.ItemIndex = index;
    if (Checkpoint_ != nullptr) {
        const TCheckpointItem* entry = Checkpoint_->Item(index);
        // An item the checkpoint records as done is not converted again. It reports Success with a
        // cleared status and returns before the tally, so it adds no records.
        if (entry != nullptr && entry->Done) {
            Announce("Skipped " + EscapeControlCharacters(itemName) +
                     ": the interrupted run converted it to its end");
            Converter_->Status().Clear();
            ItemResult("Success");
            return;
        }
        // The interrupted run started (and, with Replace, emptied) the collection already.
        if (Checkpoint_->IsCollectionStarted(item.DestOptions->TargetName())) item.MarkDestinationStarted();
    }
    bool converted = false;
    try {
        if (OnItemSelected) OnItemSelected(item);
        converted = Session_->ConvertItem().CanConvert();
        if (converted) Converter_->Execute();
        if (converted && OnItemConverted) OnItemConverted(item);
    } catch (const std::exception& e) {
        // When the converter has a current step set, that step is reported instead of the
        // exception text. LoopCount gives the data index reached.
        const std::string reason = Converter_->CurrentStep().empty() ? e.what() : Converter_->CurrentStep();
        char line[512];
        // The fixed buffer truncates longer reasons at 512 bytes.
        std::snprintf(line, sizeof line, "MaybeExceptReason: %s , DataIndex: %d. ", reason.c_str(),
                      Converter_->LoopCount());
        TLog::Global().Debug(line);
        ReportItemError("GridDataConverter.Execute", e);
        tally.Failed.emplace_back(index, itemName);
        tally.EveryItemCompleted = false;
        return;
    }
    // An item that could not convert, or did not finish, leaves the run incomplete, so EndItems
    // keeps the checkpoint for a resume.
    if (!converted || !Converter_->ItemCompleted()) tally.EveryItemCompleted = false;
    try {
        Session_->AfterConvertOne(index);
    } catch (const std::exception& e) {
        // A failure in the after-convert step is only logged. The item's records and result still
        // count.
        TLog::Global().Debug("ConvertSession.AfterConvertOne(" + std::to_string(index) + "): " + e.what());
    }
    tally.TotalRecords += Converter_->Status().ConvertedRows;
    // A negative NotAttemptedRows means unknown. Such items are counted apart, so the totals can
    // say "at least" or "unknown".
    if (Converter_->Status().NotAttemptedRows >= 0)
        tally.NotAttempted += Converter_->Status().NotAttemptedRows;
    else
        ++tally.UncountedItems;
    const TConvertStatus& status = Converter_->Status();
    // A stop, failed rows or verify differences make the item partly failed. It is listed among
    // the failed items, yet its records are already counted.
    if (Converter_->IsStopped() || status.ErrorRows > 0 || status.VerifyDifferences > 0 || status.VerifyFailed) {
        tally.Failed.emplace_back(index, itemName);
        ItemResult("Partly");
    } else {
        ItemResult("Success");
    }
}

void TConvertSessionExecutor::EndItems(const TItemTally& tally) {
    const std::string itemsName = GetItemsName(Session_->ConvertTypeOptions().SourceType);
    TotalRecords = tally.TotalRecords;
    if (Checkpoint_ != nullptr) {
        // The checkpoint is removed only when every item ran to its end and no stop was asked for.
        // Otherwise it is saved for a resume.
        if (tally.EveryItemCompleted && !Stopped) {
            Checkpoint_->Remove();
        } else {
            Checkpoint_->SaveChanges();
            Announce("The checkpoint " + Checkpoint_->FileName() +
                     " is kept: resuming continues the run after the last rows the server confirmed");
        }
    }
    // Stopped is cleared so that the next Execute starts unstopped.
    Stopped = false;
    Announce("Total Convert Records: " + std::to_string(TotalRecords));
    // With uncounted items the total is a lower bound. For example, 40 counted rows plus one
    // uncounted item print "at least 40", and no counted rows print "unknown".
    if (tally.UncountedItems > 0)
        Announce("Total Not Attempted Records: " +
                 (tally.NotAttempted > 0 ? "at least " + std::to_string(tally.NotAttempted) : std::string("unknown")));
    else if (tally.NotAttempted > 0)
        Announce("Total Not Attempted Records: " + std::to_string(tally.NotAttempted));
    Announce("End Convert");
    // The per-item summary appears only for runs of more than one item.
    if (ItemCount > 1) {
        const int failedCount = static_cast<int>(tally.Failed.size());
        Announce("Total " + std::to_string(ItemCount) + " " + itemsName);
        Announce("Converted " + std::to_string(tally.Started) + " " + itemsName);
        Announce("Succeeded " + std::to_string(tally.Started - failedCount) + " " + itemsName);
        Announce("Failed (partly) " + std::to_string(failedCount) + " " + itemsName);
        if (failedCount > 0) {
            Announce("Failed (partly) " + itemsName + ":");
            for (const auto& [index, name] : tally.Failed)
                Announce(EscapeControlCharacters(name));
        }
    }
    // The batch outputer receives the total narrowed to int.
    if (BatchOutputer_ != nullptr) BatchOutputer_->SetTotalRecords(static_cast<int>(TotalRecords));
}

void TConvertSessionExecutor::ReportItemError(const std::string& place, const std::exception& error) {
    const std::string message = error.what();
    Output("Convert Failed");
    Output("ConvertSessionExecutor.Convert " + place + " Exception");
    Output(message);
    // A hint is added when the error shows the file held by another program.
    if (IsFileInUse(error)) Output("Please close data file if it is opened in other application.");
    // The batch result is Failed, so ItemResult skips SetRecords for this item.
    ItemResult("Failed");
    TLog::Global().Error("In " + place + ", " + message);
}

void TConvertSessionExecutor::ItemResult(const std::string& word) {
    if (BatchOutputer_ == nullptr) return;
    // The batch row is chosen by the current source item name, or by an empty name when that
    // cannot be read.
    BatchOutputer_->SelectItem(SourceItemNameOrEmpty());
    BatchOutputer_->SetResult(word);
    if (word != "Failed") BatchOutputer_->SetRecords(Converter_->Status().ConvertedRows);
    std::string destName;
    try {
        destName = Session_->GetDestItemName();
    } catch (const std::exception&) {
        // A failed item may have no destination yet: its result is shown without one.
    }
    BatchOutputer_->SetDestName(destName);
}

std::string TConvertSessionExecutor::SourceItemNameOrEmpty() const {
    try {
        return Session_->GetSourceItemName();
    } catch (const std::exception&) {
        return "";
    }
}

void TConvertSessionExecutor::Stop() {
    Stopped = true;
    Converter_->Stop();
    // When a parallel run is active, it is told to stop. Otherwise the sequential loop sees
    // Stopped before its next item, and "Stopped" is output.
    if (TParallelSessionRun* run = ParallelRun_.load())
        run->Stop();
    else
        Output("Stopped");
}

} // namespace corvessa
