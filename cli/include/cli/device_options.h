// The options every device command shares: the port and the connection kind.
#pragma once

#include "serial/serial.h"

#include <ctime>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tavrix::cli {

struct DeviceOptions {
    serial::Port port = 0;        // 0-based; COM1 unless given
    std::string devicePath;       // set when the port was given as a path
    bool usb = true;              // --usb (default) or --rs232
    std::map<std::string, std::string> values;   // the command's own options
    std::set<std::string> flags;                  // the command's own switches given
    std::string portName() const
    {
        return devicePath.empty() ? "COM" + std::to_string(port + 1) : devicePath;
    }
};

// Parses [--port COMn|PATH] [--usb|--rs232], the named value options and the
// named switches. Prints a usage line to `err` and returns nullopt on bad
// arguments.
std::optional<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args, std::ostream& err,
                                                const std::set<std::string>& valueOptions,
                                                const std::set<std::string>& switches = {});

// "yyyy-mm-dd hh:nn:ss" as a local time (tm_year from 1900, tm_mon from 0):
// exactly these 19 characters, a day that the month has (29 February only in
// leap years), hours 00 to 23, minutes and seconds 00 to 59. nullopt otherwise.
std::optional<std::tm> parseTimeStamp(const std::string& text);

} // namespace tavrix::cli
