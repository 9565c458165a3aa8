// One evaluation of a full memory, from the listing file
// to the report, spreadsheet file and log, with the recording host.
#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/scripted_host.h"
#include "sim/listing_builder.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tavrix;

// A memory full of minute values: a time record, a marker and 892 count words.
std::string fullListing(int& records)
{
    sim::MemoryImage image;
    image.time(0, 0, 1, 1, 8);
    image.interval(sim::Interval::Minute);
    image.raw({0xF4});   // keeps the count words on even addresses
    records = 0;
    while (image.count(18u + static_cast<std::uint32_t>(records % 7)))
        ++records;
    return sim::listingText(image);
}

void BM_EvaluateFullListing(benchmark::State& bench)
{
    test::TempDir dir;
    int records = 0;
    const std::string listing = fullListing(records);
    test::writeFile(dir.path() / "QUIRN.DAT", listing);
    platform::VirtualClock clock;
    evaluation::EvaluationState state;
    for (auto _ : bench) {
        platform::ScriptedHost host;
        const evaluation::EvaluationEnv env{host, clock, dir.path(), "File : full.DAT", evaluation::kVersionText, {}};
        const bool failed = evaluation::g_decode(state, env);
        benchmark::DoNotOptimize(failed);
        if (failed || state.IntervalCount != records)
            bench.SkipWithError("the evaluation did not read the whole memory");
    }
}
BENCHMARK(BM_EvaluateFullListing)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
