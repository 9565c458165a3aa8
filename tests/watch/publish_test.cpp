// The publisher's texts and settings, and the metrics endpoint scraped over
// loopback and checked with promtool.
#include "evaluation/calibration.h"
#include "metrics_scrape.h"
#include "platform/registry.h"
#include "publish/config.h"
#include "publish/metrics_server.h"
#include "publish/payloads.h"
#include "publish/publisher.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "test_clock.h"
#include "watch/event_log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below passes the test process's environment on to promtool.
extern char** environ;

namespace tavrix::test {
namespace {

using publish::LiveRecord;

// Covered seconds equal the interval, and the timestamp is the fixed test start, so the payload
// texts below are reproducible.
device::OnlineRecord onlineRecord(long pulses, long seconds, char kind = 'I')
{
    device::OnlineRecord r;
    r.kind = kind;
    r.pulses = pulses;
    r.interval = seconds;
    r.coveredSeconds = seconds;
    r.timeStamp = testWallStart();
    return r;
}

TEST(PublishedValues, DoseRateFollowsTheEvaluationsCalibration)
{
    // A record of s seconds has the counts per minute of a one-minute
    // interval with pulses * 60 / s pulses; its dose rate is that interval's.
    struct Case { const char* label; long pulses; long seconds; double rate; std::uint32_t minutePulses; };
    // The rate is pulses / seconds, and minutePulses is pulses × 60 / seconds. For example, 50
    // pulses in 10 s give 5 per second and 300, and 1500 in 30 s give 50 and 3000.
    for (const Case& c : {Case{"none", 0, 10, 0.0, 0}, Case{"one minute, flat range", 20, 60, 20.0 / 60, 20},
                          Case{"ten seconds, second range", 50, 10, 5.0, 300},
                          Case{"thirty seconds, high range", 1500, 30, 50.0, 3000},
                          Case{"ten seconds, last range", 1000, 10, 100.0, 6000}}) {
        const LiveRecord r = publish::liveRecord(onlineRecord(c.pulses, c.seconds), 1);
        EXPECT_NEAR(r.rateCps, c.rate, 1e-9) << c.label;
        EXPECT_NEAR(r.doseRate, evaluation::completeInterval(c.minutePulses, 4).Dose, 1e-5) << c.label;
    }
    // A fixed reference value, independent of completeInterval, for 3000 pulses in 60 s. The
    // metrics test below expects the same record's 33.7465.
    EXPECT_NEAR(publish::liveRecord(onlineRecord(3000, 60), 1).doseRate, 33.747, 5e-4);
}

TEST(PublishedValues, RecordAndServicePayloads)
{
    const LiveRecord r = publish::liveRecord(onlineRecord(20, 60), 7);
    // 20 pulses in 60 s give 0.333333 per second with six decimals. The cpm is 20, because the
    // interval is a whole minute.
    EXPECT_EQ(publish::recordJson(r), "{\"count_rate\":0.333333,\"pulses\":20,\"interval\":60,\"dose_rate\":0.144613,"
                                      "\"time\":\"2008-11-20T14:05:09Z\",\"kind\":\"cyclic\",\"sequence\":7,\"cpm\":20}");
    // The quote and the tab are escaped as \" and \t, while the non-ASCII ü passes through
    // unescaped.
    EXPECT_EQ(publish::serviceJson(platform::ServiceState::Paused, "Zyklisch \"I\"\tü", testWallStart()),
              "{\"state\":\"paused\",\"message\":\"Zyklisch \\\"I\\\"\\tü\",\"time\":\"2008-11-20T14:05:09Z\"}");
}

// Each test gets a fresh SQLite-backed registry in its own temporary directory. Both set overloads
// create the key if it is missing.
class PublishConfigTest : public ::testing::Test {
protected:
    void set(const char* key, const char* name, const char* text)
    {
        ASSERT_TRUE(registry->openKey(key, platform::Registry::Open::Create)->writeText(name, text));
    }
    void set(const char* key, const char* name, std::uint32_t n)
    {
        ASSERT_TRUE(registry->openKey(key, platform::Registry::Open::Create)->writeDword(name, n));
    }
    // The "box" argument shows up in the default client id and topic prefix, as
    // DefaultsBesideTheHost checks.
    publish::PublishConfig read() { return publish::readPublishConfig(*registry, "box"); }

