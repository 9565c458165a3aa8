// The online window's session without widgets: a recording view, a scripted
// host, the port in virtual time with a scripted far end or the simulated
// detector in online mode. The computer's clock starts on 20 November 2008
// at 14:05:09 UTC.
#include "online/online_session.h"
#include "device/protocol_lines.h"
#include "platform/scripted_host.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "temp_dir.h"
#include "test_clock.h"

#include "../device/scripted_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

using online::Lamp;
using online::OnlineSession;
using online::SwitchLook;

// Records each call the session makes on its view, so tests compare plain state instead of
// widgets. protocolCleared and lineAdded keep memo as a copy of the displayed protocol.
class RecordingOnlineView : public online::OnlineView {
public:
    void setTimer(bool on) override { timer = on; }
    void minimizeToMain() override { ++minimized; }
    void showSwitch(const SwitchLook& l) override { look = l; }
    void protocolCleared() override { memo.clear(); }
    void lineAdded(const std::string& line) override { memo.push_back(line); }
    void setAutoSaveChecked(bool checked) override { checkMark = checked; }
    void repaintWindow() override { ++repaints; }

    // Stays empty until setTimer is called, so a test can tell an untouched timer from one
    // switched off. The UsbNotReady case relies on this.
    std::optional<bool> timer;
    int minimized = 0;
    // Starts as OnlineSession::lookOf(false, false), so a test where showSwitch is never called
    // compares against that look.
    SwitchLook look = OnlineSession::lookOf(false, false);
    std::vector<std::string> memo;
    bool checkMark = false;
    int repaints = 0;
};

// A host whose boxes and dialogs let the timer tick while they show, as the
// windows' modal loops do.
class TickingHost : public platform::ScriptedHost {
public:
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override
    {
        // Runs before the scripted answer is returned, so whatever it does happens while the box
        // is still up, like a timer firing inside a modal loop.
        if (duringPrompt)
            duringPrompt();
        return ScriptedHost::messageBox(request);
    }
    std::optional<std::string> askFileName(const platform::FileDialogRequest& request) override
    {
        if (duringPrompt)
            duringPrompt();
        return ScriptedHost::askFileName(request);
    }
    // Empty by default. Tests set it to call tick() and count the nesting, so the nested calls
    // stop after a few rounds.
    std::function<void()> duringPrompt;
};

constexpr serial::Port kPort = 4;   // COM5

class OnlineSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins the process time zone to UTC, so the local-time formatting of the stamps does not
        // depend on the machine running the test.
        setenv("TZ", "UTC", 1);
        tzset();
        // Every test starts as a ready USB device on kPort, which is the case FormActivate
        // accepts. Tests that need a refusal overwrite these flags.
        state.gIsUSB = true;
        state.gUSBReady = true;
        state.gComPort = kPort;
    }
    // The far end plugged in and the port opened as the main window leaves it.
    void plug(std::shared_ptr<serial::SerialFarEnd> farEnd)
    {
        // The backend runs on the same virtual clock as the session, so transfers follow the
        // clock.advance calls in tick().
        ports.attach(kPort, std::make_unique<serial::InProcessSerialBackend>(clock, std::move(farEnd)));
        ports.SerialOpen(kPort);
        ports.SerialSetLine(kPort, serial::LineSettings{});
    }
    std::shared_ptr<ScriptedDevice> scripted()
    {
        auto d = std::make_shared<ScriptedDevice>();
        plug(d);
        return d;
    }
    std::shared_ptr<sim::SimulatedTavrix> simulated(int intervalSeconds = 60)
    {
        // Online mode makes the simulated detector send its own records every intervalSeconds of
        // virtual time; the vanish and day-long tests count on this.
        sim::DetectorOptions o;
        o.online = true;
        o.onlineIntervalSeconds = intervalSeconds;
        auto d = std::make_shared<sim::SimulatedTavrix>(clock, o);
        plug(d);
        return d;
    }
    // The window shown and online display switched on.
    void switchedOn()
    {
        session.FormShow();
        // Switching on shows the How-To box. Clearing the host afterwards means each test sees
        // only the boxes it causes itself.
        session.Button2Click();
        host.clear();
    }
    // Ticks every two seconds for `ticks` ticks.
    void tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            // Time advances before the timer call, so anything the far end sent at clock.now() has
            // arrived when the tick reads. One tick after 14:05:09 gives the stamp 14:05:11.
            clock.advance(std::chrono::milliseconds(online::kTickMs));
            session.Timer1Timer();
        }
    }
    // The current wall-clock stamp in the protocol's text format, for lines whose tick count is
    // easier to compute than to write out.
    std::string stamp() const { return device::timeStampText(clock.wallNow()); }
    std::string protocolFile() const
    {
        std::string text;
        // Puts CRLF after every line, including the last, which is the form the saved and printed
        // files are expected to have.
        for (const auto& line : view.memo)
            text += line + "\r\n";
        return text;
    }

    TempDir dir;
    platform::VirtualClock clock{testWallStart()};
    serial::SerialPorts ports{clock, nullptr};
    device::ProgramState state;
    TickingHost host;
    RecordingOnlineView view;
    std::vector<std::filesystem::path> opened;
    // Declared last, so it is constructed after every member its context and view refer to. The
    // working-folder callback points at the temp dir; the opener only records the path and reports
    // success.
    OnlineSession session{online::OnlineContext{ports, host, state, [this] { return dir.path(); },
                                                [this](const std::filesystem::path& p) {
                                                    opened.push_back(p);
                                                    return true;
                                                }},
                          view};
};

