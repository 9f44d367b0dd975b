// Micro benchmarks of date detection and date parsing, the per-value work of the MongoDB writer.
// Each also reports the heap allocations per value ("allocs"), which should be 0 once warm.
#include "parsing/UDateFormatParser.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> Allocations{0};
}

// The counting allocator replaces the global one; GCC cannot see that free pairs with this new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

using namespace corvessa;

namespace {

struct TSample {
    const char* Text;
    const char* Format;
};

// An early row, a middle row, a late row, and a text no row matches (all 88 tried).
const TSample Samples[] = {
    {"10/Oct/2000:13:55:36 -0700", "dd/mon/yyyy:hh24:mi:ss TZR"},
    {"2020-02-13 10:30:45", "yyyy-mm-dd hh24:mi:ss"},
    {"2020-02-13T10:30:45.123+05:30", "yyyy-mm-ddThh24:mi:ss.fffTZR"},
    {"not a date at all", nullptr},
};

void BM_DetectFormat(benchmark::State& state) {
    TDateFormatParser parser;
    const char* text = Samples[state.range(0)].Text;
    parser.DetectFormat(text);
    const long before = Allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(parser.DetectFormat(text));
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.SetLabel(text);
}
BENCHMARK(BM_DetectFormat)->DenseRange(0, 3);

void BM_ParseDateTime(benchmark::State& state) {
    TDateFormatParser parser;
    const TSample& sample = Samples[state.range(0)];
    parser.ParseDateTime(sample.Text, sample.Format);
    const long before = Allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.ParseDateTime(sample.Text, sample.Format).ToUnixMilliseconds());
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.SetLabel(sample.Format);
}
BENCHMARK(BM_ParseDateTime)->DenseRange(0, 2);

// Two date fields of different formats written through one parser, value by value.
void BM_ParseAlternatingFormats(benchmark::State& state) {
    TDateFormatParser parser;
    parser.ParseDateTime(Samples[1].Text, Samples[1].Format);
    parser.ParseDateTime(Samples[2].Text, Samples[2].Format);
    const long before = Allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.ParseDateTime(Samples[1].Text, Samples[1].Format).Year);
        benchmark::DoNotOptimize(parser.ParseDateTime(Samples[2].Text, Samples[2].Format).Year);
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParseAlternatingFormats);

// A parser's construction: the compiled table is shared, so this is the per-writer cost.
void BM_CreateParser(benchmark::State& state) {
    for (auto _ : state) {
        TDateFormatParser parser;
        benchmark::DoNotOptimize(parser.GetFormatList().size());
    }
}
BENCHMARK(BM_CreateParser);

} // namespace

BENCHMARK_MAIN();
