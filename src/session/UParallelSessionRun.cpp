// A many-table run on several connections: the workers, their connections, the item queue and the
// writing of the items' lines in session order.
#include "session/UParallelSessionRun.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UConvertStatus.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDestSetOptions.h"
#include "engine/UGridDataConverter.h"
#include "engine/UItemMapOptions.h"
#include "engine/URunCheckpoint.h"
#include "platform/UMyIniFile.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/USqliteConnection.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

namespace corvessa {

// The lines of one item, held until they are written.
struct TParallelSessionRun::TItemLines {
    // Those of each part of the item (one unless it is a split table), written in part order.
    std::vector<std::vector<std::function<void()>>> Parts = std::vector<std::vector<std::function<void()>>>(1);
    bool Ended = false;
};

struct TParallelSessionRun::TRowidSpan {
    std::string Alias; // the name the table's rowids go by
    int64_t First = 0;
    int64_t Last = 0;
};

namespace {

// What the executor tells the results of one part of a split table, held to make the table's one.
struct TPartResult {
    std::string Item;
    std::string Word;
    int Records = 0;
    std::string Dest;
};

// Records what a worker's executor and converter tell their outputers, as lines the run's own
// outputers are given later.
class TItemLinesRecorder : public TConvertOutputer, public TBatchOutputer {
public:
    TItemLinesRecorder(TOutputer* runOutputer, TBatchOutputer* runResults)
        : RunOutputer_(runOutputer), RunResults_(runResults) {}

    // Where the lines go: the current item's.
    std::vector<std::function<void()>>* Target = nullptr;
    // Where the results go instead of the lines, for a part of a split table; none: the lines.
    TPartResult* PartResult = nullptr;
    // The status the run's outputer follows between events.
    TConvertStatus* RunStatus = nullptr;

    void Add(std::function<void()> line) {
        if (Target != nullptr) Target->push_back(std::move(line));
    }

    void Output(const std::string& text) override {
        Add([out = RunOutputer_, text] {
            if (out != nullptr) out->Output(text);
        });
    }
    void OnError() override { AddStatusEvent(&TConvertOutputer::OnError); }
    void OnMessage() override { AddStatusEvent(&TConvertOutputer::OnMessage); }
    void OnStart() override { AddStatusEvent(&TConvertOutputer::OnStart); }
    void OnEnd() override { AddStatusEvent(&TConvertOutputer::OnEnd); }
    // Several items' progress at once is not shown.
    void OnProgress() override {}

    void SelectItem(const std::string& sourceItemName) override {
        if (PartResult != nullptr) PartResult->Item = sourceItemName;
        else AddResult([sourceItemName](TBatchOutputer& results) { results.SelectItem(sourceItemName); });
    }
    void SetResult(const std::string& word) override {
        if (PartResult != nullptr) PartResult->Word = word;
        else AddResult([word](TBatchOutputer& results) { results.SetResult(word); });
    }
    void SetRecords(int count) override {
        if (PartResult != nullptr) PartResult->Records = count;
        else AddResult([count](TBatchOutputer& results) { results.SetRecords(count); });
    }
    void SetDestName(const std::string& name) override {
        if (PartResult != nullptr) PartResult->Dest = name;
        else AddResult([name](TBatchOutputer& results) { results.SetDestName(name); });
    }
    // The run's own results are reset and counted by the run's executor.
    void Reset() override {}
    void SetItemCount(int) override {}
    void SetTotalRecords(int) override {}

private:
    // The event is given to the run's outputer with the status as it is now.
    void AddStatusEvent(void (TConvertOutputer::*event)()) {
        auto* out = dynamic_cast<TConvertOutputer*>(RunOutputer_);
        if (out == nullptr || Status_ == nullptr) return;
        auto snapshot = std::make_shared<TConvertStatus>(*Status_);
        snapshot->OnStart = snapshot->OnEnd = snapshot->OnError = snapshot->OnMessage = snapshot->OnProgress = nullptr;
        Add([out, snapshot, event, runStatus = RunStatus] {
            out->SetStatus(snapshot.get());
            (out->*event)();
            out->SetStatus(runStatus);
        });
    }
    void AddResult(std::function<void(TBatchOutputer&)> call) {
        if (RunResults_ == nullptr) return;
        Add([results = RunResults_, call = std::move(call)] { call(*results); });
    }

