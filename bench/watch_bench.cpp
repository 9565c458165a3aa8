// Quirnwatch's heartbeat: the service time written to the exchange key once
// a pass (the key opened, one value written and synced), on a store file in
// the temporary folder. Reports the median and the 99th percentile of single
// writes as counters.
#include "watch/exchange_key.h"

#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

static void WatchHeartbeatWrite(benchmark::State& state)
{
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    tavrix::watch::ExchangeKey key(*reg);
    key.ReadExchangeKey();   // makes the key
    key.copy.RES_SERVICE_TIMESTAMP = "2008-11-20 14:05:09";
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        key.WriteExchangeValue("RES_SERVICE_TIMESTAMP");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(WatchHeartbeatWrite)->Iterations(3000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