    TempDir dir;
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("store.sqlite3"));
};

TEST_F(PublishConfigTest, NothingConfiguredPublishesNothing)
{
    set(publish::kMqttKeyPath, "Port", 1883u);
    const auto c = read();
    // A port without a host leaves MQTT off and is not a problem.
    EXPECT_FALSE(c.mqtt.enabled);
    EXPECT_FALSE(c.metrics.enabled);
    EXPECT_TRUE(c.problems.empty());
}

TEST_F(PublishConfigTest, DefaultsBesideTheHost)
{
    set(publish::kMqttKeyPath, "Host", "broker.lan");
    set(publish::kMetricsKeyPath, "Port", 9101u);
    const auto c = read();
    // Setting a host is enough to turn MQTT on. Setting a port turns metrics on, bound to loopback
    // by default.
    EXPECT_TRUE(c.mqtt.enabled);
    EXPECT_EQ(c.mqtt.port, 1883);
    EXPECT_EQ(c.mqtt.clientId, "quirnwatch-box");
    EXPECT_EQ(c.mqtt.topicPrefix, "tavrix/quirnwatch-box");
    EXPECT_EQ(c.mqtt.discoveryPrefix, "homeassistant");
    EXPECT_FALSE(c.mqtt.tls);
    EXPECT_TRUE(c.metrics.enabled);
    EXPECT_EQ(c.metrics.address, "127.0.0.1");
    EXPECT_EQ(c.metrics.port, 9101);
}

TEST_F(PublishConfigTest, WrongValuesAreNamedAndKeepThatPartOff)
{
    struct Case { const char* label; const char* name; const char* text; const char* problem; };
    // Text that is not a number reports the range 0 to 65535. A number outside the allowed range
    // reports 1 to 65535.
    for (const Case& c : {Case{"port text", "Port", "18x3", "MQTT\\Port must be a number from 0 to 65535"},
                          Case{"port zero", "Port", "0", "MQTT\\Port must be a number from 1 to 65535"},
                          Case{"tls", "TLS", "yes", "MQTT\\TLS must be a number from 0 to 1"},
                          Case{"wildcard", "TopicPrefix", "home/#", "TopicPrefix must not hold + or #"}}) {
        // Clears the key so that each case holds only its own wrong value beside the host and
        // password.
        registry->deleteKey(publish::kMqttKeyPath);
        set(publish::kMqttKeyPath, "Host", "broker.lan");
        set(publish::kMqttKeyPath, c.name, c.text);
        set(publish::kMqttKeyPath, "Password", "sesame");
        const auto config = read();
        // One bad value turns MQTT off as a whole, with exactly one problem named.
        EXPECT_FALSE(config.mqtt.enabled) << c.label;
        ASSERT_EQ(config.problems.size(), 1u) << c.label;
        EXPECT_NE(config.problems[0].find(c.problem), std::string::npos) << c.label << ": " << config.problems[0];
    }
}

// TLS given as the text "1" counts as the number 1. The default port becomes 8883, and the topic
// prefix loses its trailing slash.
TEST_F(PublishConfigTest, TlsMovesTheDefaultPortAndTextNumbersCount)
{
    set(publish::kMqttKeyPath, "Host", "broker.lan");
    set(publish::kMqttKeyPath, "TLS", "1");
    set(publish::kMqttKeyPath, "TopicPrefix", "home/geiger/");
    auto c = read();
    EXPECT_TRUE(c.mqtt.tls);
    EXPECT_EQ(c.mqtt.port, 8883);
    EXPECT_EQ(c.mqtt.topicPrefix, "home/geiger");
}

// --- the metrics endpoint ---

// promtool check metrics with `page` on its standard input: exit status and output.
int promtoolCheck(const TempDir& dir, const std::string& page, std::string& output)
{
    // Writes the page to a file, then runs promtool with that file as standard input and with
    // output and errors both going to a second file.
    const std::string in = dir.file("page.txt");
    const std::string out = dir.file("promtool.txt");
    {
        std::ofstream f(in, std::ios::binary);
        f << page;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Errors go into the same file as output, so an empty output means promtool printed neither
    // errors nor warnings.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {"/usr/bin/promtool", "check", "metrics"};
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so a non-zero value means
    // promtool never started.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    output = readFile(out);
    // Returns -1 if the spawn failed or promtool did not exit normally. Otherwise it returns
    // promtool's exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A publisher with metrics only, listening on a free port, for the endpoint tests.
class MetricsEndpointTest : public ::testing::Test {
protected:
    MetricsEndpointTest()
    {
        publish::PublishConfig config;
        config.metrics.enabled = true;
        config.metrics.port = 0;   // a free port
        publisher = std::make_unique<publish::Publisher>(config, events, clock);
        publisher->start();
    }
    TempDir dir;
    platform::VirtualClock clock{testWallStart()};
    watch::FileEventLog events{dir.path() / "events.log"};
    std::unique_ptr<publish::Publisher> publisher;
};

TEST_F(MetricsEndpointTest, ScrapedPagePassesPromtool)
{
    ASSERT_NE(publisher->metricsPort(), 0);
    publisher->serviceChanged(platform::ServiceState::Running, "Zyklisch empfangene Daten");
    // 3000 pulses in 60 s give 50 per second and a dose rate of 33.7465, with one record accepted
    // and one rejected.
    publisher->recordAccepted(onlineRecord(3000, 60));
    publisher->recordRejected();
    const std::string answer = ask(publisher->metricsPort(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos);
    // The page is the body after the blank line that ends the headers.
    const std::string page = answer.substr(answer.find("\r\n\r\n") + 4);
    // The timestamp sample is the record's time stamp in seconds since the epoch.
    for (const char* line : {"quirnwatch_count_rate_per_second 50\n", "quirnwatch_dose_rate_microsieverts_per_hour 33.7465\n",
                             "quirnwatch_pulses 3000\n", "quirnwatch_record_interval_seconds 60\n",
                             "quirnwatch_last_record_timestamp_seconds 1227189909\n",
                             "quirnwatch_service_state{state=\"running\"} 1\n",
                             "quirnwatch_service_state{state=\"paused\"} 0\n",
                             "quirnwatch_records_accepted_total 1\n", "quirnwatch_records_rejected_total 1\n",
                             "quirnwatch_mqtt_messages_dropped_total 0\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line << page;
    std::string output;
    EXPECT_EQ(promtoolCheck(dir, page, output), 0) << output;
    EXPECT_EQ(output, "");
}

// Every feature on (MQTT, the moving average, the alarm, records in): the
// page still passes promtool, and every metric that the shipped dashboard
// and alert rules name is on it.
TEST(MetricsPage, EveryFeatureOnPassesPromtoolAndServesWhatTheMonitoringFilesName)
{
    TempDir dir;
    platform::VirtualClock clock{testWallStart()};
    watch::FileEventLog events{dir.path() / "events.log"};
    publish::PublishConfig config;
    config.metrics.enabled = true;
    config.mqtt.enabled = true;
    config.mqtt.host = "127.0.0.1";
    // Nothing listens on port 1, so the connection gauge stays 0 and records stay queued while the
    // page is still served.
    config.mqtt.port = 1;   // nobody there: connected 0, records queued
    config.mqtt.clientId = "all";
    config.mqtt.topicPrefix = "all";
    config.feed.alarm = true;
    config.feed.alarmLevel = 1.0;
    config.feed.clearLevel = 0.5;
    publish::Publisher publisher(config, events, clock);
    publisher.start();
    ASSERT_NE(publisher.metricsPort(), 0);
    publisher.serviceChanged(platform::ServiceState::Running, "Zyklisch empfangene Daten");
    // Three records of 40 pulses in 10 s, 10 s apart, give 240 cpm each, 120 pulses and 30 counted
    // seconds in total. The smoothed value is also 240, since all three are equal.
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::seconds(10));
        publisher.recordAccepted(onlineRecord(40, 10));
    }
    publisher.recordRejected();
    // Four more seconds pass, which makes the last record 4 seconds old.
    clock.advance(std::chrono::seconds(4));
    const std::string answer = ask(publisher.metricsPort(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string page = answer.substr(answer.find("\r\n\r\n") + 4);
    for (const char* line : {"quirnwatch_counts_per_minute 240\n", "quirnwatch_pulses_total 120\n",
                             "quirnwatch_counted_seconds_total 30\n", "quirnwatch_smoothed_counts_per_minute 240\n",
                             "quirnwatch_smoothing_window_seconds 600\n", "quirnwatch_detector_connected 1\n",
                             "quirnwatch_last_record_age_seconds 4\n", "quirnwatch_alarm 0\n",
                             "quirnwatch_alarm_level_microsieverts_per_hour 1\n",
                             "quirnwatch_alarm_clear_level_microsieverts_per_hour 0.5\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line << page;
    std::string output;
    EXPECT_EQ(promtoolCheck(dir, page, output), 0) << output;
    EXPECT_EQ(output, "");

    std::set<std::string> served;
    // A sample line starts with the name followed by a brace or a space. Comment lines begin with
    // '#', so they add nothing.
    const std::regex sampleLine("^(quirnwatch_[a-z_]+)[{ ]");
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_search(line, m, sampleLine))
            served.insert(m[1]);
    const std::regex name("quirnwatch_[a-z_]+");
    for (const char* file : {"packaging/monitoring/quirnwatch-dashboard.json",
                             "packaging/monitoring/quirnwatch.rules.yml"}) {
        // Every metric name that either monitoring file mentions must be among the served samples.
        const std::string text = readFile(std::filesystem::path(sourceDir()) / file);
        ASSERT_FALSE(text.empty()) << file;
        std::size_t named = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it, ++named)
            EXPECT_TRUE(served.count(it->str())) << file << " names " << it->str() << ", which the page lacks";
        // At least one name must be found, so that an empty or changed file cannot pass trivially.
        EXPECT_GT(named, 0u) << file;
    }
    publisher.stop();
}

TEST_F(MetricsEndpointTest, OtherRequestsAreRefused)
{
    struct Case { const char* label; std::string request; const char* status; };
    // The last request never ends its headers and exceeds the size allowed for them, which the
    // server answers with 431.
    for (const Case& c : {Case{"other path", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
                          Case{"other method", "POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
                          Case{"no request line", "nonsense\r\n\r\n", "HTTP/1.1 400 "},
                          Case{"too long", "GET /metrics HTTP/1.1\r\nX: " + std::string(10000, 'a'),
                               "HTTP/1.1 431 "}}) {
        EXPECT_EQ(ask(publisher->metricsPort(), c.request).rfind(c.status, 0), 0u) << c.label;
    }
    // Still answering afterwards.
    EXPECT_EQ(ask(publisher->metricsPort(), "GET /metrics HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(MetricsEndpointTest, AnAddressInUseIsReportedOnce)
{
    publish::PublishConfig config;
    config.metrics.enabled = true;
    // The second publisher asks for the port the first one already holds.
    config.metrics.port = publisher->metricsPort();
    publish::PublisherOptions options;
    options.noteFile = dir.path() / "Quirnwatch.note";
    publish::Publisher second(config, events, clock, options);
    second.start();
    // A listen failure leaves metricsPort() at 0. The failure goes into both the note and the
    // event log.
    EXPECT_EQ(second.metricsPort(), 0);
    EXPECT_NE(readFile(options.noteFile).find("metrics: cannot listen on 127.0.0.1:"), std::string::npos);
    const std::string log = readFile(dir.path() / "events.log");
    EXPECT_NE(log.find("Metriken: 127.0.0.1:"), std::string::npos) << log;
    second.stop();
    // Stopping removes the note file.
    EXPECT_FALSE(std::filesystem::exists(options.noteFile));
}

// Open connections that never send a whole request, as a port scanner or a
// stuck client leaves them; closed by the test.
class Loiterers {
public:
    // A connection that fails is skipped, so callers check fds().size() against `count`.
    Loiterers(std::uint16_t port, int count)
    {
        for (int i = 0; i < count; ++i)
            if (const int fd = connectLoopback(port); fd >= 0)
                fds_.push_back(fd);
    }
    ~Loiterers()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    // Copying is deleted so the same descriptors are never closed twice.
    Loiterers(const Loiterers&) = delete;
    Loiterers& operator=(const Loiterers&) = delete;
    const std::vector<int>& fds() const { return fds_; }

private:
    std::vector<int> fds_;
};

TEST_F(MetricsEndpointTest, IdleConnectionsDoNotHoldUpAScrape)
{
    // Forty connections that send nothing, taking whatever slots the server gives open
    // connections.
    Loiterers idle(publisher->metricsPort(), 40);
    ASSERT_EQ(idle.fds().size(), 40u);
    // Bounded generously; a scrape waiting for the idle ones' slots takes
    // several seconds or never gets an answer.
    const std::string answer =
        ask(publisher->metricsPort(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", std::chrono::seconds(3));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

TEST_F(MetricsEndpointTest, AConnectionWithoutAWholeRequestIsClosedSoon)
{
    struct Case { const char* label; std::string sent; };
    for (const Case& c : {Case{"nothing sent", ""}, Case{"part of a request", "GET /metr"}}) {
        Loiterers one(publisher->metricsPort(), 1);
        ASSERT_EQ(one.fds().size(), 1u) << c.label;
        const int fd = one.fds().front();
        pollfd p{fd, POLLOUT, 0};
        // Waits until the connection can be written to before sending.
        ASSERT_EQ(::poll(&p, 1, 1000), 1) << c.label;
        // MSG_NOSIGNAL turns a write to a connection the server already closed into an error
        // instead of SIGPIPE. An empty send for the first case returns 0.
        ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
        // The server's close reaches us as the end of the stream, well
        // before a scrape's timeout.
        p = {fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 3000), 1) << c.label << ": still open after 3 s";
        char b;
        // A receive of 0 bytes is the orderly end of the stream: the server closed the connection.
        EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << c.label;
    }
}

// Lets the process open only `more` further descriptors while it lives.
class DescriptorLimit {
public:
    // The soft limit caps descriptor numbers, and new ones take the lowest free number. For
    // example, with lowest free 7 and `more` 1 the limit becomes 8, so only descriptor 7 can still
    // be opened.
    explicit DescriptorLimit(int more)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = static_cast<rlim_t>(lowestFree() + more);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    // Restores the saved limit when the object goes out of scope.
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    static int lowestFree()
    {
        // dup hands out the lowest free number, and closing it at once leaves the table unchanged.
        const int fd = ::dup(0);
        ::close(fd);
        return fd;
    }

private:
    rlimit saved_{};
};

TEST(MetricsServer, NoWakeUpEventFailsTheStartWithoutLeaking)
{
    const int before = DescriptorLimit::lowestFree();
    publish::MetricsServer server([] { return std::string(); });
    std::string error;
    bool started;
    {
        // One descriptor is allowed: the listening socket fits, and the wake-up event after it
        // does not.
        DescriptorLimit limit(1);   // the listening socket, no event descriptor
        started = server.start("127.0.0.1", 0, error);
    }
    EXPECT_FALSE(started);
    EXPECT_NE(error.find("wake-up event"), std::string::npos) << error;
    // The lowest free number is unchanged, so the socket opened before the failure was closed
    // again.
    EXPECT_EQ(DescriptorLimit::lowestFree(), before);
    server.stop();   // returns at once
}

// The process's event descriptors.
std::set<int> eventDescriptors()
{
    std::set<int> r;
    // Each entry in /proc/self/fd links to what it refers to, and event descriptors link to
    // "anon_inode:[eventfd]".
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code absorbs entries that vanish during the listing, such as the directory's
        // own descriptor.
        if (std::filesystem::read_symlink(e.path(), ec).string() == "anon_inode:[eventfd]")
            r.insert(std::stoi(e.path().filename().string()));
    }
    return r;
}

// Starts a thread that waits on an event descriptor, breaks its wake-up
// and stops it: true when the stop ends within five seconds.
bool stopEndsWithoutItsWakeUp(const std::function<void()>& start, const std::function<void()>& stop)
{
    const std::set<int> before = eventDescriptors();
    start();
    std::vector<int> added;
    for (int fd : eventDescriptors())
        if (!before.count(fd))
            added.push_back(fd);
    // The component's start must add exactly one event descriptor, which is the one to break.
    EXPECT_EQ(added.size(), 1u);
    if (added.size() != 1)
        return false;
    const int wakeFd = added.front();
    // The thread's descriptor becomes a pipe's reading end, so the wake-up's
    // write fails (EBADF) and the waiting loop never hears of it.
    const int original = ::dup(wakeFd);
    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(::dup2(pipeFds[0], wakeFd), wakeFd);
    // Stops on another thread, so a stop that never returns cannot hang the test past the
    // five-second wait.
    auto stopped = std::async(std::launch::async, stop);
    const bool ended = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
        // Rescue, so that the test ends: something to read on the pipe, and
        // the old event that the waiting poll(2) still listens to.
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(pipeFds[1], &one, sizeof one), static_cast<ssize_t>(sizeof one));
        EXPECT_EQ(::write(original, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    // Waits for the stop in any case, after a rescue if one was needed, before the descriptors are
    // closed.
    stopped.get();
    for (int fd : {original, pipeFds[0], pipeFds[1]})
        ::close(fd);
    return ended;
}

TEST(WakeUp, AFailedOneStillEndsTheStop)
{
    publish::MetricsServer server([] { return std::string(); });
    EXPECT_TRUE(stopEndsWithoutItsWakeUp(
        [&] {
            std::string error;
            ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
        },
        [&] { server.stop(); }))
        << "metrics endpoint";

    TempDir dir;
    platform::VirtualClock clock{testWallStart()};
    watch::FileEventLog events{dir.path() / "events.log"};
    publish::PublishConfig config;
    config.mqtt.enabled = true;
    config.mqtt.host = "127.0.0.1";
    // Nothing listens on port 1, so the MQTT thread sits waiting between connection attempts when
    // the stop comes.
    config.mqtt.port = 1;   // nothing listens: the thread waits between attempts
    config.mqtt.clientId = "quirn-1";
    std::unique_ptr<publish::Publisher> publisher;
    EXPECT_TRUE(stopEndsWithoutItsWakeUp(
        [&] {
            publisher = std::make_unique<publish::Publisher>(config, events, clock);
            publisher->start();
        },
        [&] { publisher->stop(); }))
        << "MQTT thread";
}

TEST(PublisherStart, NoWakeUpEventIsReportedAndMqttStaysOff)
{
    TempDir dir;
    platform::VirtualClock clock{testWallStart()};
    watch::FileEventLog events{dir.path() / "events.log"};
    publish::PublishConfig config;
    config.mqtt.enabled = true;
    config.mqtt.host = "127.0.0.1";
    config.mqtt.port = 1;
    config.metrics.enabled = true;
    config.metrics.port = 0;
    publish::PublisherOptions options;
    options.noteFile = dir.path() / "Quirnwatch.note";
    std::unique_ptr<publish::Publisher> publisher;
    {
        // With no descriptor to spare, the publisher's constructor cannot create its wake-up
        // event. start() runs after the limit is lifted, so the metrics endpoint can still listen.
        DescriptorLimit limit(0);
        publisher = std::make_unique<publish::Publisher>(config, events, clock, options);
    }
    publisher->start();
    const std::string note = readFile(options.noteFile);
    EXPECT_NE(note.find("mqtt: not started: no wake-up event: "), std::string::npos) << note;
    EXPECT_NE(note.find("metrics: http://"), std::string::npos) << note;
    const std::string log = readFile(dir.path() / "events.log");
    EXPECT_NE(log.find("MQTT nicht gestartet: kein Weckereignis: "), std::string::npos) << log;
    // Records still count for the metrics; nothing waits for a thread that is not there.
    publisher->recordAccepted(onlineRecord(10, 10));
    EXPECT_EQ(sampleValue(ask(publisher->metricsPort(), "GET /metrics HTTP/1.0\r\n\r\n"),
                          "quirnwatch_records_accepted_total"),
              "1");
    publisher->stop();
}

} // namespace
} // namespace tavrix::test