struct ActivateCase {
    const char* label;
    bool usb;
    bool ready;
    // nullopt means the session must not touch the timer at all.
    std::optional<bool> timer;
    std::vector<std::string> captions;
    // How many times the window is expected to be sent back to the main window.
    int minimized;
};

void PrintTo(const ActivateCase& c, std::ostream* os)
{
    *os << c.label;
}

class FormActivateTest : public OnlineSessionTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(FormActivateTest, ConnectionKindDecides)
{
    const ActivateCase& c = GetParam();
    state.gIsUSB = c.usb;
    state.gUSBReady = c.ready;
    session.FormActivate();
    EXPECT_EQ(view.timer, c.timer);
    EXPECT_EQ(host.captions(), c.captions);
    EXPECT_EQ(view.minimized, c.minimized);
}

// Only a USB device that is ready starts the timer and stays silent. The other two cases each show
// one box and minimise once.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormActivateTest,
    ::testing::Values(ActivateCase{"Rs232Refused", false, true, false, {"RS-232 VERSION IS NOT -ONLINE USB- !"}, 1},
                      ActivateCase{"UsbReady", true, true, true, {}, 0},
                      // The timer keeps whatever state it had.
                      ActivateCase{"UsbNotReady", true, false, std::nullopt, {"Nothing connected ?"}, 1}),
    [](const ::testing::TestParamInfo<ActivateCase>& c) { return std::string(c.param.label); });

TEST_F(OnlineSessionTest, RefusalTextsAreTheWindowsOwn)
{
    // Two refusals in a row, one per reason, so each box text can be checked apart from its
    // caption.
    state.gIsUSB = false;
    session.FormActivate();
    state.gIsUSB = true;
    state.gUSBReady = false;
    session.FormActivate();
    ASSERT_EQ(host.boxes().size(), 2u);
    EXPECT_EQ(host.boxes()[0].text, "Only the ONLINE-USB model can be used for this functionallity ! ");
    EXPECT_EQ(host.boxes()[1].text,
              "The ONLINE-functionallity needs an USB-connected Tavrix device 'ONLINE-Model' to any USB-port !");
}

TEST_F(OnlineSessionTest, SwitchShowsHowToEveryTimeItGoesOn)
{
    scripted();
    // Before any switch the look is the neutral white one. From then on each click toggles between
    // the on look and the off look.
    session.FormShow();
    EXPECT_EQ(view.look, (SwitchLook{"&ON/OFF", false, true, false, Lamp::White}));

    const SwitchLook on{"SWITCH OF&F", false, false, true, Lamp::Green};
    const SwitchLook off{"&SWITCH ON", true, true, false, Lamp::Red};
    session.Button2Click();
    EXPECT_TRUE(session.online());
    EXPECT_EQ(view.look, on);
    session.Button2Click();
    EXPECT_FALSE(session.online());
    EXPECT_EQ(view.look, off);
    session.Button2Click();
    EXPECT_EQ(view.look, on);
    // The How-To box comes with every switch-on, not only the first; switching off shows nothing.
    EXPECT_EQ(host.captions(), (std::vector<std::string>{"How-To ...", "How-To ..."}));
    EXPECT_EQ(host.boxes()[0].text, online::texts::kHowToText);
    EXPECT_EQ(view.repaints, 3);
}

