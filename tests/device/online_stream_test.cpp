/*
 * Tests how online records are read from serial port 4, decoded, validated, and how the one-byte
 * online commands go out. The port is backed by an in-process backend whose far end, QueuedBytes,
 * hands over whatever is pending regardless of virtual time. poll appends text to that pending
 * string, then runs ReadOnlineRecord, so each test controls exactly what is waiting. From the
 * cases, an 'I' record is the kind letter, a four-digit hex interval and a six-digit hex pulse
 * count; an 'S' record adds four hex digits of elapsed seconds before the pulses.
 */
#include "serial/inprocess_backend.h"
#include "device/online_stream.h"

#include <gtest/gtest.h>

using namespace tavrix::serial;
using namespace tavrix::device;
using tavrix::platform::VirtualClock;

namespace {

// A far end whose bytes are all on hand at once.
class QueuedBytes : public SerialFarEnd {
public:
    // Collects every command byte the program writes, so a test can compare the bytes sent as one
    // string.
    void receive(std::uint8_t byte, TimePoint) override { sent += static_cast<char>(byte); }
    // Ignores the time and moves up to `room` pending characters, oldest first. Anything left over
    // stays pending for the next call.
    void deliver(TimePoint, std::deque<std::uint8_t>& into, std::size_t room) override
    {
        while (!pending.empty() && room-- > 0) {
            into.push_back(static_cast<std::uint8_t>(pending.front()));
            pending.erase(0, 1);
        }
    }
    std::string pending;
    std::string sent;
};

class OnlineStream : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<QueuedBytes> device = std::make_shared<QueuedBytes>();
    SerialPorts ports{clock, nullptr};
    void SetUp() override
    {
        ports.attach(4, std::make_unique<InProcessSerialBackend>(clock, device));
        ports.SerialOpen(4);
        ports.SerialSetLine(4, LineSettings{});
    }
    OnlineRead poll(const std::string& waiting)
    {
        device->pending += waiting;
        return ReadOnlineRecord(ports, 4);
    }
};

TEST_F(OnlineStream, CyclicRecord)
{
    // 003C is 60 seconds of interval and 00001F is 31 pulses. For a cyclic record the covered time
    // is the whole interval.
    auto read = poll("I003C00001F\r\n");
    ASSERT_EQ(read.result, OnlineRead::Result::Record);
    EXPECT_EQ(read.text.size(), 14u);   // 13 waiting and the one read more
    EXPECT_TRUE(ValidateOnlineRecord(read.text));
    auto r = DecodeOnlineRecord(read.text, {});
    EXPECT_EQ(r.kind, 'I');
    EXPECT_EQ(r.text, "I003C00001F");
    EXPECT_EQ(r.interval, 60);
    EXPECT_EQ(r.pulses, 31);
    EXPECT_EQ(r.coveredSeconds, 60);
    // After a complete record nothing is left in the receive queue.
    EXPECT_EQ(ports.SerialCount(4, 0), 0);
}

TEST_F(OnlineStream, InterimRecord)
{
    // 003C is 60, 0017 is 23 elapsed seconds and 000005 is 5 pulses. For an interim record the
    // covered time is the 23 elapsed seconds, not the interval.
    auto read = poll("S003C0017000005\r\n");
    ASSERT_EQ(read.result, OnlineRead::Result::Record);
    auto r = DecodeOnlineRecord(read.text, {});
    EXPECT_EQ(r.kind, 'S');
    EXPECT_EQ(r.text, "S003C0017000005");
    EXPECT_EQ(r.interval, 60);
    EXPECT_EQ(r.elapsedSeconds, 23);
    EXPECT_EQ(r.pulses, 5);
    EXPECT_EQ(r.coveredSeconds, 23);
}

// Without the closing "\n" the read reports Nothing and leaves all twelve bytes queued. Sending
// the missing byte later completes the same record.
TEST_F(OnlineStream, IncompleteRecordStaysQueued)
{
    EXPECT_EQ(poll("I003C00001F\r").result, OnlineRead::Result::Nothing);   // twelve bytes
    EXPECT_EQ(ports.SerialCount(4, 0), 12);
    EXPECT_EQ(poll("").result, OnlineRead::Result::Nothing);
    auto read = poll("\n");
    ASSERT_EQ(read.result, OnlineRead::Result::Record);
    EXPECT_EQ(DecodeOnlineRecord(read.text, {}).pulses, 31);
    EXPECT_EQ(poll("").result, OnlineRead::Result::Nothing);   // nothing waiting
}

// The first byte '3' is not a record letter. The whole queue is dropped, including the partial
// "I003C", and the next full record then reads cleanly.
TEST_F(OnlineStream, ResynchronisesAfterABadFirstByte)
{
    EXPECT_EQ(poll("3C00001F\r\nI003C").result, OnlineRead::Result::Discarded);
    EXPECT_EQ(ports.SerialCount(4, 0), 0);
    auto read = poll("I000A000003\r\n");
    ASSERT_EQ(read.result, OnlineRead::Result::Record);
    auto r = DecodeOnlineRecord(read.text, {});
    EXPECT_EQ(r.interval, 10);
    EXPECT_EQ(r.pulses, 3);
}

// Only the first of two queued records is returned, and the second is flushed from the port.
TEST_F(OnlineStream, SurplusIsDiscardedAndTheFirstRecordCounts)
{
    auto read = poll("I003C00001F\r\nI003C000020\r\n");
    ASSERT_EQ(read.result, OnlineRead::Result::Record);
    EXPECT_EQ(ports.SerialCount(4, 0), 0);
    EXPECT_EQ(DecodeOnlineRecord(read.text, {}).pulses, 31);
    // The service's check reaches past the first record and rejects it.
    EXPECT_FALSE(ValidateOnlineRecord(read.text));
}

TEST(OnlineDecode, FieldsAndValidation)
{
    struct Case {
        const char* raw;
        long interval, pulses;
        bool valid;
    };
    // FFFF gives 65535 and FFFFFF gives 16777215. In "0000G1" the conversion stops at G and yields
    // 0. In "00012G" it yields 0x12, which is 18.
    const Case cases[] = {
        {"I003c00001f\r\n", 60, 31, true},          // lower case
        {"IFFFFFFFFFF\r\n", 65535, 16777215, true},  // widest values
        {"I003C0000G1\r\n", 60, 0, false},           // non-hex: converts up to it
        {"I003C00012G\r\n", 60, 0x12, false},
        {"I 03C00001F\r\n", 0x3C, 31, false},         // a blank is skipped by the conversion
    };
    for (const auto& c : cases) {
        std::string raw = std::string(c.raw) + '\0';
        auto r = DecodeOnlineRecord(raw, {});
        EXPECT_EQ(r.interval, c.interval) << c.raw;
        EXPECT_EQ(r.pulses, c.pulses) << c.raw;
        EXPECT_EQ(ValidateOnlineRecord(raw), c.valid) << c.raw;
    }
}

// Each command puts exactly one byte on the line: '1', '3' and 's' in turn. The sleep and the
// count poll let the bytes reach the far end before the check.
TEST_F(OnlineStream, CommandsAreSingleBytes)
{
    SendOnlineCommand(ports, 4, OnlineCommand::Interval10s);
    SendOnlineCommand(ports, 4, OnlineCommand::Interval60s);
    SendOnlineCommand(ports, 4, OnlineCommand::Interim);
    clock.sleepMs(100);
    ports.SerialCount(4, 0);
    EXPECT_EQ(device->sent, "13s");
}

} // namespace