    TOutputer* RunOutputer_;     // not owned
    TBatchOutputer* RunResults_; // not owned
};

// Has the calling thread use a worker's connections for as long as it lives (none: the process's).
class TConnectionsOfThread {
public:
    explicit TConnectionsOfThread(TWorkerConnections* connections) : Connections_(connections) {
        if (Connections_ != nullptr) Connections_->UseOnThisThread();
    }
    ~TConnectionsOfThread() {
        if (Connections_ != nullptr) Connections_->LeaveThisThread();
    }
    TConnectionsOfThread(const TConnectionsOfThread&) = delete;
    TConnectionsOfThread& operator=(const TConnectionsOfThread&) = delete;

private:
    TWorkerConnections* Connections_;
};

// The name the table's rowids go by: the first of SQLite's three that no column takes; empty when
// columns take them all.
std::string RowidAlias(TSqliteConnection& connection, const std::string& table) {
    const std::vector<TSqliteColumnInfo> columns = connection.GetColumns(table);
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        const bool taken = std::any_of(columns.begin(), columns.end(),
                                       [alias](const TSqliteColumnInfo& column) { return SameText(column.Name, alias); });
        if (!taken) return alias;
    }
    return {};
}

// The first rowid of the part: the span's rowids shared evenly among the parts.
int64_t PartStart(int64_t first, int64_t last, size_t part, size_t parts) {
    const __int128 rowids = static_cast<__int128>(last) - first + 1;
    return static_cast<int64_t>(first + rowids * static_cast<__int128>(part) / static_cast<__int128>(parts));
}

// The item is converted whole from now on: every row, its own bad file, no wait.
void ConvertWhole(TConvertItem& item) {
    item.RowFilter.clear();
    item.OnDestinationStarted = nullptr;
    item.BadFileCreator().WriteInto(nullptr);
}

} // namespace

// A table split into parts by rowid ranges.
struct TParallelSessionRun::TSplitTable {
    struct TPart {
        std::string Filter; // its rows, as a condition
        std::string Rows;   // its rows, as the log tells them
        TPartResult Result;
    };
    int Index = 0;
    std::vector<TPart> Parts;
    std::shared_ptr<TSharedBadFile> BadFile = std::make_shared<TSharedBadFile>();
    // The rest is guarded by the run's lock.
    bool FirstPartPast = false;      // the first part has started the collection, or ended
    bool CollectionStarted = false; // the first part started (emptied) it
    std::string Collection;
    int PartsEnded = 0;
    TItemTally Tally; // of the parts that ended
};

// A destination group's items, or one part of a split table.
struct TParallelSessionRun::TTask {
    std::vector<int> Items;
    TSplitTable* Split = nullptr;
    size_t Part = 0;
};

struct TParallelSessionRun::TWorker {
    // Null for the first worker, which runs on the process's connections and the session itself.
    std::unique_ptr<TWorkerConnections> Connections;
    std::unique_ptr<TConvertSession> Session;
    std::unique_ptr<TConvertSessionExecutor> Executor;
    std::unique_ptr<TItemLinesRecorder> Recorder;
    // Lines logged outside an item (a worker that fails to start), written after the items.
    std::vector<std::function<void()>> LooseLines;
    TItemTally Tally;
    std::thread Thread;
    const TTask* Task = nullptr; // the task the worker runs
};

namespace {
// The worker whose thread this is; none on the run's own thread.
thread_local TItemLinesRecorder* CurrentRecorder = nullptr;
} // namespace

