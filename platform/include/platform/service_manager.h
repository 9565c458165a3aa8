// Starting, stopping, pausing and querying a named service of the system,
// the stand-in for the Windows service control manager. Backends: the
// systemd user manager where one is reachable, else a built-in supervisor
// that starts the program detached and keeps its record in the runtime
// folder. Quirnwatch's control side, Quirnpanel and `quirn service` use it.
#pragma once

#include "platform/clock.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    // Whether the last start failed because the service's process ended
    // before it reported running: then its own word says why.
    virtual bool endedAtStart() const { return false; }
};

// The service `name` ("Quirnwatch") on this machine's service manager.
std::unique_ptr<ServiceControl> openService(const std::string& name);

// The built-in supervisor for the service `name`, started as `argv` (argv[0]
// an absolute program path): detached, in a session of its own, its output
// in "<name>.log" of the service folder, its record ("<pid> <start time>")
// in "<name>.service" there, read and written under a lock. installed() is
// whether the program exists and no uninstall mark (supervisedUninstallMark)
// stands. Waits go through `clock`.
std::unique_ptr<ServiceControl> openSupervisedService(const std::string& name, std::vector<std::string> argv,
                                                      Clock& clock);

// Whether a systemd user manager answers (`systemctl --user show-environment`
// within two seconds). openService uses it where one does, else the built-in
// supervisor.
bool systemdUserManagerReachable();

// The program of the service `name`: its name in lower case, beside the
// running program ("quirnwatch" beside quirn).
std::filesystem::path serviceProgram(const std::string& name);

// The unit for the systemd user manager that runs `program --service`.
std::string systemdUnitText(const std::filesystem::path& program);
// Where the unit of `name` is installed: ~/.config/systemd/user/<name>.service
// (lower case; $XDG_CONFIG_HOME when set).
std::filesystem::path systemdUnitFile(const std::string& name);

// Installs the service `name` for this user: with a systemd user manager it
// writes the unit and reloads the manager; for the built-in supervisor it
// removes the uninstall mark (installSupervisedService). Failures as text in
// `error`.
ServiceResult installService(const std::string& name, std::string& error);
// Removes what installService wrote (the unit, then a reload) and leaves the
// uninstall mark; stops the service first when it runs.
ServiceResult uninstallService(const std::string& name, std::string& error);

// The built-in supervisor runs the program where it stands, so a program
// beside quirn is installed, as it was before marks existed. Uninstalling
// leaves this mark, ~/.config/tavrix/<name>.uninstalled (lower case;
// $XDG_CONFIG_HOME when set); while it stands the service is not installed.
// Empty when there is no home folder.
std::filesystem::path supervisedUninstallMark(const std::string& name);
// Removes the mark: the program beside quirn is in service again. Failed when
// the mark cannot be removed; NotInstalled when there is no program.
ServiceResult installSupervisedService(const std::string& name, std::string& error);
// Leaves the mark (the service must be stopped first); NotInstalled when it
// stands already.
ServiceResult uninstallSupervisedService(const std::string& name, std::string& error);

// The folder of the services' records and state files, created with mode
// 0700 when missing: $XDG_RUNTIME_DIR/tavrix, else /tmp/tavrix-<uid>. Empty
// when it cannot be made or belongs to someone else.
std::filesystem::path serviceFolder();
std::filesystem::path serviceStateFile(const std::string& name);
std::filesystem::path serviceRecordFile(const std::string& name);
// A few lines the running service leaves for `quirn service status` beside
// its state ("<name>.note"); empty path when there is no service folder.
std::filesystem::path serviceNoteFile(const std::string& name);
// The running service's own troubles, for the same ("<name>.problems").
std::filesystem::path serviceProblemsFile(const std::string& name);

// --- the service's own side ---
// A running service is told by signals: SIGTERM stop, SIGUSR1 pause,
// SIGUSR2 continue. It reports each state it enters here (a small file in
// the user's runtime folder, replaced atomically), so that the managers can
// tell paused from running; a service that ended without reporting reads
// as stopped.
void reportServiceState(const std::string& name, ServiceState state);
// The state last reported, if any.
bool readReportedState(const std::string& name, ServiceState& state);

} // namespace tavrix::platform
