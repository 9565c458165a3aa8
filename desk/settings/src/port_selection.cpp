// Port selection: the COM menu of RS-232 detectors, and the USB driver's
// entries and serial-port map for USB detectors.
#include "desk_settings/port_selection.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace tavrix::desk_settings {

using platform::MsgButtons;
using platform::MsgIcon;
using platform::ReadStatus;

// Every digit in the text counts, wherever it stands, and they join in their order: "USB Serial
// Port (COM4)" gives 4, "COM12" gives 12, and "A1B2" gives 12. A text without digits gives -1, and
// so does a number above the int maximum.
int extractDigits(std::string_view text)
{
    // The digits are collected from the last character to the first and
    // keep their order.
    std::string digits;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it >= '0' && *it <= '9')
            digits.insert(digits.begin(), *it);
    }
    if (digits.empty())
        return -1;
    // The sum is built in a long long and checked after each digit. It can never pass the int
    // maximum times 10 plus 9, so the check sees the overflow before the conversion below.
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return static_cast<int>(value);
}

PortSelection::PortSelection(DeviceLink& link, serial::SerialPorts& ports, platform::Host& host,
                             platform::Registry* registry, ProgramState& state, LinkView& view)
    : link_(link), ports_(ports), host_(host), registry_(registry), state_(state), view_(view)
{
}

// Every status text in this class goes through here, so a beep always follows its text.
void PortSelection::status(const std::string& text, bool beep)
{
    host_.setStatus(text);
    if (beep)
        host_.beep();
}

// The read button and the sync and adjust items are switched together. The load-raw item is
// switched separately by its callers.
void PortSelection::setDeviceCommandsEnabled(bool enabled)
{
    view_.setReadButtonEnabled(enabled);
    view_.setSyncItemEnabled(enabled);
    view_.setAdjustItemEnabled(enabled);
}

// ---------------------------------------------------------------- RS-232

bool PortSelection::SelectComPort(serial::Port port)
{
    // The text and beep come before the port test, so the user sees them while the port is opened
    // and tested.
    status("    Checking available COM-Ports  ....", true);
    // The port is opened, given the default line settings and cleared of received data. Only then
    // does SerialIsReady decide, where any nonzero answer counts as ready.
    ports_.SerialOpen(port);
    ports_.SerialSetLine(port, serial::LineSettings{});
    ports_.SerialClear(port, serial::kDirReceive);
    const bool ready = ports_.SerialIsReady(port) != 0;

    // snprintf cuts any longer text at 159 characters and always ends it with a terminator.
    char text[160];
    if (!ready) {
        // The port is zero-based and the COM name one-based, so port 0 is shown as "COM1".
        std::snprintf(text, sizeof text, "COM-Port 'COM%d:' not available !\nPlease choose another COM-Port",
                      port + 1);
        host_.message("COM-Port-Fehler", text, MsgIcon::Error);
        status("COM-Port-Error,COM-Port not available ! please choose another COM-Port", true);
        setDeviceCommandsEnabled(false);
        view_.setLoadRawItemEnabled(false);
        return false;
    }
    // For the port equal to gUSBComNr the message only names the port and clears the port-state
    // line. Any other port asks the user to connect the detector there.
    if (port == state_.gUSBComNr) {
        std::snprintf(text, sizeof text, "Selected COM-Port is COM%d", port + 1);
        view_.setPortStateLine("");
    } else {
        std::snprintf(text, sizeof text, "Active COM-Port is \nCOM%d:\nPlease connect your Tavrix to this port !",
                      port + 1);
    }
    host_.message("Tavrix COM-Port selection", text, MsgIcon::Information);
    status(text, true);
    setDeviceCommandsEnabled(true);
    view_.setLoadRawItemEnabled(true);
    return true;
}

