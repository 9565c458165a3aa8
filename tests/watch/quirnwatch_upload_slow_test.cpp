// quirnwatch for real with upload targets set by `quirn reg set`: quirnsim
// in online mode, local HTTP servers (one that records, one that never
// answers) and a port that refuses; the state shown by `quirn service
// status` and the metrics (label "slow": about 10 s).
#include "http_recorder.h"
#include "metrics_scrape.h"
#include "quirnsim_process.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port that nothing listens on at this moment.
std::uint16_t freePort()
{
    // `a` is zero-initialised, so the port is 0 and the kernel picks a free ephemeral port at bind
    // time. `getsockname` then reads that port back before the socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port comes back in network byte order and is converted for the caller.
    return ntohs(a.sin_port);
}

TEST(QuirnwatchUploadSlow, TargetsFromTheStoreGetReadingsAndFailuresShow)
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

    // `map` records requests. `hanging` is the target that never answers, and `closed` is a port
    // that refuses connections.
    HttpRecorder map;
    HttpRecorder hanging(0);
    RefusingPort closed;
    const std::uint16_t metricsPort = freePort();
    const fs::path link = dir.path() / "com5";
    QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());
    const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
    // Ends in a backslash, so up + "map" names the subkey of one upload target.
    const std::string up = key + "\\UPLOAD\\";
    // Four targets. "map" fills every placeholder and uploads every 60 s. "hangs" has no Interval,
    // and the status expected below shows 300 s for it. "refuses" points at the refusing port.
    // "wrong" names the unknown {station} and is reported as a configuration line.
    const std::vector<std::vector<std::string>> settings = {
        {key, "REQ_COMNUM", "text", "5"},
        {key, "REQ_INTERVALL", "text", "1"},
        {key, "REQ_LOGFILEPATH", "text", (dir.path() / "online").string()},
        {key, "REQ_LOGFILETYPE", "text", "1"},
        {"\\SOFTWARE\\TAVRIX\\Ports", "COM5", "text", link.string()},
        {key + "\\METRICS", "Port", "dword", std::to_string(metricsPort)},
        {up + "map", "Url", "text", map.base() + "/in?cpm={cpm}&usvh={usvh}&t={time_unix}&key={Key}"},
        {up + "map", "Key", "text", "up-secret"},
        {up + "map", "Interval", "dword", "60"},
        {up + "hangs", "Url", "text", hanging.base() + "/in?key={key}"},
        {up + "hangs", "key", "text", "up-secret"},
        {up + "refuses", "Url", "text", "http://127.0.0.1:" + std::to_string(closed.port()) + "/in?k={key}"},
        {up + "refuses", "key", "text", "up-secret"},
        {up + "wrong", "Url", "text", map.base() + "/in?key={key}&s={station}"},
        {up + "wrong", "key", "text", "up-secret"},
    };
    // As in the other file, s[3] is the value name once "reg", "set" has been inserted.
    for (auto s : settings) {
        s.insert(s.begin(), {"reg", "set"});
        ASSERT_EQ(quirn(s), 0) << s[3];
    }

    ASSERT_EQ(quirn({"service", "start"}), 0) << readFile(dir.path() / "quirn.err");
    ASSERT_TRUE(map.waitFor(1, 30s)) << "no upload within 30 s";
    const RecordedRequest first = map.requests().front();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.target.rfind("/in?cpm=", 0), 0u) << first.target;
    EXPECT_NE(first.target.find("&usvh="), std::string::npos) << first.target;
    // The {Key} placeholder of "map" is filled from its Key value.
    EXPECT_NE(first.target.find("&key=up-secret"), std::string::npos) << first.target;
    EXPECT_TRUE(hanging.waitFor(1, 5s)) << "the hanging map was asked too";

    const std::string refused = "  upload refuses to 127.0.0.1:" + std::to_string(closed.port()) +
                                ": failing: Couldn't connect to server\n";
    std::string status;
    // Polls for about 5 s (50 × 100 ms). The refused line only appears after the service has tried
    // that target, and each round reruns `status` and rereads `outFile`.
    for (int i = 0; i < 50 && status.find(refused) == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(quirn({"service", "status"}), 0);
        status = readFile(outFile);
    }
    for (const std::string& line :
         {std::string("  configuration: \\SOFTWARE\\TAVRIX\\ONLINE\\UPLOAD\\wrong\\Url names the unknown placeholder {station}\n"),
          "  upload map to 127.0.0.1:" + std::to_string(map.port()) + ": every 60 s\n",
          "  upload hangs to 127.0.0.1:" + std::to_string(hanging.port()) + ": every 300 s\n", refused})
        EXPECT_NE(status.find(line), std::string::npos) << line << status;
    // No status line may reveal the configured key value.
    EXPECT_EQ(status.find("up-secret"), std::string::npos) << status;
    // HTTP/1.0 needs no Host header, unlike the request in the publish test.
    const std::string page = ask(metricsPort, "GET /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(sampleValue(page, "quirnwatch_uploads_total{target=\"map\"}"), "1") << page;
    EXPECT_EQ(sampleValue(page, "quirnwatch_upload_failures_total{target=\"refuses\"}"), "1") << page;

    // The stop does not wait for the map that never answers.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(quirn({"service", "stop"}), 0);
    // The stop must finish in under 10 s even though "hangs" never answered its request.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(readFile(run / "tavrix" / "Quirnwatch.log").find("up-secret"), std::string::npos);
    // Still one request, because the 60 s interval of "map" has not passed since the first upload.
    EXPECT_EQ(map.requests().size(), 1u) << "one reading per interval";
}

} // namespace
} // namespace tavrix::test
