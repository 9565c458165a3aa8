// Quirnwatch publishing to a real mosquitto broker on a loopback port: the
// service runs in virtual time against the simulated detector, the broker
// and the publisher's thread in real time.
#include "watch_fixture.h"

#include "evaluation/calibration.h"
#include "metrics_scrape.h"
#include "mqtt_broker.h"
#include "publish/publisher.h"

#include <algorithm>
#include <cstdlib>

namespace tavrix::test {
namespace {

// The number after "name": in a JSON text; NaN when absent.
double field(const std::string& json, const std::string& name)
{
    // Looks for the key with its quotes and colon, so asking for "rate" does not match inside
    // "count_rate", and starts strtod just past it. For "pulses" the key is 9 characters, the
    // name's 6 plus two quotes and the colon. strtod stops at the following comma or brace. Only
    // the first occurrence is read.
    const auto at = json.find("\"" + name + "\":");
    // NaN compares unequal to every number, so an EXPECT_EQ against a missing field fails rather
    // than passing on a default.
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + name.size() + 3, nullptr);
}

// Real-time wait for a condition, at most `seconds`.
bool eventually(const std::function<bool()>& done, int seconds = 10)
{
    // Fifty checks a second at 20 ms each: the default of 10 seconds allows 500 checks before
    // giving up.
    for (int i = 0; i < seconds * 50; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the final sleep, so a condition that came true during it still counts.
    return done();
}

class PublishTest : public WatchTest {
protected:
    PublishTest() : broker(dir.path(), freeLoopbackPort()) {}

    // Turns MQTT on against the fixture's broker port. User and password stay empty unless a test
    // passes them.
    publish::PublishConfig config(const std::string& user = {}, const std::string& password = {})
    {
        publish::PublishConfig c;
        c.mqtt.enabled = true;
        c.mqtt.host = "127.0.0.1";
        c.mqtt.port = broker.port();
        c.mqtt.clientId = "quirn-1";
        c.mqtt.topicPrefix = "test/quirn";
        c.mqtt.user = user;
        c.mqtt.password = password;
        return c;
    }
    // Short retry delays, 100 ms at first and 300 ms at most, let reconnects after a broker
    // restart fit in the real-time waits below. The note file lives in the test directory so
    // noted() and the tests can read it.
    void startPublisher(publish::PublishConfig c, std::size_t queueLimit = publish::kQueueRecords)
    {
        publish::PublisherOptions o;
        o.queueLimit = queueLimit;
        o.retryFirst = std::chrono::milliseconds(100);
        o.retryMost = std::chrono::milliseconds(300);
        o.noteFile = dir.path() / "Quirnwatch.note";
        // The publisher shares the fixture's event log and virtual clock, so its event lines
        // appear in eventLines() and its timestamps follow virtual time.
        publisher = std::make_unique<publish::Publisher>(std::move(c), events, clock, o);
        publisher->start();
    }
    // A running service (virtual time, driven by the test) that publishes.
    void startService()
    {
        requests("3", "1", logPath(), "0");
        // The service gets a plain pointer to the publisher. The fixture keeps ownership, and
        // every record the service takes reaches the broker through it.
        service = std::make_unique<watch::QuirnService>(
            watch::ServiceContext{*registry, ports, clock, events, {}, false, publisher.get()});
        service->ServiceMain();
        // ServiceMain has to leave the service running before the tests drive records with
        // untilRecord.
        ASSERT_EQ(service->status().state, platform::ServiceState::Running);
    }
    bool noted(const std::string& text)
    {
        // Polls the publisher's note for up to ten seconds of real time, because the MQTT thread
        // writes it on its own schedule.
        return eventually([&] { return publisher->note().find(text) != std::string::npos; });
    }

    MosquittoBroker broker;
    std::unique_ptr<publish::Publisher> publisher;
};

// Collects only the payloads, for readable failure output.
std::vector<std::string> payloads(const std::vector<Received>& messages)
{
    std::vector<std::string> r;
    for (const auto& m : messages)
        r.push_back(m.payload);
    return r;
}

TEST_F(PublishTest, RecordsDiscoveryAndRetainedStateReachTheBroker)
{
    ASSERT_TRUE(broker.start());
    Subscriber hub(broker.port());
    ASSERT_TRUE(hub.subscribed());
    startPublisher(config());
    startService();
    std::vector<long> pulses;
    // Reads RES_PULSES right after each record, so pulses[i] belongs to the i-th state message.
    for (int i = 0; i < 2; ++i) {
        untilRecord();
        pulses.push_back(std::stol(stored("RES_PULSES")));
    }
    // The state topic must show exactly two messages. A third would mean a duplicate or an extra
    // publish.
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::count_if(m.begin(), m.end(), [](const Received& r) { return r.topic == "test/quirn/state"; }) == 2;
    }));
    const auto states = hub.on("test/quirn/state");
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& p = states[i].payload;
        EXPECT_EQ(field(p, "pulses"), static_cast<double>(pulses[i])) << p;
        EXPECT_EQ(field(p, "interval"), 10) << p;
        // The interval is 10 s, so the rate is pulses / 10: for example, 37 pulses give 3.7 per
        // second.
        EXPECT_NEAR(field(p, "count_rate"), static_cast<double>(pulses[i]) / 10.0, 1e-5) << p;
        // The dose rate is that of a one-minute interval with six times the pulses (10 s × 6 = 60
        // s), taken from the same calibration as the evaluation.
        EXPECT_NEAR(field(p, "dose_rate"), evaluation::completeInterval(static_cast<std::uint32_t>(pulses[i] * 6), 4).Dose,
                    1e-5)
            << p;
        // Sequence numbers start at 1 and rise by one for each published record.
        EXPECT_EQ(field(p, "sequence"), static_cast<double>(i + 1));
        EXPECT_EQ(field(p, "cpm"), static_cast<double>(pulses[i] * 6)) << p;
    }
    std::string ts = stored("RES_TS");
    // Puts a 'T' at index 10 of the stored timestamp, the character between date and time, so that
    // the string plus "Z" has the payload's form.
    ts[10] = 'T';
    EXPECT_NE(states[1].payload.find("\"time\":\"" + ts + "Z\""), std::string::npos) << states[1].payload;

    const auto discovery = hub.messages();
    EXPECT_EQ(std::count_if(discovery.begin(), discovery.end(),
                            [](const Received& r) {
                                // rfind with a start position of 0 is a prefix test. The test
                                // expects exactly nine sensor configurations, each carrying the
                                // device identifier.
                                return r.topic.rfind("homeassistant/sensor/quirn-1/", 0) == 0 &&
                                       r.payload.find("\"device\":{\"identifiers\":[\"quirn-1\"]") != std::string::npos;
                            }),
              9);
    // The binary sensor's configuration may come after the first snapshot, so the test waits for
    // it.
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) {
            return r.topic == "homeassistant/binary_sensor/quirn-1/detector_connected/config";
        });
    }));
    ASSERT_FALSE(hub.on("test/quirn/availability").empty());
    EXPECT_EQ(hub.on("test/quirn/availability").back().payload, "online");
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) {
            // find(...) == 0 requires the payload to begin with the running state and that
            // message.
            return r.topic == "test/quirn/service" && r.payload.find("{\"state\":\"running\",\"message\":\"Zyklisch") == 0;
        });
    })) << ::testing::PrintToString(payloads(hub.on("test/quirn/service")));

    // A hub that comes later finds the latest values retained.
    Subscriber late(broker.port());
    // A subscriber that connects after everything was published gets only what the broker
    // retained.
    ASSERT_TRUE(late.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) { return r.topic == "test/quirn/state"; });
    }));
    EXPECT_TRUE(late.on("test/quirn/state").front().retained);
    ASSERT_TRUE(late.waitFor([](const auto& m) {
        return std::count_if(m.begin(), m.end(), [](const Received& r) {
                   return r.topic.rfind("homeassistant/sensor/quirn-1/", 0) == 0 && r.retained;
               }) == 9;
    }));
    // The broker keeps one retained message per topic, the latest, so the late hub sees the second
    // record's payload.
    EXPECT_EQ(late.on("test/quirn/state").front().payload, states[1].payload);

    // An orderly stop leaves "offline" and the stopped service.
    service->ServiceCtrlHandler(watch::Control::Stop);
    publisher->stop();
    // The orderly stop publishes "offline" to the availability topic.
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(),
                           [](const Received& r) { return r.topic == "test/quirn/availability" && r.payload == "offline"; });
    }));
    EXPECT_EQ(hub.on("test/quirn/service").back().payload.find("{\"state\":\"stopped\""), 0u);
}

