// The command protocol in virtual time against a scripted device.
#include "link_fixture.h"

#include <algorithm>

using namespace tavrix;
using namespace tavrix::test;
using device::ReadResult;
using namespace std::chrono_literals;

namespace {

class Protocol : public LinkTest {
protected:
    ReadResult read()
    {
        link.TestPort(0);
        return link.ReadFromQuirn(0);
    }
};

TEST_F(Protocol, TestPortOpensAndConfigures)
{
    EXPECT_TRUE(link.TestPort(0));
    device->plugged = false;
    EXPECT_FALSE(link.TestPort(0));
    EXPECT_FALSE(link.TestPort(5));   // no backend at all
}

TEST_F(Protocol, OnlineModeStopsBeforeB)
{
    usb();
    device->answers['s'] = "S003C0017000005\r\n";
    device->answers['b'] = dumpText(7070);
    EXPECT_EQ(read(), ReadResult::OnlineMode);
    EXPECT_EQ(device->receivedText(), "s");
    EXPECT_TRUE(host.boxes().empty());   // the download explains it
}

TEST_F(Protocol, Rs232GetsFourWakeUpLettersAndUsbNone)
{
    struct Case { bool rs232; const char* expected; double wakeSeconds; };
    for (const Case c : {Case{true, "sryryb", 4.0}, Case{false, "sb", 0.0}}) {
        device::ProgramState fresh;
        state = fresh;
        c.rs232 ? rs232() : usb();
        device->received.clear();
        device->answers['b'] = dumpText(7070);
        const double t0 = seconds();
        EXPECT_EQ(read(), ReadResult::Received) << c.expected;
        EXPECT_EQ(device->receivedText(), c.expected);
        if (c.rs232) {
            // One letter a second after the ten-second online check.
            ASSERT_EQ(device->received.size(), 6u);
            for (int i = 1; i <= 4; ++i) {
                double at = std::chrono::duration<double>(device->received[i].second.time_since_epoch()).count() - t0;
                EXPECT_NEAR(at, 10.0 + (i - 1), 0.01);
            }
        }
        const double bAt = std::chrono::duration<double>(device->received.back().second.time_since_epoch()).count() - t0;
        EXPECT_NEAR(bAt, 10.0 + c.wakeSeconds, 0.01);
    }
}

TEST_F(Protocol, NoReplyGivesUpAfterAboutTenSeconds)
{
    usb();
    view.readEnabled = false;
    EXPECT_EQ(read(), ReadResult::Failed);
    EXPECT_EQ(host.lastStatus(), "    Error : No reply from Tavrix !");
    EXPECT_TRUE(view.readEnabled);
    // 10 s online check, 100 polls of 100 ms, 2 s pause.
    EXPECT_NEAR(seconds(), 10.0 + 10.0 + 2.0, 0.05);
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(Protocol, AByteFirstSeenOnTheHundredthPollIsNoReply)
{
    usb();
    // "b" arrives at 10.004 s; the polls read at +0.0 ... +9.9 s.
    device->answers['b'] = "";
    link.TestPort(0);
    auto bArrives = std::chrono::nanoseconds(10'000'000'000LL + 4'166'666);
    device->send("x", platform::Clock::TimePoint(bArrives + std::chrono::milliseconds(9'850)));
    EXPECT_EQ(link.ReadFromQuirn(0), ReadResult::Failed);
}

TEST_F(Protocol, ExactlyEnoughBytesAndOneTooFew)
{
    struct Case { std::size_t waiting; ReadResult expected; };
    for (const Case c : {Case{7069, ReadResult::Received}, Case{7068, ReadResult::Failed}}) {
        host.clear();
        device->answers['b'] = dumpText(c.waiting);
        EXPECT_EQ(read(), c.expected) << c.waiting;
        if (c.expected == ReadResult::Failed) {
            ASSERT_EQ(host.boxes().size(), 1u);
            const auto box = host.boxes()[0];
            EXPECT_EQ(box.caption, "Transmission error !");
            EXPECT_EQ(box.icon, platform::MsgIcon::Error);
            EXPECT_EQ(box.text, "There were read7069 chars from Tavrix.\nBut expected were 7070 chars !\n"
                                "Please repeat the transmission !");
            EXPECT_EQ(host.lastStatus(), box.text);
        } else {
            EXPECT_TRUE(host.boxes().empty());
            EXPECT_TRUE(state.rxText() == dumpText(c.waiting));
        }
    }
}

// The idle counter is never reset: eleven unchanged cycles end the receive
// loop even when fresh bytes came in between.
TEST_F(Protocol, ElevenUnchangedCyclesInAllEndTheLoop)
{
    usb();
    device->answers['b'] = "";
    link.TestPort(0);
    const auto bAt = platform::Clock::TimePoint(std::chrono::nanoseconds(10'004'166'666));
    // Bursts of 20 characters every 6 s: each gap holds several idle cycles.
    for (int burst = 0; burst < 20; ++burst)
        device->send(std::string(20, 'x'), bAt + std::chrono::seconds(6 * burst));
    EXPECT_EQ(link.ReadFromQuirn(0), ReadResult::Failed);
    // Without the rule the loop would have waited for all 400 characters.
    EXPECT_LT(state.gRxCount, 400);
    EXPECT_GT(state.gRxCount, 20);
}

TEST_F(Protocol, MoreThanTheBufferHoldsNeverOverrunsIt)
{
    usb();
    device->answers['b'] = "";
    link.TestPort(0);
    // 9000 bytes at once, right after "b".
    device->burst(dumpText(9000), platform::Clock::TimePoint(std::chrono::milliseconds(10'005)));
    EXPECT_EQ(link.ReadFromQuirn(0), ReadResult::Received);
    EXPECT_EQ(state.gRxCount, 9000);
    EXPECT_EQ(state.gRxBuffer[device::kRxBufferSize], 0);
    EXPECT_TRUE(state.rxText() == dumpText(9000).substr(0, device::kRxBufferSize));
    EXPECT_EQ(ports.SerialCount(0, 0), 0);   // the rest was discarded
}

TEST_F(Protocol, WriteQuirnStringPacesOneCharacterASecond)
{
    link.TestPort(0);
    EXPECT_TRUE(link.WriteQuirnString("U1405"));
    EXPECT_EQ(host.statuses().front(), "Output to Tavrix : \"U1405\"");
    EXPECT_EQ(device->receivedText(), "U1405");
    for (std::size_t i = 1; i < device->received.size(); ++i)
        EXPECT_EQ(device->received[i].second - device->received[i - 1].second, std::chrono::seconds(1));
    EXPECT_STREQ(state.gTxBuffer.data(), "U1405");
}

TEST_F(Protocol, CommandLongerThanTheBufferIsRefusedWhole)
{
    link.TestPort(0);
    EXPECT_FALSE(link.WriteQuirnString("D2011081405"));
    clock.sleepMs(100);
    ports.SerialCount(0, 0);
    EXPECT_EQ(device->receivedText(), "");
    EXPECT_EQ(state.gTxBuffer[device::kTxBufferSize], 0);
}

// The waits in which the window takes no input still let it repaint: each
// status text is set before the blocked wait that follows it, so it shows.
TEST_F(Protocol, StatusTextsComeBeforeTheBlockedWaitsThatShowThem)
{
    rs232();
    device->answers['b'] = dumpText(7070);
    device->answers['v'] = "V3.30 K5\r\n";
    ASSERT_EQ(read(), ReadResult::Received);
    ASSERT_TRUE(link.WriteQuirnString("v"));
    ASSERT_TRUE(link.ReadQuirnString());

    struct Case { std::string status; std::chrono::milliseconds firstWait; };
    const Case cases[] = {
        {"    Reading data from Tavrix .... Checking for ONLINE-MODE  ... (app. for 10 seconds)", 10'000ms},
        {"    Reading data from Tavrix .... initiate port (app. 6 seconds)", 1000ms},
        {"    Reading data from Tavrix .... initiate transfer to PC", 100ms},
        {"Output to Tavrix : \"v\"", 1000ms},
    };
    const auto& events = host.events();
    const auto& waits = host.blockedWaits();
    for (const auto& c : cases) {
        const auto at = std::find_if(events.begin(), events.end(),
                                     [&](const auto& e) { return e.text == c.status; });
        ASSERT_NE(at, events.end()) << c.status;
        const auto shown = static_cast<std::size_t>(at - events.begin()) + 1;
        // The first blocked wait after the status was set, before anything else is shown.
        const auto wait = std::find_if(waits.begin(), waits.end(), [&](const auto& w) { return w.after >= shown; });
        ASSERT_NE(wait, waits.end()) << c.status;
        EXPECT_EQ(wait->length, c.firstWait) << c.status;
        const auto next = std::find_if(at + 1, events.end(), [](const auto& e) {
            return e.kind == platform::ScriptedHost::Event::Kind::Status;
        });
        EXPECT_LE(wait->after, static_cast<std::size_t>(next - events.begin())) << c.status;
    }
    // Online check and wake-up: 14 s in which the window repaints but takes no input.
    platform::Clock::Duration blocked{};
    for (const auto& w : waits)
        blocked += w.length;
    EXPECT_GE(blocked, 14s);
}

TEST_F(Protocol, ReplyTexts)
{
    struct Case { std::string reply; bool ok; std::string gReply; };
    const Case cases[] = {
        {"V3.30 K5\r\n", true, "V3.30 K5\r\n"},
        {std::string(4, '\0'), true, "Function not implemented ! NULL byte read."},
        {"", false, "old"},
        // Still coming when the longest reply would have ended: no reply.
        {"V3.30 K5\r\n" + std::string(2000, '#'), false, "old"},
    };
    for (const auto& c : cases) {
        device->answers['v'] = c.reply;
        state.gReply = "old";
        link.TestPort(0);
        ASSERT_TRUE(link.WriteQuirnString("v"));
        EXPECT_EQ(link.ReadQuirnString(), c.ok) << c.gReply;
        EXPECT_EQ(state.gReply, c.gReply);
        EXPECT_EQ(state.rxText(), "");
    }
}

} // namespace
