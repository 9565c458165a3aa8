/*
 * Tests the in-process serial backend. Bytes written through SerialPorts reach a far end object
 * only after the time one character takes on the line, and replies come back the same way.
 * Everything runs on a virtual clock that moves only when a test advances it. A test far end
 * echoes each byte, records arrivals and can be unplugged. The tests cover timing, reading and
 * putting back bytes, clearing, unplugging and reopening, and ports with no backend.
 */
#include "serial/inprocess_backend.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrix::serial;
using namespace std::chrono_literals;
using tavrix::platform::VirtualClock;
using TimePoint = SerialFarEnd::TimePoint;

namespace {

// A far end that records what arrives and, for each byte, answers with the
// same byte sent back at 2400 baud, 7E1, and can be unplugged.
class EchoFarEnd : public SerialFarEnd {
public:
    void lineChanged(const LineSettings& s) override { line = s; }
    void receive(std::uint8_t byte, TimePoint at) override
    {
        arrived.push_back({byte, at});
        // An echo cannot start before the previous one ends. 'r' arrives at 4'166'666 ns and its
        // echo ends at 8'333'332 ns. 'y' arrives at 8'333'332 ns, so its echo starts then and ends
        // at 12'499'998 ns.
        TimePoint start = outgoing.empty() || outgoing.back().second < at ? at : outgoing.back().second;
        outgoing.push_back({byte, start + characterTime(line)});
    }
    void deliver(TimePoint now, std::deque<std::uint8_t>& into, std::size_t room) override
    {
        // Only bytes whose time has come go across, and at most room of them.
        while (!outgoing.empty() && outgoing.front().second <= now && room-- > 0) {
            into.push_back(outgoing.front().first);
            outgoing.pop_front();
        }
    }
    bool connected(TimePoint) const override { return plugged; }

    LineSettings line{};
    std::vector<std::pair<std::uint8_t, TimePoint>> arrived;
    std::deque<std::pair<std::uint8_t, TimePoint>> outgoing;
    bool plugged = true;
};

class InProcessTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<EchoFarEnd> far = std::make_shared<EchoFarEnd>();
    // No factory, so the only port is the one SetUp attaches.
    SerialPorts ports{clock, nullptr};
    void SetUp() override
    {
        ports.attach(0, std::make_unique<InProcessSerialBackend>(clock, far));
        ASSERT_EQ(ports.SerialOpen(0), 1);
        ASSERT_EQ(ports.SerialSetLine(0, LineSettings{}), 1);
    }
};

TEST(CharacterTime, TenBitTimesAt2400Baud)
{
    // At 2400 baud, 7E1 is 10 bits a character, 10/2400 s, truncated to 4'166'666 ns; 9600 8N1 is
    // also 10 bits, 1'041'666 ns.
    EXPECT_EQ(characterTime(LineSettings{}), 4'166'666ns);
    EXPECT_EQ(characterTime(LineSettings{9600, 8, 1, 'N', 0}), 1'041'666ns);
}

TEST_F(InProcessTest, BytesTakeTheirLineTimeBothWays)
{
    EXPECT_EQ(ports.SerialIsReady(0), 1);
    EXPECT_EQ(far->line, LineSettings{});
    ports.SerialWriteByte(0, 'r');
    ports.SerialWriteByte(0, 'y');
    EXPECT_EQ(ports.SerialIsEmpty(0, 1), 0);   // still on the wire
    EXPECT_TRUE(far->arrived.empty());
    // Two character times: 'r' arrives at 4'166'666 ns and 'y' at 8'333'332 ns.
    clock.advance(8'333'332ns);
    EXPECT_EQ(ports.SerialIsEmpty(0, 1), 1);
    ASSERT_EQ(far->arrived.size(), 2u);
    EXPECT_EQ(far->arrived[1].second.time_since_epoch(), 8'333'332ns);
    // 'r' arrived at 4.17 ms and its echo has just finished; the echo of 'y' is under way.
    EXPECT_EQ(ports.SerialCount(0, 0), 1);
    // The echo of 'y' ends at 12'499'998 ns, so 1 ns short of that the count is still 1.
    clock.advance(4'166'665ns);
    EXPECT_EQ(ports.SerialCount(0, 0), 1);
    clock.advance(1ns);
    EXPECT_EQ(ports.SerialCount(0, 0), 2);
}

