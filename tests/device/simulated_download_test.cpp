// Whole conversations against the simulated detector, in virtual time: every
// fault knob of the detector must end in the user's message, with no hang
// and no lost file.
#include "link_fixture.h"

#include "sim/detector.h"
#include "sim/sample_memory.h"

using namespace tavrix;
using namespace tavrix::test;
using device::DownloadOutcome;

namespace {

class SimulatedDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // A fresh detector on port 0; returns the virtual seconds the download took.
    double download(sim::DetectorOptions options, bool rs232, DownloadOutcome expected)
    {
        platform::VirtualClock clock{testWallStart()};
        auto device = std::make_shared<sim::SimulatedTavrix>(clock, std::move(options));
        serial::SerialPorts ports(clock, nullptr);
        ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
        state = device::ProgramState{};
        state.gIsRS232 = rs232;
        state.gIsUSB = !rs232;
        view = RecordingView{};
        host.clear();
        device::DeviceLink link(ports, host, state, view, dir.path());
        EXPECT_EQ(link.Button2Click(), expected);
        received = device->receivedText();
        return std::chrono::duration<double>(clock.elapsed()).count();
    }
    sim::DetectorOptions usbWith(std::string listing)
    {
        sim::DetectorOptions o;
        o.listing = std::move(listing);
        return o;
    }
    std::string lastText() const { return host.boxes().empty() ? "" : host.boxes().back().text; }

    platform::ScriptedHost host;
    device::ProgramState state;
    RecordingView view;
    TempDir dir;
    std::string received;
};

// The whole download takes the conversation's own waits and the line time of
// the memory: 10 s online check, (RS-232) 4 s wake-up, the first-byte poll,
// 7070 characters at 2400 baud (29.46 s), up to two cycles until the count is
// seen to stand still, then 11 idle cycles of 1 s (the transfer timer's tick).
TEST_F(SimulatedDownload, DurationOfUsbAndRs232Downloads)
{
    const std::string memory = sim::sampleListing();
    const double usb = download(usbWith(memory), false, DownloadOutcome::Stored);
    EXPECT_EQ(received, "sb");
    auto rs232Options = usbWith(memory);
    rs232Options.model = sim::DetectorOptions::Model::Rs232;
    const double rs232 = download(rs232Options, true, DownloadOutcome::Stored);
    EXPECT_EQ(received, "sryryb");
    const double transfer = static_cast<double>(memory.size()) * 10.0 / 2400.0;
    RecordProperty("usb_seconds", std::to_string(usb));
    RecordProperty("rs232_seconds", std::to_string(rs232));
    std::printf("virtual download: USB %.2f s, RS-232 %.2f s, transfer of %zu characters %.2f s\n", usb, rs232,
                memory.size(), transfer);
    EXPECT_NEAR(rs232 - usb, 4.0, 0.01);
    EXPECT_GE(usb, 10.0 + transfer);
    EXPECT_LE(usb, 10.0 + 0.2 + transfer + 2.0 + 11.0);
    EXPECT_EQ(readFile(dir.path() / "QUIRN.DAT").substr(0, memory.size()), memory);
}

TEST_F(SimulatedDownload, RS232ModelThatIsNotWokenSendsNothing)
{
    auto o = usbWith(sim::sampleListing());
    o.model = sim::DetectorOptions::Model::Rs232;
    download(o, false, DownloadOutcome::Failed);   // the program thinks it is a USB model
    EXPECT_EQ(received, "sb");
    EXPECT_TRUE(view.ended);   // USB failure ends the program
}

TEST_F(SimulatedDownload, EveryFaultEndsInItsMessageAndLeavesTheEarlierDump)
{
    using namespace std::chrono_literals;
    const std::string memory = sim::sampleListing();
    struct Case {
        const char* name;
        std::function<void(sim::DetectorOptions&)> knob;
        DownloadOutcome outcome;
        std::string statusOrText;
    };
    const std::string tooFew = "There were read";
    const Case cases[] = {
        {"silent", [](auto& o) { o.silent = true; }, DownloadOutcome::Failed, "    Error : No reply from Tavrix !"},
        {"online mode", [](auto& o) { o.online = true; }, DownloadOutcome::OnlineMode, "Your Tavrix is in ONLINE-MODE !"},
        {"short transfer", [](auto& o) { o.shortTransfer = 3000; }, DownloadOutcome::Failed, tooFew},
        {"stops mid-transfer", [](auto& o) { o.stopAfter = 2000; }, DownloadOutcome::Failed, tooFew},
        {"vanishes mid-transfer", [](auto& o) { o.vanishAfter = 25s; }, DownloadOutcome::Failed, tooFew},
        {"garbage first", [](auto& o) { o.garbageBytes = 20; }, DownloadOutcome::Stored, ""},
    };
    for (const auto& c : cases) {
        writeFile(dir.path() / "QUIRN.DAT", "earlier dump");
        auto o = usbWith(memory);
        c.knob(o);
        download(o, true, c.outcome);
        const auto statuses = host.statuses();
        bool told = false;
        for (const auto& b : host.boxes())
            told = told || b.text.rfind(c.statusOrText, 0) == 0;
        for (const auto& s : statuses)
            told = told || s.rfind(c.statusOrText, 0) == 0;
        EXPECT_TRUE(told) << c.name;
        if (c.outcome != DownloadOutcome::Stored) {
            EXPECT_EQ(readFile(dir.path() / "QUIRN.DAT"), "earlier dump") << c.name;
            EXPECT_EQ(view.calculations, 0) << c.name;
        } else {
            EXPECT_EQ(view.calculations, 1) << c.name;
        }
    }
}

