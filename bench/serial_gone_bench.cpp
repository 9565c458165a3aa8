// What the serial operations cost once the device has gone: a pseudo-terminal
// whose far end has been closed. Every operation must return at once.
#include "serial/posix_backend.h"

#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

using namespace tavrix::serial;

namespace {

// Sets up a pseudo-terminal whose far end is gone. If openpty fails, the constructor returns
// without making a backend.
struct GonePort {
    std::unique_ptr<PosixSerialBackend> backend;
    GonePort()
    {
        int master = -1, slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // The backend gets the pty only by its name, so the slave descriptor opened here is not
        // kept.
        close(slave);
        backend = std::make_unique<PosixSerialBackend>(std::string(name));
        backend->open();
        backend->setLine(LineSettings{});
        // The master is closed only after open and setLine have run on a live pty. The backend is
        // left set up on a device whose far end has gone, which is the state every benchmark below
        // measures.
        close(master);
    }
};

} // namespace

static void GoneCount(benchmark::State& state)
{
    GonePort p;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.backend->count());
}
// Five runs of the benchmark, reported only as their aggregates (mean, median, standard
// deviation).
BENCHMARK(GoneCount)->Repetitions(5)->ReportAggregatesOnly(true);

static void GoneReadByte(benchmark::State& state)
{
    GonePort p;
    // Receives whatever readByte gives back; its value is never checked.
    std::uint8_t b = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.backend->readByte(b));
}
BENCHMARK(GoneReadByte)->Repetitions(5)->ReportAggregatesOnly(true);

static void GoneWriteByte(benchmark::State& state)
{
    GonePort p;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.backend->writeByte('b'));
}
BENCHMARK(GoneWriteByte)->Repetitions(5)->ReportAggregatesOnly(true);

static void GoneOpenSetLineIsReady(benchmark::State& state)
{
    GonePort p;
    // All three calls are timed together, so one iteration costs their sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.backend->open());
        benchmark::DoNotOptimize(p.backend->setLine(LineSettings{}));
        benchmark::DoNotOptimize(p.backend->isReady());
    }
}
BENCHMARK(GoneOpenSetLineIsReady)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
