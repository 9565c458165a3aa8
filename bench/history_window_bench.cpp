// Quirndesk's History window and Calculate's feed on a ten-year history of
// one-minute intervals: how long the answer takes, and the longest the GUI
// thread was kept from its events meanwhile (a 5 ms timer's largest lateness),
// against the time the same read or import would stop the window if it ran
// on the GUI thread.
//
//   HISTORY_BENCH_FILE=PATH build/bench/history_bench --benchmark_filter=HistoryColumnsOneDay
//   HISTORY_BENCH_FILE=PATH build/bench/history_window_bench
//
// The first makes the ten-year history at PATH (about half a minute); the
// feed's benchmark adds a day of minutes after its end per iteration.
#include "desk_history/calculate_feed.h"
#include "desk_history/frm_history.h"
#include "platform/scripted_host.h"
#include "qt_support.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace tavrix;

std::filesystem::path decade()
{
    const char* file = std::getenv("HISTORY_BENCH_FILE");
    return file && *file ? std::filesystem::path(file) : std::filesystem::path();
}

// Runs the event loop until `done`; the largest lateness of a 5 ms timer
// meanwhile, in milliseconds.
double longestStallUntil(const std::function<bool()>& done)
{
    constexpr int kTickMs = 5;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(kTickMs);
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, static_cast<double>(since.nsecsElapsed()) / 1e6 - kTickMs);
        since.restart();
        if (done())
            loop.quit();
    });
    since.start();
    tick.start();
    loop.exec();
    return std::max(longest, 0.0);
}

void HistoryWindowTenYears(benchmark::State& state)
{
    test::qtApp();
    if (decade().empty() || !std::filesystem::exists(decade())) {
        state.SkipWithError("HISTORY_BENCH_FILE names no history (see the file's head)");
        return;
    }
    platform::ScriptedHost host;
    desk_history::TfrmHistory window(host, decade());
    window.resize(1200, 700);
    window.show();
    longestStallUntil([&] { return !window.busy(); });
    const int columns = window.Chart->plotColumns();
    QElapsedTimer onGuiThread;
    onGuiThread.start();
    desk_history::queryColumns(decade(), {}, history::Value::Rate, columns);
    const double directMs = static_cast<double>(onGuiThread.nsecsElapsed()) / 1e6;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer answer;
        answer.start();
        window.refresh();
        stall = std::max(stall, longestStallUntil([&] { return !window.busy(); }));
        state.SetIterationTime(static_cast<double>(answer.nsecsElapsed()) / 1e9);
    }
    state.counters["columns"] = columns;
    state.counters["gui_stall_ms"] = stall;
    state.counters["read_on_gui_thread_ms"] = directMs;
}
BENCHMARK(HistoryWindowTenYears)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One Calculate's table: 2047 one-minute intervals from `firstMinute` after
// the ten years' end.
void fillTable(evaluation::EvaluationState& state, std::int64_t firstMinute)
{
    // 2025-01-01T00:00:00 in days since 30 December 1899.
    constexpr double kDecadeEnd = 45658.0;
    state.deviceIdentity = "310522";
    state.IntervalCount = static_cast<int>(evaluation::kTableRows) - 1;
    for (int row = 1; row <= state.IntervalCount; ++row) {
        evaluation::IntervalRecord& r = state.IntervalTable[static_cast<std::size_t>(row)];
        r.From = kDecadeEnd + static_cast<double>(firstMinute + row) / 1440.0;
        r.To = r.From + 1.0 / 1440.0;
        r.Pulses = 15;
        r.Rate = 0.25f;
        r.Range = evaluation::kKindMinute;
        r.Flag = ' ';
        r.Dose = 0.1f;
        r.CalFactor = 150.0f;
    }
}

void CalculateFeedIntoTenYears(benchmark::State& state)
{
    test::qtApp();
    if (decade().empty() || !std::filesystem::exists(decade())) {
        state.SkipWithError("HISTORY_BENCH_FILE names no history (see the file's head)");
        return;
    }
    desk_history::CalculateFeed feed(decade(), nullptr);
    std::string status;
    feed.onStatus = [&status](const std::string& text) { status = text; };
    evaluation::EvaluationState table;
    std::int64_t minute = 0;
    double handOver = 0, stall = 0;
    for (auto _ : state) {
        fillTable(table, minute += 2 * static_cast<std::int64_t>(evaluation::kTableRows));
        QElapsedTimer answer;
        answer.start();
        feed.add(table, "QUIRN_BENCH.DAT", "/nonexistent/QUIRN.DAT");
        handOver = std::max(handOver, static_cast<double>(answer.nsecsElapsed()) / 1e6);
        stall = std::max(stall, longestStallUntil([&] { return !feed.busy(); }));
        state.SetIterationTime(static_cast<double>(answer.nsecsElapsed()) / 1e9);
        if (status.rfind("History: 2047 new intervals", 0) != 0)
            state.SkipWithError(status.c_str());
    }
    state.counters["hand_over_ms"] = handOver;
    state.counters["gui_stall_ms"] = stall;
}
BENCHMARK(CalculateFeedIntoTenYears)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same while another program (Quirnwatch adding a live record, say)
// holds the history's write lock for 300 ms: the import waits for it on
// its thread; on the GUI thread the window would stand still that long.
void CalculateFeedBehindAWriter(benchmark::State& state)
{
    test::qtApp();
    if (decade().empty() || !std::filesystem::exists(decade())) {
        state.SkipWithError("HISTORY_BENCH_FILE names no history (see the file's head)");
        return;
    }
    constexpr int kHeldMs = 300;
    desk_history::CalculateFeed feed(decade(), nullptr);
    std::string status;
    feed.onStatus = [&status](const std::string& text) { status = text; };
    evaluation::EvaluationState table;
    std::int64_t minute = 1'000'000;
    double stall = 0;
    sqlite3* writer = nullptr;
    sqlite3_open(decade().c_str(), &writer);
    for (auto _ : state) {
        fillTable(table, minute += 2 * static_cast<std::int64_t>(evaluation::kTableRows));
        sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        QTimer::singleShot(kHeldMs, [writer] { sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr); });
        QElapsedTimer answer;
        answer.start();
        feed.add(table, "QUIRN_BENCH.DAT", "/nonexistent/QUIRN.DAT");
        stall = std::max(stall, longestStallUntil([&] { return !feed.busy(); }));
        state.SetIterationTime(static_cast<double>(answer.nsecsElapsed()) / 1e9);
        if (status.rfind("History: 2047 new intervals", 0) != 0)
            state.SkipWithError(status.c_str());
    }
    sqlite3_close(writer);
    state.counters["lock_held_ms"] = kHeldMs;
    state.counters["gui_stall_ms"] = stall;
}
BENCHMARK(CalculateFeedBehindAWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