TParallelSessionRun::TParallelSessionRun(TConvertSessionExecutor& executor) : Executor_(executor) {}

TParallelSessionRun::~TParallelSessionRun() {
    for (const std::unique_ptr<TWorker>& worker : Workers_)
        if (worker->Thread.joinable()) worker->Thread.join();
}

std::vector<std::vector<int>> TParallelSessionRun::DestinationGroups(TConvertSession& session) {
    std::vector<std::vector<int>> groups;
    auto* itemMap = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMapOptions());
    if (itemMap == nullptr) return groups;
    std::vector<std::string> names;
    for (int index = 0; index < session.ItemCount(); ++index) {
        const std::string name = itemMap->PlannedDestName(index);
        const auto at = std::find_if(names.begin(), names.end(),
                                     [&name](const std::string& known) { return SameText(known, name); });
        if (at == names.end()) {
            names.push_back(name);
            groups.push_back({index});
        } else {
            groups[static_cast<size_t>(at - names.begin())].push_back(index);
        }
    }
    return groups;
}

bool TParallelSessionRun::Applies() {
    TConvertSession* session = Executor_.Session_;
    // The item hooks (a sync pass's) work on the run's own connection and state.
    if (Executor_.Connections < 2 || !Executor_.NewWorkerConnections || Executor_.OnItemSelected ||
        Executor_.OnItemConverted || session == nullptr ||
        !session->ConvertTypeOptions().IsNToN() || session->MiscOptions().Verify)
        return false;
    try {
        Groups_ = DestinationGroups(*session);
        Spans_.clear();
        for (const std::vector<int>& group : Groups_)
            Spans_.push_back(SplitSpan(group));
    } catch (const std::exception& error) {
        TLog::Global().Debug(std::string("The items stay on one connection: ") + error.what());
        return false;
    }
    return Groups_.size() > 1 || (Groups_.size() == 1 && Spans_[0].has_value());
}

std::optional<TParallelSessionRun::TRowidSpan> TParallelSessionRun::SplitSpan(const std::vector<int>& group) const {
    const TConvertSessionExecutor& executor = Executor_;
    TConvertSession& session = *executor.Session_;
    if (executor.SplitTablesOver <= 0 || group.size() != 1) return std::nullopt;
    const int index = group[0];
    auto* itemMap = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMapOptions());
    auto* destSet = dynamic_cast<TNItemDestSetOptions*>(&session.DestSetOptions());
    // Relations read a table's rows in their key order; a part of the rows is counted from the first.
    if (itemMap == nullptr || destSet == nullptr || !destSet->ContainOptions().EmptiesEachDestination() ||
        !itemMap->Relations().empty() || session.RowsSelectOptions().IsPartRows())
        return std::nullopt;
    // An item the interrupted run started goes on from its entry.
    if (executor.Checkpoint_ != nullptr && executor.Checkpoint_->Item(index) != nullptr) return std::nullopt;
    TDBConvertObjectFactory* factory = GetDBConvertObjectFactory();
    if (factory == nullptr || factory->Connection == nullptr) return std::nullopt;
    TSqliteConnection& connection = *factory->Connection;
    const std::string table = itemMap->Items[static_cast<size_t>(itemMap->GetOriginIndex(index))]->SourceName;
    try {
        TRowidSpan span;
        span.Alias = RowidAlias(connection, table);
        if (span.Alias.empty()) return std::nullopt;
        TSqliteQuery query(connection);
        query.Open("select min(" + span.Alias + "), max(" + span.Alias + ") from " + QuoteIdentifier(table));
        if (query.Eof() || query.IsNull(0)) return std::nullopt;
        span.First = query.AsInt64(0);
        span.Last = query.AsInt64(1);
        query.Close();
        // The rowids bound the rows; only a table they allow to be large is counted.
        const auto limit = static_cast<uint64_t>(executor.SplitTablesOver);
        if (static_cast<uint64_t>(span.Last) - static_cast<uint64_t>(span.First) < limit) return std::nullopt;
        query.Open("select count(*) from " + QuoteIdentifier(table));
        if (static_cast<uint64_t>(query.AsInt64(0)) <= limit) return std::nullopt;
        return span;
    } catch (const std::exception& error) {
        // A view, or a table without rowids.
        TLog::Global().Debug("Table \"" + EscapeControlCharacters(table) + "\" is not split: " + error.what());
        return std::nullopt;
    }
}

