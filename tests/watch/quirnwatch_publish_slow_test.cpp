// quirnwatch for real with publishing configured by `quirn reg set`:
// quirnsim in online mode, a mosquitto broker and a subscriber on loopback,
// the service started and stopped by `quirn service`, its note shown by
// `quirn service status`, its metrics scraped. Besides: the discovery
// messages as a hub receives them, the detector stopped and started again,
// and the alarm raised and cleared by a stepped count rate (label "slow":
// about two minutes in all).
#include "metrics_scrape.h"
#include "mqtt_broker.h"
#include "quirnsim_process.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Fixture for one run of the real service. Members are built in declaration order, so the temp
// folder exists before the broker uses it, the broker has started before `hub` subscribes to "#"
// on its port, and `brokerStarted` and the subscription are only checked inside the tests. `PATH`
// names a folder that holds no programs, so quirn cannot call any outside program.
class QuirnwatchPublishSlow : public ::testing::Test {
protected:
    QuirnwatchPublishSlow()
    {
        // Runs after all members are built. The runtime folder named by `XDG_RUNTIME_DIR` is made
        // owner-only (0700), as that standard requires of such folders.
        fs::create_directory(run);
        ::chmod(run.c_str(), 0700);
    }
    ~QuirnwatchPublishSlow() override
    {
        // A failed ASSERT leaves the test body early. The service is then stopped here, so it does
        // not outlive the temp folder it runs in. Tests that stop it themselves clear `started`
        // first.
        if (started)
            quirn({"service", "stop"});
    }
    int quirn(const std::vector<std::string>& args)
    {
        // Standard output goes to `outFile` and standard error to quirn.err in the temp folder.
        // The result is quirn's exit status.
        return runProgram(binDir() + "/quirn", {args, env, outFile, dir.path() / "quirn.err"});
    }
    std::string status()
    {
        // The exit status is ignored; only the printed text is read back from `outFile`.
        quirn({"service", "status"});
        return readFile(outFile);
    }
    // The exchange key, MQTT under the prefix "e2e", the metrics port, and `extra`.
    void configure(const std::vector<std::vector<std::string>>& extra = {})
    {
        const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
        std::vector<std::vector<std::string>> settings = {
            {key, "REQ_COMNUM", "text", "5"},
            {key, "REQ_INTERVALL", "text", "1"},
            {key, "REQ_LOGFILEPATH", "text", (dir.path() / "online").string()},
            {key, "REQ_LOGFILETYPE", "text", "1"},
            {"\\SOFTWARE\\TAVRIX\\Ports", "COM5", "text", link.string()},
            {key + "\\MQTT", "Host", "text", "127.0.0.1"},
            {key + "\\MQTT", "Port", "dword", std::to_string(broker.port())},
            {key + "\\MQTT", "TopicPrefix", "text", "e2e"},
            {key + "\\MQTT", "User", "text", "quirn"},
            {key + "\\MQTT", "Password", "text", "pw-secret"},
            {key + "\\METRICS", "Port", "dword", std::to_string(metricsPort)},
        };
        settings.insert(settings.end(), extra.begin(), extra.end());
        // Each setting is taken by copy because it gets the "reg", "set" prefix. After that
        // insert, s[3] is the value name: {key, "REQ_COMNUM", "text", "5"} becomes {"reg", "set",
        // key, "REQ_COMNUM", ...}, so a failure names "REQ_COMNUM".
        for (auto s : settings) {
            s.insert(s.begin(), {"reg", "set"});
            ASSERT_EQ(quirn(s), 0) << s[3];
        }
    }
    void start()
    {
        // On failure the message shows what quirn wrote to standard error.
        ASSERT_EQ(quirn({"service", "start"}), 0) << readFile(dir.path() / "quirn.err");
        started = true;
    }
    // Waits until `topic`'s latest message is `payload`.
    bool latestIs(const std::string& topic, const std::string& payload, int seconds)
    {
        return hub.waitFor(
            [&](const std::vector<Received>& m) {
                // Searches from the newest message backwards, so only the last message on `topic`
                // counts. An earlier "ON" does not satisfy a wait for "ON" once "OFF" has followed
                // it.
                auto it = std::find_if(m.rbegin(), m.rend(), [&](const Received& r) { return r.topic == topic; });
                return it != m.rend() && it->payload == payload;
            },
            seconds);
    }