// A new interval changes how long the hub keeps a value: the discovery
// messages go out again with the longer expiry once its records come.
TEST_F(PublishTest, ANewIntervalSendsTheDiscoveryAgainWithItsExpiry)
{
    ASSERT_TRUE(broker.start());
    // Subscribes only to the dose rate's discovery topic, so m.back() is always its latest
    // configuration.
    Subscriber hub(broker.port(), "homeassistant/sensor/quirn-1/dose_rate/config");
    ASSERT_TRUE(hub.subscribed());
    startPublisher(config());
    startService();
    untilRecord();
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        // At the 10 s interval the configuration carries an expiry of 40.
        return !m.empty() && m.back().payload.find("\"expire_after\":40,") != std::string::npos;
    }));
    put("REQ_INTERVALL", "2");
    // The interval request takes effect only after some records. Bounding the loop at ten records
    // turns a request that never takes effect into the ASSERT failure instead of an endless loop.
    for (int i = 0; i < 10 && stored("RES_INTERVALL") != "30"; ++i)
        untilRecord();
    ASSERT_EQ(stored("RES_INTERVALL"), "30");
    EXPECT_TRUE(hub.waitFor([](const auto& m) {
        // At the 30 s interval the expiry becomes 100.
        return !m.empty() && m.back().payload.find("\"expire_after\":100,") != std::string::npos;
    })) << ::testing::PrintToString(payloads(hub.messages()));
}