// The item is the one-based menu entry (1 to 4). For example, item 2 becomes port 1, which is
// shown as COM2.
bool PortSelection::COMPortClick(int item)
{
    status("    COM" + std::to_string(item) + ": Testing COM-Port ....", true);
    state_.gComPort = static_cast<serial::Port>(item - 1);
    const bool ok = SelectComPort(state_.gComPort);
    if (ok) {
        // Only the clicked entry is checked, and the other three are unchecked.
        for (int i = 1; i <= 4; ++i)
            view_.setComItemChecked(i, i == item);
        // RS232Com keeps the port, which SetReg later stores.
        state_.RS232Com = state_.gComPort;
        view_.setPortLine("Selected serial RS232-port is COM " + std::to_string(item));
        view_.setPortStateLine("Please connect your Tavrix to this port");
    } else {
        view_.setPortLine("No COM-port choosen !");
        view_.setPortStateLine("Please select a COM-port within the 'Pull-Down-Menu'");
        // After a failure no entry stays checked, and only the failing entry is disabled. The
        // others can still be chosen.
        for (int i = 1; i <= 4; ++i)
            view_.setComItemChecked(i, false);
        view_.setComItemEnabled(item, false);
    }
    return ok;
}

// ------------------------------------------------------------------- USB

int PortSelection::readComNumber(const char* keyPath, const char* valueName, const char* errorText)
{
    // A null registry, a missing key, an absent value or an empty text gives -1 silently. Only a
    // wrong type or a failed read shows errorText with a beep.
    if (!registry_)
        return -1;
    auto key = registry_->openKey(keyPath, platform::Registry::Open::Existing);
    if (!key)
        return -1;
    auto text = key->readText(valueName);
    if (text.status == ReadStatus::WrongType || text.status == ReadStatus::Failed) {
        status(errorText, true);
        return -1;
    }
    if (!text.ok() || text.value.empty())
        return -1;
    // A text without digits also ends as -1 here.
    return extractDigits(text.value);
}

int PortSelection::FindUSBReg()
{
    // The COM number from the driver's FriendlyName text, or -1.
    return readComNumber(kFtdiDeviceKey, "FriendlyName",
                         "Error, can't read from WINDOWS-'Registry' USB-SERIAL-PORT drivers");
}

int PortSelection::FindUSBComPortReg()
{
    // The COM number from the driver's PortName text, or -1. CheckUSBDrivers compares it with
    // FindUSBReg's result.
    return readComNumber(kFtdiParametersKey, "PortName", "Error, can't read USB-COM-PORT descriptor from 'Registry'");
}