void TParallelSessionRun::PlanTasks() {
    const size_t parts = Workers_.size();
    for (size_t group = 0; group < Groups_.size(); ++group) {
        if (!Spans_[group] || parts < 2) {
            Tasks_.push_back(TTask{Groups_[group], nullptr, 0});
            continue;
        }
        const TRowidSpan& span = *Spans_[group];
        auto table = std::make_unique<TSplitTable>();
        table->Index = Groups_[group][0];
        for (size_t part = 0; part < parts; ++part) {
            const int64_t from = PartStart(span.First, span.Last, part, parts);
            const int64_t to = PartStart(span.First, span.Last, part + 1, parts);
            std::vector<std::string> bounds;
            if (part > 0) bounds.push_back(span.Alias + " >= " + std::to_string(from));
            if (part + 1 < parts) bounds.push_back(span.Alias + " < " + std::to_string(to));
            const std::string rows = part == 0           ? span.Alias + " up to " + std::to_string(to - 1)
                                     : part + 1 == parts ? span.Alias + " from " + std::to_string(from)
                                                         : span.Alias + " " + std::to_string(from) + " to " +
                                                               std::to_string(to - 1);
            table->Parts.push_back({JoinStrings(bounds, " and "), rows, {}});
            Tasks_.push_back(TTask{{table->Index}, table.get(), part});
        }
        Items_[static_cast<size_t>(table->Index)]->Parts.resize(parts);
        SplitTables_.push_back(std::move(table));
    }
}


std::unique_ptr<TParallelSessionRun::TWorker> TParallelSessionRun::NewWorker(const std::string& optionsFile) {
    auto worker = std::make_unique<TWorker>();
    worker->Connections = Executor_.NewWorkerConnections();
    // Loading reads the source's columns and the server's collections through the worker's own.
    const TConnectionsOfThread connections(worker->Connections.get());
    TConvertSession& runSession = *Executor_.Session_;
    const TMyIniFile ini(optionsFile);
    worker->Session = runSession.Factory().LoadSession(ini, runSession.FileName, TSessionUse::UnattendedRun);
    return worker;
}

