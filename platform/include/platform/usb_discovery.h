// What the USB serial driver tells the registry, on Linux.
//
// On Windows the FTDI driver enters a USB detector in the registry: its
// device entry with "FriendlyName" and "Device Parameters\PortName", and one
// value per channel in the serial-port map "HARDWARE\DEVICEMAP\SERIALCOMM"
// ("\Device\VCPn" = "COMn"). Quirndesk finds its detector there. On Linux
// the kernel tells the same in sysfs (/sys/class/tty and the USB attributes
// of each tty's device); UsbDriverStandIn reads it and writes the same
// entries into the settings store, so that the same look-ups work on both.
//
// Every tty channel other than the first four serial ports gets a COM number
// (COM5 upwards) that stays with the device across runs and replugs: the
// channel's identity (vendor, product, serial, interface) is kept with its
// number in "\SOFTWARE\TAVRIX\Ports\Assigned", and the number's device path
// in the Ports key ("COM5" = "/dev/ttyUSB0"), where the serial library opens
// it. ttySn stays COM(n+1).
#pragma once

#include "platform/registry.h"
#include "platform/tty_watch.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrix::platform {

struct TtyChannel {
    std::string name;          // "ttyUSB0"
    std::string devicePath;    // "/dev/ttyUSB0"
    std::string driver;        // "ftdi_sio", "cdc_acm", "serial8250", ...
    bool usb = false;
    std::string vendor;        // idVendor, e.g. "0403"
    std::string product;       // idProduct, e.g. "d678"
    std::string serial;        // the USB serial text, may be empty
    int interfaceNumber = 0;   // bInterfaceNumber of the channel's interface

    bool isFtdi() const { return driver == "ftdi_sio"; }
};

// The serial ttys below `sysRoot` (normally /sys): every entry of
// class/tty with a device behind it; 8250 ports only with a UART present.
// Sorted by kind and number (ttyS0, ttyS1, ..., ttyUSB0, ttyUSB1, ...).
std::vector<TtyChannel> scanSerialTtys(const std::filesystem::path& sysRoot,
                                       const std::filesystem::path& devRoot = "/dev");

// The USB serial number of the cable behind `devicePath` (a device node or
// a link to one), from its tty's USB device below `sysRoot`. Empty when the
// port is no USB device, its device has no serial number, or it is not there.
std::string usbSerialOfPort(const std::filesystem::path& devicePath,
                            const std::filesystem::path& sysRoot = "/sys");

inline constexpr const char* kAssignedPortsKey = "\\SOFTWARE\\TAVRIX\\Ports\\Assigned";
inline constexpr const char* kPublishedPortsKey = "\\SOFTWARE\\TAVRIX\\Ports\\Published";
inline constexpr const char* kFtdiBusKey = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
inline constexpr const char* kSerialCommMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// COM numbers given to USB and other channels start here; COM 1 to 4 stay
// with ttyS0 to ttyS3, the ports of the RS-232 menu.
inline constexpr int kFirstAssignedCom = 5;

class UsbDriverStandIn {
public:
    UsbDriverStandIn(Registry& registry, std::filesystem::path sysRoot = "/sys",
                     std::filesystem::path devRoot = "/dev");

    // Scans sysfs and brings the entries up to date, writing only what
    // changed. Values of the serial-port map that this stand-in did not write
    // (a test's or a simulator's) are left alone; its own values of channels
    // that are gone are removed. The driver's device entries stay when the
    // device is unplugged, as Windows keeps them. Returns the channels found.
    std::vector<TtyChannel> refresh();

    // refresh() when a tty came, went or changed since the last call (see
    // TtyChangeWatch); the first call always refreshes. For callers that
    // ask every second: nothing is scanned or written while no device
    // changes. True when it refreshed.
    bool refreshOnChange();

    // The COM number of a channel as the last refresh gave it; -1 if none.
    int comNumberOf(const std::string& ttyName) const;

private:
    int assign(const TtyChannel& tty, std::vector<int>& used);

    Registry& registry_;
    std::filesystem::path sysRoot_;
    std::filesystem::path devRoot_;
    std::vector<std::pair<std::string, int>> last_;
    std::unique_ptr<TtyChangeWatch> watch_;
};

// The key of a channel's FTDI device entry below kFtdiBusKey:
// "VID_0403+PID_D678+QXNJR21OA\0000" (a second channel of one device gets
// the channel letter B, C, ... after the serial).
std::string ftdiDeviceKeyName(const TtyChannel& tty);

} // namespace tavrix::platform
