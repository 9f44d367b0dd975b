// A many-table run on several connections: the workers, their connections, the item queue and the
// writing of the items' lines in session order.
#include "session/UParallelSessionRun.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UConvertOptions.h"
#include "engine/UConvertStatus.h"
#include "engine/UGridDataConverter.h"
#include "engine/UItemMapOptions.h"
#include "platform/UMyIniFile.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace corvessa {

// The lines of one item, held until they are written.
struct TParallelSessionRun::TItemLines {
    std::vector<std::function<void()>> Lines;
    bool Ended = false;
};

namespace {

// Records what a worker's executor and converter tell their outputers, as lines the run's own
// outputers are given later.
class TItemLinesRecorder : public TConvertOutputer, public TBatchOutputer {
public:
    TItemLinesRecorder(TOutputer* runOutputer, TBatchOutputer* runResults)
        : RunOutputer_(runOutputer), RunResults_(runResults) {}

    // Where the lines go: the current item's.
    std::vector<std::function<void()>>* Target = nullptr;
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
        AddResult([sourceItemName](TBatchOutputer& results) { results.SelectItem(sourceItemName); });
    }
    void SetResult(const std::string& word) override {
        AddResult([word](TBatchOutputer& results) { results.SetResult(word); });
    }
    void SetRecords(int count) override {
        AddResult([count](TBatchOutputer& results) { results.SetRecords(count); });
    }
    void SetDestName(const std::string& name) override {
        AddResult([name](TBatchOutputer& results) { results.SetDestName(name); });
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

} // namespace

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

bool TParallelSessionRun::Applies(const TConvertSessionExecutor& executor) {
    TConvertSession* session = executor.Session_;
    // The item hooks (a sync pass's) work on the run's own connection and state.
    if (executor.Connections < 2 || !executor.NewWorkerConnections || executor.OnItemSelected ||
        executor.OnItemConverted || session == nullptr ||
        !session->ConvertTypeOptions().IsNToN() || session->MiscOptions().Verify)
        return false;
    try {
        return DestinationGroups(*session).size() > 1;
    } catch (const std::exception& error) {
        TLog::Global().Debug(std::string("The items stay on one connection: ") + error.what());
        return false;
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
    Groups_ = DestinationGroups(*Executor_.Session_);
    const size_t wanted = std::min(Groups_.size(), static_cast<size_t>(std::max(1, Executor_.Connections)));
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

    // Items a stop left unstarted leave gaps: the others are written in order.
    for (; NextToWrite_ < Items_.size(); ++NextToWrite_)
        if (Items_[NextToWrite_]->Ended) WriteLines(Items_[NextToWrite_]->Lines);
    TItemTally sum;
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
        TConvertSessionExecutor& executor = *worker.Executor;
        try {
            executor.StartItems();
            for (size_t group = NextGroup_++; group < Groups_.size() && !Stopping_; group = NextGroup_++) {
                for (const int index : Groups_[group]) {
                    if (Stopping_) break;
                    TItemLines& item = *Items_[static_cast<size_t>(index)];
                    recorder.Target = &item.Lines;
                    try {
                        executor.ConvertItemAt(index, worker.Tally);
                    } catch (const std::exception& error) {
                        // Only the outputers can fail here; the item is counted as failed.
                        TLog::Global().Error("In the run of item " + std::to_string(index) + ", " + error.what());
                        worker.Tally.Failed.emplace_back(index, "Item on index: " + std::to_string(index));
                        worker.Tally.EveryItemCompleted = false;
                    }
                    recorder.Target = &worker.LooseLines;
                    {
                        const std::lock_guard<std::mutex> guard(Lock_);
                        item.Ended = true;
                    }
                    Changed_.notify_one();
                }
            }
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

void TParallelSessionRun::WriteEndedItems(std::unique_lock<std::mutex>& lock) {
    while (NextToWrite_ < Items_.size() && Items_[NextToWrite_]->Ended) {
        TItemLines& item = *Items_[NextToWrite_++];
        lock.unlock();
        WriteLines(item.Lines);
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
    if (CurrentRecorder != nullptr) {
        // Said where it happened: among the lines of the item the stop reached.
        CurrentRecorder->Output("Stopped");
    } else {
        StopToAnnounce_ = true;
    }
    Changed_.notify_one();
}

} // namespace corvessa
