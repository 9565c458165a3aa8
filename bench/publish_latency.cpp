// From a record's last byte on the detector's line to its MQTT message, the
// whole way: quirnsim (--log-records tells when each record's last byte went
// out on its terminal), quirnwatch as the service runs it with every
// publishing feature on (MQTT with discovery, the metrics endpoint, the
// moving average, an alarm), a mosquitto broker and a subscriber on
// loopback. Each message is matched with the latest line written before it.
// About two minutes: RECORDS (default 10) records of 10 seconds.
#include "../tests/watch/mqtt_broker.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace tavrix;
namespace fs = std::filesystem;

// A program started with `env` (empty: ours), its standard error into `err`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& err)
{
    std::vector<std::string> a = argv, e = env;
    // The strings are copied so that `data()` gives the writable `char*` that `posix_spawn` takes;
    // `args` and `envp` point into `a` and `e`, so both must outlive the spawn call.
    std::vector<char*> args, envp;
    for (auto& s : a)
        args.push_back(s.data());
    args.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded; standard error goes to `err`, which is created or truncated
    // and readable by the owner only.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // `posix_spawn` takes `args[0]` as a path and does not search PATH, so callers pass full
    // paths. An empty `env` hands on this process's `environ`. A failed spawn yields -1.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end(pid_t pid)
{
    // The guard matters because `kill(-1, …)` would signal every process the user may signal.
    // After SIGTERM, `waitpid` reaps the child before the caller reads its log.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The times quirnsim told, in Unix seconds.
std::vector<double> linesWritten(const fs::path& log)
{
    std::vector<double> times;
    // Only lines that begin with the mark count, and the rest of each line is parsed by `stod`.
    // The matching below with `upper_bound` needs these times in ascending order.
    std::ifstream in(log);
    const std::string mark = "quirnsim: line written at ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(mark, 0) == 0)
            times.push_back(std::stod(line.substr(mark.size())));
    return times;
}

void RecordLastByteToMqtt(benchmark::State& state)
{
    const char* n = std::getenv("RECORDS");
    // RECORDS is unset gives 10. `atoi` turns text like "abc" into 0, which is then raised to 1.
    const int records = n ? std::max(1, std::atoi(n)) : 10;
    for (auto _ : state) {
        test::TempDir dir;
        const fs::path run = dir.path() / "run";
        fs::create_directory(run);
        ::chmod(run.c_str(), 0700);
        // The registry, runtime directory and home all lie inside the temporary directory, so
        // `quirn` and `quirnwatch` use none of the user's.
        const std::vector<std::string> env = {"TAVRIX_REGISTRY=" + (dir.path() / "registry.sqlite3").string(),
                                              "XDG_RUNTIME_DIR=" + run.string(), "HOME=" + dir.path().string()};
        test::MosquittoBroker broker(dir.path(), test::freeLoopbackPort());
        if (!broker.start()) {
            state.SkipWithError("no broker");
            // Returning after `SkipWithError` leaves the benchmark loop.
            return;
        }
        test::Subscriber hub(broker.port(), "e2e/state");
        hub.subscribed();
        const fs::path link = dir.path() / "com5";
        const pid_t sim = spawn({test::binDir() + "/quirnsim", "--link", link.string(), "--usb", "--online",
                                 "--interval", "10", "--cpm", "120", "--log-records"},
                                {}, dir.path() / "sim.log");
        // This waits at most 100 × 50 ms = 5 s for quirnsim's link and goes on even if it never
        // appears.
        for (int i = 0; i < 100 && !fs::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
        // Each row becomes `quirn reg set KEY NAME TYPE VALUE`, written before quirnwatch starts.
        // COM5 is mapped to the link, matching REQ_COMNUM 5.
        const std::vector<std::vector<std::string>> settings = {
            {key, "REQ_COMNUM", "text", "5"},
            {key, "REQ_INTERVALL", "text", "1"},
            {key, "REQ_LOGFILEPATH", "text", (dir.path() / "online").string()},
            {key, "REQ_LOGFILETYPE", "text", "1"},
            {"\\SOFTWARE\\TAVRIX\\Ports", "COM5", "text", link.string()},
            {key + "\\MQTT", "Host", "text", "127.0.0.1"},
            {key + "\\MQTT", "Port", "dword", std::to_string(broker.port())},
            {key + "\\MQTT", "TopicPrefix", "text", "e2e"},
            {key + "\\METRICS", "Port", "dword", std::to_string(test::freeLoopbackPort())},
            {key + "\\FEED", "AlarmLevel", "text", "5"},
            {key + "\\FEED", "ClearLevel", "text", "2"},
        };
        for (auto s : settings) {
            s.insert(s.begin(), {"reg", "set"});
            test::runProgram(test::binDir() + "/quirn", {s, env, {}, {}});
        }
        const pid_t watch = spawn({test::binDir() + "/quirnwatch", "--service"}, env, dir.path() / "watch.log");
        // The limit grows with the count: 15 × 10 + 30 = 180 for the default of ten records.
        hub.waitFor([&](const auto& m) { return m.size() >= static_cast<std::size_t>(records); }, 15 * records + 30);
        // The watcher is stopped before quirnsim, and both are stopped before the simulator's log
        // is read.
        end(watch);
        end(sim);
        const std::vector<double> lines = linesWritten(dir.path() / "sim.log");
        std::vector<double> millis;
        for (const test::Received& m : hub.messages()) {
            const double at = std::chrono::duration<double>(m.at.time_since_epoch()).count();
            // `upper_bound` finds the first line written after the message, and the one before it
            // is the latest line at or before the message. For example, lines at 100.0 and 110.0
            // with a message at 110.05 give 50 ms. Messages that came before any line are dropped.
            auto it = std::upper_bound(lines.begin(), lines.end(), at);
            if (it != lines.begin())
                millis.push_back((at - *std::prev(it)) * 1e3);
        }
        std::sort(millis.begin(), millis.end());
        if (millis.empty()) {
            state.SkipWithError("no record reached the broker");
            return;
        }
        state.counters["records"] = static_cast<double>(millis.size());
        state.counters["min_ms"] = millis.front();
        // For an even count this is the upper middle value, e.g. index 5 of 10.
        state.counters["median_ms"] = millis[millis.size() / 2];
        state.counters["max_ms"] = millis.back();
    }
}
BENCHMARK(RecordLastByteToMqtt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
