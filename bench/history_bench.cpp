// The history at its intended size: ten years of one-minute intervals
// (5,259,600) from one detector, imported as 120 monthly downloads; the
// export of one year as CSV; the per-column aggregates of a ten-year chart
// (1,100 columns); and the file's size per million intervals.
// Goals: import at most 30 s, export at most 2 s (the chart as a whole
// process: bench/quirn_history_chart.sh, at most 500 ms).
//
// HISTORY_BENCH_FILE=PATH keeps the ten-year history there (made when
// missing) instead of a temporary file, for the chart script.
#include "history/history_store.h"

#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace tavrix;

constexpr std::int64_t kStart = 1420070400;   // 2015-01-01T00:00:00Z
constexpr int kYears = 10;
constexpr std::int64_t kMinutes = 5259600;    // ten years of 365.25 days
constexpr int kMonths = kYears * 12;

// One monthly download's intervals, minute `first` on, in `rows` (reused).
void monthOf(std::int64_t first, std::int64_t count, std::vector<history::Interval>& rows)
{
    rows.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        history::Interval& in = rows[static_cast<std::size_t>(i)];
        const std::int64_t minute = first + i;
        in.detector = "310522";
        in.startLocal = kStart + 60 * minute + 3600;   // the detector's clock an hour ahead of UTC
        in.endLocal = in.startLocal + 60;
        in.utcOffset = 3600;
        in.kind = history::Kind::Minute;
        in.pulses = static_cast<std::uint32_t>(14 + (minute * 2654435761u) % 13);
        in.cpm = in.pulses;
        in.cps = in.pulses / 60.0;
        in.usvh = in.cpm / 138.3;
    }
    // The dump's name and hash: one per download, as an evaluation gives them.
    const std::string name = "QUIRN_" + std::to_string(first / 43830) + ".DAT";
    const std::string hash = history::dumpHash(name);
    for (auto& in : rows) {
        in.sourceFile = name;
        in.dumpHash = hash;
    }
}

// Imports ten years into `file`; the seconds it took.
double importTenYears(const std::filesystem::path& file)
{
    auto opened = history::HistoryStore::open(file);
    if (opened.problem)
        throw std::runtime_error(opened.problem.text);
    std::vector<history::Interval> rows;
    const auto t0 = std::chrono::steady_clock::now();
    for (int m = 0; m < kMonths; ++m) {
        const std::int64_t first = kMinutes * m / kMonths;
        const std::int64_t next = kMinutes * (m + 1) / kMonths;
        monthOf(first, next - first, rows);
        const auto r = opened.store->importIntervals(rows);
        if (r.problem || r.summary.added != rows.size())
            throw std::runtime_error("import failed: " + r.problem.text);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The ten-year history the reading benchmarks share.
const std::filesystem::path& tenYears()
{
    static test::TempDir dir;
    static const std::filesystem::path file = [] {
        const char* kept = std::getenv("HISTORY_BENCH_FILE");
        std::filesystem::path f = kept && *kept ? std::filesystem::path(kept) : dir.path() / "history.sqlite3";
        if (!std::filesystem::exists(f))
            importTenYears(f);
        return f;
    }();
    return file;
}

std::uintmax_t sizeOf(const std::filesystem::path& file)
{
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    const auto wal = std::filesystem::file_size(file.string() + "-wal", ec);
    return size + (ec ? 0 : wal);
}

void HistoryImportTenYears(benchmark::State& state)
{
    for (auto _ : state) {
        test::TempDir dir;
        const auto file = dir.path() / "history.sqlite3";
        const double seconds = importTenYears(file);
        state.SetIterationTime(seconds);
        state.counters["intervals"] = static_cast<double>(kMinutes);
        state.counters["intervals_per_s"] = static_cast<double>(kMinutes) / seconds;
        state.counters["MB_per_million"] = static_cast<double>(sizeOf(file)) / 1e6 / (static_cast<double>(kMinutes) / 1e6);
    }
}
BENCHMARK(HistoryImportTenYears)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void HistoryReimportOneMonth(benchmark::State& state)
{
    auto opened = history::HistoryStore::open(tenYears());
    std::vector<history::Interval> rows;
    monthOf(kMinutes / 2, 43830, rows);
    for (auto _ : state) {
        const auto r = opened.store->importIntervals(rows);
        if (r.summary.known != rows.size())
            state.SkipWithError("not all known");
    }
}
BENCHMARK(HistoryReimportOneMonth)->Unit(benchmark::kMillisecond);

void HistoryExportOneYear(benchmark::State& state)
{
    auto opened = history::HistoryStore::open(tenYears(), history::Access::ReadOnly);
    const history::Range year{kStart + 4 * 31557600LL, kStart + 5 * 31557600LL - 1, std::nullopt};
    for (auto _ : state) {
        std::ofstream out("/dev/null");
        if (const auto problem = opened.store->exportRange(year, history::ExportFormat::Csv, out))
            state.SkipWithError(problem.text.c_str());
    }
    state.counters["rows"] = 525960;
}
BENCHMARK(HistoryExportOneYear)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void HistoryColumnsTenYears(benchmark::State& state)
{
    auto opened = history::HistoryStore::open(tenYears(), history::Access::ReadOnly);
    std::vector<history::Column> columns;
    for (auto _ : state) {
        if (const auto problem = opened.store->columns({}, history::Value::Rate, 1100, columns))
            state.SkipWithError(problem.text.c_str());
        benchmark::DoNotOptimize(columns.data());
    }
}
BENCHMARK(HistoryColumnsTenYears)->Unit(benchmark::kMillisecond);

void HistoryColumnsOneDay(benchmark::State& state)
{
    auto opened = history::HistoryStore::open(tenYears(), history::Access::ReadOnly);
    std::vector<history::Column> columns;
    const history::Range day{kStart + 1000 * 86400LL, kStart + 1001 * 86400LL - 1, std::nullopt};
    for (auto _ : state) {
        if (const auto problem = opened.store->columns(day, history::Value::Dose, 1100, columns))
            state.SkipWithError(problem.text.c_str());
        benchmark::DoNotOptimize(columns.data());
    }
}
BENCHMARK(HistoryColumnsOneDay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
