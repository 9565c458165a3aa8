// The simulated detector behind the in-process serial backend, in virtual
// time: the computer's side talks to it through the ten serial operations.
#include "sim/detector.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrix;
using namespace tavrix::sim;
using namespace std::chrono;
using namespace std::chrono_literals;
using platform::VirtualClock;
using Model = DetectorOptions::Model;

namespace {

// One character at 2400 baud with 7 data bits, even parity and one stop bit is 10 bits on the line
// (start, 7 data, parity, stop): 10 / 2400 s = 4.1666… ms, cut to whole nanoseconds.
constexpr auto kChar = 4'166'666ns;   // one character at 2400 baud 7E1

// A listing of the usual size: one header line and 128 data lines of 53
// characters, CR LF after each: 7070 characters.
std::string sampleListing(char digit = '5')
{
    std::string text = "TAVRIX Protokoll  SN 123456\r\n";
    // Pads or cuts the header to 28 characters so that, with the CR LF appended next, the header
    // line is exactly 30 characters whatever the header text is.
    text.resize(30 - 2, ' ');
    text += "\r\n";
    for (int line = 0; line < 128; ++line) {
        char address[8];
        // Four hex digits of the line's byte offset plus ": ", always 6 characters; the last line,
        // 127, gives "07F0: ".
        std::snprintf(address, sizeof address, "%04X: ", line * 16);
        std::string data = address;
        // Sixteen two-digit pairs with a space between them but not after the last: 32 + 15 = 47
        // characters, so each data line is 6 + 47 + 2 = 55 and the listing is 30 + 128 × 55 =
        // 7070.
        for (int i = 0; i < 16; ++i)
            data += std::string(2, digit) + (i < 15 ? " " : "");
        text += data + "\r\n";
    }
    return text;
}

class DetectorTest : public ::testing::Test {
protected:
    // Virtual time zero is 2008-11-20 10:00:00.
    VirtualClock clock{sys_days{2008y / 11 / 20} + 10h};
    serial::SerialPorts ports{clock, nullptr};
    // Shared with the in-process backend, so the test can read what the detector received and
    // change its options while the port talks to it.
    std::shared_ptr<SimulatedTavrix> device;

