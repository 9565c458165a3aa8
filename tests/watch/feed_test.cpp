// The feed beyond each record: discovery messages as current hubs take them
// (golden files), the moving average and its gaps, the alarm's hysteresis,
// the FEED settings, the cable's serial number from sysfs, and the
// publisher wired to the service in virtual time (the detector lost and
// back on the service's own judgement, the alarm raised and cleared once).
//
// A golden file that differs is written beside itself as <name>.actual and
// a diff is printed; TAVRIX_UPDATE_GOLDEN=1 rewrites the golden files.
#include "fake_sysfs.h"
#include "golden_text.h"
#include "platform/system.h"
#include "platform/usb_discovery.h"
#include "publish/config.h"
#include "publish/feed_state.h"
#include "publish/payloads.h"
#include "publish/publisher.h"
#include "test_paths.h"
#include "watch_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;
using publish::FeedState;
using publish::LiveRecord;

// --- discovery ---

TEST(Discovery, MessagesAreExactlyTheGoldenOnes)
{
    // Each case's messages are joined as topic, payload and a blank line, and compared whole with
    // its golden file.
    struct Case {
        const char* golden;
        publish::DiscoveryInfo info;
    };
    const Case cases[] = {
        {"discovery_client_id.txt", {"", 10, false, "3.30"}},
        {"discovery_usb_alarm.txt", {"QXNJR21OA", 60, true, "3.30"}},
    };
    for (const Case& c : cases) {
        std::string text;
        // The discovery prefix, node name and topics built from "home/quirn" are the same for both
        // cases, so only the DiscoveryInfo makes the golden texts differ.
        for (const auto& m : publish::discoveryMessages("homeassistant", "quirn.1", publish::topicsFor("home/quirn"),
                                                        c.info))
            text += m.topic + "\n" + m.payload + "\n\n";
        // No message may carry an object_id key anywhere in its topic or payload.
        EXPECT_EQ(text.find("object_id"), std::string::npos) << c.golden;
        expectGolden(std::filesystem::path(sourceDir()) / "tests/watch/golden" / c.golden, text);
    }
}

TEST(Discovery, MeasuredValuesExpireWithTheServicesSilenceLimit)
{
    // Both numbers fit three intervals plus ten seconds: 3 × 10 + 10 = 40 and 3 × 60 + 10 = 190,
    // the same 40 s the service waits before it declares a silent detector lost.
    EXPECT_EQ(publish::expireAfterSeconds(10), 40);
    EXPECT_EQ(publish::expireAfterSeconds(60), 190);
}

// --- the moving average and the alarm ---

LiveRecord cyclic(long pulses, long seconds = 10, char kind = 'I')
{
    LiveRecord r;
    r.kind = kind;
    r.pulses = pulses;
    r.seconds = seconds;
    // The rate is the record's own, e.g. cyclic(500, 5) gives 100 per second, which is the 6000
    // CPM expected in the JSON below.
    r.rateCps = static_cast<double>(pulses) / static_cast<double>(seconds);
    return r;
}

class FeedStateTest : public ::testing::Test {
protected:
    // The fixture clock moves on by `after` before each record. The record is kept in `last` so
    // the smoothed fields FeedState sets on it can be read afterwards.
    FeedState::Alarm add(FeedState& f, LiveRecord r, std::chrono::seconds after = 10s)
    {
        now += after;
        last = r;
        return f.add(last, now);
    }
    platform::Clock::TimePoint now{};
    LiveRecord last;
};

