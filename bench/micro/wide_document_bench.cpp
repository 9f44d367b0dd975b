// Loading and reading documents with very many keys: BSON bytes into a new document, and JSON text
// into a new document, for 25,000 to 400,000 keys in an order unlike their sorted order. The time
// per key should stay flat as the key count grows (the complexity line reports the fit).
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvessa;

// A document of `count` int32 members whose keys come in shuffled order.
IBSONDocument WideDocument(int64_t count) {
    std::vector<int64_t> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937_64(42));
    IBSONDocument document = NewBSON();
    for (const int64_t number : numbers)
        document->Slot("key" + std::to_string(number)).SetInt32(static_cast<int32_t>(number));
    return document;
}

void BM_LoadWideBson(benchmark::State& state) {
    const std::string bytes = WideDocument(state.range(0))->ToBytes();
    for (auto _ : state) {
        TBSONDocument document;
        benchmark::DoNotOptimize(document.Load(bytes));
    }
    state.SetComplexityN(state.range(0));
    state.counters["keys/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadWideJson(benchmark::State& state) {
    const std::string json = BSONToJson(WideDocument(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonToBSON(json));
    state.SetComplexityN(state.range(0));
    state.counters["keys/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LoadWideBson)
    ->RangeMultiplier(2)
    ->Range(25000, 400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReadWideJson)
    ->RangeMultiplier(2)
    ->Range(25000, 400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