TEST_F(InProcessTest, ReadUnreadAndClear)
{
    for (char c : std::string("abc"))
        ports.SerialWriteByte(0, static_cast<std::uint8_t>(c));
    // 100 ms on the virtual clock covers three bytes out and their echoes back, about 25 ms.
    ports.SerialDelay(100);
    ASSERT_EQ(ports.SerialCount(0, 0), 3);
    std::uint8_t b = 0;
    ASSERT_EQ(ports.SerialReadByte(0, &b), 1);
    EXPECT_EQ(b, 'a');
    // The byte goes back to the front, so it is counted and read first again.
    EXPECT_EQ(ports.SerialUnreadByte(0, b), 1);
    EXPECT_EQ(ports.SerialCount(0, 0), 3);
    ASSERT_EQ(ports.SerialReadByte(0, &b), 1);
    EXPECT_EQ(b, 'a');
    ports.SerialClear(0, 0);
    EXPECT_EQ(ports.SerialCount(0, 0), 0);
    b = 0x42;
    // A failed read leaves the output byte as it was.
    EXPECT_EQ(ports.SerialReadByte(0, &b), 0);
    EXPECT_EQ(b, 0x42);

    ports.SerialWriteByte(0, 'z');
    ports.SerialClear(0, 1);   // dropped before it left
    ports.SerialDelay(100);
    // 'z' was dropped before sending, so only a, b and c ever reached the far end.
    EXPECT_EQ(far->arrived.size(), 3u);
    EXPECT_EQ(ports.SerialIsEmpty(0, 1), 1);
}

TEST_F(InProcessTest, UnpluggedDeviceFailsQuietly)
{
    far->plugged = false;
    // While unplugged, each call answers 0 and the transmit side reports empty; opening fails
    // until the device is back.
    EXPECT_EQ(ports.SerialIsReady(0), 0);
    EXPECT_EQ(ports.SerialWriteByte(0, 'b'), 0);
    EXPECT_EQ(ports.SerialCount(0, 0), 0);
    EXPECT_EQ(ports.SerialIsEmpty(0, 1), 1);
    EXPECT_EQ(ports.SerialOpen(0), 0);
    far->plugged = true;
    EXPECT_EQ(ports.SerialOpen(0), 1);
    EXPECT_EQ(ports.SerialSetLine(0, LineSettings{}), 1);
    EXPECT_EQ(ports.SerialIsReady(0), 1);
}

// Like a real port whose device was pulled out: once gone it stays gone,
// even when the device is back, until the port is opened again.
TEST_F(InProcessTest, PortWhoseDeviceWentStaysGoneUntilReopened)
{
    far->plugged = false;
    EXPECT_EQ(ports.SerialIsReady(0), 0);
    far->plugged = true;
    // Plugging back in is not enough; the port stays failed until SerialOpen and SerialSetLine.
    EXPECT_EQ(ports.SerialIsReady(0), 0);
    EXPECT_EQ(ports.SerialWriteByte(0, 'b'), 0);
    EXPECT_EQ(ports.SerialOpen(0), 1);
    EXPECT_EQ(ports.SerialIsReady(0), 0) << "the line is set again after reopening";
    EXPECT_EQ(ports.SerialSetLine(0, LineSettings{}), 1);
    EXPECT_EQ(ports.SerialIsReady(0), 1);
    EXPECT_EQ(ports.SerialWriteByte(0, 'b'), 1);
}

TEST(SerialPorts, UnknownPortsAnswerNothing)
{
    VirtualClock clock;
    // The factory gives no backend for any port, so port 9 answers like a closed port.
    SerialPorts ports(clock, [](Port) { return nullptr; });
    EXPECT_EQ(ports.SerialOpen(9), 0);
    EXPECT_EQ(ports.SerialIsReady(9), 0);
    EXPECT_EQ(ports.SerialCount(9, 0), 0);
    std::uint8_t b = 1;
    EXPECT_EQ(ports.SerialReadByte(9, &b), 0);
    EXPECT_EQ(ports.SerialWriteByte(9, 'x'), 0);
    EXPECT_EQ(ports.SerialIsEmpty(9, 1), 1);
}

} // namespace