TEST_F(FeedStateTest, AverageWeighsPulsesByTheirSecondsAndLeavesInterimRecordsOut)
{
    publish::FeedConfig c;
    FeedState f(c);
    add(f, cyclic(100, 10));
    add(f, cyclic(60, 60), 60s);
    add(f, cyclic(500, 5, 'S'), 1s);   // counted again by the next cyclic record
    ASSERT_TRUE(last.smoothed());
    // Only the two cyclic records count: (100 + 60) pulses over (10 + 60) seconds gives 160 × 60 /
    // 70 ≈ 137.143 CPM, the value also printed in the JSON.
    EXPECT_FLOAT_EQ(last.smoothedCpm, static_cast<float>(160.0 * 60 / 70));
    EXPECT_FLOAT_EQ(last.smoothedDoseRate, static_cast<float>(publish::doseRateOf(160.0 * 60 / 70)));
    const auto s = f.snapshot(now);
    // The totals leave out the interim record's 500 pulses and 5 seconds.
    EXPECT_EQ(s.pulsesTotal, 160u);
    EXPECT_EQ(s.countedSecondsTotal, 70u);
    EXPECT_NE(publish::recordJson(last).find(",\"cpm\":6000,\"cpm_smoothed\":137.143,\"dose_rate_smoothed\":"),
              std::string::npos)
        << publish::recordJson(last);
}

TEST_F(FeedStateTest, RecordsOlderThanTheWindowDropOutAndAGapRestartsTheAverage)
{
    publish::FeedConfig c;
    c.smoothingSeconds = 60;
    FeedState f(c);
    add(f, cyclic(1000));
    for (int i = 0; i < 5; ++i)
        add(f, cyclic(10));
    // Six records 10 s apart fill the 60 s window: (1000 + 5 × 10) pulses over 60 s give 1050 CPM.
    EXPECT_FLOAT_EQ(last.smoothedCpm, (1000.0 + 50) * 60 / 60);
    add(f, cyclic(10));   // the first record is 60 s old now
    // With the 1000-pulse record gone, six 10-pulse records remain: 60 pulses over 60 s, 60 CPM.
    EXPECT_FLOAT_EQ(last.smoothedCpm, 60.0);
    EXPECT_TRUE(f.snapshot(now + 59s).smoothedCpm);
    // The window is judged at the snapshot's time: 59 s after the last record it still holds that
    // record, 61 s after it holds nothing.
    EXPECT_FALSE(f.snapshot(now + 61s).smoothedCpm) << "the window holds nothing after a gap";
    add(f, cyclic(40), 300s);
    // After 300 s without records, only the new 40 pulses over 10 s count: 240 CPM.
    EXPECT_FLOAT_EQ(last.smoothedCpm, 240.0) << "only the record after the gap";
}

