/*
 * Translates between the platform's service model and the Windows service control manager: service
 * status becomes the SCM status structure, and incoming SCM control codes become the program's
 * control values.
 */
#include "watch/scm_status.h"

#include <windows.h>

namespace tavrix::watch {

ScmStatus toScmStatus(const ServiceStatus& s)
{
    ScmStatus out;
    out.serviceType = SERVICE_WIN32_OWN_PROCESS;
    // A state outside these seven cases leaves currentState at whatever value ScmStatus starts
    // with.
    switch (s.state) {
    case platform::ServiceState::Stopped: out.currentState = SERVICE_STOPPED; break;
    case platform::ServiceState::StartPending: out.currentState = SERVICE_START_PENDING; break;
    case platform::ServiceState::StopPending: out.currentState = SERVICE_STOP_PENDING; break;
    case platform::ServiceState::Running: out.currentState = SERVICE_RUNNING; break;
    case platform::ServiceState::ContinuePending: out.currentState = SERVICE_CONTINUE_PENDING; break;
    case platform::ServiceState::PausePending: out.currentState = SERVICE_PAUSE_PENDING; break;
    case platform::ServiceState::Paused: out.currentState = SERVICE_PAUSED; break;
    }
    // Stop and pause/continue are advertised whatever the current state.
    out.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    out.win32ExitCode = static_cast<std::uint32_t>(s.exitCode);
    out.serviceSpecificExitCode = static_cast<std::uint32_t>(s.serviceExitCode);
    out.checkPoint = static_cast<std::uint32_t>(s.checkPoint);
    out.waitHint = static_cast<std::uint32_t>(s.waitHintMs);
    return out;
}

// Sets control only for the four recognised codes and returns false for any other code, leaving
// control untouched.
bool controlOf(std::uint32_t scmControl, Control& control)
{
    switch (scmControl) {
    case SERVICE_CONTROL_STOP: control = Control::Stop; return true;
    case SERVICE_CONTROL_PAUSE: control = Control::Pause; return true;
    case SERVICE_CONTROL_CONTINUE: control = Control::Continue; return true;
    case SERVICE_CONTROL_INTERROGATE: control = Control::Interrogate; return true;
    default: return false;
    }
}

} // namespace tavrix::watch
