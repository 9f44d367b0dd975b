// Encoding a reused 10-field document (the shape of one converted row) with TBSONDocument, beside
// libbson encoding the same document as the comparison anchor, and decoding into a reused document. Reports
// time per document and heap allocations per document: operator new is replaced here to count ours, and
// libbson's memory functions are routed through counting wrappers.
#include "mongo/bsonDoc.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifdef CORVESSA_HAS_LIBBSON
#include <bson/bson.h>
#endif

namespace {
std::atomic<int64_t> Allocations{0};

// Out of line, so that the compiler does not pair the malloc behind operator new with this free.
[[gnu::noinline]] void Release(void* memory) noexcept {
    std::free(memory);
}
} // namespace

void* operator new(size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    Release(memory);
}
void operator delete(void* memory, size_t) noexcept {
    Release(memory);
}

namespace {

using namespace corvessa;

constexpr int64_t BaseMs = 1577934245678; // 2020-01-02T03:04:05.678Z
const char* const Names[] = {"Alice Johnson", "Bob", "Charlotte de la Vega", "Dmitri"};
const char* const Cities[] = {"Lisbon", "Ulaanbaatar", "Rome", "San Francisco"};
const uint8_t Blob[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The row a conversion would fill: ten fields of the kinds a row carries.
void FillRow(TBSONDocument& row, int64_t i) {
    row.Slot("id").SetInt32(static_cast<int32_t>(i));
    row.Slot("count").SetInt64(i * 1000003);
    row.Slot("price").SetDouble(static_cast<double>(i) * 0.25);
    row.Slot("name").SetString(Names[i & 3]);
    row.Slot("city").SetString(Cities[(i >> 2) & 3]);
    row.Slot("active").SetBool((i & 1) != 0);
    row.Slot("created").SetDate(UnixMsToDateTime(BaseMs + i));
    row.Slot("blob").SetBytes(Blob, sizeof Blob);
    row.ChildDocument("address").Slot("zip").SetInt32(static_cast<int32_t>(i % 100000));
    TVarArray& tags = row.Slot("tags").ArrayRef(varInteger);
    tags.Bounds.resize(1);
    tags.Bounds[0] = {0, 1};
    tags.Items.resize(2);
    tags.Items[0].SetInt32(static_cast<int32_t>(i & 7));
    tags.Items[1].SetInt32(static_cast<int32_t>(i & 15));
}

void ReportPerDocument(benchmark::State& state, int64_t allocations) {
    state.counters["allocs_per_doc"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

// Refill the reused document and encode it into a reused buffer: the row path.
void BM_Corvessa_FillAndEncode(benchmark::State& state) {
    TBSONDocument row;
    std::string buffer;
    FillRow(row, 0);
    row.Save(buffer);
    int64_t i = 0;
    const int64_t before = Allocations.load();
    for (auto _ : state) {
        FillRow(row, ++i);
        buffer.clear();
        row.Save(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    ReportPerDocument(state, Allocations.load() - before);
    state.counters["bytes_per_doc"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_Corvessa_FillAndEncode);

// Encoding alone, of a document filled once.
void BM_Corvessa_EncodeOnly(benchmark::State& state) {
    TBSONDocument row;
    FillRow(row, 12345);
    std::string buffer;
    row.Save(buffer);
    const int64_t before = Allocations.load();
    for (auto _ : state) {
        buffer.clear();
        row.Save(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    ReportPerDocument(state, Allocations.load() - before);
}
BENCHMARK(BM_Corvessa_EncodeOnly);

// Decoding into a reused document, as a cursor loads each batch member: allocates nothing once warm.
void BM_Corvessa_DecodeReused(benchmark::State& state) {
    TBSONDocument row;
    FillRow(row, 12345);
    row.Slot("_id").SetString("ObjectID(\"5f0c2d0e9b1e8a3c4d5e6f70\")");
    const std::string bytes = row.ToBytes();
    TBSONDocument target;
    target.Load(bytes);
    const int64_t before = Allocations.load();
    for (auto _ : state) {
        target.Load(bytes);
        benchmark::DoNotOptimize(&target);
    }
    ReportPerDocument(state, Allocations.load() - before);
}
BENCHMARK(BM_Corvessa_DecodeReused);

#ifdef CORVESSA_HAS_LIBBSON

std::atomic<int64_t> LibbsonAllocations{0};

void* CountingMalloc(size_t size) {
    LibbsonAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* CountingCalloc(size_t count, size_t size) {
    LibbsonAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(count, size);
}
void* CountingRealloc(void* memory, size_t size) {
    LibbsonAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(memory, size);
}
void* CountingAlignedAlloc(size_t alignment, size_t size) {
    LibbsonAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void AppendRow(bson_t* row, int64_t i) {
    BSON_APPEND_INT32(row, "id", static_cast<int32_t>(i));
    BSON_APPEND_INT64(row, "count", i * 1000003);
    BSON_APPEND_DOUBLE(row, "price", static_cast<double>(i) * 0.25);
    BSON_APPEND_UTF8(row, "name", Names[i & 3]);
    BSON_APPEND_UTF8(row, "city", Cities[(i >> 2) & 3]);
    BSON_APPEND_BOOL(row, "active", (i & 1) != 0);
    BSON_APPEND_DATE_TIME(row, "created", BaseMs + i);
    BSON_APPEND_BINARY(row, "blob", BSON_SUBTYPE_BINARY, Blob, sizeof Blob);
    bson_t child;
    BSON_APPEND_DOCUMENT_BEGIN(row, "address", &child);
    BSON_APPEND_INT32(&child, "zip", static_cast<int32_t>(i % 100000));
    bson_append_document_end(row, &child);
    BSON_APPEND_ARRAY_BEGIN(row, "tags", &child);
    BSON_APPEND_INT32(&child, "0", static_cast<int32_t>(i & 7));
    BSON_APPEND_INT32(&child, "1", static_cast<int32_t>(i & 15));
    bson_append_array_end(row, &child);
}

// The usual libbson way: a bson_t on the stack, initialised and destroyed per document.
void BM_Libbson_StackDocument(benchmark::State& state) {
    int64_t i = 0;
    const int64_t before = LibbsonAllocations.load() + Allocations.load();
    for (auto _ : state) {
        bson_t row;
        bson_init(&row);
        AppendRow(&row, ++i);
        benchmark::DoNotOptimize(bson_get_data(&row));
        bson_destroy(&row);
    }
    ReportPerDocument(state, LibbsonAllocations.load() + Allocations.load() - before);
}
BENCHMARK(BM_Libbson_StackDocument);

// libbson writing documents one after another into a reused buffer (as into a message), the
// writer started over every 4096 documents so the buffer stays small.
void BM_Libbson_WriterBuffer(benchmark::State& state) {
    size_t capacity = 1 << 20;
    uint8_t* buffer = static_cast<uint8_t*>(bson_malloc(capacity));
    bson_writer_t* writer = bson_writer_new(&buffer, &capacity, 0, bson_realloc_ctx, nullptr);
    int64_t i = 0;
    int written = 0;
    const int64_t before = LibbsonAllocations.load() + Allocations.load();
    for (auto _ : state) {
        if (written == 4096) {
            bson_writer_destroy(writer);
            writer = bson_writer_new(&buffer, &capacity, 0, bson_realloc_ctx, nullptr);
            written = 0;
        }
        bson_t* row;
        bson_writer_begin(writer, &row);
        AppendRow(row, ++i);
        bson_writer_end(writer);
        ++written;
        benchmark::DoNotOptimize(buffer);
    }
    ReportPerDocument(state, LibbsonAllocations.load() + Allocations.load() - before);
    bson_writer_destroy(writer);
    bson_free(buffer);
}
BENCHMARK(BM_Libbson_WriterBuffer);

// Both encoders must produce the same bytes, or the comparison means nothing.
bool SameBytes() {
    TBSONDocument row;
    FillRow(row, 77);
    std::string ours;
    row.Save(ours);
    bson_t theirs;
    bson_init(&theirs);
    AppendRow(&theirs, 77);
    const bool same =
        ours.size() == theirs.len && std::memcmp(ours.data(), bson_get_data(&theirs), theirs.len) == 0;
    bson_destroy(&theirs);
    return same;
}

#endif

} // namespace

int main(int argc, char** argv) {
#ifdef CORVESSA_HAS_LIBBSON
    static const bson_mem_vtable_t vtable = {CountingMalloc,       CountingCalloc,
                                             CountingRealloc,      std::free,
                                             CountingAlignedAlloc, {nullptr, nullptr, nullptr}};
    bson_mem_set_vtable(&vtable);
    if (!SameBytes()) {
        std::fprintf(stderr, "libbson and TBSONDocument encode the benchmark row differently\n");
        return 1;
    }
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