TEST_F(FeedStateTest, AlarmRingsOnTheAverageWithHysteresisOncePerTransition)
{
    publish::FeedConfig c;
    c.smoothingSeconds = 30;
    c.alarm = true;
    c.alarmLevel = publish::doseRateOf(600);
    c.clearLevel = publish::doseRateOf(300);
    FeedState f(c);
    using A = FeedState::Alarm;
    // The alarm is not raised while the records cover less than half the window: 10 of 30 s is too
    // little, 20 s with the second record is enough.
    EXPECT_EQ(add(f, cyclic(1000)), A::Unchanged) << "one record covers less than half the window";
    EXPECT_EQ(add(f, cyclic(1000)), A::Raised);
    EXPECT_EQ(add(f, cyclic(1000)), A::Unchanged);

    // Three 10-second records in the window; CPM = the sum of their pulses * 2.
    FeedState g(c);
    // Two empty records fill the window first, so every step below averages exactly three records.
    add(g, cyclic(0));
    add(g, cyclic(0));
    struct Step { long pulses; A expected; const char* cpm; };
    // The alarm is raised at 630 CPM (75 + 120 + 120 = 315 pulses), above 600. It stays on through
    // 540, 450, 380 and 310, which is still above 300. It clears only at 240. The final 310 stays
    // below 600, so nothing changes.
    const Step steps[] = {
        {75, A::Unchanged, "150"},  {120, A::Unchanged, "390"}, {120, A::Raised, "630"},
        {75, A::Unchanged, "630"},  {75, A::Unchanged, "540, between the levels"},
        {75, A::Unchanged, "450"},  {40, A::Unchanged, "380"},  {40, A::Unchanged, "310"},
        {40, A::Cleared, "240"},    {40, A::Unchanged, "240"},  {75, A::Unchanged, "310"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(add(g, cyclic(step.pulses)), step.expected) << step.cpm << " CPM";
    EXPECT_FALSE(g.alarmOn());
}

TEST_F(FeedStateTest, DetectorIsLostUntilAnyRecordComes)
{
    FeedState f(publish::FeedConfig{});
    EXPECT_FALSE(f.snapshot(now).lastRecordAgeSeconds);
    // lost() takes no time, so the loss is given to the feed, not judged from the record's age.
    // Both lost() and seen() answer true only on the change of state.
    add(f, cyclic(5));
    EXPECT_DOUBLE_EQ(*f.snapshot(now + 42s).lastRecordAgeSeconds, 42.0);
    EXPECT_TRUE(f.lost());
    EXPECT_FALSE(f.lost()) << "told once";
    EXPECT_FALSE(f.snapshot(now).detectorConnected);
    EXPECT_TRUE(f.seen(now));
    EXPECT_FALSE(f.seen(now));
    EXPECT_TRUE(f.snapshot(now).detectorConnected);
}

// --- the settings ---

class FeedConfigTest : public ::testing::Test {
protected:
    void set(const char* name, const char* text)
    {
        // The FEED key is created on demand; each call writes one text value into it.
        ASSERT_TRUE(registry->openKey(publish::kFeedKeyPath, platform::Registry::Open::Create)->writeText(name, text));
    }
    publish::PublishConfig read() { return publish::readPublishConfig(*registry, "box"); }

    TempDir dir;
    // Each test has its own SQLite store in its temporary folder, so settings never carry over
    // between tests.
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("store.sqlite3"));
};

TEST_F(FeedConfigTest, NothingSetSmoothsOverTenMinutesWithoutAlarm)
{
    const auto c = read();
    EXPECT_EQ(c.feed.smoothingSeconds, 600);
    EXPECT_FALSE(c.feed.alarm);
    EXPECT_TRUE(c.problems.empty());
}

TEST_F(FeedConfigTest, LevelsAreCheckedAndABadSettingLeavesTheAlarmOff)
{
    struct Case {
        const char* window;
        const char* alarm;
        const char* clear;
        bool alarmOn;
        int smoothing;
        const char* problem;   // nullptr: none
    };
    const Case cases[] = {
        {"120", "0.5", "0.3", true, 120, nullptr},
        {nullptr, "1,5", "0,25", true, 600, nullptr},
        {"9", "0.5", "0.3", true, 600, "SmoothingSeconds must be a number from 10 to 86400"},
        {"86401", nullptr, nullptr, false, 600, "SmoothingSeconds must be a number from 0 to 86400"},
        {nullptr, "0.5", "0.5", false, 600, "ClearLevel must be below AlarmLevel"},
        {nullptr, "0.3", "0.5", false, 600, "ClearLevel must be below AlarmLevel"},
        {nullptr, "0.5", nullptr, false, 600, "AlarmLevel and ClearLevel must be set together"},
        {nullptr, "-1", "0.1", false, 600, "AlarmLevel must be a positive number of microsievert per hour"},
        {nullptr, "0.5", "0", false, 600, "ClearLevel must be a positive number of microsievert per hour"},
        {nullptr, "0.5 uSv", "0.1", false, 600, "AlarmLevel must be a positive number of microsievert per hour"},
    };
    for (const Case& c : cases) {
        // Deleting the key first keeps values from the previous case out of this one.
        registry->deleteKey(publish::kFeedKeyPath);
        if (c.window)
            set("SmoothingSeconds", c.window);
        if (c.alarm)
            set("AlarmLevel", c.alarm);
        if (c.clear)
            set("ClearLevel", c.clear);
        const auto r = read();
        const std::string label = std::string(c.window ? c.window : "-") + " " + (c.alarm ? c.alarm : "-") + " " +
                                  (c.clear ? c.clear : "-");
        EXPECT_EQ(r.feed.alarm, c.alarmOn) << label;
        EXPECT_EQ(r.feed.smoothingSeconds, c.smoothing) << label;
        // A bad window falls back to 600 s yet leaves a valid alarm on (case "9"). A missing
        // level, levels that are equal or reversed, and a level that is negative, zero or has a
        // unit suffix all switch the alarm off. Each case gives exactly one problem.
        if (c.problem) {
            ASSERT_EQ(r.problems.size(), 1u) << label;
            // A problem text is the key path, a backslash and the message.
            EXPECT_EQ(r.problems[0], std::string(publish::kFeedKeyPath) + "\\" + c.problem) << label;
        } else {
            EXPECT_TRUE(r.problems.empty()) << label << ": " << (r.problems.empty() ? "" : r.problems[0]);
        }
    }
    // A comma and a dot as decimal separator are accepted side by side in one configuration.
    registry->deleteKey(publish::kFeedKeyPath);
    set("AlarmLevel", "1,5");
    set("ClearLevel", "0.25");
    const auto r = read();
    EXPECT_DOUBLE_EQ(r.feed.alarmLevel, 1.5);
    EXPECT_DOUBLE_EQ(r.feed.clearLevel, 0.25);
}

// --- the cable ---

TEST(UsbSerialOfPort, TheCablesNumberWhereThePortIsUsb)
{
    TempDir dir;
    FakeSysfs sys(dir.path() / "sys");
    // One USB serial port with a serial number, one USB port under cdc_acm with an empty serial
    // number, and one plain UART.
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    sys.usbTty("ttyACM0", "1-2", "2341", "0043", "", "cdc_acm");
    sys.uart("ttyS0", "4");
    const auto dev = dir.path() / "dev";
    std::filesystem::create_directories(dev / "serial");
    writeFile(dev / "ttyUSB0", "");
    // The link mimics a named device link, which has to be resolved to the real tty.
    std::filesystem::create_symlink(dev / "ttyUSB0", dev / "serial" / "detector");
    EXPECT_EQ(platform::usbSerialOfPort(dev / "ttyUSB0", sys.root()), "QXNJR21OA");
    EXPECT_EQ(platform::usbSerialOfPort(dev / "serial" / "detector", sys.root()), "QXNJR21OA") << "through a link";
    EXPECT_EQ(platform::usbSerialOfPort(dev / "ttyACM0", sys.root()), "") << "no serial number";
    EXPECT_EQ(platform::usbSerialOfPort("/dev/ttyS0", sys.root()), "") << "no USB device";
    // A port missing from sysfs gives an empty text just like a port without a USB parent.
    EXPECT_EQ(platform::usbSerialOfPort("/dev/ttyUSB7", sys.root()), "") << "not there";
}

// --- the publisher behind the service, in virtual time ---

class FeedServiceTest : public WatchTest {
protected:
    // The publisher is started before ServiceMain and reaches the service through the context. Its
    // note file lies in the test's folder so its text can be checked.
    void start(publish::FeedConfig feed)
    {
        publish::PublishConfig c;
        c.feed = feed;
        publish::PublisherOptions o;
        o.noteFile = dir.path() / "Quirnwatch.note";
        publisher = std::make_unique<publish::Publisher>(c, events, clock, o);
        publisher->start();
        requests("3", "1", logPath(), "0");
        service = std::make_unique<watch::QuirnService>(
            watch::ServiceContext{*registry, ports, clock, events, {}, false, publisher.get()});
        service->ServiceMain();
        ASSERT_EQ(service->status().state, platform::ServiceState::Running);
    }
    void setRate(double cpm)
    {
        // The simulated detector's options are copied, changed and set back whole.
        auto o = detector->options();
        o.countsPerMinute = cpm;
        detector->setOptions(o);
    }
    // Worker turns until `done`, at most `limit` of virtual time; the time it took.
    platform::Clock::Duration until(const std::function<bool()>& done, platform::Clock::Duration limit)
    {
        const auto from = clock.now();
        // The loop ends when `done` holds, when the limit of virtual time has passed, or when a
        // worker turn fails. Only worker turns move the clock, so the returned duration is virtual
        // time.
        while (!done() && clock.now() - from < limit)
            if (!service->workerTurn())
                break;
        return clock.now() - from;
    }
    std::unique_ptr<publish::Publisher> publisher;
};

TEST_F(FeedServiceTest, SilentDetectorIsLostOnTheServicesJudgementAndBackWithItsRecord)
{
    start({});
    // A first record is needed so that the record age and the loss have a starting point.
    untilRecord();
    auto o = detector->options();
    o.silent = true;
    detector->setOptions(o);
    const auto lostAfter = until([&] { return !publisher->snapshot().feed.detectorConnected; }, 5min);
    EXPECT_FALSE(publisher->snapshot().feed.detectorConnected);
    EXPECT_GE(lostAfter, 30s);
    // The loss comes 40 s after the last record, i.e. three intervals plus the margin; the extra
    // second allows for the turn that notices it.
    EXPECT_LE(lostAfter, 40s + 1s) << "three intervals and the margin";
    EXPECT_GE(*publisher->snapshot().feed.lastRecordAgeSeconds, 40.0);
    EXPECT_NE(readFile(dir.path() / "Quirnwatch.note").find("detector: lost, no record since 2008-11-20T14:05:"),
              std::string::npos);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor an COM-Port 3 seit 40 Sekunden"), 1u);
    // Two more minutes of silence must not repeat the loss event.
    until([] { return false; }, 2min);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor"), 1u) << "one event per loss";

    o.silent = false;
    detector->setOptions(o);
    until([&] { return publisher->snapshot().feed.detectorConnected; }, 5min);
    EXPECT_TRUE(publisher->snapshot().feed.detectorConnected);
    EXPECT_LT(*publisher->snapshot().feed.lastRecordAgeSeconds, 1.0);
    // Once the detector sends again, the note no longer has a detector line at all.
    EXPECT_EQ(readFile(dir.path() / "Quirnwatch.note").find("detector:"), std::string::npos);
    EXPECT_EQ(eventsContaining("sendet wieder Daten"), 1u);
}

TEST_F(FeedServiceTest, SteppedRateRaisesAndClearsTheAlarmOnceEach)
{
    publish::FeedConfig f;
    f.smoothingSeconds = 60;
    f.alarm = true;
    f.alarmLevel = publish::doseRateOf(1000);
    f.clearLevel = publish::doseRateOf(200);
    start(f);
    setRate(20);
    until([] { return false; }, 2min);
    EXPECT_FALSE(publisher->snapshot().feed.alarmOn);
    // The note carries an alarm line even before any alarm.
    EXPECT_NE(readFile(dir.path() / "Quirnwatch.note").find("alarm: off (raised at "), std::string::npos);

    setRate(3000);
    const auto raised = until([&] { return publisher->snapshot().feed.alarmOn; }, 5min);
    EXPECT_TRUE(publisher->snapshot().feed.alarmOn);
    // With the 60 s window full of 20 CPM records, 20 s at 3000 CPM add 1000 to the average and 40
    // s at 20 CPM add about 13, which is above the 1000 CPM level.
    EXPECT_LE(raised, 40s) << "a third of the window's pulses at the high rate is enough";
    EXPECT_EQ(eventsContaining("Alarm: geglättete Dosisleistung"), 1u);
    EXPECT_NE(readFile(dir.path() / "Quirnwatch.note").find("alarm: ON since 2008-11-20T14:"), std::string::npos);
    until([] { return false; }, 2min);
    EXPECT_EQ(eventsContaining("Alarm: geglättete Dosisleistung"), 1u) << "one event per transition";

    setRate(20);
    const auto cleared = until([&] { return !publisher->snapshot().feed.alarmOn; }, 5min);
    EXPECT_FALSE(publisher->snapshot().feed.alarmOn);
    // The average drops below 200 CPM only when the high-rate records have left the 60 s window.
    EXPECT_LE(cleared, 70s) << "once the high records have left the window";
    EXPECT_EQ(eventsContaining("Alarm aufgehoben: geglättete Dosisleistung"), 1u);
    EXPECT_EQ(eventLines().back().substr(0, 2), "4\t") << "information";
}

} // namespace
} // namespace tavrix::test
