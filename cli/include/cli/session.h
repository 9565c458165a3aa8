// What a device command of `quirn` talks through: a clock and the serial
// ports, with the desktop program's state set from the command's options.
//
// quirn itself runs on the computer's clock and real serial ports
// (openSystemSession); tests hand in a VirtualClock and in-process ports, so a
// whole conversation runs in virtual time.
#pragma once

#include "cli_host/cli_host.h"
#include "cli/device_options.h"

#include "device/program_state.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "serial/serial.h"

#include <functional>
#include <memory>

namespace tavrix::cli {

class Session {
public:
    Session(platform::Clock& clock, serial::SerialPorts& ports, const DeviceOptions& options);
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    platform::Clock& clock;
    serial::SerialPorts& ports;
    device::ProgramState state;
    // The settings store, for what quirn keeps between its runs (the ports
    // whose last download was saved nowhere); null when there is none.
    platform::Registry* registry = nullptr;
    // Asked between the polls of `quirn online`, besides Ctrl+C: true ends it.
    std::function<bool()> stopRequested = [] { return false; };
};

// Makes the session of a command whose arguments are fine. nullptr when there
// is none, after it has told the user why through `host`.
using SessionMaker = std::function<std::unique_ptr<Session>(const DeviceOptions& options, CliHost& host)>;

// The computer's clock and serial ports, with the port paths of the settings
// store. A damaged store stops it: the box names the file and what to do.
std::unique_ptr<Session> openSystemSession(const DeviceOptions& options, CliHost& host);

} // namespace tavrix::cli
