// Quirnwatch for real: quirnsim in online mode on a pseudo-terminal, the
// service started, paused, continued and stopped by `quirn service` through
// the built-in supervisor, the records in the CSV log and in the exchange
// key, and quirnsim ended and started again on the same link (label "slow":
// about a minute).
#include "platform/registry.h"
#include "watch/exchange_key.h"

#include "quirnsim_process.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Run {
    int status = -1;
    std::string err;
};

// Runs the built quirn with `args` in the given environment (standard error
// into a file of the test's folder).
Run quirn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errFile)
{
    Run r;
    r.status = tavrix::test::runProgram(tavrix::test::binDir() + "/quirn", {args, env, {}, errFile});
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// A test's folder for the service: its store, log, runtime folder and the
// environment quirn runs in. The built-in supervisor, whatever service
// manager the machine has: no systemctl on the path.
struct ServiceFolder {
    tavrix::test::TempDir dir;
    fs::path run = dir.path() / "run";
    fs::path store = dir.path() / "registry.sqlite3";
    fs::path log = dir.path() / "online";
    fs::path errFile = dir.path() / "quirn.err";
    std::vector<std::string> env = {"TAVRIX_REGISTRY=" + store.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                    "PATH=" + (dir.path() / "no-programs").string(), "HOME=" + dir.path().string()};
    bool made = fs::create_directory(run) && ::chmod(run.c_str(), 0700) == 0;
};

int lineCount(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

TEST(QuirnwatchSlow, RecordsOfQuirnsimReachTheLogAndTheKey)
{
    const ServiceFolder folder;
    ASSERT_TRUE(folder.made);
    const tavrix::test::TempDir& dir = folder.dir;
    const fs::path &store = folder.store, &log = folder.log, &errFile = folder.errFile;
    const std::vector<std::string>& env = folder.env;

    const fs::path link = dir.path() / "com5";
    tavrix::test::QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());

    const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"REQ_COMNUM", "5"}, {"REQ_INTERVALL", "1"}, {"REQ_LOGFILEPATH", log.string()}, {"REQ_LOGFILETYPE", "1"}})
        ASSERT_EQ(quirn({"reg", "set", key, name, "text", value}, env, errFile).status, 0) << name;
    ASSERT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\Ports", "COM5", "text", link.string()}, env, errFile).status, 0);

    auto r = quirn({"service", "start"}, env, errFile);
    ASSERT_EQ(r.status, 0) << r.err;

    // Two records at the 10-second interval, within 40 seconds.
    const fs::path csv = log.string() + ".csv";
    for (int i = 0; i < 400 && lineCount(csv) < 3; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_GE(lineCount(csv), 3) << "header and two records";

    r = quirn({"service", "pause"}, env, errFile);
    EXPECT_EQ(r.status, 0) << r.err;
    r = quirn({"service", "continue"}, env, errFile);
    EXPECT_EQ(r.status, 0) << r.err;
    r = quirn({"service", "stop"}, env, errFile);
    EXPECT_EQ(r.status, 0) << r.err;
    r = quirn({"service", "stop"}, env, errFile);
    EXPECT_EQ(r.status, 1) << "a stopped service is not active";

    std::ifstream in(csv, std::ios::binary);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(header.rfind("RES_COUNTER;RES_INTERVALL;RES_PULSES;", 0), 0u) << header;
    EXPECT_EQ(header.back(), '\r');
    EXPECT_NE(first.find("Zyklisch empfangene Daten : \"I000A"), std::string::npos) << first;

    auto registry = tavrix::platform::openSqliteRegistry(store.string());
    ASSERT_TRUE(registry);
    auto values = registry->openKey(tavrix::watch::kExchangeKeyPath, tavrix::platform::Registry::Open::Existing);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->readText("RES_INTERVALL").value, "10");
    EXPECT_FALSE(values->readText("RES_TS").value.empty());
    EXPECT_EQ(values->readText("RES_SERVICE_MESSAGE").value, "Quirn-Online-Service ist beendet !");
}

std::string exchangeMessage(const fs::path& store)
{
    auto registry = tavrix::platform::openSqliteRegistry(store.string());
    if (!registry)
        return "<no store>";
    auto values = registry->openKey(tavrix::watch::kExchangeKeyPath, tavrix::platform::Registry::Open::Existing);
    return values ? values->readText("RES_SERVICE_MESSAGE").value : "<no key>";
}

// quirnsim ended and started again on the same link, as a detector pulled
// out and plugged in again: the service says so and logs its records again.
TEST(QuirnwatchSlow, DetectorStartedAgainOnTheSameLinkIsLoggedAgain)
{
    const ServiceFolder folder;
    ASSERT_TRUE(folder.made);
    const tavrix::test::TempDir& dir = folder.dir;
    const fs::path &store = folder.store, &log = folder.log, &errFile = folder.errFile;
    const std::vector<std::string>& env = folder.env;
    const fs::path link = dir.path() / "com5";
    std::optional<tavrix::test::QuirnsimProcess> sim;
    sim.emplace(link, std::vector<std::string>{"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim->running());

    const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"REQ_COMNUM", "5"}, {"REQ_INTERVALL", "1"}, {"REQ_LOGFILEPATH", log.string()}, {"REQ_LOGFILETYPE", "1"}})
        ASSERT_EQ(quirn({"reg", "set", key, name, "text", value}, env, errFile).status, 0) << name;
    ASSERT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\Ports", "COM5", "text", link.string()}, env, errFile).status, 0);
    auto r = quirn({"service", "start"}, env, errFile);
    ASSERT_EQ(r.status, 0) << r.err;

    const fs::path csv = log.string() + ".csv";
    for (int i = 0; i < 300 && lineCount(csv) < 2; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_GE(lineCount(csv), 2) << "header and a record";

    sim.reset();   // pulled out
    std::string message;
    for (int i = 0; i < 50 && message.find("Verbindung zum Detektor verloren") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        message = exchangeMessage(store);
    }
    EXPECT_NE(message.find("Verbindung zum Detektor verloren"), std::string::npos) << message;
    const int rowsAway = lineCount(csv);

    sim.emplace(link, std::vector<std::string>{"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim->running());
    // Back within one try (at most 5 s) and its first record 10 s after its start.
    for (int i = 0; i < 250 && lineCount(csv) <= rowsAway; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_GT(lineCount(csv), rowsAway) << "records logged again";

    r = quirn({"service", "stop"}, env, errFile);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
