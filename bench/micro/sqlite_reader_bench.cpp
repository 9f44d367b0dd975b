// The database reader against the bare SQLite C API on the same table: rows per second of
// reading every value with its storage class and text, and heap allocations per row once warm
// (counted by a replaced global operator new over each timed run).
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "sourcedb/USourceDBRegistration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace corvessa {
namespace {

constexpr int Rows = 50000;

// A table of mixed storage classes: integers, reals, short and long texts, NULLs and BLOBs.
const std::string& BenchDatabase() {
    static const std::string path = [] {
        const std::string file = "/tmp/corvessa_reader_bench_" + std::to_string(getpid()) + ".db";
        std::remove(file.c_str());
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(
            db,
            "create table bench(id integer primary key, big integer, r real, t text, l text, n text, b blob);"
            "begin;"
            "with recursive s(i) as (select 1 union all select i + 1 from s where i < 50000)"
            " insert into bench select i, i * 7919 * 1000003, i / 7.0, 'name ' || i,"
            " printf('%060d', i) || ' \xC3\xA9\xE6\x97\xA5', case when i % 5 = 0 then null else 'x' end,"
            " randomblob(16) from s;"
            "commit;",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::atexit(
            [] { std::remove(("/tmp/corvessa_reader_bench_" + std::to_string(getpid()) + ".db").c_str()); });
        return file;
    }();
    return path;
}

// The baseline: the C API's own values, integers and reals formatted the way the reader does.
void BM_SqliteCApi(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    char buffer[64];
    long long bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "select * from bench", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < 7; ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    bytes +=
                        std::to_chars(buffer, buffer + 64, sqlite3_column_int64(statement, i)).ptr - buffer;
                    break;
                case SQLITE_FLOAT:
                    bytes +=
                        std::to_chars(buffer, buffer + 64, sqlite3_column_double(statement, i)).ptr - buffer;
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    sqlite3_column_blob(statement, i);
                    bytes += sqlite3_column_bytes(statement, i);
                }
            }
        }
        sqlite3_finalize(statement);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * Rows);
    sqlite3_close(db);
}

void BM_UniDBReader(benchmark::State& state) {
    RegisterSourceDBClasses();
    TSqliteConnection connection;
    connection.Database = BenchDatabase();
    connection.ReadOnly = true;
    connection.Connect();
    TDBConvertObjectFactory factory(&connection);
    auto reader = factory.CreateDataReader();
    reader->SourceType = "Table";
    reader->TableName = "bench";
    reader->Sql = "select * from bench";
    long long bytes = 0;
    long long rowAllocations = 0;
    for (auto _ : state) {
        reader->Open();
        const int fields = reader->FieldCount();
        // The first rows warm the column buffers; allocations are counted from row 100 on.
        long long before = 0;
        while (reader->HasNext()) {
            if (reader->CurrentIndex() == 100) before = Allocations.load();
            for (int i = 0; i < fields; ++i)
                bytes += static_cast<long long>(reader->DataValue(i).Text.size());
            reader->Next();
        }
        rowAllocations += Allocations.load() - before;
        reader->Close();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["allocs_per_row"] =
        static_cast<double>(rowAllocations) / static_cast<double>(state.iterations() * (Rows - 99));
}

BENCHMARK(BM_SqliteCApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniDBReader)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvessa

BENCHMARK_MAIN();
