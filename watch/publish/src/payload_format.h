// Number and id texts shared by the payloads, the discovery messages and
// the metrics page.
#pragma once

#include "platform/service_manager.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace tavrix::publish::format {

// Every state of the service, in the order the metrics page lists them.
inline constexpr platform::ServiceState kStates[] = {
    platform::ServiceState::Stopped,         platform::ServiceState::StartPending, platform::ServiceState::StopPending,
    platform::ServiceState::Running,         platform::ServiceState::ContinuePending,
    platform::ServiceState::PausePending,    platform::ServiceState::Paused};

// Six significant digits, as the state messages and the metrics page give them.
inline std::string number(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Letters, digits, - and _ only: for unique ids and discovery node ids.
inline std::string nodeId(const std::string& text)
{
    std::string r;
    for (char c : text)
        r += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return r;
}

} // namespace tavrix::publish::format