    TempDir dir;
    const fs::path run = dir.path() / "run";
    const fs::path store = dir.path() / "registry.sqlite3";
    const std::vector<std::string> env = {"TAVRIX_REGISTRY=" + store.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                          "PATH=" + (dir.path() / "no-programs").string(),
                                          "HOME=" + dir.path().string()};
    const fs::path outFile = dir.path() / "quirn.out";
    const fs::path link = dir.path() / "com5";
    MosquittoBroker broker{dir.path(), freeLoopbackPort()};
    bool brokerStarted = broker.start();
    Subscriber hub{broker.port(), "#"};
    // Picked when the fixture is built and written to the store by `configure` as the METRICS
    // port.
    const std::uint16_t metricsPort = freeLoopbackPort();
    bool started = false;
};

TEST_F(QuirnwatchPublishSlow, ConfiguredByTheStoreItPublishesAndShowsItsState)
{
    ASSERT_TRUE(brokerStarted);
    ASSERT_TRUE(hub.subscribed());
    QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());
    configure();
    // Checked after `configure`, because the first `reg set` creates the store file.
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store keeps the password for its owner alone";

    start();
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) { return r.topic == "e2e/state"; });
    }, 30));
    const std::string text = status();
    // The whole status block must appear in this order and with this spacing, with the broker's
    // and the metrics server's actual ports filled in.
    EXPECT_NE(text.find("Quirnwatch: running\n  mqtt: connected to 127.0.0.1:" + std::to_string(broker.port()) +
                        ", topics under e2e/\n  metrics: http://127.0.0.1:" + std::to_string(metricsPort) +
                        "/metrics\n  last record: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pw-secret"), std::string::npos);

    // What a hub sees: current discovery rules, CPM beside the dose rate.
    const auto state = hub.on("e2e/state");
    ASSERT_FALSE(state.empty());
    EXPECT_NE(state.back().payload.find(",\"cpm\":"), std::string::npos) << state.back().payload;
    EXPECT_NE(state.back().payload.find(",\"dose_rate_smoothed\":"), std::string::npos) << state.back().payload;
    std::size_t configs = 0;
    for (const Received& m : hub.messages()) {
        // rfind(prefix, 0) == 0 is a prefix test; messages outside the discovery prefix are
        // skipped.
        if (m.topic.rfind("homeassistant/", 0) != 0)
            continue;
        // This test sets no AlarmLevel, so the only empty (removing) discovery message allowed is
        // the one for the alarm binary sensor.
        if (m.payload.empty()) {
            // No alarm level: the alarm entity of an earlier run is taken away.
            EXPECT_EQ(m.topic.rfind("homeassistant/binary_sensor/", 0), 0u) << m.topic;
            EXPECT_TRUE(m.topic.ends_with("/alarm/config")) << m.topic;
            continue;
        }
        ++configs;
        EXPECT_EQ(m.payload.find("object_id"), std::string::npos) << m.topic;
        EXPECT_NE(m.payload.find("\"default_entity_id\":\""), std::string::npos) << m.topic;
    }
    // Every non-empty discovery message in the whole history is counted, so a config published
    // twice would also fail this count.
    EXPECT_EQ(configs, 10u) << "nine sensors and the detector's binary sensor";
    EXPECT_TRUE(latestIs("e2e/detector", "ON", 5));

    ASSERT_EQ(quirn({"service", "stop"}), 0);
    // Cleared only after the stop succeeded, so the destructor does not send a second stop.
    started = false;
    EXPECT_TRUE(latestIs("e2e/availability", "offline", 10));
    EXPECT_FALSE(fs::exists(run / "tavrix" / "Quirnwatch.note"));
    EXPECT_EQ(readFile(run / "tavrix" / "Quirnwatch.log").find("pw-secret"), std::string::npos);
}