TEST_F(PublishTest, BrokerOutageKeepsOrderAndCountsTheDropped)
{
    // The hub's session outlives the broker's restart, as a hub's would.
    {
        // Persistence keeps the hub's session and its pending messages across broker.stop() and
        // broker.start().
        std::ofstream conf(dir.path() / "mosquitto.conf", std::ios::app);
        conf << "persistence true\npersistence_location " << dir.path().string() << "/\n";
    }
    ASSERT_TRUE(broker.start());
    // A fixed client id, "hub", lets the broker resume the same session after the restart.
    Subscriber hub(broker.port(), "test/quirn/#", "hub");
    ASSERT_TRUE(hub.subscribed());
    // A queue limit of 5 records, so that the eight records below overflow it.
    startPublisher(config(), 5);
    ASSERT_TRUE(noted("mqtt: connected to"));
    broker.stop();
    ASSERT_TRUE(noted("unreachable"));
    // Pulses run from 101 to 108 while the broker is down.
    for (long i = 1; i <= 8; ++i) {
        device::OnlineRecord r;
        r.kind = 'I';
        r.pulses = 100 + i;
        r.interval = r.coveredSeconds = 10;
        r.timeStamp = clock.wallNow();
        publisher->recordAccepted(r);   // never waits for the broker
    }
    // Eight records into a queue of five drop three, the oldest: the hub later sees only 104 to
    // 108.
    EXPECT_EQ(publisher->snapshot().dropped, 3u);
    EXPECT_EQ(publisher->snapshot().queued, 5u);
    ASSERT_TRUE(noted("3 records dropped"));

    ASSERT_TRUE(broker.start());
    // At least five, because a record resent after the reconnect may arrive twice.
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::count_if(m.begin(), m.end(), [](const Received& r) { return r.topic == "test/quirn/state"; }) >= 5;
    }));
    std::vector<double> got;
    for (const auto& m : hub.on("test/quirn/state"))
        got.push_back(field(m.payload, "pulses"));
    // std::unique removes only adjacent repeats, so a duplicate out of order would still fail the
    // comparison.
    got.erase(std::unique(got.begin(), got.end()), got.end());   // a resent record may come twice in a row
    EXPECT_EQ(got, (std::vector<double>{104, 105, 106, 107, 108}));
    ASSERT_TRUE(hub.waitFor([](const auto& m) {
        return std::any_of(m.begin(), m.end(),
                           [](const Received& r) { return r.topic == "test/quirn/dropped" && r.payload == "3"; });
    }));
    // The queue must drain completely once the broker is back.
    EXPECT_TRUE(eventually([&] { return publisher->snapshot().queued == 0; }));
    // Reported once when it went away, once when it came back.
    const auto lines = eventLines();
    // Retries every 100 to 300 ms during the outage, but the text must appear in exactly one event
    // line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("nicht erreichbar") != std::string::npos; }),
              1);
}

