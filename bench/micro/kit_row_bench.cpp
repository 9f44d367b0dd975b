// The row path on rows shaped like the loader benchmark's table (integers, a 64-bit integer, a
// real, short and long non-ASCII texts, an ISO date-time text, a JSON object text, a text that is
// NULL in one row of five, a 16-byte BLOB), one stage added at a time: read every value, type it
// into the row document, encode the document into an insert batch, and (with
// CORVESSA_BENCH_MONGO_PORT set to a server's port on 127.0.0.1) send the batches of 1,000 rows.
// Each reports rows per second and heap allocations per row once warm.
#include "destination/UMongoWriter.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "engine/URowBatch.h"
#include "mongo/mongoWire.h"
#include "sourcedb/USourceDBRegistration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvessa {
namespace {

constexpr int Rows = 20000;

const std::vector<std::string> Fields = {"id",      "small_int", "big_int",  "real_val",  "short_txt",
                                          "long_txt", "ts",        "json_txt", "maybe_txt", "blob16"};

const std::string& KitDatabase() {
    static const std::string path = [] {
        const std::string file = "/tmp/corvessa_kit_row_bench_" + std::to_string(getpid()) + ".db";
        std::remove(file.c_str());
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        char* error = nullptr;
        sqlite3_exec(
            db,
            "create table bench(id integer primary key, small_int integer not null, big_int integer not null,"
            " real_val real not null, short_txt text not null, long_txt text not null, ts text not null,"
            " json_txt text not null, maybe_txt text, blob16 blob not null);"
            "begin;"
            "with recursive s(i) as (select 1 union all select i + 1 from s where i < 20000)"
            " insert into bench select i, i % 1001, (i * 2654435761) * 3037000493, (i % 2000000) / 1.37 - 730000.5,"
            " substr('abcdefghijkl', 1, 4 + i % 9),"
            " printf('%s caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 word %08d', "
            "   substr('lorem ipsum dolor sit amet', 1 + i % 5, 20), i),"
            " strftime('%Y-%m-%dT%H:%M:%S', 1000000000 + i * 3607, 'unixepoch') || printf('.%03dZ', i % 1000),"
            " printf('{\"k\": %d, \"name\": \"n%d\", \"ok\": %s, \"r\": %d.5}', i % 97, i, "
            "   case when i % 2 = 0 then 'true' else 'false' end, i % 13),"
            " case when i % 5 = 0 then null else 'maybe ' || i end, randomblob(16) from s;"
            "commit;",
            nullptr, nullptr, &error);
        if (error != nullptr) {
            std::fprintf(stderr, "kit_row_bench: %s\n", error);
            std::exit(1);
        }
        sqlite3_close(db);
        std::atexit(
            [] { std::remove(("/tmp/corvessa_kit_row_bench_" + std::to_string(getpid()) + ".db").c_str()); });
        return file;
    }();
    return path;
}

class TFixedWire : public IMongoWireProvider {
public:
    explicit TFixedWire(TMongoWire* wire) : Wire(wire) {}
    TMongoWire* CurrentWire() override { return Wire; }
    TMongoWire* Wire;
};

// How far each row goes.
enum class TStage { Read, Type, Encode, Send };

void RunRows(benchmark::State& state, TStage stage) {
    const char* port = std::getenv("CORVESSA_BENCH_MONGO_PORT");
    if (stage == TStage::Send && port == nullptr) {
        state.SkipWithError("CORVESSA_BENCH_MONGO_PORT not set");
        return;
    }
    RegisterSourceDBClasses();
    TSqliteConnection connection;
    connection.Database = KitDatabase();
    connection.ReadOnly = true;
    connection.Connect();
    TDBConvertObjectFactory factory(&connection);
    auto reader = factory.CreateDataReader();
    reader->SourceType = "Table";
    reader->TableName = "bench";
    reader->Sql = "select * from bench";

    TMongoWire wire("bench"); // connected only to send
    if (stage == TStage::Send) wire.Connect("127.0.0.1", std::atoi(port));
    TFixedWire provider(&wire);
    TMongoWriter writer;
    writer.SetConnection(&provider);
    writer.CollectionName = "bench";
    writer.SetColumns(Fields);
    writer.SetBatchSize(1000);
    TMongoInsertBatch batch(wire, "bench");
    // The converter's batching, with no values kept per row (a refused row is not reported).
    TRowBatch rows;
    const auto ignore = [](const TRefusedRow&) {};

    long long bytes = 0;
    long long rowAllocations = 0;
    long long countedRows = 0;
    for (auto _ : state) {
        writer.BeforeWork(); // fresh field memos, as every run starts
        rows.Start(&writer, 0);
        reader->Open();
        const int fields = reader->FieldCount();
        // The first rows warm the buffers; allocations are counted from row 1,001 on.
        long long before = 0;
        while (reader->HasNext()) {
            if (reader->CurrentIndex() == 1001) before = Allocations.load();
            if (stage == TStage::Read) {
                for (int i = 0; i < fields; ++i)
                    bytes += static_cast<long long>(reader->DataValue(i).Text.size());
            } else {
                writer.BeginRecord();
                for (int i = 0; i < fields; ++i)
                    writer.SetValue(i, reader->DataValue(i));
                if (stage == TStage::Encode) {
                    if (batch.Count() == 1000) batch.Clear();
                    batch.Add(writer.RowDocument());
                } else if (stage == TStage::Send) {
                    rows.Write({});
                    if (rows.IsFull()) rows.Flush(0, ignore);
                }
            }
            reader->Next();
        }
        if (stage == TStage::Send) rows.Flush(0, ignore);
        rowAllocations += Allocations.load() - before;
        countedRows += Rows - 1000;
        reader->Close();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["allocs_per_row"] = static_cast<double>(rowAllocations) / static_cast<double>(countedRows);
}

void BM_KitRead(benchmark::State& state) { RunRows(state, TStage::Read); }
void BM_KitReadType(benchmark::State& state) { RunRows(state, TStage::Type); }
void BM_KitReadTypeEncode(benchmark::State& state) { RunRows(state, TStage::Encode); }
void BM_KitReadTypeEncodeSend(benchmark::State& state) { RunRows(state, TStage::Send); }

BENCHMARK(BM_KitRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitReadType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitReadTypeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitReadTypeEncodeSend)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
