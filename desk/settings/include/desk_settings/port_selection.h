// Which serial port leads to the detector.
//
// An RS-232 detector sits on COM 1 to COM 4, chosen in the menu "RS-232-&COM-Port"
// and tested here. A USB detector is the virtual COM port of its cable's FTDI
// driver: found through the driver's entries in the settings store at start,
// and watched every second through the serial-port map. On Linux those
// entries are written by platform/usb_discovery.h from sysfs; the functions
// here read the same value texts on every platform.
#pragma once

#include "device/device_link.h"
#include "device/link_view.h"
#include "device/program_state.h"
#include "platform/host.h"
#include "platform/linux_words.h"
#include "platform/registry.h"
#include "serial/serial.h"

#include <functional>
#include <string>
#include <string_view>

namespace tavrix::desk_settings {

using device::DeviceLink;
using device::LinkView;
using device::ProgramState;

// The driver's entries for the detector: vendor 0403, product D678, serial
// QXNJR21OA, first instance.
inline constexpr const char* kFtdiDeviceKey =
    "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_D678+QXNJR21OA\\0000";
inline constexpr const char* kFtdiParametersKey =
    "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_D678+QXNJR21OA\\0000\\Device Parameters\\";
// The serial-port map: value name = device path, data = port name.
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM\\";
inline constexpr const char* kVcpPrefix = "\\Device\\VCP";
inline constexpr const char* kDetectorChannel = "\\Device\\VCP0";

// Keeps the decimal digits of `text`, in their order, and reads them as one
// number: "COM5" gives 5, "USB Serial Port (COM12)" gives 12. No digits give
// -1, and so does a number too large for an int (it names no port).
int extractDigits(std::string_view text);

class PortSelection {
public:
    // `registry` may be null (no store): the USB look-ups then find nothing.
    PortSelection(DeviceLink& link, serial::SerialPorts& ports, platform::Host& host,
                  platform::Registry* registry, ProgramState& state, LinkView& view);

    // Called before every look-up of the driver's entries, so that the
    // platform's stand-in can bring them up to date (on every tick of the
    // port watch: it should cost nothing while no device changes). None by
    // default.
    void setDriverRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

    // --- RS-232 ---
    bool SelectComPort(serial::Port port);
    // The handlers of the menu items COMPort1 .. COMPort4 (item = 1 .. 4).
    bool COMPortClick(int item);
    bool COMPort1Click() { return COMPortClick(1); }
    bool COMPort2Click() { return COMPortClick(2); }
    bool COMPort3Click() { return COMPortClick(3); }
    bool COMPort4Click() { return COMPortClick(4); }

    // --- USB ---
    int FindUSBReg();
    int FindUSBComPortReg();
    // -1: the detector's channel cannot be used; -2: the map cannot be read.
    // Ends the program when the driver needs a reconnection.
    int FindUSBRegHardware();
    // The driver check when the main window is shown in USB mode: true when
    // the port watch may start; false after the program was ended.
    bool CheckUSBDrivers();
    // One tick of the port watch (Timer2).
    void Timer2Timer();

    // True once a fatal state ended the program; later ticks do nothing.
    bool ended() const { return ended_; }

private:
    void status(const std::string& text, bool beep);
    int readComNumber(const char* keyPath, const char* valueName, const char* errorText);
    void setDeviceCommandsEnabled(bool enabled);

    DeviceLink& link_;
    serial::SerialPorts& ports_;
    platform::Host& host_;
    platform::Registry* registry_;
    ProgramState& state_;
    LinkView& view_;
    std::function<void()> refresh_;
    bool ended_ = false;
};

// The boxes about the USB drivers; on Linux each ends with what to do there
// (platform/linux_words.h).
namespace texts {
inline constexpr const char* kNoDriversCaption = "No Tavrix USB-drivers found, please install !";
inline constexpr const char* kNoDriversText =
    "There is no Tavrix USB driverset on your system installed yet !\n\nPlease install the adequate "
    "USB-drivers\nfrom the CD!\n\nConnect first your Tavrix with an USB-port of your PC\nand follow the "
    "instructions of the installation assistant.\n\nConnecting the device will start the "
    "Windows-Installer-Assistant.\n\nThe neccessary drivers are found on the CD in the directory "
    "'USB'.\n\nThe application will be terminated now." TAVRIX_LINUX_DRIVER_HINT;
inline constexpr const char* kReinstallCaption = "How to reinstall USB drivers...";
inline constexpr const char* kReinstallText =
    "No usable entry for QX-USB in your systems registry found !\nPlease reinstall the USB-drivers first "
    "!\nPlease use first the application 'FTDIUNIN.EXE' on your Tavrix CD's USB-directory\nand uninstall "
    "the USB-driver fragments.\nAfter that connect your Tavrix with the PC's USB port.\n\nThis will start "
    "the installer-assistent.\nThen you will be guarded through the installation routine for the PC "
    "USB-drivers\nwhich can be found on the CD inb the directory 'USB'.\n\nDas Programm wird beendet."
    TAVRIX_LINUX_DRIVER_HINT;
inline constexpr const char* kReconnectText =
    "To re-initiate the USB-drivers\ndisconnect the Tavrix from the USB-port of your PC !\nThen please wait "
    "for about 30 seconds.\n(c)WINDOWS needs internally this amount of time to reorganize the "
    "USB-Ports.\n\nThe application must be restarted now !\n\nIf you get caught within this message again "
    "and again please \nREBOOT YOUR COMPUTER\n and try again !" TAVRIX_LINUX_DRIVER_HINT;
} // namespace texts

} // namespace tavrix::desk_settings