TEST_F(PublishTest, ConnectedGaugeFollowsTheBroker)
{
    ASSERT_TRUE(broker.start());
    auto c = config();
    c.metrics.enabled = true;
    // Port 0 lets the system choose a free port. metricsPort() reports the one bound, and 0 would
    // mean no listener.
    c.metrics.port = 0;
    startPublisher(c);
    ASSERT_NE(publisher->metricsPort(), 0);
    std::string last;
    // Scrapes until the connected gauge shows `value`. It keeps the last sample it read for the
    // failure message.
    const auto gaugeIs = [&](const char* value) {
        return eventually([&] {
            last = sampleValue(ask(publisher->metricsPort(), "GET /metrics HTTP/1.0\r\n\r\n"),
                               "quirnwatch_mqtt_connected");
            return last == value;
        });
    };
    EXPECT_TRUE(gaugeIs("1")) << "connected: " << last;
    broker.stop();
    EXPECT_TRUE(gaugeIs("0")) << "broker stopped: " << last;
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(gaugeIs("1")) << "broker back: " << last;
    publisher->stop();
}

TEST_F(PublishTest, WrongPasswordIsReportedOnceWhileMeasuringGoesOn)
{
    // A second broker on the fixture broker's port, which was never started, so the port is free.
    // This one accepts only user "quirn" with password "right".
    MosquittoBroker guarded(dir.path(), broker.port(), "quirn", "right");
    ASSERT_TRUE(guarded.start());
    startPublisher(config("quirn", "wrong-secret"));
    startService();
    untilRecord();
    untilRecord();
    ASSERT_TRUE(noted("refused the connection"));
    // Real-time pause so the 100–300 ms retry loop fails several more times, which would show up
    // as repeated event lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));   // a few more refused attempts
    // Both records are accepted and stay queued while the broker refuses the connection.
    EXPECT_EQ(publisher->snapshot().accepted, 2u);
    EXPECT_EQ(publisher->snapshot().queued, 2u);
    // The service's own message is unchanged by the publishing failure.
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE").rfind("Zyklisch empfangene Daten", 0), 0u);
    const auto lines = eventLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("verweigert die Verbindung") != std::string::npos; }),
              1);
    const std::string note = readFile(dir.path() / "Quirnwatch.note");
    EXPECT_NE(note.find("mqtt: broker 127.0.0.1:" + std::to_string(broker.port()) + " refused the connection"),
              std::string::npos)
        << note;
    // The wrong password must appear neither in the note nor in the event log.
    for (const std::string& text : {note, readFile(dir.path() / "events.log")})
        EXPECT_EQ(text.find("wrong-secret"), std::string::npos);
}

TEST_F(PublishTest, TlsWithTheConfiguredAuthority)
{
    // A test authority, and a certificate for 127.0.0.1 signed by it.
    const auto path = [&](const char* name) { return dir.file(name); };
    {
        std::ofstream ext(path("ext.cnf"));
        ext << "subjectAltName=IP:127.0.0.1\n";
    }
    // Three openssl runs: a self-signed authority, a server key with a signing request, then the
    // request signed by the authority with the extension file.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         path("ca.key"), "-out", path("ca.crt"), "-days", "1", "-subj", "/CN=Tavrix test authority"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path("server.key"),
         "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
         "-CAcreateserial", "-out", path("server.crt"), "-days", "1", "-extfile", path("ext.cnf")},
    };
    for (const auto& args : steps)
        ASSERT_EQ(runProgram("/usr/bin/openssl", {args, {}, {}, {}}), 0) << args[0];
    // A second port for a plaintext listener. The certificate settings are written before its
    // "listener" line, so they apply to the broker's main port, and the plain one serves the
    // subscriber.
    const std::uint16_t plain = freeLoopbackPort();
    {
        std::ofstream conf(dir.path() / "mosquitto.conf", std::ios::app);
        conf << "cafile " << path("ca.crt") << "\ncertfile " << path("server.crt") << "\nkeyfile "
             << path("server.key") << "\nlistener " << plain << " 127.0.0.1\n";
    }
    ASSERT_TRUE(broker.start());
    Subscriber hub(plain, "test/quirn/state");
    ASSERT_TRUE(hub.subscribed());
    auto c = config();
    c.mqtt.tls = true;
    // The publisher trusts only the test authority's certificate.
    c.mqtt.caFile = path("ca.crt");
    startPublisher(c);
    ASSERT_TRUE(noted("mqtt: connected to")) << publisher->note();
    device::OnlineRecord r;
    r.kind = 'I';
    r.pulses = 42;
    r.interval = r.coveredSeconds = 10;
    r.timeStamp = clock.wallNow();
    publisher->recordAccepted(r);
    ASSERT_TRUE(hub.waitFor([](const auto& m) { return !m.empty(); }));
    // The record went out over TLS and came back on the plain listener.
    EXPECT_EQ(field(hub.messages().front().payload, "pulses"), 42.0);
}

} // namespace
} // namespace tavrix::test
