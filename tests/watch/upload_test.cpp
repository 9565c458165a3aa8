// Uploads to radiation maps: the templates and their encodings, the targets
// read from the store, the timing per target in virtual time, and the
// sending against a local HTTP server that records the requests.
#include "http_recorder.h"
#include "metrics_scrape.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "publish/publisher.h"
#include "publish/upload_config.h"
#include "publish/uploads.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_clock.h"
#include "watch/event_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;
using publish::Reading;
using publish::UploadPlan;
using publish::UploadTarget;

// The events as written, in UTF-8, one text each.
class RecordingEvents final : public watch::EventLog {
public:
    void write(watch::EventType type, const watch::EventStrings& strings) override
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({type, platform::cp1252ToUtf8(strings[1])});
    }
    std::vector<std::pair<watch::EventType, std::string>> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::string all() const
    {
        std::string r;
        for (const auto& e : entries())
            r += e.second + "\n";
        return r;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<watch::EventType, std::string>> entries_;
};

Reading reading(double cpm = 12.0, double usvh = 0.0781)
{
    Reading r;
    r.cpm = cpm;
    r.usvh = usvh;
    r.time = testWallStart();
    return r;
}

publish::Template parsed(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values = {})
{
    std::string unknown;
    publish::Template t = publish::parseTemplate(text, values, unknown);
    EXPECT_EQ(unknown, "") << text;
    return t;
}

// Polls `condition` for up to five seconds.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds within = 5s)
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// --- templates ---

TEST(UploadTemplate, PlaceholdersAreFilledAndEncodedForWhereTheyGo)
{
    const std::vector<std::pair<std::string, std::string>> values = {{"Key", "a b&c/\xC3\xA9\"\\"}, {"id", "42"}};
    Reading smoothed = reading(12.5, 0.0781);
    smoothed.cpmAvg = 11.25;
    smoothed.usvhAvg = 0.07;
    struct Case {
        const char* label;
        std::string text;
        publish::BodyEncoding encoding;
        bool url;
        Reading r;
        std::string expected;
    };
    const Case cases[] = {
        {"address", "https://map.example/in?id={ID}&k={key}&c={cpm}&d={usvh}&t={time_iso}", {}, true, reading(),
         "https://map.example/in?id=42&k=a%20b%26c%2F%C3%A9%22%5C&c=12&d=0.0781&t=2008-11-20T14%3A05%3A09Z"},
        {"json body keeps its braces", "{\"cpm\":{cpm},\"key\":\"{key}\",\"t\":{time_unix}}",
         publish::BodyEncoding::Json, false, reading(), "{\"cpm\":12,\"key\":\"a b&c/\xC3\xA9\\\"\\\\\",\"t\":1227189909}"},
        {"form body", "k={key}&v={usvh}", publish::BodyEncoding::Form, false, reading(),
         "k=a%20b%26c%2F%C3%A9%22%5C&v=0.0781"},
        {"plain body as it is", "{key} {cpm}", publish::BodyEncoding::Raw, false, reading(),
         "a b&c/\xC3\xA9\"\\ 12"},
        {"no smoothed values: the raw ones", "{cpm_avg} {usvh_avg}", publish::BodyEncoding::Raw, false,
         reading(12.5, 0.0781), "12.5 0.0781"},
        {"smoothed values", "{cpm_avg} {usvh_avg}", publish::BodyEncoding::Raw, false, smoothed, "11.25 0.07"},
        {"not placeholders", "{} {a-b} {cpm {{cpm}}", publish::BodyEncoding::Raw, false, reading(),
         "{} {a-b} {cpm {12}"},
    };
    for (const Case& c : cases) {
        const publish::Template t = parsed(c.text, values);
        EXPECT_EQ(c.url ? publish::expandUrl(t, c.r) : publish::expandBody(t, c.encoding, c.r), c.expected) << c.label;
    }
}

