// A detector that goes away and comes back, or falls silent: the service
// says so once, tries the port again at growing waits on the clock, and
// reads the device again as soon as it is back.
#include "watch_fixture.h"

#include <algorithm>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;
using platform::ServiceState;

constexpr const char* kGone =
    "COM-Port 3 nicht mehr bereit: Verbindung zum Detektor verloren ! Der Dienst öffnet ihn wieder, sobald er "
    "zurück ist";
constexpr const char* kBack = "COM-Port 3 wieder bereit: Verbindung zum Detektor wiederhergestellt, Zeitintervall "
                              "neu gesendet";

TEST_F(WatchTest, PulledDetectorIsToldOnceAndReadAgainWithinOneIntervalOfItsReturn)
{
    started();
    untilRecord();
    turns(10);   // two seconds into the next interval
    const std::string logBefore = readFile(logPath());
    pull();
    turns(5 * 60 * 5);   // five minutes away
    EXPECT_EQ(eventsContaining("\t" + std::string(kGone) + "\t"), 1u);
    EXPECT_EQ(eventLines().back().substr(0, 2), "1\t");
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), kGone);
    EXPECT_EQ(service->status().state, ServiceState::Running);
    EXPECT_EQ(stored("RES_SERVICE_TIMESTAMP"), stamp());   // the heartbeat goes on
    EXPECT_EQ(readFile(logPath()), logBefore);

    detector->forgetReceived();
    plugIn();
    const auto back = clock.now();
    while (readFile(logPath()) == logBefore && clock.now() - back < 60s)
        ASSERT_TRUE(service->workerTurn());
    EXPECT_LE(clock.now() - back, 10s + 400ms) << "read again within one interval";
    EXPECT_EQ(sentToDevice().substr(0, 1), "1") << "the interval sent again after reopening";
    EXPECT_EQ(eventsContaining("\t" + std::string(kBack) + "\t"), 1u);
    EXPECT_EQ(eventsContaining("Verbindung zum Detektor verloren"), 1u);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE").rfind("Zyklisch empfangene Daten : \"I000A", 0), 0u);

    // A second pull is a loss of its own, told again.
    turns(50);
    pull();
    turns(100);
    plugIn();
    turns(100);
    EXPECT_EQ(eventsContaining("Verbindung zum Detektor verloren"), 2u);
    EXPECT_EQ(eventsContaining("Verbindung zum Detektor wiederhergestellt"), 2u);
}

// The interval applied while the device was away is the one sent when it
// is back.
TEST_F(WatchTest, IntervalChangedWhileTheDetectorIsAwayIsSentWhenItIsBack)
{
    started();
    turns(3);
    pull();
    turns(10);
    put("REQ_INTERVALL", "3");
    turns(10);
    detector->forgetReceived();
    plugIn();
    turns(40);   // eight seconds: the tries come 1, 3 and 7 s after the loss
    EXPECT_EQ(sentToDevice(), "3");
    EXPECT_EQ(detector->onlineInterval(), 60);
}

// A detector that is not in online mode is silent too: told once, the
// interval sent again at waits growing to a minute, welcomed back when it
// talks.
TEST_F(WatchTest, SilentDetectorIsToldOnceTriedAtGrowingWaitsAndWelcomedBack)
{
    started();
    untilRecord();
    auto o = detector->options();
    o.silent = true;
    detector->setOptions(o);
    detector->forgetReceived();
    turns(5 * 60 * 10);   // ten minutes
    const std::string silent = "Keine Daten vom Detektor an COM-Port 3 seit 40 Sekunden ! Ist er im Online-Modus ?";
    EXPECT_EQ(eventsContaining("\t" + silent + "\t"), 1u);
    EXPECT_EQ(eventLines().back().substr(0, 2), "2\t");
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), silent);
    // Tries 1, 3, 7, 15, 31, 63 and then every 60 s after the silence was found.
    const std::string sent = sentToDevice();
    EXPECT_EQ(sent, std::string(sent.size(), '1'));
    EXPECT_GE(sent.size(), 10u);
    EXPECT_LE(sent.size(), 16u);

    o.silent = false;
    detector->setOptions(o);
    untilRecord();
    EXPECT_EQ(eventsContaining("\tDetektor an COM-Port 3 sendet wieder Daten\t"), 1u);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor"), 1u);
    const std::string log = readFile(logPath());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 24);   // two records
}

TEST_F(WatchTest, SilenceIsCountedFromTheLongerIntervalAfterAChange)
{
    started("3");
    untilRecord();
    put("REQ_INTERVALL", "1");
    // The running minute ends first; 3 x 60 s + 10 s is the bound until then.
    auto o = detector->options();
    o.silent = true;
    detector->setOptions(o);
    turns(5 * 150);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor"), 0u);
    turns(5 * 60);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor"), 1u);
}

} // namespace
} // namespace tavrix::test
