// Requests the service refuses (an interval that is no interval command, a
// port number outside 1-255) and what Interrogate reports.
#include "watch_fixture.h"

#include "watch/requests.h"

#include <algorithm>

namespace tavrix::test {
namespace {

using platform::ServiceState;

struct IntervalCase {
    const char* value;
    bool valid;
    char command;   // sent when valid
};
const IntervalCase kIntervalCases[] = {
    {"1", true, '1'},    {"2", true, '2'},   {"3", true, '3'},   {"30", true, '3'},
    {"", true, '1'},     {"zehn", false, 0}, {"z", false, 0},    {"s", false, 0},
    {"b", false, 0},     {"4", false, 0},    {" 1", false, 0},
};

TEST(IntervalRequest, OnlyTheThreeIntervalCommandsPass)
{
    for (const IntervalCase& c : kIntervalCases) {
        EXPECT_EQ(watch::validIntervalRequest(c.value), c.valid) << '"' << c.value << '"';
        if (c.valid) {
            EXPECT_EQ(watch::intervalCommand(c.value), c.command) << '"' << c.value << '"';
        }
    }
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// At start an interval that is not one of the commands stops the service
// before anything reaches the device; the empty text is a missing request.
TEST_F(WatchTest, StartWithAnIntervalThatIsNoCommandSendsNothingAndStops)
{
    for (const IntervalCase& c : kIntervalCases) {
        if (!*c.value)
            continue;
        detector->forgetReceived();
        const std::size_t eventsBefore = eventLines().size();
        requests("3", c.value, logPath(), "0");
        service = makeService();
        service->ServiceMain();
        ports.SerialIsEmpty(kWatchPort, serial::kDirTransmit);   // the line carries what was sent
        const std::string label = std::string("\"") + c.value + '"';
        if (c.valid) {
            EXPECT_EQ(service->status().state, ServiceState::Running) << label;
            EXPECT_EQ(sentToDevice(), std::string(1, c.command)) << label;
        } else {
            EXPECT_EQ(service->status().state, ServiceState::Stopped) << label;
            EXPECT_EQ(sentToDevice(), "") << label;
            EXPECT_FALSE(detector->cleared()) << label;
            const std::string message = "Stop wegen ungültigem Zeitintervall \"" + std::string(c.value) +
                                        "\" in REQ_INTERVALL ! Erlaubt sind 1, 2 oder 3";
            EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), message) << label;
            const auto lines = eventLines();
            ASSERT_EQ(lines.size(), eventsBefore + 1) << label;
            EXPECT_EQ(lines.back().substr(0, 2), "1\t") << label;
            EXPECT_NE(lines.back().find("\t" + message + "\t"), std::string::npos) << label;
        }
        service.reset();
    }
}

// While running, a changed interval that is not a command is refused once:
// nothing is sent, one message and one error event, and the device keeps
// the interval it had.
TEST_F(WatchTest, ChangedIntervalThatIsNoCommandIsRefusedOnceAndTheOldOneStays)
{
    auto o = detector->options();
    o.silent = true;   // no record overwrites the message
    detector->setOptions(o);
    for (const IntervalCase& c : kIntervalCases) {
        const std::string label = std::string("\"") + c.value + '"';
        detector->forgetReceived();
        started("2");
        turns(3);
        ASSERT_EQ(sentToDevice(), "22") << label;
        const std::size_t eventsBefore = eventLines().size();
        put("REQ_INTERVALL", c.value);
        turns(12);   // six registry passes, each finding the value again
        if (c.valid) {
            // "2" is the interval already applied: no change.
            const std::string expected = std::string(c.value) == "2" ? "22" : std::string("22") + c.command;
            EXPECT_EQ(sentToDevice(), expected) << label;
            EXPECT_EQ(eventLines().size(), eventsBefore) << label;
        } else {
            EXPECT_EQ(sentToDevice(), "22") << label;
            EXPECT_EQ(detector->onlineInterval(), 30) << label;
            EXPECT_FALSE(detector->cleared()) << label;
            const std::string message = "Ungültiges Zeitintervall \"" + std::string(c.value) +
                                        "\" in REQ_INTERVALL ! Erlaubt sind 1, 2 oder 3";
            EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), message) << label;
            const auto lines = eventLines();
            EXPECT_EQ(lines.size(), eventsBefore + 1) << label;
            EXPECT_EQ(countContaining(lines, "\t" + message + "\t"), 1u) << label;
        }
        service.reset();
    }
}

