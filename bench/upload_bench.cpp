// Quirnwatch's uploads to radiation maps against a local HTTP server that
// records the moment each request is whole (the tests' helper):
//  - UploadOfferCall: what the measuring thread pays per record for the
//    uploads (the uploader's lock, the reading kept, the wake-up), one target.
//  - UploadToMap: a reading from offer() to the server having the whole
//    request (a new connection each time, as the server closes it):
//    latency (median, p99) and the process CPU per upload (the upload
//    thread and the server together: an upper bound for the uploader).
//    The clock is virtual, so each iteration moves it one interval on.
#include "publish/uploads.h"

#include "../tests/watch/http_recorder.h"
#include "temp_dir.h"

#include "process_cpu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

namespace {

using namespace tavrix;

using bench::processCpuSeconds;

struct Rig {
    test::TempDir dir;
    test::HttpRecorder map;
    platform::VirtualClock clock;
    watch::FileEventLog events{dir.path() / "events.log"};
    std::unique_ptr<publish::Uploader> uploader;

    Rig()
    {
        publish::UploadTarget t;
        t.name = "bench";
        t.host = "127.0.0.1";
        std::string unknown;
        t.url = publish::parseTemplate(map.base() + "/in?cpm={cpm}&usvh={usvh}&t={time_iso}&key={key}",
                                       {{"key", "0123456789abcdef"}}, unknown);
        t.interval = std::chrono::seconds(60);
        uploader = std::make_unique<publish::Uploader>(std::vector{t}, events, clock);
        std::string error;
        uploader->start({}, error);
    }
};

publish::Reading reading(double cpm)
{
    publish::Reading r;
    r.cpm = cpm;
    r.usvh = cpm / 120.0;
    r.time = std::chrono::system_clock::now();
    return r;
}

void UploadOfferCall(benchmark::State& state)
{
    Rig rig;
    double n = 0;
    for (auto _ : state)
        rig.uploader->offer(reading(++n));
}
BENCHMARK(UploadOfferCall)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void UploadToMap(benchmark::State& state)
{
    Rig rig;
    std::vector<double> micros;
    double n = 0;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        const std::size_t before = rig.map.requests().size();
        rig.clock.advance(std::chrono::seconds(60));
        const auto t0 = std::chrono::steady_clock::now();
        rig.uploader->offer(reading(++n));
        if (!rig.map.waitFor(before + 1, std::chrono::seconds(5))) {
            state.SkipWithError("no request within 5 s");
            break;
        }
        const auto seen = rig.map.requests()[before].seen;
        micros.push_back(std::chrono::duration<double, std::micro>(seen - t0).count());
        // The upload counts as done before the next one may go.
        while (rig.uploader->metricsText().find("quirnwatch_uploads_total{target=\"bench\"} " +
                                                std::to_string(before + 1) + "\n") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double cpu = processCpuSeconds() - cpu0;
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        state.counters["cpu_us_per_upload"] = cpu * 1e6 / static_cast<double>(micros.size());
    }
}
BENCHMARK(UploadToMap)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
