// Small platform services: beep, operating-system version, starting programs.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::platform {

// The system's warning sound; on Linux a bell on the controlling terminal, if any.
void systemBeep();

// Writes to a vanished device or a closed socket fail with EPIPE instead of
// ending the process with SIGPIPE. A process-wide choice, so each program's
// main makes it (unless it set a handler of its own); libraries never do.
// Nothing to do on Windows.
void ignoreBrokenPipe();

// The operating system's version record, as Windows reports it, with the
// Linux kernel's own words beside it.
struct OsVersion {
    std::uint32_t platformId = 0;   // Windows: 0 Win32s, 1 Windows 9x, 2 NT; Linux: kPlatformLinux
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::string servicePack;        // Windows' CSD text; empty on Linux
    std::string systemName;         // uname: "Linux"
    std::string release;            // uname: "6.1.0-18-amd64"
};

constexpr std::uint32_t kPlatformLinux = 0x4C;   // 'L': outside Windows' own numbers

OsVersion queryOsVersion();
// Splits a kernel release such as "6.1.0-18-amd64" into major 6, minor 1, build 0.
void parseRelease(const std::string& release, OsVersion& into);

// Starts a program from an argument vector, never through a shell; argv[0]
// is looked up in PATH. Returns the process id, or nullopt when it could not
// be started.
std::optional<int> startProcess(const std::vector<std::string>& argv);
// Starts an opener, a program that hands a file to the desktop and ends
// (xdg-open), and watches it for at most `bound` on `clock`: false when it
// could not be started or ended within the bound with a failure; true when
// it ended with status 0 or still runs then (it is reaped when it ends).
bool startOpener(const std::vector<std::string>& argv, Clock& clock, Clock::Duration bound);
#ifndef _WIN32
// The bounded look at a started child `pid` that startOpener and
// Quirnsetup's starter take: false when it ended within `bound` with a
// failure (or was lost); true when it ended with status 0 or still runs
// then, and is reaped when it ends. Each wait between looks goes through
// `pause` (the clock's sleep when empty).
bool watchStart(int pid, Clock& clock, Clock::Duration bound,
                const std::function<void(Clock::Duration)>& pause = {});
#endif
// Starts and waits; returns the exit status, or nullopt when it could not be
// started or did not exit normally.
std::optional<int> runProcess(const std::vector<std::string>& argv);

// The argument vector as exec and posix_spawn take it: a pointer to each
// argument's characters, then a null. The pointers point into `argv`.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv);

} // namespace tavrix::platform
