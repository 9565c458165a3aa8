// The service's status record as the Windows service control manager takes
// it: own process, stop and pause/continue accepted, the exit codes, check
// point and wait hint as the service keeps them.
#pragma once

#include "watch/service.h"

#include <cstdint>

namespace tavrix::watch {

// The fields of SERVICE_STATUS, in its order.
struct ScmStatus {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

ScmStatus toScmStatus(const ServiceStatus& status);

// The service control manager's control code as the handler's control;
// false for codes the service leaves alone (they report the status unchanged).
bool controlOf(std::uint32_t scmControl, Control& control);

} // namespace tavrix::watch