TEST(UploadTemplate, UnknownNamesAndHosts)
{
    std::string unknown;
    publish::parseTemplate("http://x/?a={cpm}&b={stationid}&c={other}", {{"key", "k"}}, unknown);
    EXPECT_EQ(unknown, "stationid");
    for (const auto& [url, host] : std::vector<std::pair<std::string, std::string>>{
             {"https://map.example/api?k=1", "map.example"},
             {"http://user:secret@map.example:8080/x", "map.example:8080"},
             {"https://{region}.map.example/x", "{region}.map.example"},
             {"http://", "?"}})
        EXPECT_EQ(publish::hostOfUrl(url), host) << url;
}

TEST(UploadTemplate, NumbersHaveNoExponent)
{
    for (const auto& [v, text] : std::vector<std::pair<double, std::string>>{
             {0.0, "0"}, {12.0, "12"}, {0.144613, "0.144613"}, {1234.5678, "1234.57"}, {33.74651, "33.7465"},
             {0.0000001234, "0.0000001234"}, {1e9, "1000000000"}, {-0.5, "-0.5"}})
        EXPECT_EQ(publish::plainNumber(v), text) << v;
}

// --- the targets in the store ---

class UploadConfigTest : public ::testing::Test {
protected:
    void set(const std::string& target, const char* name, const std::string& text)
    {
        ASSERT_TRUE(registry->openKey(std::string(publish::kUploadKeyPath) + "\\" + target, platform::Registry::Open::Create)
                        ->writeText(name, text));
    }
    void set(const std::string& target, const char* name, std::uint32_t n)
    {
        ASSERT_TRUE(registry->openKey(std::string(publish::kUploadKeyPath) + "\\" + target, platform::Registry::Open::Create)
                        ->writeDword(name, n));
    }

    TempDir dir;
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("store.sqlite3"));
};

TEST_F(UploadConfigTest, TargetsWithTheirSettingsAndDefaults)
{
    set("Map A", "Url", "https://a.example/submit?id={user}&key={key}&cpm={cpm}");
    set("Map A", "User", "u1");
    set("Map A", "Key", "k-secret");
    set("Map B", "Url", "http://b.example:8080/api");
    set("Map B", "Method", "post");
    set("Map B", "Body", "{\"v\":{usvh},\"dev\":{Device}}");
    set("Map B", "Device", 77u);
    set("Map B", "Interval", "600");
    const auto c = publish::readUploadConfig(*registry);
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    ASSERT_EQ(c.targets.size(), 2u);
    const UploadTarget& a = c.targets[0];
    EXPECT_EQ(a.name, "Map A");
    EXPECT_EQ(a.host, "a.example");
    EXPECT_FALSE(a.post);
    EXPECT_EQ(a.interval, publish::kUploadIntervalDefault);
    EXPECT_EQ(publish::expandUrl(a.url, reading()), "https://a.example/submit?id=u1&key=k-secret&cpm=12");
    const UploadTarget& b = c.targets[1];
    EXPECT_TRUE(b.post);
    EXPECT_EQ(b.interval, 600s);
    EXPECT_EQ(b.contentType, "application/json");
    EXPECT_EQ(publish::expandBody(b.body, b.encoding, reading()), "{\"v\":0.0781,\"dev\":77}");
}

