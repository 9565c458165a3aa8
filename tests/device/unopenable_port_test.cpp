// Ports that cannot be opened: a missing device, /dev/null, a regular file.
// No conversation starts on them; each fails at once, in virtual time, with
// the message of a device that does not answer.
#include "link_fixture.h"

#include "serial/posix_backend.h"

using namespace tavrix;
using namespace tavrix::test;
using device::DownloadOutcome;
using namespace std::chrono_literals;

namespace {

// Crosses three ports with three conversations, nine runs in all. Each run gets a fresh clock,
// port table, host, state and view, so no run sees another's boxes or elapsed time.
TEST(UnopenablePort, EveryConversationFailsAtOnce)
{
    // The temporary folder supplies both the path that does not exist and the plain file. It is
    // also the link's folder in the first test.
    TempDir files;
    writeFile(files.path() / "plain.txt", "not a terminal");
    struct Port { const char* name; std::string path; };
    const Port ports[] = {
        {"missing path", (files.path() / "ttyNoSuchPort").string()},
        {"/dev/null", "/dev/null"},
        {"regular file", (files.path() / "plain.txt").string()},
    };
    // Each conversation pairs a call on the link, reduced to a success flag, with the text that
    // the host's last message box must show after the call fails.
    struct Conversation {
        const char* name;
        std::function<bool(device::DeviceLink&)> run;
        std::string box;   // the last box's text
    };
    // Download counts as success only when it returns DownloadOutcome::Stored; clearing and clock
    // setting return their own flags.
    const Conversation conversations[] = {
        {"download", [](auto& l) { return l.Button2Click() == DownloadOutcome::Stored; },
         "Error while reading data from Tavrix !\n\nPlease check actual port setting and cabeling !\n\nDid you "
         "forget to press the 'PC'-Button before starting download routine ?"},
        {"clearing", [](auto& l) { return l.Button5Click(); }, "Your Tavrix did not answer the clear-request"},
        {"clock setting", [](auto& l) { return l.StelleUhrDatum(true); },
         "Please press the 'radiation-button' on your Tavrix. \nThe device returns then into measuring mode.\n\n"
         "\t\tThis helps to keep the battery alive !"},
    };
    for (const auto& p : ports) {
        for (const auto& c : conversations) {
            const std::string label = std::string(c.name) + " on " + p.name;
            platform::VirtualClock clock{testWallStart()};
            serial::SerialPorts serialPorts(clock, nullptr);
            // Port 0 gets a POSIX backend on the path, which for all three kinds of path cannot be
            // opened.
            serialPorts.attach(0, std::make_unique<serial::PosixSerialBackend>(p.path));
            platform::ScriptedHost host;
            device::ProgramState state;
            state.gIsRS232 = true;
            RecordingView view;
            device::DeviceLink link(serialPorts, host, state, view, files.path());
            // TestPort must already report the port unusable before any conversation is tried.
            EXPECT_FALSE(link.TestPort(0)) << label;

            EXPECT_FALSE(c.run(link)) << label;
            // The conversation's waits (10 s online check, 4 s wake-up, 10 s
            // for the first byte, ...) never started.
            EXPECT_EQ(clock.elapsed(), 0s) << label;
            // ASSERT ends this run before back() could be called on an empty list of boxes.
            ASSERT_FALSE(host.boxes().empty()) << label;
            EXPECT_EQ(host.boxes().back().text, c.box) << label;
            EXPECT_TRUE(view.portWatch) << label;
        }
    }
}

// With /dev/null as the port, clock setting still shows its captions in order but sends nothing
// and writes no settings.
TEST(UnopenablePort, ClockSettingShowsTheVersionErrorFirst)
{
    platform::VirtualClock clock{testWallStart()};
    serial::SerialPorts serialPorts(clock, nullptr);
    serialPorts.attach(0, std::make_unique<serial::PosixSerialBackend>(std::string("/dev/null")));
    platform::ScriptedHost host;
    device::ProgramState state;
    RecordingView view;
    device::DeviceLink link(serialPorts, host, state, view);
    // Its result is not checked here, since the first test already expects it to fail.
    link.TestPort(0);
    EXPECT_FALSE(link.StelleUhrDatum(true));
    EXPECT_EQ(host.captions(), (std::vector<std::string>{"Preparation to adjust date and time ...",
                                                         "Tavrix Microcode Version",
                                                         "Keep battery alive ! Return to measuring mode ! "}));
    EXPECT_TRUE(host.statuses().empty());   // nothing was sent, not even "Output to Tavrix"
    // No settings may be written when the device never answered.
    EXPECT_EQ(view.settingsWritten, 0);
}

} // namespace
