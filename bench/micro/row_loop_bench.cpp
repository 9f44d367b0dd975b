// The converter's row loop from a SQLite table into a writer that only counts: rows per second,
// and heap allocations per row once the loop is warm (counted by a replaced global operator new
// between the 101st and the last row of each run), row by row and with a batch writer.
#include "base/UFileUtils.h"
#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDataWriter.h"
#include "engine/UDestOptions.h"
#include "engine/UGridDataConverter.h"
#include "engine/UTableSourceOptions.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace corvessa {
namespace {

constexpr int Rows = 20000;

// Takes every value and counts rows and bytes; writes nothing. With BatchSize above 0 it queues
// rows and "sends" them in batches of that size, so the converter keeps each queued row.
class TCountingWriter : public TDataWriter {
    CORVESSA_CLASS(TCountingWriter)
public:
    std::vector<std::string> Names;
    long long Bytes = 0;
    long long Records = 0;
    int BatchSize = 0;
    const std::vector<std::string>& Columns() const override { return Names; }
    void SetValue(int, const TDataValue& value) override {
        Bytes += static_cast<long long>(value.Text.size());
    }
    void Write() override {
        if (BatchSize > 0)
            ++Pending_;
        else
            ++Records;
    }
    bool IsBatchMode() const override { return BatchSize > 0; }
    bool IsBatchFull() const override { return Pending_ >= BatchSize; }
    void FlushBatch(int) override {
        Records += Pending_;
        Pending_ = 0;
    }

private:
    int Pending_ = 0;
};

class TCountingDestOptions : public TDestOptions {
    CORVESSA_CLASS(TCountingDestOptions)
public:
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    std::unique_ptr<TDataWriter> CreateDataWriter() override { return std::make_unique<TCountingWriter>(); }
    void ConfigureDataWriter() override { static_cast<TCountingWriter&>(*DataWriter()).Names = Columns; }
    void RefreshAfterNTo1First(const std::vector<std::string>& names) override { Columns = names; }
    std::string Desc() const override { return "Collection: count"; }
    std::string TargetName() const override { return "count"; }
};

// A SQLite file with one table of Rows rows: an integer, a long text, a real, a BLOB and a NULL.
class TBenchDatabase {
public:
    TBenchDatabase() {
        char folder[] = "/tmp/corvessa-row-loop-XXXXXX";
        if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
        Folder = folder;
        FileName = Folder + "/bench.db";
        sqlite3* db = nullptr;
        sqlite3_open(FileName.c_str(), &db);
        std::string sql =
            "create table items(id INTEGER, title TEXT, price REAL, data BLOB, note TEXT); begin;";
        for (int i = 1; i <= Rows; ++i)
            sql += "insert into items values(" + std::to_string(i) + ", 'a title long enough to leave SSO " +
                   std::to_string(i) + "', " + std::to_string(i) +
                   ".25, x'00112233445566778899AABBCCDDEEFF', NULL);";
        sql += "commit;";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);

        RegisterSourceDBClasses();
        DBFactory = std::make_unique<TDBObjectFactory>("Sqlite");
        DBFactory->GetConnection().Database = FileName;
        DBFactory->GetConnection().Connect();
        ConvertFactory = std::make_unique<TDBConvertObjectFactory>(&DBFactory->GetConnection());
        SetDBObjectFactory(DBFactory.get());
        SetDBConvertObjectFactory(ConvertFactory.get());
    }
    ~TBenchDatabase() {
        SetDBConvertObjectFactory(nullptr);
        SetDBObjectFactory(nullptr);
        DBFactory.reset();
        DeleteFile(FileName);
        ::rmdir(Folder.c_str());
    }
    std::string Folder;
    std::string FileName;
    std::unique_ptr<TDBObjectFactory> DBFactory;
    std::unique_ptr<TDBConvertObjectFactory> ConvertFactory;
};

// Argument: the writer's batch size (0: row by row).
void RowLoop(benchmark::State& state) {
    TBenchDatabase database;
    TTableSourceOptions source;
    source.SetItemName("items");
    TCountingDestOptions dest;
    dest.Columns = {"id", "title", "price", "data", "note"};
    TConvertRowsSelectOptions rows;
    rows.LoadRowsType = TLoadRowsType::All;
    TConvertMiscOptions misc;
    TConvertItem item;
    item.SourceOptions = &source;
    item.DestOptions = &dest;
    item.RowsSelectOptions = &rows;
    item.MiscOptions = &misc;
    TGridDataConverter converter;
    converter.Item = &item;
    static_cast<TCountingWriter&>(*dest.DataWriter()).BatchSize = static_cast<int>(state.range(0));

    long long warmAllocations = 0, loopAllocations = 0, loopRows = 0;
    // Progress fires after every row; LoopCount is the number of rows before the current one. The
    // first run warms the reused buffers (a batch writer's queue fills only once) and is not counted.
    int runs = 0;
    converter.Status().OnStart = [&](TConvertStatus&) { ++runs; };
    converter.Status().OnProgress = [&](TConvertStatus&) {
        if (runs == 1) return;
        if (converter.LoopCount() == 100) warmAllocations = Allocations.load();
        if (converter.LoopCount() == Rows - 1) {
            loopAllocations += Allocations.load() - warmAllocations;
            loopRows += Rows - 1 - 100;
        }
    };
    for (auto _ : state)
        converter.Execute();
    if (runs == 1) converter.Execute(); // a second, warm run to count (outside the timed loop)

    auto& writer = static_cast<TCountingWriter&>(*dest.DataWriter());
    if (writer.Records != Rows * static_cast<long long>(runs)) state.SkipWithError("rows were lost");
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["allocs_per_row"] = static_cast<double>(loopAllocations) / static_cast<double>(loopRows);
    state.counters["loop_allocs"] = static_cast<double>(loopAllocations);
}

BENCHMARK(RowLoop)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
