// Placeholder bodies; the service manager's work replaces them.
#include "platform/service_manager.h"

namespace tavrix::platform {

const char* toString(ServiceState state)
{
    switch (state) {
    case ServiceState::Stopped: return "stopped";
    case ServiceState::StartPending: return "start pending";
    case ServiceState::StopPending: return "stop pending";
    case ServiceState::Running: return "running";
    case ServiceState::ContinuePending: return "continue pending";
    case ServiceState::PausePending: return "pause pending";
    case ServiceState::Paused: return "paused";
    }
    return "stopped";
}

const char* toString(ServiceResult result)
{
    switch (result) {
    case ServiceResult::Ok: return "ok";
    case ServiceResult::NotInstalled: return "not installed";
    case ServiceResult::AlreadyRunning: return "already running";
    case ServiceResult::NotActive: return "not active";
    case ServiceResult::Failed: return "failed";
    }
    return "failed";
}

std::unique_ptr<ServiceControl> openService(const std::string&)
{
    return nullptr;
}

void reportServiceState(const std::string&, ServiceState) {}

} // namespace tavrix::platform