TEST_F(UploadConfigTest, ProblemsNameKeyAndValueButNeverTheSecrets)
{
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, std::string>> values;
        const char* problem;
        bool stillOn;
    };
    const std::string good = "https://m.example/?k={key}";
    const Case cases[] = {
        {"unknown placeholder", {{"Url", "https://m.example/?k={key}&s={station}"}},
         "UPLOAD\\m\\Url names the unknown placeholder {station}", false},
        {"other scheme", {{"Url", "ftp://m.example/{key}"}}, "UPLOAD\\m\\Url must be an address beginning with http://",
         false},
        {"no address", {{"Method", "GET"}}, "UPLOAD\\m\\Url must be an address beginning with http://", false},
        {"other method", {{"Url", good}, {"Method", "PUT"}}, "UPLOAD\\m\\Method must be GET or POST", false},
        {"body without POST", {{"Url", good}, {"Body", "{key}"}}, "UPLOAD\\m\\Body is sent only with Method POST",
         false},
        {"unknown in body", {{"Url", good}, {"Method", "POST"}, {"Body", "{kee}"}},
         "UPLOAD\\m\\Body names the unknown placeholder {kee}", false},
        {"interval no number", {{"Url", good}, {"Interval", "5min"}},
         "UPLOAD\\m\\Interval must be a number of seconds from 60 to 86400", false},
        {"interval too short", {{"Url", good}, {"Interval", "30"}},
         "UPLOAD\\m\\Interval 30 is below the least of 60 seconds; 60 is used", true},
    };
    for (const Case& c : cases) {
        registry->deleteKey(publish::kUploadKeyPath);
        set("m", "Key", "k-secret");
        for (const auto& [name, text] : c.values)
            set("m", name, text);
        const auto config = publish::readUploadConfig(*registry);
        ASSERT_EQ(config.problems.size(), 1u) << c.label;
        EXPECT_NE(config.problems[0].find(c.problem), std::string::npos) << c.label << ": " << config.problems[0];
        EXPECT_EQ(config.problems[0].find("k-secret"), std::string::npos) << c.label;
        EXPECT_EQ(config.problems[0].find("m.example"), std::string::npos) << c.label << ": no address in a problem";
        ASSERT_EQ(config.targets.size(), c.stillOn ? 1u : 0u) << c.label;
        if (c.stillOn) {
            EXPECT_EQ(config.targets[0].interval, 60s);
        }
    }
}

TEST_F(UploadConfigTest, ReadWithTheRestOfThePublishing)
{
    set("m", "Url", "https://m.example/?k={key}&x={nope}");
    set("m", "Key", "k-secret");
    set("n", "Url", "https://n.example/");
    const auto c = publish::readPublishConfig(*registry, "box");
    ASSERT_EQ(c.uploads.size(), 1u);
    EXPECT_EQ(c.uploads[0].name, "n");
    ASSERT_EQ(c.problems.size(), 1u);
    EXPECT_NE(c.problems[0].find("{nope}"), std::string::npos);
}

// --- the timing per target, in virtual time ---

TEST(UploadPlanTiming, OneReadingPerIntervalTheLatestOne)
{
    platform::VirtualClock clock;
    UploadPlan plan(60s, 3600s);
    EXPECT_FALSE(plan.take(clock.now())) << "nothing to send before a record";
    plan.offer(reading(10));
    auto first = plan.take(clock.now());
    ASSERT_TRUE(first) << "the first record goes at once";
    EXPECT_EQ(first->cpm, 10);
    plan.offer(reading(11));
    EXPECT_FALSE(plan.take(clock.now())) << "one upload under way at a time";
    clock.advance(2s);
    EXPECT_EQ(plan.finished(true, clock.now()), UploadPlan::Change::None);
    for (double cpm : {12.0, 13.0, 14.0}) {
        clock.advance(10s);
        plan.offer(reading(cpm));
        EXPECT_FALSE(plan.take(clock.now())) << "not before the interval: " << cpm;
    }
    clock.advance(28s);   // 60 s after the first upload began
    const auto second = plan.take(clock.now());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cpm, 14) << "the latest reading, not a backlog";
    plan.finished(true, clock.now());
    clock.advance(120s);
    EXPECT_FALSE(plan.take(clock.now())) << "no record since: nothing sent again";
    EXPECT_EQ(plan.uploads(), 2u);
}

TEST(UploadPlanTiming, BackOffDoublesToTheMostAndOneChangePerSpell)
{
    platform::VirtualClock clock;
    UploadPlan plan(60s, 400s);
    plan.offer(reading());
    std::vector<UploadPlan::Change> changes;
    std::vector<long> waits;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(plan.take(clock.now())) << i << ": the failed reading is tried again";
        changes.push_back(plan.finished(false, clock.now()));
        const auto wait = std::chrono::duration_cast<std::chrono::seconds>(plan.due() - clock.now()).count();
        waits.push_back(wait);
        clock.advance(std::chrono::seconds(wait - 1));
        EXPECT_FALSE(plan.take(clock.now())) << i;
        clock.advance(1s);
    }
    EXPECT_EQ(waits, (std::vector<long>{60, 120, 240, 400, 400, 400}));
    EXPECT_EQ(changes.front(), UploadPlan::Change::Failing);
    EXPECT_TRUE(std::all_of(changes.begin() + 1, changes.end(), [](auto c) { return c == UploadPlan::Change::None; }));
    EXPECT_TRUE(plan.failing());
    plan.offer(reading(99));
    const auto retry = plan.take(clock.now());
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->cpm, 99) << "a newer reading replaces the failed one";
    EXPECT_EQ(plan.finished(true, clock.now()), UploadPlan::Change::Recovered);
    EXPECT_EQ(plan.failures(), 6u);
    // A new spell starts again at one interval.
    clock.advance(60s);
    plan.offer(reading());
    ASSERT_TRUE(plan.take(clock.now()));
    EXPECT_EQ(plan.finished(false, clock.now()), UploadPlan::Change::Failing);
    EXPECT_EQ(plan.due() - clock.now(), platform::Clock::Duration(60s));
}