TEST_F(OnlineSessionTest, CyclicRecordLine)
{
    auto device = scripted();
    switchedOn();
    // A complete record with its CRLF. The expected line is what the session makes of it, stamped
    // at the tick that reads it.
    device->send("I003C00001F\r\n", clock.now());
    tick();
    ASSERT_EQ(view.memo.size(), 2u);
    EXPECT_EQ(view.memo[0], "Tavrix ONLINE protokol");
    EXPECT_EQ(view.memo[1], "2008-11-20 14:05:11    Cyclically received data -> Interval : 60 sec.,  pulse count : 31");
    EXPECT_EQ(session.timeStamp(), "2008-11-20 14:05:11");
    // A count of zero shows that the tick took the whole record off the port.
    EXPECT_EQ(ports.SerialCount(kPort, 0), 0);
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(OnlineSessionTest, InterimValueAndIntervalCommands)
{
    auto device = scripted();
    // When the device receives 's', it replies with this line.
    device->answers['s'] = "S003C0017000005\r\n";
    switchedOn();
    // The interim request is logged at once with the unadvanced start time, 14:05:09. Its answer
    // is logged at the tick that reads it.
    session.Button5Click();
    tick();
    // The interval buttons log their lines at click time. All three lines get 14:05:11 because no
    // tick happens between the clicks.
    session.Button6Click();
    session.Button7Click();
    session.Button8Click();
    tick();   // the commands have reached the device
    // Button5 to Button8 send s, 1, 2 and 3, in click order.
    EXPECT_EQ(device->receivedText(), "s123");
    EXPECT_EQ(view.memo, (std::vector<std::string>{
                             "Tavrix ONLINE protokol",
                             "2008-11-20 14:05:09    Aquired an intermediate value ",
                             "2008-11-20 14:05:11    Interval 60 after 23 sec. -> pulse count : 5",
                             "2008-11-20 14:05:11    Interval was set to 10 seconds",
                             "2008-11-20 14:05:11    Interval was set to 30 seconds",
                             "2008-11-20 14:05:11    Interval was set to 60 seconds",
                         }));
}

TEST_F(OnlineSessionTest, CorruptedFirstByteIsReportedAndTheStreamResynchronises)
{
    auto device = scripted();
    switchedOn();
    // The record arrives without its leading byte and is followed by the first byte of the next
    // record, so the stream starts on a faulty byte.
    device->send("003C00001F\r\nI", clock.now());
    tick();
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(host.boxes()[0].text, "First received byte was faulty, wait while syncronising the process ....");
    // No faulty bytes are left waiting on the port after the error.
    EXPECT_EQ(ports.SerialCount(kPort, 0), 0);
    // A complete record after the resynchronisation is read normally and raises no second box.
    device->send("I000A000003\r\n", clock.now());
    tick();
    EXPECT_EQ(view.memo.back(), stamp() + "    Cyclically received data -> Interval : 10 sec.,  pulse count : 3");
    EXPECT_EQ(host.boxes().size(), 1u);
}

// A tick's box lets the timer run on; no second tick may start meanwhile.
TEST_F(OnlineSessionTest, NoTickWhileAnEarlierTicksBoxShows)
{
    auto device = scripted();
    switchedOn();
    // Unparseable input makes the tick show an Error box, and the box's modal loop is where the
    // nested ticks run.
    device->send("x garbage\r\n", clock.now());
    int nested = 0;
    // Each nested tick brings more garbage, which would add another Error caption if a nested tick
    // were allowed to run.
    host.duringPrompt = [&] {
        if (nested++ < 3) {
            device->send("y more garbage\r\n", clock.now());
            tick();
        }
    };
    tick();
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Error"});
    // Once the outer box is closed, the session no longer counts as prompting, so later ticks work
    // again.
    EXPECT_FALSE(session.prompting());
}

TEST_F(OnlineSessionTest, NoStackedLogFilePrompts)
{
    scripted();
    session.FormShow();
    // Auto-save is on with no file chosen yet, so the next tick asks for one.
    session.CheckBox1Click();
    int nested = 0;
    // Nested ticks during the Log-File box and the file dialog must not ask a second time. The
    // counter stops them after three.
    host.duringPrompt = [&] {
        if (nested++ < 3)
            tick();
    };
    host.fileNext(dir.file("protocol.txt"));
    tick();
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Log-File"});
    // The display was never switched on, so the file holds only the heading.
    EXPECT_EQ(readFile(dir.path() / "protocol.txt"), "Tavrix ONLINE protokol\r\n");
}

TEST_F(OnlineSessionTest, AutoSaveWritesWhileDisplayIsOff)
{
    auto device = scripted();
    session.FormShow();
    host.fileNext(dir.file("log.txt"));
    // Saving with a chosen name makes log.txt the auto-save target, so turning auto-save on raises
    // no prompt.
    session.Button4Click();
    session.CheckBox1Click();
    EXPECT_TRUE(view.checkMark);
    device->send("I003C00001F\r\n", clock.now());
    // Delete while the display is off. The record sent before it is never read.
    session.Button3Click();
    // Removing the file shows that the next tick writes it anew.
    std::filesystem::remove(dir.path() / "log.txt");
    tick();
    EXPECT_EQ(readFile(dir.path() / "log.txt"), "Tavrix ONLINE protokol\r\n");
    // All 13 bytes of the record are still waiting on the port.
    EXPECT_EQ(ports.SerialCount(kPort, 0), 13);   // display off: the port is not read
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(OnlineSessionTest, LogFilePromptBeforeAnyFileWasChosen)
{
    auto device = scripted();
    switchedOn();
    session.CheckBox1Click();
    device->send("I003C00001F\r\n", clock.now());
    host.fileNext(dir.file("chosen.txt"));
    tick();
    // First the explanatory box, then the file dialog, in that order.
    ASSERT_EQ(host.events().size(), 2u);
    EXPECT_EQ(host.events()[0].box.caption, "Log-File");
    EXPECT_EQ(host.events()[0].box.text,
              "Please tell within the next appearing\ndialog where you want to save the .LOG-file !");
    EXPECT_EQ(host.events()[1].kind, platform::ScriptedHost::Event::Kind::FileDialog);
    // The chosen file becomes the save target and is written in the same tick, record line
    // included.
    EXPECT_EQ(session.saveFileName(), dir.file("chosen.txt"));
    EXPECT_EQ(readFile(dir.path() / "chosen.txt"), protocolFile());
    tick();
    EXPECT_EQ(host.events().size(), 2u);   // the file is known now
}

TEST_F(OnlineSessionTest, CancelledLogFileDialogIsNotAskedAgainEveryTick)
{
    scripted();
    session.CheckBox1Click();
    host.fileNext(std::nullopt);
    // Five ticks after a cancelled dialog ask only once, and the status bar says why nothing is
    // saved.
    tick(5);
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Log-File"});
    EXPECT_EQ(host.lastStatus(), "Auto-Save is waiting: no file was chosen for the protocol");
    session.CheckBox1Click();
    // Turning auto-save off and on again lifts the wait, so the next tick asks once more.
    session.CheckBox1Click();   // on again: asks again
    host.fileNext(std::nullopt);
    tick();
    EXPECT_EQ(host.captions(), (std::vector<std::string>{"Log-File", "Log-File"}));
}

// An unwritable log file is told once; every tick tries again, and the user
// is told again only after a save succeeded in between.
TEST_F(OnlineSessionTest, FailingAutoSaveDoesNotNag)
{
    scripted();
    session.FormShow();
    const std::filesystem::path folder = dir.path() / "logs";
    const std::string file = (folder / "log.txt").string();
    host.fileNext(file);
    // The folder does not exist yet, so this save shows an Error box, while file still becomes the
    // auto-save target.
    session.Button4Click();   // fails: no such folder
    session.CheckBox1Click();
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Error"});
    host.clear();

    // Three failing ticks give a single box; the status line carries the error text.
    tick(3);
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(host.boxes()[0].text, "Could not write the file \n" + file + "\nNo such file or directory");
    EXPECT_EQ(host.lastStatus(), "Auto-Save failed: " + file + ": No such file or directory");
    EXPECT_TRUE(session.autoSaveFailing());

    // With the folder in place, the next tick writes the whole protocol and clears the failing
    // state.
    std::filesystem::create_directory(folder);
    tick();
    EXPECT_EQ(readFile(file), protocolFile());
    EXPECT_FALSE(session.autoSaveFailing());
    EXPECT_EQ(host.lastStatus(), "Auto-Save works again: " + file);

    std::filesystem::remove_all(folder);
    // After a success, a new failure is told again: one more box for two failing ticks.
    tick(2);
    EXPECT_EQ(host.captions(), (std::vector<std::string>{"Error", "Error"}));
}

TEST_F(OnlineSessionTest, PrintOverwritesOnlineTxtAndOpensIt)
{
    auto device = scripted();
    const std::filesystem::path file = dir.path() / "ONLINE.TXT";
    // 5000 bytes is longer than the protocol, so the expected content shows that the file is
    // replaced, not appended to or partly overwritten.
    writeFile(file, std::string(5000, 'x'));
    switchedOn();
    // Each click writes the current protocol to ONLINE.TXT in the working folder and passes that
    // path to the opener.
    session.Button9Click();
    EXPECT_EQ(readFile(file), "Tavrix ONLINE protokol\r\n");
    session.Button6Click();
    session.Button9Click();
    EXPECT_EQ(readFile(file), "Tavrix ONLINE protokol\r\n2008-11-20 14:05:09    Interval was set to 10 seconds\r\n");
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{file, file}));
}