void TParallelSessionRun::Execute(TItemTally& tally) {
    const bool splitting = std::any_of(Spans_.begin(), Spans_.end(), [](const auto& span) { return span.has_value(); });
    const size_t wanted = std::min(splitting ? std::numeric_limits<size_t>::max() : Groups_.size(),
                                   static_cast<size_t>(std::max(1, Executor_.Connections)));
    Items_.clear();
    for (int index = 0; index < Executor_.ItemCount; ++index)
        Items_.push_back(std::make_unique<TItemLines>());

    Workers_.push_back(std::make_unique<TWorker>());
    if (wanted > 1) {
        std::string optionsFile;
        try {
            optionsFile = SaveOptionsToTemporaryFile(*Executor_.Session_);
            while (Workers_.size() < wanted)
                Workers_.push_back(NewWorker(optionsFile));
        } catch (const std::exception& error) {
            TLog::RunWarning("The run goes on " + std::to_string(Workers_.size()) + " of " +
                             std::to_string(wanted) + " connections: another one cannot be opened (" +
                             error.what() + ")");
        }
        if (!optionsFile.empty()) DeleteFile(optionsFile);
    }
    TLog::RunNotice("The tables are converted on " + std::to_string(Workers_.size()) + " connections");
    PlanTasks();

    auto* runOutputer = dynamic_cast<TConvertOutputer*>(Executor_.Outputer_);
    for (const std::unique_ptr<TWorker>& worker : Workers_) {
        TConvertSession& session = worker->Session ? *worker->Session : *Executor_.Session_;
        worker->Executor = session.Factory().NewSessionExecutor();
        TConvertSessionExecutor& executor = *worker->Executor;
        executor.Converter().Settings = Executor_.Converter().Settings;
        executor.SetSession(&session);
        executor.ItemCount = Executor_.ItemCount;
        executor.Checkpoint_ = Executor_.Checkpoint_;
        executor.CheckpointOpened_ = true;
        executor.OnItemSelected = [this, &worker = *worker](TConvertItem& item) { ReadyItem(worker, item); };
        worker->Recorder = std::make_unique<TItemLinesRecorder>(Executor_.Outputer_, Executor_.BatchOutputer_);
        worker->Recorder->RunStatus = runOutputer != nullptr ? &Executor_.Converter().Status() : nullptr;
        worker->Recorder->SetStatus(&executor.Converter().Status());
        worker->Recorder->Attach();
        executor.SetOutputer(worker->Recorder.get());
        executor.SetBatchOutputer(worker->Recorder.get());
    }

    Executor_.ParallelRun_ = this;
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        Running_ = static_cast<int>(Workers_.size());
    }
    for (const std::unique_ptr<TWorker>& worker : Workers_)
        worker->Thread = std::thread([this, &worker = *worker] { RunWorker(worker); });
    {
        std::unique_lock<std::mutex> lock(Lock_);
        while (true) {
            Changed_.wait(lock, [this] {
                return Running_ == 0 || StopToAnnounce_ ||
                       (NextToWrite_ < Items_.size() && Items_[NextToWrite_]->Ended);
            });
            if (StopToAnnounce_.exchange(false)) {
                lock.unlock();
                Executor_.Output("Stopped");
                lock.lock();
            }
            WriteEndedItems(lock);
            if (Running_ == 0) break;
        }
    }
    for (const std::unique_ptr<TWorker>& worker : Workers_)
        worker->Thread.join();
    Executor_.ParallelRun_ = nullptr;

    TItemTally sum;
    // A split table a stop left with parts unconverted is what its converted parts made of it.
    for (const std::unique_ptr<TSplitTable>& table : SplitTables_) {
        TItemLines& item = *Items_[static_cast<size_t>(table->Index)];
        if (item.Ended || table->PartsEnded == 0) continue;
        FinishSplitTable(*table, *Workers_.front(), sum);
        item.Ended = true;
    }
    // Items a stop left unstarted leave gaps: the others are written in order.
    for (; NextToWrite_ < Items_.size(); ++NextToWrite_)
        if (Items_[NextToWrite_]->Ended)
            for (std::vector<std::function<void()>>& lines : Items_[NextToWrite_]->Parts) WriteLines(lines);
    for (const std::unique_ptr<TWorker>& worker : Workers_) {
        WriteLines(worker->LooseLines);
        sum.Add(worker->Tally);
    }
    std::sort(sum.Failed.begin(), sum.Failed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    tally.Add(sum);
    if (Stopping_) Executor_.Stopped = true;
}

void TParallelSessionRun::RunWorker(TWorker& worker) {
    TItemLinesRecorder& recorder = *worker.Recorder;
    recorder.Target = &worker.LooseLines;
    CurrentRecorder = &recorder;
    const TLogCapture capture = [&recorder](TLogger& logger, TLogLevel level, const std::string& message) {
        recorder.Add([&logger, level, message] { logger.Log(level, message); });
    };
    TLogger::CaptureThread(&capture);
    {
        const TConnectionsOfThread connections(worker.Connections.get());
        try {
            worker.Executor->StartItems();
            for (size_t task = NextTask_++; task < Tasks_.size() && !Stopping_; task = NextTask_++)
                RunTask(worker, Tasks_[task]);
            ConvertWhole(worker.Executor->Session_->ConvertItem());
        } catch (const std::exception& error) {
            TLog::Global().Error(std::string("In a connection of the run, ") + error.what());
            worker.Tally.EveryItemCompleted = false;
        }
    }
    TLogger::CaptureThread(nullptr);
    CurrentRecorder = nullptr;
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        --Running_;
    }
    Changed_.notify_one();
}