TEST(UploadPlanTiming, ALongIntervalIsNeverShortenedByTheBackOff)
{
    platform::VirtualClock clock;
    UploadPlan plan(7200s, 3600s);
    plan.offer(reading());
    ASSERT_TRUE(plan.take(clock.now()));
    plan.finished(false, clock.now());
    EXPECT_EQ(plan.due() - clock.now(), platform::Clock::Duration(7200s));
}

// --- sending, against local servers ---

UploadTarget getTarget(const std::string& name, const std::string& base, std::chrono::seconds interval = 60s)
{
    UploadTarget t;
    t.name = name;
    t.host = publish::hostOfUrl(base);
    t.url = parsed(base + "/submit?cpm={cpm}&usvh={usvh}&when={time_iso}&key={key}", {{"key", "k-secret"}});
    t.interval = interval;
    return t;
}

class UploaderTest : public ::testing::Test {
protected:
    UploaderTest()
    {
        options.connectTimeout = 500ms;
        options.totalTimeout = 1000ms;
        options.longestWait = 20ms;   // the virtual clock's moves are seen soon
    }
    void start(std::vector<UploadTarget> targets)
    {
        uploader = std::make_unique<publish::Uploader>(std::move(targets), events, clock, options);
        std::string error;
        ASSERT_TRUE(uploader->start([this] { ++noteChanges; }, error)) << error;
    }
    std::string failures(const std::string& target) const
    {
        return sampleValue("\n" + uploader->metricsText(),
                           "quirnwatch_upload_failures_total{target=\"" + target + "\"}");
    }
    std::string uploads(const std::string& target) const
    {
        return sampleValue("\n" + uploader->metricsText(), "quirnwatch_uploads_total{target=\"" + target + "\"}");
    }

    platform::VirtualClock clock{testWallStart()};
    RecordingEvents events;
    publish::UploaderOptions options;
    std::atomic<int> noteChanges{0};
    std::unique_ptr<publish::Uploader> uploader;
};

TEST_F(UploaderTest, GetAndPostArriveWithTheirValues)
{
    HttpRecorder server;
    UploadTarget post;
    post.name = "json map";
    post.host = "127.0.0.1";
    post.post = true;
    post.url = parsed(server.base() + "/api/v1/readings");
    post.body = parsed("{\"id\":\"{id}\",\"cpm\":{cpm},\"usvh_avg\":{usvh_avg}}", {{"id", "st\"1"}});
    post.contentType = "application/json";
    post.encoding = publish::BodyEncoding::Json;
    post.interval = 60s;
    start({getTarget("query map", server.base()), post});
    uploader->offer(reading(17.5, 0.114));
    ASSERT_TRUE(server.waitFor(2));
    auto requests = server.requests();
    std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return a.method < b.method; });
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/submit?cpm=17.5&usvh=0.114&when=2008-11-20T14%3A05%3A09Z&key=k-secret");
    EXPECT_EQ(requests[0].header("User-Agent"), "Quirnwatch");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/v1/readings");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, "{\"id\":\"st\\\"1\",\"cpm\":17.5,\"usvh_avg\":0.114}");
    EXPECT_TRUE(eventually([&] { return uploads("query map") == "1" && uploads("json map") == "1"; }))
        << uploader->metricsText();
    EXPECT_EQ(failures("query map"), "0");
    EXPECT_TRUE(events.entries().empty()) << events.all();
    EXPECT_EQ(uploader->noteLines(),
              (std::vector<std::string>{"upload query map to 127.0.0.1:" + std::to_string(server.port()) + ": every 60 s",
                                        "upload json map to 127.0.0.1: every 60 s"}));
    // The next one only after the interval, and then the latest reading.
    uploader->offer(reading(20));
    uploader->offer(reading(21));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requests().size(), 2u);
    clock.advance(60s);
    ASSERT_TRUE(server.waitFor(4));
    requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i : {2u, 3u})
        EXPECT_TRUE(requests[i].target.rfind("/submit?cpm=21&", 0) == 0 ||
                    requests[i].body.find("\"cpm\":21,") != std::string::npos)
            << requests[i].head << requests[i].body;
}

