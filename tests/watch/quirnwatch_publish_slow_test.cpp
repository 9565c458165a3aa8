// quirnwatch for real with publishing configured by `quirn reg set`:
// quirnsim in online mode, a mosquitto broker and a subscriber on loopback,
// the service started and stopped by `quirn service`, its note shown by
// `quirn service status`, its metrics scraped (label "slow": about 15 s).
#include "mqtt_broker.h"
#include "quirnsim_process.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

TEST(QuirnwatchPublishSlow, ConfiguredByTheStoreItPublishesAndShowsItsState)
{
    TempDir dir;
    const fs::path run = dir.path() / "run";
    ASSERT_TRUE(fs::create_directory(run));
    ::chmod(run.c_str(), 0700);
    const fs::path store = dir.path() / "registry.sqlite3";
    const std::vector<std::string> env = {"TAVRIX_REGISTRY=" + store.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                          "PATH=" + (dir.path() / "no-programs").string(),
                                          "HOME=" + dir.path().string()};
    const fs::path outFile = dir.path() / "quirn.out";
    auto quirn = [&](const std::vector<std::string>& args) {
        return runProgram(binDir() + "/quirn", {args, env, outFile, dir.path() / "quirn.err"});
    };

    MosquittoBroker broker(dir.path(), freeLoopbackPort());
    ASSERT_TRUE(broker.start());
    Subscriber hub(broker.port(), "e2e/#");
    ASSERT_TRUE(hub.subscribed());
    const std::uint16_t metricsPort = freeLoopbackPort();

    const fs::path link = dir.path() / "com5";
    QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());
    const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
    const std::vector<std::vector<std::string>> settings = {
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
    for (auto s : settings) {
        s.insert(s.begin(), {"reg", "set"});
        ASSERT_EQ(quirn(s), 0) << s[3];
    }
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store keeps the password for its owner alone";

    ASSERT_EQ(quirn({"service", "start"}), 0) << readFile(dir.path() / "quirn.err");
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) { return r.topic == "e2e/state"; });
    }, 30));
    ASSERT_EQ(quirn({"service", "status"}), 0);
    const std::string status = readFile(outFile);
    EXPECT_NE(status.find("Quirnwatch: running\n  mqtt: connected to 127.0.0.1:" + std::to_string(broker.port()) +
                          ", topics under e2e/\n  metrics: http://127.0.0.1:" + std::to_string(metricsPort) +
                          "/metrics\n"),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("pw-secret"), std::string::npos);

    ASSERT_EQ(quirn({"service", "stop"}), 0);
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(),
                           [](const Received& r) { return r.topic == "e2e/availability" && r.payload == "offline"; });
    }));
    EXPECT_FALSE(fs::exists(run / "tavrix" / "Quirnwatch.note"));
    EXPECT_EQ(readFile(run / "tavrix" / "Quirnwatch.log").find("pw-secret"), std::string::npos);
}

} // namespace
} // namespace tavrix::test
