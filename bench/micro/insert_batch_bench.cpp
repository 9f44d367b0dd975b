// Encoding rows into an insert batch: one reused 10-field document added to a TMongoInsertBatch
// per row, as the writer does. Reports the time per document and the heap allocations per
// document once the batch's buffer is warm (expected: none). With CORVESSA_BENCH_MONGO_PORT set
// to a running server's port (on 127.0.0.1), a second benchmark also sends batches of 1000.
#include "mongo/mongoWire.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> Allocations{0};
}

// The counting allocator below pairs malloc with free itself; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

namespace corvessa {
namespace {

void FillRow(TBSONDocument& document, int64_t row) {
    document.Slot("id").SetInt64(row);
    document.Slot("name").SetString("customer name");
    document.Slot("city").SetString("Springfield");
    document.Slot("amount").SetDouble(1234.5 + double(row % 100));
    document.Slot("count").SetInt32(int32_t(row % 1000));
    document.Slot("active").SetBool(row % 2 == 0);
    document.Slot("created").SetDate(45000.25);
    document.Slot("code").SetString("AB-1234");
    document.Slot("ratio").SetDouble(0.25);
    document.Slot("note").SetString("a short note about the row");
}

void BM_AddToInsertBatch(benchmark::State& state) {
    TMongoWire wire("bench"); // not connected: the batch encodes without sending
    TMongoInsertBatch batch(wire, "rows");
    TBSONDocument document;
    int64_t row = 0;
    for (int i = 0; i < 2000; ++i) { // warm-up: buffers reach their working size
        FillRow(document, row++);
        if (!batch.Add(document)) batch.Clear();
    }
    batch.Clear();
    const int64_t before = Allocations.load();
    for (auto _ : state) {
        FillRow(document, row++);
        if (!batch.Add(document)) {
            batch.Clear();
            batch.Add(document);
        }
    }
    state.counters["allocs/doc"] =
        benchmark::Counter(double(Allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddToInsertBatch);

void BM_InsertIntoServer(benchmark::State& state) {
    const char* port = std::getenv("CORVESSA_BENCH_MONGO_PORT");
    if (!port) {
        state.SkipWithError("CORVESSA_BENCH_MONGO_PORT not set");
        return;
    }
    TMongoWire wire("bench");
    wire.Connect("127.0.0.1", std::atoi(port));
    wire.Command(BuildBSON({"drop", "rows"}));
    TMongoInsertBatch batch(wire, "rows");
    TBSONDocument document;
    int64_t row = 0;
    for (auto _ : state) {
        FillRow(document, row++);
        batch.Add(document);
        if (batch.Count() == 1000) benchmark::DoNotOptimize(batch.Send()); // batches of 1000 rows
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertIntoServer)->Iterations(100000);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
