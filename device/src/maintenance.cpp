// Clearing the device memory and setting its clock.
#include "device/device_link.h"

#include <cstdio>

namespace tavrix::device {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

void DeviceLink::batteryBox()
{
    host_.message("Keep battery alive ! Return to measuring mode ! ",
                  "Please press the 'radiation-button' on your Tavrix. \nThe device returns then into measuring "
                  "mode.\n\n\t\tThis helps to keep the battery alive !",
                  MsgIcon::Information);
}

bool DeviceLink::Button5Click()
{
    const PortHold hold(state_);
    // 1. The port.
    if (!selectClearingPort())
        return false;
    const auto port = state_.gComPort;

    // 2.-4. The user prepares the device and confirms.
    const PortWatchPause watchPaused(view_);
    if (!confirmClearing())
        return false;

    // 5.-8. The request and the first byte of the reply.
    if (!requestClearing(port)) {
        status("      Error : ... no answer from Tavrix  !", false);
        host_.message("Error", "Your Tavrix did not answer the clear-request");
        return false;
    }

    // 9.-14. The reply, and what the user does next.
    const bool cleared = receiveClearedReply(port);
    tellClearingResult(cleared);
    return cleared;
}

// The USB channel, tested; or the chosen RS-232 port as the store has it.
// False when the USB channel does not work: the program ends.
bool DeviceLink::selectClearingPort()
{
    if (state_.gIsUSB) {
        state_.gComPort = state_.USBCom;
        if (!TestPort(state_.gComPort)) {
            host_.message("Error", "Unable to initialize USB-port !\nApplication terminates !\n\nPlease restart again !");
            view_.endProgram();
            return false;
        }
    } else {
        view_.readSettings();
        state_.gComPort = state_.RS232Com;
    }
    return true;
}

bool DeviceLink::confirmClearing()
{
    if (host_.message("Preparing the Tavrix ...",
                      "Please activate data transfer mode on your Tavrix\nwhile pressing once the 'PC'-Button\nand "
                      "confirm with 'OK' ....",
                      MsgIcon::Question, MsgButtons::OkCancel) != MsgAnswer::Ok)
        return false;
    if (host_.message("Attention !", "Do you really want to \nclear your Tavrixs memory ?", MsgIcon::Question,
                      MsgButtons::OkCancel) != MsgAnswer::Ok) {
        status("   Clearing of Tavrixs memory was interrupted by user request .... ", true);
        return false;
    }
    return true;
}

// 5.-8. Wakes the device if it needs it, sends "z" and waits for the first
// reply byte, about ten seconds. A port that cannot be opened gets no "z":
// nothing could answer it, so the user hears so at once instead of after
// the wait.
bool DeviceLink::requestClearing(serial::Port port)
{
    ports_.SerialClear(port, serial::kDirReceive);
    ports_.SerialOpen(port);
    ports_.SerialSetLine(port, serial::LineSettings{});
    if (ports_.SerialIsReady(port) == 0)
        return false;
    if (state_.gIsRS232)
        wakeUp(port, timing::kClearWakePause);
    sendByte(port, 'z');
    status("   Clearing Tavrix memory .... ", true);
    return waitForFirstByte(port, timing::kFirstBytePolls, timing::kFirstBytePoll);
}

// 9.-10. Receives until the count falls or has stood still in the clearing's
// idle cycles, and takes the reply. A reply still coming when the longest one
// would have arrived and gone quiet is not the cleared text, whatever it
// begins with. True when the reply is the cleared text.
bool DeviceLink::receiveClearedReply(serial::Port port)
{
    const auto receiveEnd = clock_.now() + limits::kClearReceiveTime;
    bool tooLong = false;
    int idle = 0;
    for (;;) {
        state_.gRxPrevCount = state_.gRxCount;
        state_.gRxCount = ports_.SerialCount(port, serial::kDirReceive);
        pause(timing::kClearCyclePause);
        host_.processEvents();
        if (state_.gRxCount == state_.gRxPrevCount)
            ++idle;
        if (state_.gRxCount < state_.gRxPrevCount || idle >= timing::kClearIdleCycles)
            break;
        if (clock_.now() >= receiveEnd) {
            tooLong = true;
            break;
        }
    }
    state_.clearRxBuffer();
    readIntoBuffer(port, state_.gRxCount, false);
    return !tooLong && state_.rxText().rfind(texts::kClearedReply, 0) == 0;
}

// 11.-14.
void DeviceLink::tellClearingResult(bool cleared)
{
    if (cleared) {
        status("Memory was cleared !", false);
        host_.message("Information", "Memory was cleared ...", MsgIcon::Information);
    } else {
        status("Please check and verify !", false);
        host_.message("Information",
                      "verify clearing of memory  : ...\nPlease check with \nrepeated download an calculation of data.",
                      MsgIcon::Information);
    }
    host_.message("Keep the battery alive ! Change to measuring-mode! ",
                  "Please press 'Radiation-Button' on your Tavrix. \nThe device changes into measuring mode.\n\n"
                  "\t\tThis keeps Tavrixs battery alive!",
                  MsgIcon::Information);
    host_.message("Please adjust the measuring rate",
                  "After clearing the memory and \ndepending on the microcode-version\nof your Tavrix the measuring "
                  "rate will be set to '1 week'. \nPlease adjust to the wanted intervall.\n\n\t\tThis can be done "
                  "using the 'interval'-button on your device.",
                  MsgIcon::Information);
}

bool DeviceLink::StelleUhrDatum(bool fromPC, std::optional<std::tm> picked)
{
    const PortHold hold(state_);
    // 1. The commands; the computer's clock is read once for each.
    auto when = [&] { return fromPC || !picked ? localNow() : *picked; };
    char timeCmd[16], dateCmd[16];
    std::tm t = when();
    std::snprintf(timeCmd, sizeof timeCmd, "U%02d%02d", t.tm_hour % 100, t.tm_min % 100);
    std::tm d = when();
    std::snprintf(dateCmd, sizeof dateCmd, "D%02d%02d%02d", d.tm_mday % 100, (d.tm_mon + 1) % 100,
                  (d.tm_year + 1900) % 100);

    // 2.
    if (host_.message("Preparation to adjust date and time ...",
                      "Please activate your Tavrix \nwith the 'PC'-button on your device\nand then press 'OK' ....",
                      MsgIcon::Question, MsgButtons::OkCancel) != MsgAnswer::Ok)
        return false;

    // 3.-4. Microcode version. On a port that is not open and configured
    // nothing is sent: the version error comes at once.
    const bool usable = ports_.SerialIsReady(state_.gComPort) != 0;
    const bool sent = usable && WriteQuirnString("v");
    const bool replied = usable && ReadQuirnString();
    if (!sent || !replied) {
        host_.message("Tavrix Microcode Version",
                      "Error while reading the microde-version of your Tavrix.\n\nProbably this function is not "
                      "implemented.");
        batteryBox();
        return false;
    }
    host_.message("Microcode-Version", state_.gReply);
    state_.gMicrocode = state_.gReply;
    view_.writeSettings();

    // 5. Time.
    if (!WriteQuirnString(timeCmd) || !ReadQuirnString()) {
        host_.message("Set time on Tavrix", "Error while setting time.\n\nProbably this function is not implemented.");
        batteryBox();
        return false;
    }
    host_.message("Set time on Tavrix", "Time was set !");

    // 6. Date.
    if (!WriteQuirnString(dateCmd) || !ReadQuirnString()) {
        host_.message("Set date on Tavrix", "Error while setting date.\n\nProbably this function is not implemented.");
        batteryBox();
        return false;
    }
    host_.message("Set date on Tavrix", "Date was set !");
    batteryBox();
    status("Date and time were set !", true);
    return true;
}

} // namespace tavrix::device