TEST_F(OnlineSessionTest, PrintThatCannotWriteSaysSoAndOpensNothing)
{
    scripted();
    session.FormShow();
    // A non-empty folder under the file's name cannot be written over, so printing shows Error and
    // calls no opener.
    std::filesystem::create_directory(dir.path() / "ONLINE.TXT");   // a folder in its place
    std::filesystem::create_directory(dir.path() / "ONLINE.TXT" / "x");
    session.Button9Click();
    EXPECT_EQ(host.captions(), std::vector<std::string>{"Error"});
    EXPECT_TRUE(opened.empty());
}

TEST_F(OnlineSessionTest, VanishedDeviceGivesNothingAndNoBox)
{
    sim::DetectorOptions o;
    o.online = true;
    o.onlineIntervalSeconds = 10;
    // The device stops after 25 seconds: records come at 10 and 20 seconds, but not at 30.
    o.vanishAfter = std::chrono::seconds(25);
    plug(std::make_shared<sim::SimulatedTavrix>(clock, o));
    switchedOn();
    // 60 ticks are 120 seconds, well past the vanishing, yet no box appears.
    tick(60);
    EXPECT_EQ(view.memo.size(), 3u);   // the heading and the records at 10 and 20 s
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(OnlineSessionTest, NoReadNorClearWhileAConversationHoldsThePort)
{
    auto device = scripted();
    switchedOn();
    device->send("b-listing-bytes\r\n", clock.now());
    {
        // While the hold lives, ticks neither read nor clear the port, so all 17 bytes remain.
        const device::PortHold hold(state);
        tick(3);
        EXPECT_EQ(ports.SerialCount(kPort, 0), 17);
    }
    EXPECT_TRUE(host.boxes().empty());
}

// A day at the 10-second interval: every record is a line, and the saved
// file holds every line.
TEST_F(OnlineSessionTest, DayLongProtocolKeepsEveryLine)
{
    auto device = simulated(10);
    switchedOn();
    // 43201 ticks are 86402 seconds. At the 10-second interval, that covers the 8640 records of
    // the first 86400 seconds.
    tick(86400 / 2 + 1);
    EXPECT_EQ(view.memo.size(), 1u + 8640u);
    // The session's protocol and the view hold the same lines, heading first.
    EXPECT_EQ(session.protocol(), view.memo);
    host.fileNext(dir.file("day.txt"));
    session.Button4Click();
    const std::string saved = readFile(dir.path() / "day.txt");
    EXPECT_EQ(saved, protocolFile());
    // One newline per line: the heading plus 8640 records.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 8641);
    EXPECT_TRUE(host.boxes().empty());
}

} // namespace
} // namespace tavrix::test