// The detector ends and comes back on the same port: "detector connected"
// goes off on the service's judgement and on again with the first record.
TEST_F(QuirnwatchPublishSlow, DetectorStoppedAndStartedAgainIsLostAndBack)
{
    ASSERT_TRUE(brokerStarted);
    ASSERT_TRUE(hub.subscribed());
    // Held in an optional so the simulator can be ended with `stop()` and a new one emplaced on
    // the same link later; `emplace` destroys the old object first.
    std::optional<QuirnsimProcess> sim;
    sim.emplace(link, std::vector<std::string>{"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim->running());
    configure();
    start();
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) { return r.topic == "e2e/state"; });
    }, 30));
    ASSERT_TRUE(latestIs("e2e/detector", "ON", 5));

    sim->stop();
    const auto stopped = std::chrono::steady_clock::now();
    // Waits up to 45 s, but the next check demands that "OFF" arrived within 41 s of the stop.
    EXPECT_TRUE(latestIs("e2e/detector", "OFF", 45)) << "within three intervals and the margin";
    const auto lostAfter = std::chrono::steady_clock::now() - stopped;
    EXPECT_LE(lostAfter, std::chrono::seconds(41));
    // HTTP/1.1 needs a Host header; any value serves on loopback.
    const std::string metrics = ask(metricsPort, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(sampleValue(metrics, "quirnwatch_detector_connected"), "0");
    // Only the presence of the age sample is checked, not its value.
    EXPECT_FALSE(sampleValue(metrics, "quirnwatch_last_record_age_seconds").empty());
    EXPECT_NE(status().find("  detector: lost, no record since "), std::string::npos);

    sim.emplace(link, std::vector<std::string>{"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim->running());
    EXPECT_TRUE(latestIs("e2e/detector", "ON", 30)) << "back with its first record";
    EXPECT_EQ(status().find("detector: lost"), std::string::npos);
}

// A count rate stepped up rings the alarm on the smoothed dose rate; stepped
// down, it clears once the high records have left the window.
TEST_F(QuirnwatchPublishSlow, SteppedCountRateRaisesAndClearsTheAlarm)
{
    ASSERT_TRUE(brokerStarted);
    ASSERT_TRUE(hub.subscribed());
    // Starts at 20 cpm. The test relies on SIGUSR1 switching the simulator to 3000 cpm and on
    // SIGUSR2 switching it back.
    QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10", "--cpm", "20", "--step-cpm", "3000"});
    ASSERT_TRUE(sim.running());
    const std::string feed = "\\SOFTWARE\\TAVRIX\\ONLINE\\FEED";
    // The raise level (2) is above the clear level (1), and both apply to the dose rate averaged
    // over the 30 s smoothing window.
    configure({{feed, "SmoothingSeconds", "dword", "30"},
               {feed, "AlarmLevel", "text", "2"},
               {feed, "ClearLevel", "text", "1"}});
    start();
    ASSERT_TRUE(latestIs("e2e/alarm", "OFF", 30));
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) {
            return r.topic.find("/binary_sensor/") != std::string::npos && r.topic.find("/alarm/config") != std::string::npos;
        });
    }, 5));
    EXPECT_NE(status().find("  alarm: off (raised at 2 µSv/h, cleared at 1 µSv/h of the dose rate averaged over 30 s)"),
              std::string::npos);

    ASSERT_TRUE(sim.signal(SIGUSR1));
    EXPECT_TRUE(latestIs("e2e/alarm", "ON", 40)) << "within two intervals of the step";
    EXPECT_NE(status().find("  alarm: ON since "), std::string::npos);
    EXPECT_EQ(sampleValue(ask(metricsPort, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"), "quirnwatch_alarm"), "1");

    ASSERT_TRUE(sim.signal(SIGUSR2));
    EXPECT_TRUE(latestIs("e2e/alarm", "OFF", 60)) << "once the high records have left the 30 s window";
    const auto alarms = hub.on("e2e/alarm");
    // "ON" must appear exactly once among all alarm messages, so the alarm must not flap while the
    // rate is high.
    EXPECT_EQ(std::count_if(alarms.begin(), alarms.end(), [](const Received& r) { return r.payload == "ON"; }), 1)
        << "one transition each way";
}

} // namespace
} // namespace tavrix::test
