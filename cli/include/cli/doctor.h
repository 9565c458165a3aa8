// quirn doctor: what to run when "nothing is found".
//
// For every serial device of the computer it tells the driver, the USB ids
// and serial, whether it is a Tavrix detector cable, whether this user may
// open it, which process holds it open, and the COM number the suite gives
// it; it names installed services that grab new serial devices, and a
// detector cable that no driver has taken. Every problem comes with the one
// command that mends it. With --probe it then asks each port that may be
// opened, with the detector's own commands, whether a detector answers and
// which; without --probe nothing is sent to any device.
//
// Everything it looks at comes in through DoctorSystem (the sysfs, /dev and
// /proc roots, the file system root of installed programs and rules, the
// access check, the prober), so its tests run on fake trees.
#pragma once

#include "platform/registry.h"
#include "platform/usb_discovery.h"
#include "serial/serial.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrix::cli {

// The detector cable's USB identity (lower case, as sysfs writes it).
inline constexpr const char* kDetectorVendor = "0403";
inline constexpr const char* kDetectorProduct = "d678";
// The package's udev rule, and where udev finds rules.
inline constexpr const char* kUdevRuleName = "60-tavrix.rules";
inline constexpr const char* kPackageName = "tavrix-tools";

// What a detector said when it was asked.
struct ProbeAnswer {
    bool opened = false;    // the port could be opened and set to 2400 7E1
    bool answered = false;  // a detector answered
    bool online = false;    // an ONLINE model in online mode (it answered "s" with its status record)
    std::string microcode;  // its answer to "v", one line; empty when none
};

// Asks the detector on `port` of `ports`: "s" (an ONLINE model in online mode
// answers with its status record), for an RS-232 model the wake-up letters,
// then "v" (the microcode version). Every wait goes through the ports' clock;
// the whole probe lasts at most about ten seconds.
ProbeAnswer probeDetector(serial::SerialPorts& ports, serial::Port port, bool rs232);

struct DoctorSystem {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    std::filesystem::path procRoot = "/proc";
    // Below it the installed programs (/usr/sbin/ModemManager, ...) and the
    // udev rule folders are looked for.
    std::filesystem::path root = "/";
    // Whether this user may open the device for reading and writing.
    std::function<bool(const std::filesystem::path&)> mayOpen;
    // This user's login name, for the fix commands.
    std::string userName;
    // The name of a group id; the number as text when it has none.
    std::function<std::string(unsigned gid)> groupName;
    // The settings store whose COM numbers the suite gives; may be null.
    platform::Registry* registry = nullptr;
    // Probes one channel (with --probe only).
    std::function<ProbeAnswer(const platform::TtyChannel& tty, bool rs232)> probe;
};

// The computer's own: /sys, /dev, /proc, access(2), the user's names, the
// real serial ports on the system clock.
DoctorSystem systemDoctor(platform::Registry* registry);

// Writes the report to `out`. 0 when a usable detector port was found (a
// detector cable with the driver bound that this user may open and nobody
// holds; with `probe`, any port on which a detector answered), else 1.
int runDoctor(const DoctorSystem& system, bool probe, std::ostream& out);

} // namespace tavrix::cli