    // A count rate of zero keeps every pulse field in online records at 000000, so whole records
    // can be compared as text.
    static DetectorOptions options(Model model = Model::Usb)
    {
        DetectorOptions o;
        o.model = model;
        o.listing = sampleListing();
        o.countsPerMinute = 0;
        return o;
    }
    // Each call builds a fresh detector and attaches a new backend to port 0 in place of the one
    // before, so test cases that call it in a loop start from a plugged-in, idle device.
    void plug(DetectorOptions o)
    {
        device = std::make_shared<SimulatedTavrix>(clock, std::move(o));
        ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
        ASSERT_EQ(ports.SerialOpen(0), 1);
        ASSERT_EQ(ports.SerialSetLine(0, serial::LineSettings{}), 1);
    }
    // With a zero gap every byte goes out at the same virtual instant; a nonzero gap advances the
    // clock after each byte, which the wake-up and clock-setting commands depend on.
    void send(const std::string& text, milliseconds gap = 0ms)
    {
        for (char c : text) {
            ports.SerialWriteByte(0, static_cast<std::uint8_t>(c));
            clock.advance(gap);
        }
    }
    // Everything waiting after `wait`, read and taken off the queue.
    std::string readAfter(platform::Clock::Duration wait)
    {
        clock.advance(wait);
        std::string got;
        std::uint8_t b = 0;
        while (ports.SerialReadByte(0, &b) == 1)
            got.push_back(static_cast<char>(b));
        return got;
    }
    // The number of bytes in port 0's receive queue, read without taking any of them.
    int waiting() { return ports.SerialCount(0, 0); }
};

TEST_F(DetectorTest, StatusRequestIsAnsweredOnlyInOnlineMode)
{
    plug(options());
    send("s");
    // Not online, so 's' gets no answer at all, even after ten seconds.
    EXPECT_EQ(readAfter(10s), "");

    auto o = options();
    o.online = true;
    plug(o);
    // The record's elapsed field counts from the plug-in, not from virtual time zero: 0x0017 is
    // the 23 s advanced here, and 0x003C is the 60 s interval.
    clock.advance(23s);
    send("s");
    // The 's' arrives one character time after it is written; the 17-character answer then needs
    // 17 more, so one nanosecond short leaves 16 waiting and the last byte arrives with the next
    // nanosecond.
    clock.advance(kChar + 17 * kChar - 1ns);   // 's' itself takes one character time
    EXPECT_EQ(waiting(), 16);
    EXPECT_EQ(readAfter(1ns), "S003C0017000000\r\n");
}

TEST_F(DetectorTest, Rs232ModelTakesDownloadAndClearOnlyAfterWakeUp)
{
    const std::string listing = sampleListing();
    struct Case {
        Model model;
        std::string sent;
        std::string expected;
    } cases[] = {
        {Model::Usb, "b", listing},
        {Model::Rs232, "b", ""},
        {Model::Rs232, "ryryb", listing},
        {Model::Rs232, "rryryb", listing},
        {Model::Rs232, "ryrb", ""},
        {Model::Rs232, "rysryb", ""},
        {Model::Rs232, "ryrybb", listing},   // awake for one transfer
        {Model::Rs232, "z", ""},
        {Model::Rs232, "ryryz", kClearedReply},
        {Model::Usb, "z", kClearedReply},
        {Model::Rs232, "v", "\r\nTAVRIX Microcode V 4.12\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        plug(options(c.model));
        // One second between bytes, as the wake-up sequence arrives a byte at a time.
        send(c.sent, 1000ms);
        EXPECT_EQ(readAfter(40s), c.expected);
        EXPECT_EQ(device->cleared(), c.expected == kClearedReply);
        // Every byte the detector got is recorded, including the ones it ignored.
        EXPECT_EQ(device->receivedText(), c.sent);
    }
}

TEST_F(DetectorTest, TransferIsPacedAtTheLineSpeedFromTheCommandsLastBit)
{
    struct Case {
        int baud, dataBits, stopBits;
        char parity;
        platform::Clock::Duration character;
    } cases[] = {{2400, 7, 1, 'E', kChar}, {9600, 8, 1, 'N', 1'041'666ns}};
    for (const Case& c : cases) {
        plug(options());
        ports.SerialSetLine(0, c.baud, c.dataBits, c.stopBits, c.parity, 0);
        const auto sent = clock.now();
        send("b");
        // One character time for the command, then 7070 for the listing; one nanosecond short
        // leaves 7069 delivered.
        clock.advance(c.character + c.character * 7070 - 1ns);
        EXPECT_EQ(waiting(), 7069);
        ASSERT_EQ(device->received().size(), 1u);
        // The command counts as received when its last bit has arrived, one character time after
        // it was written: 4.17 ms at 2400 baud, 1.04 ms at 9600 baud 8N1 (also 10 bits).
        EXPECT_EQ(device->received()[0].at - sent, c.character);
        clock.advance(1ns);
        EXPECT_EQ(waiting(), 7070);
        EXPECT_EQ(readAfter(10s), sampleListing());
    }
    // At 2400 baud the 7070 characters take 29.46 s after the command arrived.
    EXPECT_NEAR(duration<double>(kChar * 7070).count(), 29.46, 0.005);
}

TEST_F(DetectorTest, ClearingAnswersAndTheNextDownloadSendsTheClearedMemory)
{
    const std::string empty = sampleListing('0');
    // An all-zero listing is sent after clearing when one is given; an empty cleared listing makes
    // the next download repeat the original listing.
    for (const std::string& afterClearing : {empty, std::string()}) {
        auto o = options();
        o.clearedListing = afterClearing;
        plug(o);
        send("z");
        const std::string reply = readAfter(5s);
        // rfind at position 0 tests only that the reply begins with the cleared message.
        EXPECT_EQ(reply.rfind("\r\n Protokollspeicher wieder frei", 0), 0u) << reply;
        EXPECT_TRUE(device->cleared());
        send("b");
        EXPECT_EQ(readAfter(40s), afterClearing.empty() ? sampleListing() : afterClearing);
    }
}

TEST_F(DetectorTest, VersionRequestAnswersTheMicrocodeText)
{
    struct Case {
        std::optional<std::string> microcode;
        std::string expected;
    } cases[] = {
        {std::string("\r\nV 2.07\r\n"), "\r\nV 2.07\r\n"},
        {std::string(3, '\0'), std::string(3, '\0')},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto o = options();
        o.microcode = c.microcode;
        plug(o);
        send("v", 1000ms);
        EXPECT_EQ(readAfter(1s), c.expected);
    }
}

TEST_F(DetectorTest, TimeAndDateCommandsSetTheClockOneDigitPerSecond)
{
    plug(options());
    // The device clock starts at virtual time zero read as local time and runs on with the virtual
    // clock.
    EXPECT_EQ(device->deviceClock(), local_days{2008y / 11 / 20} + 10h);
    clock.advance(3s);
    EXPECT_EQ(device->deviceClock(), local_days{2008y / 11 / 20} + 10h + 3s);

    send("U1405", 1000ms);
    // "U1405" sets 14:05; "D311209" sets 31.12.2009, the two-digit year being read in the 2000s.
    EXPECT_EQ(readAfter(1s), "\r\n Uhrzeit 14:05\r\n");
    send("D311209", 1000ms);
    EXPECT_EQ(readAfter(1s), "\r\n Datum 31.12.09\r\n");
    // The time was set when its last digit arrived, 9.99 s ago; the date keeps the time.
    EXPECT_EQ(device->deviceClock(), local_days{2009y / 12 / 31} + 14h + 5min + 9s);
    // 14:05:09 plus 10 h passes midnight and the year's end: 2010-01-01 00:05:09.
    clock.advance(10h);
    EXPECT_EQ(device->deviceClock(), local_days{2010y / 1 / 1} + 5min + 9s);
}

TEST_F(DetectorTest, BadClockCommandsLeaveTheClockAlone)
{
    // Hour 24 or minute 60 and 31 February are answered with an input error; a non-digit ends the
    // command with no answer.
    for (const std::string command : {"U2460", "D310209", "U14x5"}) {
        SCOPED_TRACE(command);
        plug(options());
        const auto start = clock.now();
        const auto before = device->deviceClock();
        send(command, 1000ms);
        const std::string reply = readAfter(1s);
        EXPECT_EQ(reply, command == "U14x5" ? "" : "\r\n Eingabefehler\r\n");
        // A rejected command leaves the clock running on unchanged: whole seconds since the
        // command began, added to where it stood.
        EXPECT_EQ(device->deviceClock(), before + floor<seconds>(clock.now() - start));
    }
    // A digit that comes too late ends the command unanswered.
    plug(options());
    send("U14", 1000ms);
    clock.advance(10s);
    send("05", 1000ms);
    EXPECT_EQ(readAfter(1s), "");
}

TEST_F(DetectorTest, OnlineModeSendsCyclicRecordsAndTakesIntervalCommands)
{
    auto o = options();
    o.online = true;
    plug(o);
    // The first cyclic record starts going out exactly 60 s after plug-in; its 13 characters need
    // 13 character times, so one nanosecond before the end 12 have arrived.
    clock.advance(60s + 13 * kChar - 1ns);
    EXPECT_EQ(waiting(), 12);
    EXPECT_EQ(readAfter(1ns), "I003C000000\r\n");

    // Interval digits: '1' sets 10 s, '2' 30 s, '3' 60 s, each taking effect only after the
    // interval already running has ended.
    send("1");   // the running interval keeps its length
    EXPECT_EQ(readAfter(60s), "I003C000000\r\n");
    EXPECT_EQ(device->onlineInterval(), 10);
    EXPECT_EQ(readAfter(10s), "I000A000000\r\n");
    send("2");
    EXPECT_EQ(readAfter(10s), "I000A000000\r\n");
    EXPECT_EQ(readAfter(30s), "I001E000000\r\n");
    send("3");
    EXPECT_EQ(readAfter(30s + 60s), "I001E000000\r\nI003C000000\r\n");

    // No download, clearing or version while online.
    send("bzv");
    // Reading 59 s stays before the next cyclic record, so an empty reply shows that 'b', 'z' and
    // 'v' got no answer.
    EXPECT_EQ(readAfter(59s), "");
    EXPECT_FALSE(device->cleared());
}

TEST_F(DetectorTest, PulsesFollowTheRateAndTheSeed)
{
    auto run = [this](std::uint64_t seed) {
        auto o = options();
        o.online = true;
        o.onlineIntervalSeconds = 10;
        o.countsPerMinute = 600;
        o.seed = seed;
        plug(o);
        return readAfter(600s + 1s);
    };
    const std::string first = run(7);
    // 601 s at one record every 10 s gives 60 records of 13 characters.
    ASSERT_EQ(first.size(), 60u * 13u);
    long total = 0;
    for (std::size_t at = 0; at < first.size(); at += 13)
        total += std::stol(first.substr(at + 5, 6), nullptr, 16);
    // A Poisson count of 6000 has a standard deviation of about 77.5, so 400 is a little over 5
    // sigma.
    EXPECT_NEAR(static_cast<double>(total), 6000, 400);   // 10 minutes at 600 per minute, 5 sigma
    // The same seed gives the very same pulse train; another seed gives a different one.
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);

    // An interim record counts the pulses of the running interval so far.
    auto o = options();
    o.online = true;
    o.countsPerMinute = 600;
    plug(o);
    clock.advance(30s);
    send("s");
    const std::string interim = readAfter(1s);
    const std::string cyclic = readAfter(30s);
    // 0x001E is the 30 s elapsed in the running 60 s interval; that interval's final count can
    // only be at least the interim one.
    ASSERT_EQ(interim.substr(0, 9), "S003C001E");
    const long sofar = std::stol(interim.substr(9, 6), nullptr, 16);
    EXPECT_GT(sofar, 0);
    EXPECT_LE(sofar, std::stol(cyclic.substr(5, 6), nullptr, 16));
}

// A rate stepped while the detector runs holds from that moment, also one
// stepped up from zero, where no pulse was ever due.
TEST_F(DetectorTest, SteppedRateHoldsFromTheStep)
{
    auto o = options();
    o.online = true;
    o.onlineIntervalSeconds = 10;
    plug(o);
    auto pulsesOf = [](const std::string& records) {
        std::vector<long> pulses;
        for (std::size_t at = 0; at + 13 <= records.size(); at += 13)
            pulses.push_back(std::stol(records.substr(at + 5, 6), nullptr, 16));
        return pulses;
    };
    // Two zero records, at 10 s and 20 s; the rate is stepped at 21 s.
    EXPECT_EQ(pulsesOf(readAfter(20s + 1s)), (std::vector<long>{0, 0}));
    o.countsPerMinute = 6000;
    device->setOptions(o);
    const auto high = pulsesOf(readAfter(30s));
    ASSERT_EQ(high.size(), 3u);
    // 6000 per minute is 100 per second; from the step at 21 s to the record at 30 s is 9 s: 900,
    // sigma 30.
    EXPECT_NEAR(static_cast<double>(high[0]), 900, 150) << "nine seconds at 6000 per minute, 5 sigma";
    EXPECT_NEAR(static_cast<double>(high[1]), 1000, 160);
    EXPECT_NEAR(static_cast<double>(high[2]), 1000, 160);
    o.countsPerMinute = 0;
    device->setOptions(o);
    const auto low = pulsesOf(readAfter(30s));
    ASSERT_EQ(low.size(), 3u);
    // The drop to zero comes at 51 s; the record at 60 s still holds the one second from 50 s,
    // about 100 pulses.
    EXPECT_NEAR(static_cast<double>(low[0]), 100, 50) << "the one second before the step";
    EXPECT_EQ(low[1], 0);
    EXPECT_EQ(low[2], 0);
}

TEST_F(DetectorTest, FaultKnobs)
{
    const std::string listing = sampleListing();
    // Silent: nothing at all, online records included.
    auto o = options();
    o.silent = true;
    o.online = true;
    // Silent also suppresses the cyclic records an online detector would send unasked.
    plug(o);
    send("s");
    EXPECT_EQ(readAfter(120s), "");
    o.online = false;
    plug(o);
    send("bvz");
    EXPECT_EQ(readAfter(40s), "");

    // Short transfer.
    o = options();
    // The transfer ends after 7068 of the 7070 characters.
    o.shortTransfer = 7068;
    plug(o);
    send("b");
    EXPECT_EQ(readAfter(40s), listing.substr(0, 7068));

    // Garbage before every answer, none of it a record letter or a zero.
    o = options();
    o.garbageBytes = 5;
    plug(o);
    send("v");
    const std::string reply = readAfter(1s);
    // 27 is the length of the default version reply.
    ASSERT_EQ(reply.size(), 5u + 27u);
    EXPECT_EQ(reply.substr(5), "\r\nTAVRIX Microcode V 4.12\r\n");
    // The explicit length keeps the NUL in the set; a plain C string would end before it.
    EXPECT_EQ(reply.substr(0, 5).find_first_of(std::string("IS\r\n\0", 5)), std::string::npos);
    send("b");
    // The five garbage bytes also come before a download.
    EXPECT_EQ(readAfter(40s).size(), 5u + 7070u);
}

// Never silent: filler from plug-in on, at the pace asked for but never
// faster than the line, on top of the answers; what finds no room is lost.
TEST_F(DetectorTest, ChatterNeverStops)
{
    const std::string filler = "#~%*?!@^";
    struct Case { const char* name; milliseconds every; std::size_t perSecond; };
    // 0 ms means back to back at line speed: 2400 baud over 10 bits is 240 characters per second.
    for (const Case c : {Case{"every 100 ms", 100ms, 10}, Case{"back to back", 0ms, 240}}) {
        auto o = options();
        o.chatterEvery = c.every;
        plug(o);
        const std::string noise = readAfter(1s);
        EXPECT_EQ(noise.size(), c.perSecond) << c.name;
        EXPECT_EQ(noise.find_first_not_of(filler), std::string::npos) << c.name;
        EXPECT_EQ(device->chatterSent(), c.perSecond) << c.name;

        // The answers still come, between the filler.
        send("v");
        std::string reply = readAfter(1s);
        // Dropping every filler character from what arrived leaves just the answer.
        std::erase_if(reply, [&](char ch) { return filler.find(ch) != std::string::npos; });
        EXPECT_EQ(reply, "\r\nTAVRIX Microcode V 4.12\r\n") << c.name;
    }

    // A day unread fills the receive queue; the filler that found it full is
    // gone, and the line goes on at its pace.
    clock.advance(24h);
    // A day at 240 characters per second is far more than the receive queue holds; it stops at 64
    // KiB and the rest of the filler is dropped.
    EXPECT_EQ(waiting(), 64 * 1024);
    readAfter(0s);
    EXPECT_EQ(readAfter(1s).size(), 240u);

    // Silent wins.
    auto o = options();
    o.chatterEvery = 0ms;
    o.silent = true;
    plug(o);
    EXPECT_EQ(readAfter(10s), "");
}

TEST_F(DetectorTest, TransferStopsMidwayForAWhileOrForGood)
{
    const std::string listing = sampleListing();
    auto o = options();
    o.stopAfter = 1000;
    o.stopFor = 20s;
    plug(o);
    send("b");
    // The command's character time, 1000 characters, then 19 s of the 20 s pause: still 1000.
    clock.advance(kChar + 1000 * kChar + 19s);
    EXPECT_EQ(waiting(), 1000);
    // After the full pause and one more character time, sending resumes with the 1001st character.
    clock.advance(1s + kChar);
    EXPECT_EQ(waiting(), 1001);
    // The remaining 7070 − 1001 = 6069 characters complete the listing.
    clock.advance(6069 * kChar);
    EXPECT_EQ(readAfter(0s), listing);

    // A pause of zero and one of 400 days both leave the transfer stopped within 500 days, with
    // nothing held back inside the device.
    for (platform::Clock::Duration forGood : {platform::Clock::Duration(0s), platform::Clock::Duration(24h * 400)}) {
        o.stopFor = forGood;
        plug(o);
        send("b");
        EXPECT_EQ(readAfter(24h * 500), listing.substr(0, 1000));
        EXPECT_EQ(device->pendingBytes(), 0u);
    }
}

TEST_F(DetectorTest, VanishedDeviceStopsMidTransferAndTheLineFails)
{
    auto o = options();
    o.vanishAfter = 15s;
    plug(o);
    EXPECT_EQ(ports.SerialIsReady(0), 1);
    send("b");
    clock.advance(14s);
    const int before = waiting();
    // 14 s is about 3360 character times at 2400 baud, less one for the command.
    EXPECT_GT(before, 3000);
    clock.advance(1s);
    EXPECT_EQ(ports.SerialIsReady(0), 0);
    EXPECT_FALSE(device->connected(clock.now()));
    clock.advance(30s);
    // Nothing is delivered after the device vanishes: at most what 15 s of line time carries, 3600
    // characters.
    EXPECT_LE(waiting(), 15s / kChar);
    // Opening the port again fails once the device is gone.
    EXPECT_EQ(ports.SerialOpen(0), 0);
}

TEST_F(DetectorTest, KnobsChangeBetweenConversations)
{
    plug(options());
    send("v");
    EXPECT_FALSE(readAfter(1s).empty());

    auto o = device->options();
    o.silent = true;
    device->setOptions(o);
    send("v");
    EXPECT_EQ(readAfter(1s), "");

    o.silent = false;
    o.online = true;   // switched on now: the first interval ends 60 s later
    device->setOptions(o);
    clock.advance(30s);
    send("s");
    EXPECT_EQ(readAfter(1s), "S003C001E000000\r\n");
    EXPECT_EQ(readAfter(30s), "I003C000000\r\n");
}

TEST_F(DetectorTest, SendLimitBoundsWhatIsQueued)
{
    auto o = options();
    o.online = true;
    // 0xFFFF seconds keeps any cyclic record out of the count.
    o.onlineIntervalSeconds = 0xFFFF;
    plug(o);
    // 5000 interim requests in a row would queue 85000 bytes; whole records
    // that do not fit are dropped.
    for (int i = 0; i < 5000; ++i)
        ports.SerialWriteByte(0, 's');
    clock.advance(5000 * kChar);
    const std::size_t delivered = static_cast<std::size_t>(ports.SerialCount(0, 0));
    EXPECT_EQ(device->received().size(), 5000u);
    // 5000 answers of 17 bytes would be 85000; only whole records up to the send limit are kept,
    // split between what has arrived and what the device still holds.
    EXPECT_EQ(delivered + device->pendingBytes(), SimulatedTavrix::kSendLimit / 17 * 17);
    // 600 s carries 144000 characters at this speed, more than all the answers, so what is read is
    // bounded only by what was queued.
    EXPECT_EQ(readAfter(600s).size(), SimulatedTavrix::kSendLimit / 17 * 17);
}

} // namespace
