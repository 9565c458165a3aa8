// What the service manager's backends share. The portable pieces are in
// service_common.cpp; fileStem is each system's own.
#pragma once

#include "platform/clock.h"
#include "platform/service_manager.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::platform::service_detail {

// The words of the states as the state files hold them, in the order of ServiceState.
extern const char* const kStateWords[7];

// The name as a file name: characters outside [A-Za-z0-9._-] become '_'.
std::string safeName(const std::string& name);

// The name with A-Z in lower case.
std::string lower(std::string s);

// The name of the service's state, record and note files without their
// ending: safeName(name) on Linux, the name in lower case on Windows.
std::string fileStem(const std::string& name);

// Runs `argv` (never a shell) with its output on /dev/null and waits at most
// `limit` on `clock`; returns the exit status, or nullopt when it could not be
// started, did not exit normally or was killed after the limit.
std::optional<int> runBounded(const std::vector<std::string>& argv, Clock& clock, Clock::Duration limit);

// Waits at most `limit` on `clock`, in short steps, until `done` holds.
template <class Done>
bool waitUntil(Clock& clock, Clock::Duration limit, Done done)
{
    const auto end = clock.now() + limit;
    while (!done()) {
        if (clock.now() >= end)
            return false;
        clock.sleepMs(20);
    }
    return true;
}

// The state of a service whose process is alive, from its own report: start
// pending before the first report, stop pending once it reported stopped.
ServiceState stateOfLiveService(const std::string& name);

} // namespace tavrix::platform::service_detail