TEST_F(UploaderTest, FailingTargetsTellOncePerSpellAndHoldUpNoOther)
{
    HttpRecorder good;
    HttpRecorder hanging(0);
    HttpRecorder erring(503);
    RefusingPort closed;
    const std::string refusedBase = "http://127.0.0.1:" + std::to_string(closed.port());
    start({getTarget("hangs", hanging.base()), getTarget("refuses", refusedBase), getTarget("errs", erring.base()),
           getTarget("good", good.base())});
    uploader->offer(reading());
    ASSERT_TRUE(good.waitFor(1, 900ms)) << "the hanging target holds up the others";
    ASSERT_TRUE(eventually([&] { return events.entries().size() == 3; })) << events.all();
    auto log = events.all();
    for (const std::string& line :
         {"Hochladen zu hangs (127.0.0.1:" + std::to_string(hanging.port()) + ") fehlgeschlagen: Timeout was reached",
          "Hochladen zu refuses (127.0.0.1:" + std::to_string(closed.port()) + ") fehlgeschlagen: Couldn't connect to server",
          "Hochladen zu errs (127.0.0.1:" + std::to_string(erring.port()) + ") fehlgeschlagen: HTTP status 503"})
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
    const auto notes = uploader->noteLines();
    EXPECT_EQ(notes[2], "upload errs to 127.0.0.1:" + std::to_string(erring.port()) + ": failing: HTTP status 503");

    // Two more failed tries each, after one interval and after two: no more events.
    for (auto [wait, count] : {std::pair{60s, "2"}, std::pair{120s, "3"}}) {
        clock.advance(wait - 1s);
        uploader->offer(reading());
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(failures("refuses"), std::to_string(std::stoi(count) - 1)) << "not before the back-off";
        clock.advance(1s);
        ASSERT_TRUE(eventually([&] {
            return failures("refuses") == count && failures("errs") == count && failures("hangs") == count;
        })) << uploader->metricsText();
    }
    EXPECT_EQ(events.entries().size(), 3u) << events.all();

    // The map answers again: one event, and the spell is over.
    erring.setStatus(200);
    clock.advance(240s);
    uploader->offer(reading());
    ASSERT_TRUE(eventually([&] { return events.entries().size() == 4; })) << events.all();
    EXPECT_EQ(events.entries().back(),
              std::make_pair(watch::EventType::Information,
                             "Hochladen zu errs (127.0.0.1:" + std::to_string(erring.port()) + ") geht wieder"));
    const std::string metrics = uploader->metricsText();
    EXPECT_NE(metrics.find("quirnwatch_upload_failing{target=\"errs\"} 0\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("quirnwatch_upload_failing{target=\"refuses\"} 1\n"), std::string::npos) << metrics;

    // The key is in every request and in none of the texts.
    std::string texts = events.all() + metrics;
    for (const auto& l : uploader->noteLines())
        texts += l + "\n";
    EXPECT_EQ(texts.find("k-secret"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("/submit"), std::string::npos) << texts;
    EXPECT_NE(erring.requests().back().target.find("key=k-secret"), std::string::npos);
}

TEST_F(UploaderTest, RedirectsAreFollowedOverHttpAndHttpsOnly)
{
    HttpRecorder moved;
    HttpRecorder movedOn(302);
    movedOn.setLocation(moved.base() + "/moved?x=1");
    HttpRecorder toFile(302);
    toFile.setLocation("file:///etc/hostname");
    HttpRecorder toFtp(301);
    toFtp.setLocation("ftp://127.0.0.1:" + std::to_string(moved.port()) + "/x");
    start({getTarget("moved on", movedOn.base()), getTarget("to file", toFile.base()),
           getTarget("to ftp", toFtp.base())});
    uploader->offer(reading());
    ASSERT_TRUE(moved.waitFor(1));
    EXPECT_EQ(moved.requests()[0].target, "/moved?x=1");
    ASSERT_TRUE(eventually([&] {
        return uploads("moved on") == "1" && failures("to file") == "1" && failures("to ftp") == "1";
    })) << uploader->metricsText();
    EXPECT_EQ(moved.requests().size(), 1u) << "nothing spoken on the ftp port";
    const std::string log = events.all();
    EXPECT_NE(log.find("Hochladen zu to file (127.0.0.1:" + std::to_string(toFile.port()) +
                       ") fehlgeschlagen: Unsupported protocol\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Hochladen zu to ftp (127.0.0.1:" + std::to_string(toFtp.port()) +
                       ") fehlgeschlagen: Unsupported protocol\n"),
              std::string::npos) << log;
}

TEST_F(UploaderTest, StopDoesNotWaitForAHangingMap)
{
    options.totalTimeout = 30s;
    options.longestWait = 1000ms;
    HttpRecorder hanging(0);
    start({getTarget("hangs", hanging.base())});
    uploader->offer(reading());
    ASSERT_TRUE(hanging.waitFor(1));
    const auto before = std::chrono::steady_clock::now();
    uploader->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_EQ(failures("hangs"), "0") << "dropped, not counted";
}

TEST(PublisherUploads, RecordsReachTheMapAndItsLinesTheMetricsAndTheNote)
{
    TempDir dir;
    HttpRecorder server;
    platform::VirtualClock clock{testWallStart()};
    RecordingEvents events;
    publish::PublishConfig config;
    config.metrics.enabled = true;
    config.metrics.port = 0;
    config.uploads.push_back(getTarget("map", server.base()));
    publish::PublisherOptions options;
    options.noteFile = dir.path() / "Quirnwatch.note";
    publish::Publisher publisher(config, events, clock, options);
    publisher.start();
    device::OnlineRecord record;
    record.kind = 'I';
    record.pulses = 20;
    record.interval = 60;
    record.coveredSeconds = 60;
    record.timeStamp = testWallStart();
    publisher.recordAccepted(record);
    ASSERT_TRUE(server.waitFor(1));
    EXPECT_EQ(server.requests()[0].target,
              "/submit?cpm=20&usvh=0.144613&when=2008-11-20T14%3A05%3A09Z&key=k-secret");
    EXPECT_TRUE(eventually([&] {
        return sampleValue(ask(publisher.metricsPort(), "GET /metrics HTTP/1.0\r\n\r\n"),
                           "quirnwatch_uploads_total{target=\"map\"}") == "1";
    }));
    // The page with the upload lines still passes promtool.
    const std::string page = ask(publisher.metricsPort(), "GET /metrics HTTP/1.0\r\n\r\n");
    {
        std::ofstream f(dir.path() / "page.txt", std::ios::binary);
        f << page.substr(page.find("\r\n\r\n") + 4);
    }
    const std::string check = "exec /usr/bin/promtool check metrics < " + (dir.path() / "page.txt").string();
    EXPECT_EQ(runProgram("/bin/sh", {{"-c", check}, {}, dir.path() / "out.txt", dir.path() / "err.txt"}), 0)
        << readFile(dir.path() / "out.txt") << readFile(dir.path() / "err.txt");
    EXPECT_EQ(readFile(dir.path() / "err.txt") + readFile(dir.path() / "out.txt"), "");
    const std::string note = readFile(options.noteFile);
    EXPECT_NE(note.find("upload map to 127.0.0.1:" + std::to_string(server.port()) + ": every 60 s\n"), std::string::npos)
        << note;
    publisher.stop();
}

} // namespace
} // namespace tavrix::test