void TParallelSessionRun::RunTask(TWorker& worker, const TTask& task) {
    TItemLinesRecorder& recorder = *worker.Recorder;
    worker.Task = &task;
    for (const int index : task.Items) {
        if (Stopping_) break;
        TItemLines& item = *Items_[static_cast<size_t>(index)];
        recorder.Target = &item.Parts[task.Part];
        recorder.PartResult = task.Split != nullptr ? &task.Split->Parts[task.Part].Result : nullptr;
        TItemTally itemTally;
        TItemTally& tally = task.Split != nullptr ? itemTally : worker.Tally;
        try {
            worker.Executor->ConvertItemAt(index, tally);
        } catch (const std::exception& error) {
            // Only the outputers can fail here; the item is counted as failed.
            TLog::Global().Error("In the run of item " + std::to_string(index) + ", " + error.what());
            tally.Failed.emplace_back(index, "Item on index: " + std::to_string(index));
            tally.EveryItemCompleted = false;
        }
        recorder.PartResult = nullptr;
        if (task.Split != nullptr) {
            EndPart(worker, task, itemTally);
        } else {
            const std::lock_guard<std::mutex> guard(Lock_);
            item.Ended = true;
        }
        recorder.Target = &worker.LooseLines;
        Changed_.notify_one();
    }
    worker.Task = nullptr;
}

void TParallelSessionRun::ReadyItem(TWorker& worker, TConvertItem& item) {
    TSplitTable* table = worker.Task != nullptr ? worker.Task->Split : nullptr;
    ConvertWhole(item);
    item.Checkpoint = Executor_.Checkpoint_;
    if (table == nullptr) return;
    const size_t part = worker.Task->Part;
    item.RowFilter = table->Parts[part].Filter;
    item.Checkpoint = nullptr;
    item.BadFileCreator().WriteInto(table->BadFile);
    TLog::RunNotice("Part " + std::to_string(part + 1) + " of " + std::to_string(table->Parts.size()) +
                    " of table \"" + EscapeControlCharacters(item.SourceOptions->SourceItemName()) +
                    "\": the rows of " + table->Parts[part].Rows);
    const std::string collection = item.DestOptions->TargetName();
    if (part == 0) {
        item.OnDestinationStarted = [this, table, collection] {
            {
                const std::lock_guard<std::mutex> guard(Lock_);
                table->FirstPartPast = table->CollectionStarted = true;
                table->Collection = collection;
            }
            FirstPartPast_.notify_all();
        };
        return;
    }
    std::unique_lock<std::mutex> lock(Lock_);
    FirstPartPast_.wait(lock, [this, table] { return table->FirstPartPast || Stopping_; });
    if (!table->CollectionStarted)
        throw Exception(Stopping_ ? "Stopped before the first part of the table emptied its collection"
                                  : "The first part of the table failed before it emptied its collection");
    item.MarkDestinationStarted();
}

void TParallelSessionRun::EndPart(TWorker& worker, const TTask& task, const TItemTally& partTally) {
    TSplitTable& table = *task.Split;
    TItemLines& item = *Items_[static_cast<size_t>(table.Index)];
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        table.Tally.Add(partTally);
        ++table.PartsEnded;
        if (task.Part == 0) table.FirstPartPast = true;
        if (table.PartsEnded == static_cast<int>(table.Parts.size())) {
            FinishSplitTable(table, worker, worker.Tally);
            item.Ended = true;
        }
    }
    if (task.Part == 0) FirstPartPast_.notify_all();
}

