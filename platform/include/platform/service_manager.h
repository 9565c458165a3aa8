// Starting, stopping, pausing and querying a named service of the system,
// the stand-in for the Windows service control manager. Backends: the
// systemd user manager where one is reachable, else a built-in supervisor
// that starts the program detached and keeps its record in the runtime
// folder. Quirnwatch's control side, Quirnpanel and `quirn service` use it.
#pragma once

#include <memory>
#include <string>

namespace tavrix::platform {

// The states a service reports, as the service control manager names them.
enum class ServiceState { Stopped, StartPending, StopPending, Running, ContinuePending, PausePending, Paused };

enum class ServiceResult {
    Ok,
    NotInstalled,      // no such service
    AlreadyRunning,    // start of a running service
    NotActive,         // stop, pause or continue of a service that does not run
    Failed,            // anything else; see ServiceControl::lastError()
};

const char* toString(ServiceState state);
const char* toString(ServiceResult result);

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual bool installed() = 0;
    virtual ServiceResult start() = 0;
    virtual ServiceResult stop() = 0;
    virtual ServiceResult pause() = 0;
    virtual ServiceResult resume() = 0;   // "continue"
    virtual ServiceState state() = 0;
    // A text for the user about the last failure.
    virtual std::string lastError() const = 0;
};

// The service `name` ("Quirnwatch") on this machine's service manager.
std::unique_ptr<ServiceControl> openService(const std::string& name);

// --- the service's own side ---
// A running service is told by signals: SIGTERM stop, SIGUSR1 pause,
// SIGUSR2 continue. It reports each state it enters here (a small file in
// the user's runtime folder, replaced atomically), so that the managers can
// tell paused from running; a service that ended without reporting reads
// as stopped.
void reportServiceState(const std::string& name, ServiceState state);

} // namespace tavrix::platform