// The result is -2 when the key cannot be opened or there is no registry. It is -1 when no usable
// detector channel is found or the program is ended. Otherwise it is the COM number read from the
// detector's value.
int PortSelection::FindUSBRegHardware()
{
    int result = -1;
    // channels counts the value names that start with kVcpPrefix. found is set only by a name
    // exactly equal to kDetectorChannel.
    int channels = 0;
    bool found = false;
    bool fatal = false;
    std::string remembered;

    std::unique_ptr<platform::RegistryKey> key;
    if (registry_)
        key = registry_->openKey(kSerialCommKey, platform::Registry::Open::Existing);
    if (!key)
        return -2;

    const std::string prefix = kVcpPrefix;
    bool failed = false;
    auto values = key->values();
    if (!values) {
        failed = true;
    } else {
        for (const auto& v : *values) {
            // The device paths compare with regard to case.
            if (v.name.compare(0, prefix.size(), prefix) == 0)
                ++channels;
            if (v.name == kDetectorChannel) {
                found = true;
                remembered = v.name;
            }
        }
        // A usable port needs exactly one channel, and that one must be the detector's. More than
        // one channel without the detector's name matches no branch and leaves -1 with the lines
        // unchanged.
        if (channels == 1 && found) {
            status("Tavrix found on port '" + remembered + "' successfully !", false);
            auto port = key->readText(remembered);
            // A wrong type or failed read leaves result at -1 and is reported below together with
            // a failed value listing.
            if (port.status == ReadStatus::WrongType || port.status == ReadStatus::Failed)
                failed = true;
            else
                result = extractDigits(port.value);
            view_.setUsbSearchLines("...", "...");
        } else if (channels > 1 && found) {
            status("Please disconnect your Tavrix from the PC-USB-port for about 30 seconds", false);
            view_.setUsbSearchLines("Your USB port for the device must be reallocated, there is more than one channel in use.",
                                    "Please disconnect the USB-cabeling for about 30 seconds");
            fatal = true;
        } else if (channels == 1) {
            status("Please disconnect your Tavrix from the PC-USB-port for about 30 seconds", false);
            view_.setUsbSearchLines("The USB port has to be reinitialized, no VPC0 driver !",
                                    "Please disconnect the USB-cabeling for about 30 seconds");
            fatal = true;
        } else if (channels == 0) {
            status("Please connect your Tavrix with a PC-USB-port !", false);
            view_.setUsbSearchLines("Searching a Tavrix connected to USB-port ...",
                                    "     ... Please connect a Tavrix ... !");
        }
    }
    if (failed)
        status("Error, can't read from 'Registry' DEVICEMAP\\SERIALCOMM", true);
    // The key is released before a fatal ending runs endProgram.
    key.reset();

    // ended_ makes later Timer2Timer calls return at once. The port watch is stopped before the
    // message, so no new poll starts while it is open.
    if (fatal) {
        view_.setPortWatch(false);
        host_.message("Info", texts::kReconnectText);
        ended_ = true;
        view_.endProgram();
        return -1;
    }
    return result;
}

bool PortSelection::CheckUSBDrivers()
{
    if (refresh_)
        refresh_();
    state_.gUSBComNr = FindUSBReg();
    state_.gDriverComNr = FindUSBComPortReg();
    // Either lookup failing ends the program, because without both numbers the driver cannot be
    // checked.
    if (state_.gUSBComNr == -1 || state_.gDriverComNr == -1) {
        host_.message(texts::kNoDriversCaption, texts::kNoDriversText);
        ended_ = true;
        view_.endProgram();
        return false;
    }
    // Both entries must name the same COM port. For example, FriendlyName "(COM4)" and PortName
    // "COM4" both give 4.
    if (state_.gUSBComNr != state_.gDriverComNr) {
        host_.message(texts::kReinstallCaption, texts::kReinstallText);
        ended_ = true;
        view_.endProgram();
        return false;
    }
    return true;
}

void PortSelection::Timer2Timer()
{
    // This runs only in USB mode and only until the program has been ended.
    if (!state_.gIsUSB || ended_)
        return;
    if (refresh_)
        refresh_();
    state_.gUSBComNr = FindUSBRegHardware();
    // FindUSBRegHardware may have ended the program, so nothing else here touches the state or the
    // view after that.
    if (ended_)
        return;
    // gUSBComNr is a one-based COM number, so COM4 becomes port 3. The mask keeps the low byte, so
    // a -1 result becomes 254.
    state_.gComPort = static_cast<serial::Port>((state_.gUSBComNr - 1) & 0xFF);
    if (link_.TestPort(state_.gComPort)) {
        setDeviceCommandsEnabled(true);
        // USBCom gets the same zero-based value, which SetReg stores.
        state_.USBCom = static_cast<std::uint8_t>((state_.gUSBComNr - 1) & 0xFF);
        view_.setPortLine("Your initialized USB-port is COM " + std::to_string(state_.gComPort + 1));
        view_.setPortStateLine("The application is now ready to communicate.");
        state_.gUSBReady = true;
    } else {
        view_.setPortLine("No USB-port is initialized yet !");
        view_.setPortStateLine("...");
        setDeviceCommandsEnabled(false);
        state_.gUSBReady = false;
    }
    // The window is repainted in both branches, so the new lines show at once.
    view_.repaintWindow();
}

} // namespace tavrix::desk_settings