TEST_F(SimulatedDownload, ClearingAndClockSettingAgainstTheDetector)
{
    platform::VirtualClock clock{testWallStart()};
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    o.clearedListing = sim::clearedSampleListing();
    o.model = sim::DetectorOptions::Model::Rs232;
    auto device = std::make_shared<sim::SimulatedTavrix>(clock, o);
    serial::SerialPorts ports(clock, nullptr);
    ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
    state.gIsRS232 = true;
    device::DeviceLink link(ports, host, state, view, dir.path());

    EXPECT_TRUE(link.Button5Click());
    EXPECT_TRUE(device->cleared());
    EXPECT_EQ(host.boxes()[2].text, "Memory was cleared ...");

    host.clear();
    ASSERT_TRUE(link.TestPort(0));
    EXPECT_TRUE(link.StelleUhrDatum(true));
    EXPECT_EQ(state.gMicrocode, "\r\nTAVRIX Microcode V 4.12\r\n");
    EXPECT_EQ(host.lastStatus(), "Date and time were set !");
}

// A device that never falls silent (or a noisy line) cannot hold a
// conversation: each receive loop ends by the clock when the longest answer
// it expects would have arrived and gone quiet, with the failure message of
// that conversation.
TEST_F(SimulatedDownload, NeverSilentDeviceEndsEveryConversationInTime)
{
    using namespace std::chrono_literals;
    using Seconds = std::chrono::duration<double>;
    struct Case {
        const char* name;
        platform::Clock::Duration chatterEvery;
        std::function<bool(device::DeviceLink&)> conversation;
        std::string box;         // how the failure's box begins
        double longestSeconds;   // the conversation's own waits and the receive bound
    };
    const double dumpBound = Seconds(device::limits::kDumpReceiveTime).count();
    const double clearBound = Seconds(device::limits::kClearReceiveTime).count();
    const double replyBound = Seconds(device::limits::kReplyReceiveTime).count();
    const Case cases[] = {
        // A filler character every half second: the count grows in every
        // cycle and would reach the memory size only after an hour.
        {"download", 500ms, [](auto& l) { return l.Button2Click() == DownloadOutcome::Stored; },
         "There were read", 10 + 4 + 0.1 + dumpBound + 1.3 + 0.5},
        // Back to back at the line speed: the receive queue would take 273 s to fill.
        {"clearing", 0s, [](auto& l) { return l.Button5Click(); }, "verify clearing of memory", 1.2 + 0.1 + clearBound + 0.3 + 0.5},
        {"clock setting", 0s, [](auto& l) { return l.StelleUhrDatum(true); }, "Error while reading the microde-version",
         1 + 0.1 + replyBound + 0.1 + 0.5},
    };
    for (const auto& c : cases) {
        platform::VirtualClock clock{testWallStart()};
        sim::DetectorOptions o = usbWith(sim::sampleListing());
        o.model = sim::DetectorOptions::Model::Rs232;
        o.shortTransfer = 0;   // the memory itself never comes
        o.chatterEvery = c.chatterEvery;
        auto device = std::make_shared<sim::SimulatedTavrix>(clock, o);
        serial::SerialPorts ports(clock, nullptr);
        ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
        state = device::ProgramState{};
        state.gIsRS232 = true;
        view = RecordingView{};
        host.clear();
        device::DeviceLink link(ports, host, state, view, dir.path());
        ASSERT_TRUE(link.TestPort(0));
        const auto start = clock.elapsed();

        EXPECT_FALSE(c.conversation(link)) << c.name;
        const double took = Seconds(clock.elapsed() - start).count();
        EXPECT_LE(took, c.longestSeconds) << c.name;
        bool told = false;
        for (const auto& b : host.boxes())
            told = told || b.text.rfind(c.box, 0) == 0;
        EXPECT_TRUE(told) << c.name;
        EXPECT_GT(device->chatterSent(), 0u) << c.name;
    }
    // The version answer that never ended is not taken for the microcode.
    EXPECT_EQ(state.gMicrocode, "");
}

} // namespace
