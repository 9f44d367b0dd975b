// The MongoDB writer's row path: typing a row of values (INTEGER, REAL, TEXT of a string, integer,
// double and date field, NULL) into the reused row document, and, with CORVESSA_BENCH_MONGO_PORT
// set to a running server's port (on 127.0.0.1), the whole path with batches of 1,000 rows sent
// and flushed. Reports time and heap allocations per row once warm.
#include "destination/UMongoWriter.h"
#include "engine/URowBatch.h"
#include "mongo/mongoWire.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<int64_t> Allocations{0};
// Out of line, so the compiler does not pair the free with the replaced operator new.
[[gnu::noinline]] void Release(void* memory) noexcept { std::free(memory); }
} // namespace

void* operator new(size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete(void* memory, size_t) noexcept { Release(memory); }

namespace corvessa {
namespace {

class TFixedWire : public IMongoWireProvider {
public:
    explicit TFixedWire(TMongoWire* wire) : Wire(wire) {}
    TMongoWire* CurrentWire() override { return Wire; }
    TMongoWire* Wire;
};

struct TRowTexts {
    std::string Id, Amount, Name, Count, Ratio, Created;
    void Fill(int64_t row) {
        Id = std::to_string(row);
        Amount = std::to_string(row % 1000) + ".25";
        Name = "customer " + std::to_string(row % 100);
        Count = std::to_string(row % 77);
        Ratio = "0." + std::to_string(row % 9 + 1);
        Created = "2020-01-" + std::to_string(10 + row % 18) + "T10:11:12";
    }
};

void SetRow(TMongoWriter& writer, const TRowTexts& row) {
    writer.BeginRecord();
    writer.SetValue(0, {TStorageClass::Integer, row.Id, {}});
    writer.SetValue(1, {TStorageClass::Real, row.Amount, {}});
    writer.SetValue(2, TDataValue::OfText(row.Name));
    writer.SetValue(3, TDataValue::OfText(row.Count));
    writer.SetValue(4, TDataValue::OfText(row.Ratio));
    writer.SetValue(5, TDataValue::OfText(row.Created));
    writer.SetValue(6, TDataValue::Null());
}

// The texts of 1,000 different rows, made before measuring.
std::vector<TRowTexts> PreparedRows() {
    std::vector<TRowTexts> rows(1000);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].Fill(static_cast<int64_t>(i));
    return rows;
}

const std::vector<std::string> Fields = {"id", "amount", "name", "count", "ratio", "created", "missing"};

void BM_TypeRow(benchmark::State& state) {
    TMongoWire wire("bench"); // not connected: nothing is sent
    TFixedWire provider(&wire);
    TMongoWriter writer;
    writer.SetConnection(&provider);
    writer.CollectionName = "rows";
    writer.SetColumns(Fields);
    writer.BeforeWork();
    const std::vector<TRowTexts> rows = PreparedRows();
    size_t row = 0;
    for (int i = 0; i < 2000; ++i) SetRow(writer, rows[row++ % rows.size()]);
    const int64_t before = Allocations.load();
    for (auto _ : state) SetRow(writer, rows[row++ % rows.size()]);
    state.counters["allocs/row"] = benchmark::Counter(double(Allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeRow);

void BM_WriteRowsToServer(benchmark::State& state) {
    const char* port = std::getenv("CORVESSA_BENCH_MONGO_PORT");
    if (!port) {
        state.SkipWithError("CORVESSA_BENCH_MONGO_PORT not set");
        return;
    }
    TMongoWire wire("bench");
    wire.Connect("127.0.0.1", std::atoi(port));
    TFixedWire provider(&wire);
    TMongoWriter writer;
    writer.SetConnection(&provider);
    writer.CollectionName = "writer_rows";
    writer.LoadType = TLoadType::Replace;
    writer.SetColumns(Fields);
    writer.SetBatchSize(1000);
    writer.BeforeWork();
    TRowBatch batch;
    batch.Start(&writer, 0);
    const auto ignore = [](const TRefusedRow&) {};
    const std::vector<TRowTexts> rows = PreparedRows();
    size_t row = 0;
    auto writeRow = [&] {
        SetRow(writer, rows[row++ % rows.size()]);
        batch.Write({});
        if (batch.IsFull()) batch.Flush(0, ignore);
    };
    for (int i = 0; i < 3000; ++i) writeRow();
    const int64_t before = Allocations.load();
    for (auto _ : state) writeRow();
    state.counters["allocs/row"] = benchmark::Counter(double(Allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
    batch.Flush(0, ignore);
}
BENCHMARK(BM_WriteRowsToServer)->Iterations(20000);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
