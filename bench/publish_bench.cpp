// Quirnwatch's publisher against a mosquitto broker started on a free
// loopback port (the tests' helper):
//  - PublishRecordCall: what the measuring thread pays per record (the
//    publisher's lock, the queue, the wake-up), the broker connected;
//    argument 1: every feature on (metrics endpoint, discovery, the moving
//    average over the default window, the alarm, the events it would tell).
//  - PublishRecordToBroker: a record from the call to its arrival at a
//    subscriber: latency (median, p99) and the process CPU per record
//    (publisher thread, broker client and the subscriber together: an upper
//    bound for the publisher).
//  - PublishIdle: process CPU per second while connected and idle, metrics
//    endpoint bound.
//  - PublishFullQueue: heap taken by a full queue (kQueueRecords records),
//    the broker unreachable (argument 1: every feature on).
//  - FeedWindowFull: heap of the moving average's window at its most
//    (FeedState::kWindowRecords records).
//  - RecordKeyWrite: the exchange key written whole, as the service does for
//    each record before it hands it to the publisher: with the service's
//    read poll (a pass waits 200 ms before it reads) and PublishRecordToBroker
//    it makes up the latency from a record's last byte to its MQTT message
//    (measured the whole way by publish_latency).
#include "publish/publisher.h"

#include "watch/exchange_key.h"

#include "../tests/watch/mqtt_broker.h"
#include "temp_dir.h"

#include "process_cpu.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

namespace {

using namespace tavrix;

using bench::processCpuSeconds;

struct Rig {
    test::TempDir dir;
    test::MosquittoBroker broker{dir.path(), test::freeLoopbackPort()};
    platform::VirtualClock clock;
    watch::FileEventLog events{dir.path() / "events.log"};
    std::unique_ptr<publish::Publisher> publisher;

    explicit Rig(bool withBroker = true, bool metrics = false, bool feed = false)
    {
        if (withBroker)
            broker.start();
        publish::PublishConfig c;
        c.mqtt.enabled = true;
        c.mqtt.host = "127.0.0.1";
        c.mqtt.port = broker.port();
        c.mqtt.clientId = "bench";
        c.mqtt.topicPrefix = "bench/quirn";
        c.metrics.enabled = metrics || feed;
        if (feed) {
            c.feed.alarm = true;
            c.feed.alarmLevel = 1.0;
            c.feed.clearLevel = 0.5;
        }
        publisher = std::make_unique<publish::Publisher>(c, events, clock);
        publisher->start();
        for (int i = 0; withBroker && i < 250 && publisher->note().find("connected") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

device::OnlineRecord record(long pulses)
{
    device::OnlineRecord r;
    r.kind = 'I';
    r.pulses = pulses;
    r.interval = r.coveredSeconds = 10;
    r.timeStamp = std::chrono::system_clock::now();
    return r;
}

void PublishRecordCall(benchmark::State& state)
{
    const bool feed = state.range(0) != 0;
    Rig rig(true, false, feed);
    long n = 0;
    for (auto _ : state) {
        rig.clock.advance(std::chrono::seconds(10));
        rig.publisher->recordAccepted(record(++n % 200));
        rig.publisher->reportChanges();
    }
}
BENCHMARK(PublishRecordCall)->Arg(0)->Arg(1)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void PublishRecordToBroker(benchmark::State& state)
{
    Rig rig(true, false, state.range(0) != 0);
    test::Subscriber hub(rig.broker.port(), "bench/quirn/state");
    hub.subscribed();
    std::vector<double> micros;
    long n = 0;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        const std::size_t before = hub.on("bench/quirn/state").size();
        const auto t0 = std::chrono::steady_clock::now();
        rig.clock.advance(std::chrono::seconds(10));
        rig.publisher->recordAccepted(record(++n % 200));
        rig.publisher->reportChanges();
        hub.waitFor([&](const auto& m) {
            return std::count_if(m.begin(), m.end(), [](const test::Received& r) {
                       return r.topic == "bench/quirn/state";
                   }) > static_cast<long>(before);
        });
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const double cpu = processCpuSeconds() - cpu0;
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        state.counters["cpu_us_per_record"] = cpu * 1e6 / static_cast<double>(micros.size());
    }
}
BENCHMARK(PublishRecordToBroker)->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PublishIdle(benchmark::State& state)
{
    Rig rig(true, true);
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.counters["cpu_ms_per_s"] = (processCpuSeconds() - cpu0) * 1e3 / 5.0;
    }
}
BENCHMARK(PublishIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PublishFullQueue(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig(false, false, state.range(0) != 0);
        const auto before = ::mallinfo2().uordblks;
        for (std::size_t i = 0; i < publish::kQueueRecords + 10; ++i) {
            rig.clock.advance(std::chrono::seconds(10));   // the moving average's window as in service
            rig.publisher->recordAccepted(record(static_cast<long>(i)));
        }
        const auto after = ::mallinfo2().uordblks;
        state.counters["queued"] = static_cast<double>(rig.publisher->snapshot().queued);
        state.counters["dropped"] = static_cast<double>(rig.publisher->snapshot().dropped);
        state.counters["heap_kB"] = static_cast<double>(after - before) / 1024.0;
    }
}
BENCHMARK(PublishFullQueue)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void FeedWindowFull(benchmark::State& state)
{
    for (auto _ : state) {
        publish::FeedConfig c;
        c.smoothingSeconds = 86400;
        const auto before = ::mallinfo2().uordblks;
        publish::FeedState feed(c);
        platform::Clock::TimePoint t{};
        for (std::size_t i = 0; i < publish::FeedState::kWindowRecords + 10; ++i) {
            publish::LiveRecord r;
            r.pulses = 20;
            r.seconds = 10;
            t += std::chrono::seconds(10);
            feed.add(r, t);
        }
        state.counters["heap_kB"] = static_cast<double>(::mallinfo2().uordblks - before) / 1024.0;
        benchmark::DoNotOptimize(feed.snapshot(t));
    }
}
BENCHMARK(FeedWindowFull)->Iterations(1)->Unit(benchmark::kMillisecond);

void RecordKeyWrite(benchmark::State& state)
{
    test::TempDir dir;
    auto reg = platform::openSqliteRegistry(dir.file("r.sqlite3"));
    watch::ExchangeKey key(*reg);
    key.ReadExchangeKey();
    key.copy.RES_PULSES = "20";
    key.copy.RES_SERVICE_MESSAGE = "Zyklisch empfangene Daten : \"I000A00001400\" ";
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        key.WriteExchangeKey();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(RecordKeyWrite)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