void TParallelSessionRun::FinishSplitTable(TSplitTable& table, TWorker& worker, TItemTally& tally) {
    const size_t parts = table.Parts.size();
    TItemTally outcome = table.Tally;
    outcome.Started = 1;
    outcome.UncountedItems = std::min(outcome.UncountedItems, 1);
    if (!outcome.Failed.empty()) outcome.Failed.resize(1);
    if (table.PartsEnded < static_cast<int>(parts)) {
        // The rows of the parts a stop left unstarted are not counted.
        outcome.EveryItemCompleted = false;
        outcome.UncountedItems = 1;
    }
    tally.Add(outcome);

    // Said after the lines of its last part.
    TItemLinesRecorder& recorder = *worker.Recorder;
    std::vector<std::function<void()>>* const target = recorder.Target;
    recorder.Target = &Items_[static_cast<size_t>(table.Index)]->Parts.back();
    const std::string failure = table.BadFile->Finish();
    if (!failure.empty())
        recorder.Add([failure] { TLog::Global().Error("bad file incomplete: " + EscapeControlCharacters(failure)); });
    if (outcome.EveryItemCompleted && Executor_.Checkpoint_ != nullptr) {
        Executor_.Checkpoint_->ItemDoneWhole(table.Index, table.Collection);
        // Written at once: the parts write nothing to it, and a resumption that does not know the
        // table done converts it all again.
        Executor_.Checkpoint_->SaveChanges();
    }

    // One result for the table: Success when every part succeeded, Failed when none converted a row.
    TPartResult result;
    int succeeded = 0;
    int failed = 0;
    for (const TSplitTable::TPart& split : table.Parts) {
        const TPartResult& part = split.Result;
        if (result.Item.empty()) result.Item = part.Item;
        if (result.Dest.empty()) result.Dest = part.Dest;
        result.Records += part.Records;
        succeeded += part.Word == "Success" ? 1 : 0;
        failed += part.Word == "Failed" || part.Word.empty() ? 1 : 0;
    }
    result.Word = succeeded == static_cast<int>(parts) ? "Success" : failed == static_cast<int>(parts) ? "Failed" : "Partly";
    recorder.SelectItem(result.Item);
    recorder.SetResult(result.Word);
    if (result.Word != "Failed") recorder.SetRecords(result.Records);
    if (!result.Dest.empty()) recorder.SetDestName(result.Dest);
    recorder.Target = target;
}

void TParallelSessionRun::WriteEndedItems(std::unique_lock<std::mutex>& lock) {
    while (NextToWrite_ < Items_.size() && Items_[NextToWrite_]->Ended) {
        TItemLines& item = *Items_[NextToWrite_++];
        lock.unlock();
        for (std::vector<std::function<void()>>& lines : item.Parts) WriteLines(lines);
        lock.lock();
    }
}


void TParallelSessionRun::WriteLines(std::vector<std::function<void()>>& lines) {
    for (const std::function<void()>& line : lines)
        line();
    lines.clear();
    lines.shrink_to_fit();
}

void TParallelSessionRun::Stop() {
    if (Stopping_.exchange(true)) return;
    for (const std::unique_ptr<TWorker>& worker : Workers_) {
        if (!worker->Executor) continue;
        worker->Executor->Stopped = true;
        worker->Executor->Converter().Stop();
    }
    {
        // A part waiting for its table's first one gives up.
        const std::lock_guard<std::mutex> guard(Lock_);
    }
    FirstPartPast_.notify_all();
    if (CurrentRecorder != nullptr) {
        // Said where it happened: among the lines of the item the stop reached.
        CurrentRecorder->Output("Stopped");
    } else {
        StopToAnnounce_ = true;
    }
    Changed_.notify_one();
}

} // namespace corvessa
