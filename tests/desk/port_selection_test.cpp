// Port selection: the COM menu, the USB driver entries and the port watch.
#include "desk_settings/port_selection.h"
#include "platform/scripted_host.h"
#include "recording_view.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tavrix::test {
namespace {

using desk_settings::PortSelection;
using platform::MsgIcon;
using platform::Registry;

// The cases pin down extractDigits: every digit is joined in order wherever it stands, so "C1O2M3"
// gives 123. Text with no digit, including the empty string, gives -1. The fourteen-digit run also
// gives -1, so a number too long to hold is not cut down to some other port.
TEST(ExtractDigits, KeepsEveryDigitInOrder)
{
    const std::pair<const char*, int> cases[] = {
        {"COM5", 5},
        {"USB Serial Port (COM12)", 12},
        {"C1O2M3", 123},
        {"", -1},
        {"COM", -1},
        {"99999999999999", -1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(desk_settings::extractDigits(text), expected) << text;
}

// Members are built in declaration order, and each needs the ones above it. The registry file
// lives in dir. deviceLink takes ports, host, state and view, and selection, built last, takes
// deviceLink. Moving a member above one it uses would hand it an unbuilt object.
class PortSelectionTest : public ::testing::Test {
protected:
    // Attaches an in-process backend with a QuietDevice at a zero-based port. The tests show that
    // a plugged port passes its test and an unplugged one fails it: plug(0) is COM1, plug(2) is
    // COM3 and plug(4) is COM5.
    void plug(serial::Port port)
    {
        ports.attach(port, std::make_unique<serial::InProcessSerialBackend>(clock, std::make_shared<QuietDevice>()));
    }
    // Only sets the USB flag. The driver check and the port-watch tests below call it before
    // acting.
    void usb() { state.gIsUSB = true; }
    // Creates the serial-comm key and writes each channel name with its COM text. An ASSERT
    // failing inside this void helper leaves only the helper, so callers go on after a failed
    // write.
    void serialComm(std::vector<std::pair<std::string, std::string>> values)
    {
        auto key = registry->openKey(desk_settings::kSerialCommKey, Registry::Open::Create);
        ASSERT_TRUE(key);
        for (const auto& [name, port] : values)
            ASSERT_TRUE(key->writeText(name, port));
    }
    // A second call overwrites both values, which the empty FriendlyName step in
    // DriverEntriesGiveTheirComNumbers relies on.
    void driverEntries(const std::string& friendly, const std::string& portName)
    {
        registry->openKey(desk_settings::kFtdiDeviceKey, Registry::Open::Create)->writeText("FriendlyName", friendly);
        registry->openKey(desk_settings::kFtdiParametersKey, Registry::Open::Create)->writeText("PortName", portName);
    }
    std::vector<std::string> captions() const { return host.captions(); }

    TempDir dir;
    // Each test gets a fresh SQLite registry inside its own temporary folder, so no key carries
    // over between tests.
    std::unique_ptr<Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    platform::VirtualClock clock;
    serial::SerialPorts ports{clock, nullptr};
    platform::ScriptedHost host;
    device::ProgramState state;
    RecordingView view;
    device::DeviceLink deviceLink{ports, host, state, view, dir.path()};
    PortSelection selection{deviceLink, ports, host, registry.get(), state, view};
};

// COM1 is index 0 everywhere in state, and a pass also enables the read, sync, adjust and load-raw
// commands.
TEST_F(PortSelectionTest, ComOneThatPassesIsSelectedWithItsOwnText)
{
    plug(0);
    EXPECT_TRUE(selection.COMPort1Click());

    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Tavrix COM-Port selection");
    EXPECT_EQ(host.boxes()[0].text, "Selected COM-Port is COM1");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Information);
    EXPECT_EQ(host.statuses().front(), "    COM1: Testing COM-Port ....");
    EXPECT_EQ(host.lastStatus(), "Selected COM-Port is COM1");
    EXPECT_EQ(state.gComPort, 0);
    EXPECT_EQ(state.RS232Com, 0);
    EXPECT_EQ(view.comChecked, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(view.label5, "Selected serial RS232-port is COM 1");
    EXPECT_EQ(view.label6, "Please connect your Tavrix to this port");
    EXPECT_TRUE(view.readEnabled && view.syncEnabled && view.adjustEnabled && view.loadRawEnabled);
}

// Only COM3's box differs from COM1's wording. The check mark moves from COM1 to COM3, so exactly
// one item stays checked.
TEST_F(PortSelectionTest, ComThreeThatPassesAsksToConnectTheDevice)
{
    plug(2);
    view.comChecked = {true, false, false, false};
    EXPECT_TRUE(selection.COMPort3Click());

    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Active COM-Port is \nCOM3:\nPlease connect your Tavrix to this port !");
    EXPECT_EQ(state.RS232Com, 2);
    EXPECT_EQ(view.comChecked, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(view.label5, "Selected serial RS232-port is COM 3");
}

// Nothing is plugged, so COM2 fails. RS232Com keeps its earlier value 1, every check mark is
// cleared, and only COM2's item is disabled.
TEST_F(PortSelectionTest, PortThatFailsDisablesItsItemAndTheDeviceCommands)
{
    view.readEnabled = view.syncEnabled = view.adjustEnabled = true;
    view.comChecked = {false, true, false, false};
    state.RS232Com = 1;
    EXPECT_FALSE(selection.COMPort2Click());

    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "COM-Port-Fehler");
    EXPECT_EQ(host.boxes()[0].text, "COM-Port 'COM2:' not available !\nPlease choose another COM-Port");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
    EXPECT_EQ(host.lastStatus(), "COM-Port-Error,COM-Port not available ! please choose another COM-Port");
    EXPECT_EQ(state.RS232Com, 1);
    EXPECT_EQ(view.comChecked, (std::array<bool, 4>{}));
    EXPECT_EQ(view.comEnabled, (std::array<bool, 4>{true, false, true, true}));
    EXPECT_EQ(view.label5, "No COM-port choosen !");
    EXPECT_EQ(view.label6, "Please select a COM-port within the 'Pull-Down-Menu'");
    EXPECT_FALSE(view.readEnabled || view.syncEnabled || view.adjustEnabled || view.loadRawEnabled);
}

// With no entries both lookups give -1. An empty FriendlyName also gives -1 but, unlike a wrong
// value kind, sets no status.
TEST_F(PortSelectionTest, DriverEntriesGiveTheirComNumbers)
{
    EXPECT_EQ(selection.FindUSBReg(), -1);
    EXPECT_EQ(selection.FindUSBComPortReg(), -1);

    driverEntries("USB Serial Port (COM12)", "COM12");
    EXPECT_EQ(selection.FindUSBReg(), 12);
    EXPECT_EQ(selection.FindUSBComPortReg(), 12);

    driverEntries("", "COM12");
    EXPECT_EQ(selection.FindUSBReg(), -1);
    EXPECT_TRUE(host.statuses().empty());
}

// DWORD values where text is expected make each lookup fail with its own status and one beep, so
// the two calls give two beeps.
TEST_F(PortSelectionTest, DriverEntryOfTheWrongKindIsAReadError)
{
    registry->openKey(desk_settings::kFtdiDeviceKey, Registry::Open::Create)->writeDword("FriendlyName", 5);
    registry->openKey(desk_settings::kFtdiParametersKey, Registry::Open::Create)->writeDword("PortName", 5);
    EXPECT_EQ(selection.FindUSBReg(), -1);
    EXPECT_EQ(host.lastStatus(), "Error, can't read from WINDOWS-'Registry' USB-SERIAL-PORT drivers");
    EXPECT_EQ(selection.FindUSBComPortReg(), -1);
    EXPECT_EQ(host.lastStatus(), "Error, can't read USB-COM-PORT descriptor from 'Registry'");
    EXPECT_EQ(host.beeps(), 2);
}

// In USB mode, missing driver entries end the program after one box, and gUSBComNr is -1.
TEST_F(PortSelectionTest, DriverCheckAtStart)
{
    usb();
    EXPECT_FALSE(selection.CheckUSBDrivers());
    EXPECT_EQ(captions(), std::vector<std::string>{"No Tavrix USB-drivers found, please install !"});
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(state.gUSBComNr, -1);
}

// The friendly name says COM5 but PortName says COM6, so the check asks for a reinstall and ends
// the program.
TEST_F(PortSelectionTest, DriverEntriesThatDisagreeAskForAReinstallation)
{
    usb();
    driverEntries("USB Serial Port (COM5)", "COM6");
    EXPECT_FALSE(selection.CheckUSBDrivers());
    EXPECT_EQ(captions(), std::vector<std::string>{"How to reinstall USB drivers..."});
    EXPECT_TRUE(view.ended);
}

// Agreeing entries fill both COM numbers and run the driver refresh callback exactly once, with no
// box.
TEST_F(PortSelectionTest, DriverEntriesThatAgreeLetThePortWatchStart)
{
    usb();
    int refreshed = 0;
    selection.setDriverRefresh([&] { ++refreshed; });
    driverEntries("USB Serial Port (COM5)", "COM5");
    EXPECT_TRUE(selection.CheckUSBDrivers());
    EXPECT_EQ(state.gUSBComNr, 5);
    EXPECT_EQ(state.gDriverComNr, 5);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_FALSE(view.ended);
}

// The port watch on the serial-port maps; the detector's channel, when
// there is one, leads to COM5 (port 4), which passes its test.
struct MapCase {
    // Names the instance through both PrintTo and the suite's name generator.
    const char* title;
    std::vector<std::pair<std::string, std::string>> map;
    // When false, serialComm is not called, so the map key does not exist at all.
    bool mapPresent;
    // Expected gUSBComNr after the tick.
    int comNr;
    // Expected gComPort, which is zero-based when a port was found.
    int comPort;
    bool ready;
    bool ended;
    // Expected first status, or nullptr when the tick must set none.
    const char* status;
    const char* label7;
};

// Makes gtest show the title instead of the struct's raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.title; }

class PortWatchTest : public PortSelectionTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(PortWatchTest, TickOnMap)
{
    const MapCase& c = GetParam();
    usb();
    // COM5, port 4, passes. The last case maps VCP0 to COM7, port 6, which stays unplugged and so
    // fails its test.
    plug(4);
    if (c.mapPresent)
        serialComm(c.map);
    selection.Timer2Timer();

    EXPECT_EQ(state.gUSBComNr, c.comNr);
    EXPECT_EQ(view.ended, c.ended);
    // The empty-string fallback keeps front() from being called on an empty list.
    if (c.status)
        EXPECT_EQ(host.statuses().empty() ? "" : host.statuses().front(), std::string(c.status));
    else
        EXPECT_TRUE(host.statuses().empty());
    EXPECT_EQ(view.label7, c.label7);
    // An ending tick shows one box, turns the port watch off and does not repaint. The second tick
    // must add no box.
    if (c.ended) {
        EXPECT_EQ(captions(), std::vector<std::string>{"Info"});
        EXPECT_EQ(host.boxes()[0].text, desk_settings::texts::kReconnectText);
        EXPECT_FALSE(view.portWatch);
        EXPECT_EQ(view.label10, "Please disconnect the USB-cabeling for about 30 seconds");
        EXPECT_EQ(view.repaints, 0);
        // Later ticks do nothing.
        selection.Timer2Timer();
        EXPECT_EQ(host.boxes().size(), 1u);
        return;
    }
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(state.gComPort, c.comPort);
    EXPECT_EQ(state.gUSBReady, c.ready);
    EXPECT_EQ(view.readEnabled, c.ready);
    EXPECT_EQ(view.syncEnabled, c.ready);
    EXPECT_EQ(view.adjustEnabled, c.ready);
    EXPECT_EQ(view.repaints, 1);
    if (c.ready) {
        EXPECT_EQ(state.USBCom, 4);
        EXPECT_EQ(view.label5, "Your initialized USB-port is COM 5");
        EXPECT_EQ(view.label6, "The application is now ready to communicate.");
    } else {
        EXPECT_EQ(view.label5, "No USB-port is initialized yet !");
        EXPECT_EQ(view.label6, "...");
    }
}

// For example, Vcp0Alone maps VCP0 to COM5, giving comNr 5 and comPort 4, ready. Two VCP channels,
// or VCP1 alone, end the program. With no VCP channel, comNr is -1 and comPort 254. A missing key
// gives -2 and 253, with no status.
INSTANTIATE_TEST_SUITE_P(
    Maps, PortWatchTest,
    ::testing::Values(
        MapCase{"Vcp0Alone", {{"\\Device\\VCP0", "COM5"}}, true, 5, 4, true, false,
                "Tavrix found on port '\\Device\\VCP0' successfully !", "..."},
        MapCase{"Serial0AndVcp0", {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM5"}}, true, 5, 4, true, false,
                "Tavrix found on port '\\Device\\VCP0' successfully !", "..."},
        MapCase{"Vcp0AndVcp1", {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM6"}}, true, -1, 0, false, true,
                "Please disconnect your Tavrix from the PC-USB-port for about 30 seconds",
                "Your USB port for the device must be reallocated, there is more than one channel in use."},
        MapCase{"Vcp1Alone", {{"\\Device\\VCP1", "COM6"}}, true, -1, 0, false, true,
                "Please disconnect your Tavrix from the PC-USB-port for about 30 seconds",
                "The USB port has to be reinitialized, no VPC0 driver !"},
        MapCase{"None", {{"\\Device\\Serial0", "COM1"}}, true, -1, 254, false, false,
                "Please connect your Tavrix with a PC-USB-port !", "Searching a Tavrix connected to USB-port ..."},
        MapCase{"Unreadable", {}, false, -2, 253, false, false, nullptr, "..."},
        MapCase{"Vcp0OnAPortThatFails", {{"\\Device\\VCP0", "COM7"}}, true, 7, 6, false, false,
                "Tavrix found on port '\\Device\\VCP0' successfully !", "..."}),
    [](const ::testing::TestParamInfo<MapCase>& param) { return std::string(param.param.title); });

// The map would end the program in USB mode, yet in RS232 mode the tick records no host event at
// all.
TEST_F(PortSelectionTest, PortWatchDoesNothingInRs232Mode)
{
    state.gIsRS232 = true;
    serialComm({{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM6"}});
    selection.Timer2Timer();
    EXPECT_TRUE(host.events().empty());
    EXPECT_FALSE(view.ended);
}

// The lower-case name is matched neither as VCP0 nor as a driver channel, so the watch keeps
// searching.
TEST_F(PortSelectionTest, ChannelNamesCompareWithRegardToCase)
{
    usb();
    plug(4);
    serialComm({{"\\device\\vcp0", "COM5"}});
    selection.Timer2Timer();
    // Not the detector's channel, and not a channel of the driver either.
    EXPECT_EQ(view.label7, "Searching a Tavrix connected to USB-port ...");
    EXPECT_FALSE(state.gUSBReady);
}

// The driver boxes keep the system's words and, on Linux, end with the line
// on what to do there; the Windows build shows the words alone.
TEST(DriverBoxTexts, KeepTheirWordsAndAddTheLinuxLine)
{
    struct Case {
        const char* text;
        const char* lastWords;   // how the system's own text ends
    };
    const Case cases[] = {
        {desk_settings::texts::kNoDriversText, "'USB'.\n\nThe application will be terminated now."},
        {desk_settings::texts::kReinstallText, "inb the directory 'USB'.\n\nDas Programm wird beendet."},
        {desk_settings::texts::kReconnectText, "\nREBOOT YOUR COMPUTER\n and try again !"},
    };
#ifdef _WIN32
    // Empty on Windows, so each text must end with its system words alone.
    const std::string linuxLine;
#else
    // Starts with two newlines, which the position check below depends on.
    const std::string linuxLine = "\n\nOn Linux: run quirn doctor in a terminal; it tells why the detector is not found.";
#endif
    for (const Case& c : cases) {
        const std::string text = c.text;
        // The system words come directly before the Linux line, so nothing is inserted between
        // them.
        EXPECT_TRUE(text.ends_with(c.lastWords + linuxLine)) << text;
        // "On Linux" must occur once and right after linuxLine's two leading newlines. For
        // example, a 200-character text with an 80-character line puts it at 122, and on Windows
        // it must be absent.
        EXPECT_EQ(text.find("On Linux"), linuxLine.empty() ? std::string::npos : text.size() - linuxLine.size() + 2);
    }
}

} // namespace
} // namespace tavrix::test
