// Latency of the settings store: one value written (one transaction, synced)
// and one value read, on a file in the temporary folder.
#include "platform/registry.h"

#include "temp_dir.h"

#include <benchmark/benchmark.h>

using tavrix::platform::Registry;

static void StoreWriteDword(benchmark::State& state)
{
    // Each benchmark gets its own store file in a fresh temporary folder, so no run sees values
    // left by another.
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    // Create makes the key when it is absent; the file starts empty, so it is made here.
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    // The pre-increment makes the first value written 1 and gives every write a new value. The
    // unsigned counter wraps to 0 after 4294967295.
    std::uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(key->writeDword("RES_COUNTER", ++i));
}
BENCHMARK(StoreWriteDword)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

static void StoreWriteText(benchmark::State& state)
{
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    // Writes the same text each time, so the timing covers rewriting an existing value of
    // unchanged size.
    for (auto _ : state)
        benchmark::DoNotOptimize(key->writeText("RES_TIMESTAMP", "2008-11-20 14:05:00"));
}
BENCHMARK(StoreWriteText)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

static void StoreReadDword(benchmark::State& state)
{
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    // The eleven values v0 to v10 are written before timing starts, so the timed read of v7 finds
    // one value among several.
    for (int i = 0; i < 11; ++i)
        key->writeDword("v" + std::to_string(i), static_cast<std::uint32_t>(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(key->readDword("v7"));
}
BENCHMARK(StoreReadDword)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

static void StoreOpenKeyAndReadEleven(benchmark::State& state)
{
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    {
        auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
        for (int i = 0; i < 11; ++i)
            key->writeText("v" + std::to_string(i), "text");
    }
    for (auto _ : state) {
        // Existing needs the key made above. Opening it is timed together with the eleven reads.
        auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Existing);
        for (int i = 0; i < 11; ++i)
            benchmark::DoNotOptimize(key->readText("v" + std::to_string(i)));
    }
}
BENCHMARK(StoreOpenKeyAndReadEleven)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
