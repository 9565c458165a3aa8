// The online window's tick, offscreen: one record read, its line added to
// the memo, and the auto-save of a day's protocol (8,640 lines at the
// 10-second interval) through the temporary file and the rename. And the
// memory a day-long run in virtual time adds (counter "rss_growth_kB").
#include "online_ui/frm_online.h"
#include "platform/scripted_host.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "temp_dir.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace {

using namespace tavrix;

constexpr serial::Port kPort = 4;
constexpr int kDayRecords = 8640;

// A far end with one cyclic record on hand whenever asked to.
class RecordSource : public serial::SerialFarEnd {
public:
    void receive(std::uint8_t, TimePoint) override {}
    void deliver(TimePoint, std::deque<std::uint8_t>& into, std::size_t room) override
    {
        while (!pending.empty() && room-- > 0) {
            into.push_back(static_cast<std::uint8_t>(pending.front()));
            pending.erase(0, 1);
        }
    }
    std::string pending;
};

struct Bench {
    // The far end is made on the bench's clock.
    explicit Bench(const std::function<std::shared_ptr<serial::SerialFarEnd>(platform::Clock&)>& plug)
    {
        auto farEnd = plug(clock);
        state.gIsUSB = state.gUSBReady = true;
        state.gComPort = kPort;
        ports.attach(kPort, std::make_unique<serial::InProcessSerialBackend>(clock, std::move(farEnd)));
        ports.SerialOpen(kPort);
        ports.SerialSetLine(kPort, serial::LineSettings{});
        window = std::make_unique<online_ui::TfrmOnline>(
            online::OnlineContext{ports, host, state, [this] { return dir.path(); }, {}});
        window->FormShow();
        window->session().Button2Click();
    }
    void tick()
    {
        clock.advance(std::chrono::milliseconds(online::kTickMs));
        window->Timer1Timer();
    }

    test::TempDir dir;
    platform::VirtualClock clock;
    serial::SerialPorts ports{clock, nullptr};
    device::ProgramState state;
    platform::ScriptedHost host;
    std::unique_ptr<online_ui::TfrmOnline> window;
};

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

void BM_TickWithDayProtocolAutoSaved(benchmark::State& bench)
{
    auto source = std::make_shared<RecordSource>();
    Bench b([&](platform::Clock&) { return source; });
    for (int i = 0; i < kDayRecords; ++i) {
        source->pending = "I000A00001F\r\n";
        b.tick();
    }
    b.host.fileNext(b.dir.file("day.txt"));
    b.window->session().Button4Click();
    b.window->session().CheckBox1Click();
    b.host.clear();
    for (auto _ : bench) {
        source->pending = "I000A00001F\r\n";
        b.tick();
    }
    if (!b.host.boxes().empty() || b.window->session().autoSaveFailing())
        bench.SkipWithError("the auto-save failed");
    bench.counters["lines"] = static_cast<double>(b.window->session().lineCount());
    bench.counters["file_kB"] = static_cast<double>(b.window->session().fileText().size()) / 1024.0;
}
BENCHMARK(BM_TickWithDayProtocolAutoSaved)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A day at the 10-second interval against the simulated detector: 43,200
// ticks, every record a memo line, then one save of the whole protocol.
void BM_DayRunMemory(benchmark::State& bench)
{
    for (auto _ : bench) {
        sim::DetectorOptions o;
        o.online = true;
        o.onlineIntervalSeconds = 10;
        Bench b([&](platform::Clock& clock) { return std::make_shared<sim::SimulatedTavrix>(clock, o); });
        const long before = rssKb();
        for (int i = 0; i < 86400 / 2 + 1; ++i)
            b.tick();
        b.host.fileNext(b.dir.file("day.txt"));
        b.window->session().Button4Click();
        const long after = rssKb();
        bench.counters["rss_growth_kB"] = static_cast<double>(after - before);
        bench.counters["lines"] = static_cast<double>(b.window->Memo1->lineCount());
    }
}
BENCHMARK(BM_DayRunMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