TEST_F(WatchTest, AValidIntervalAfterARefusedOneIsAppliedAndARepeatedRefusalIsToldAgain)
{
    started("2");
    turns(3);
    put("REQ_INTERVALL", "zehn");
    turns(6);
    put("REQ_INTERVALL", "3");
    turns(4);
    EXPECT_EQ(sentToDevice(), "223");
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Anforderung 'Umstellung auf neues Zeitintervall'");
    put("REQ_INTERVALL", "zehn");
    turns(4);
    EXPECT_EQ(sentToDevice(), "223");
    EXPECT_EQ(countContaining(eventLines(), "Ungültiges Zeitintervall \"zehn\""), 2u);
}

// Only 1 to 255 name a port; anything else is refused before a port is
// opened, instead of being cut to eight bits.
TEST_F(WatchTest, ComNumOutsideOneTo255IsRefusedWithoutOpeningAPort)
{
    struct Case { const char* comnum; ServiceState state; int opened; const char* message; };
    const Case cases[] = {
        {"3", ServiceState::Running, 2, "Gewünschter COM-Port 3 ist verfügbar !"},
        {"1", ServiceState::Stopped, 0, "Stop wegen 'Gewünschter COM-Port 1 nicht verfügbar' !"},
        {"255", ServiceState::Stopped, 254, "Stop wegen 'Gewünschter COM-Port 255 nicht verfügbar' !"},
        {"0", ServiceState::Stopped, -1, nullptr},
        {"256", ServiceState::Stopped, -1, nullptr},
        {"257", ServiceState::Stopped, -1, nullptr},
        {"263", ServiceState::Stopped, -1, nullptr},
        {"-1", ServiceState::Stopped, -1, nullptr},
        {"abc", ServiceState::Stopped, -1, nullptr},
        {"3x", ServiceState::Stopped, -1, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = std::string("\"") + c.comnum + '"';
        openedPorts.clear();
        detector->forgetReceived();
        const std::size_t eventsBefore = eventLines().size();
        requests(c.comnum, "1", logPath(), "0");
        // Each case on a serial library of its own, so every open shows.
        serial::SerialPorts own{clock, [this](serial::Port p) -> std::unique_ptr<serial::SerialBackend> {
                                    openedPorts.push_back(p);
                                    if (p != kWatchPort)
                                        return nullptr;
                                    return std::make_unique<serial::InProcessSerialBackend>(clock, farEnd);
                                }};
        service = std::make_unique<watch::QuirnService>(
            watch::ServiceContext{*registry, own, clock, events, {}, false});
        service->ServiceMain();
        EXPECT_EQ(service->status().state, c.state) << label;
        const std::string message = c.message ? c.message
                                              : "Stop wegen ungültiger COM-Port-Nummer \"" + std::string(c.comnum) +
                                                    "\" in REQ_COMNUM ! Erlaubt sind 1 bis 255";
        EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), message) << label;
        if (c.opened >= 0) {
            EXPECT_EQ(openedPorts, std::vector<serial::Port>{static_cast<serial::Port>(c.opened)}) << label;
        } else {
            EXPECT_TRUE(openedPorts.empty()) << label;
            EXPECT_EQ(sentToDevice(), "") << label;
            const auto lines = eventLines();
            ASSERT_EQ(lines.size(), eventsBefore + 1) << label;
            EXPECT_EQ(lines.back().substr(0, 2), "1\t") << label;
            EXPECT_NE(lines.back().find("\t" + message + "\t"), std::string::npos) << label;
        }
        service.reset();
    }
}

// A service manager is told the state the service is in: a paused service
// stays paused when asked.
TEST_F(WatchTest, InterrogateReportsTheCurrentStateUnchanged)
{
    started();
    service->ServiceCtrlHandler(watch::Control::Interrogate);
    EXPECT_EQ(reports.back(), ServiceState::Running);
    service->ServiceCtrlHandler(watch::Control::Pause);
    ASSERT_EQ(reports.back(), ServiceState::Paused);
    const std::size_t before = reports.size();
    service->ServiceCtrlHandler(watch::Control::Interrogate);
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back(), ServiceState::Paused);
    EXPECT_EQ(service->status().state, ServiceState::Paused);
    EXPECT_FALSE(service->workerRunning());
    service->ServiceCtrlHandler(watch::Control::Continue);
    service->ServiceCtrlHandler(watch::Control::Interrogate);
    EXPECT_EQ(reports.back(), ServiceState::Running);
}

} // namespace
} // namespace tavrix::test
