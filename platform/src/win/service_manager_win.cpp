// The service manager seam on the Windows service control manager:
// OpenSCManager, OpenService, StartService, ControlService and
// QueryServiceStatus. The service itself talks to the manager through its
// dispatcher (quirnwatch); the state files of the Linux backends have no
// part here. The built-in supervisor exists only on Linux.
#include "service_internal.h"

#include "platform/single_instance.h"
#include "win/win_util.h"

#include <windows.h>

namespace tavrix::platform {

using service_detail::lower;

namespace {

// waitFor polls every 50 ms, so each limit means about 200 polls.
constexpr auto kControlWait = std::chrono::seconds(10);
constexpr auto kStartWait = std::chrono::seconds(10);

// Copying is deleted, so each service handle is closed once, by its single owner.
struct ScHandle {
    SC_HANDLE h = nullptr;
    ScHandle() = default;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle()
    {
        if (h)
            ::CloseServiceHandle(h);
    }
};

// Any code not listed, SERVICE_STOPPED among them, maps to Stopped.
ServiceState stateOf(DWORD current)
{
    switch (current) {
    case SERVICE_START_PENDING: return ServiceState::StartPending;
    case SERVICE_STOP_PENDING: return ServiceState::StopPending;
    case SERVICE_RUNNING: return ServiceState::Running;
    case SERVICE_CONTINUE_PENDING: return ServiceState::ContinuePending;
    case SERVICE_PAUSE_PENDING: return ServiceState::PausePending;
    case SERVICE_PAUSED: return ServiceState::Paused;
    default: return ServiceState::Stopped;
    }
}

// Stores only the service name; every call opens the manager and the service afresh and closes
// them on return. error_ holds the text of the latest failure, and openError_ the code of the
// latest open() for notOpened().
class ScmService final : public ServiceControl {
public:
    explicit ScmService(std::string name) : name_(std::move(name)) {}

    bool installed() override
    {
        ScHandle service;
        // Any failure to open, not only a missing service, reads as not installed.
        return open(SERVICE_QUERY_STATUS, service);
    }

    ServiceResult start() override
    {
        ScHandle service;
        if (!open(SERVICE_START | SERVICE_QUERY_STATUS, service))
            return notOpened();
        // A service that is already running gives AlreadyRunning, not Failed.
        if (!::StartServiceW(service.h, 0, nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_SERVICE_ALREADY_RUNNING)
                return ServiceResult::AlreadyRunning;
            return failed(code);
        }
        // Running, or stopped again when the start failed inside the service.
        ServiceState s = ServiceState::StartPending;
        // Stops polling once the state leaves StartPending or 10 seconds pass.
        waitFor(service, kStartWait, [&](ServiceState now) { s = now; return now != ServiceState::StartPending; });
        // Only Stopped counts as failure; a service still StartPending at the limit returns Ok.
        if (s == ServiceState::Stopped) {
            error_ = name_ + " ended during its start";
            return ServiceResult::Failed;
        }
        return ServiceResult::Ok;
    }

    // stop, pause and resume share control(), each with its own access right and target state.
    ServiceResult stop() override { return control(SERVICE_CONTROL_STOP, SERVICE_STOP, ServiceState::Stopped); }
    ServiceResult pause() override
    {
        return control(SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_CONTINUE, ServiceState::Paused);
    }
    ServiceResult resume() override
    {
        return control(SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_CONTINUE, ServiceState::Running);
    }

    ServiceState state() override
    {
        ScHandle service;
        // Any failure to open or query reads as Stopped.
        if (!open(SERVICE_QUERY_STATUS, service))
            return ServiceState::Stopped;
        SERVICE_STATUS status{};
        if (!::QueryServiceStatus(service.h, &status))
            return ServiceState::Stopped;
        return stateOf(status.dwCurrentState);
    }

    std::string lastError() const override { return error_; }

private:
    bool open(DWORD access, ScHandle& service)
    {
        ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!manager.h) {
            openError_ = ::GetLastError();
            return false;
        }
        service.h = ::OpenServiceW(manager.h, win::widen(name_).c_str(), access);
        // Records the code of whichever step failed, or 0 on success.
        openError_ = service.h ? 0 : ::GetLastError();
        return service.h != nullptr;
    }

    ServiceResult notOpened()
    {
        // A missing service gives NotInstalled with a readable message; any other code gives
        // Failed with the system's text.
        if (openError_ == ERROR_SERVICE_DOES_NOT_EXIST) {
            error_ = name_ + " is not installed";
            return ServiceResult::NotInstalled;
        }
        return failed(openError_);
    }

    ServiceResult failed(DWORD code)
    {
        error_ = win::errorText(code);
        return ServiceResult::Failed;
    }

    // Calls done with each polled state and returns when it accepts one, when the limit passes, or
    // when a status query fails. The caller's captured state then holds the last one seen.
    template <class Done>
    void waitFor(ScHandle& service, Clock::Duration limit, Done done)
    {
        auto& clock = SystemClock::instance();
        const auto end = clock.now() + limit;
        for (;;) {
            SERVICE_STATUS status{};
            if (!::QueryServiceStatus(service.h, &status))
                return;
            if (done(stateOf(status.dwCurrentState)) || clock.now() >= end)
                return;
            clock.sleepMs(50);
        }
    }

    ServiceResult control(DWORD code, DWORD access, ServiceState target)
    {
        ScHandle service;
        if (!open(access | SERVICE_QUERY_STATUS, service))
            return notOpened();
        SERVICE_STATUS status{};
        if (!::ControlService(service.h, code, &status)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_SERVICE_NOT_ACTIVE)
                return ServiceResult::NotActive;
            return failed(e);
        }
        ServiceState s = stateOf(status.dwCurrentState);
        // ControlService returns the state right after the request, so polling happens only when
        // that is not yet the target. A stop on an already stopped service gives NotActive through
        // ERROR_SERVICE_NOT_ACTIVE above.
        if (s != target)
            waitFor(service, kControlWait, [&](ServiceState now) { s = now; return now == target; });
        if (s != target) {
            error_ = name_ + " is " + toString(s) + ", not " + toString(target);
            return ServiceResult::Failed;
        }
        return ServiceResult::Ok;
    }

    std::string name_;
    std::string error_;
    DWORD openError_ = 0;
};

// Returned by openSupervisedService here: it reads as not installed and stopped, and every action
// fails.
class UnsupportedService final : public ServiceControl {
public:
    bool installed() override { return false; }
    ServiceResult start() override { return ServiceResult::Failed; }
    ServiceResult stop() override { return ServiceResult::Failed; }
    ServiceResult pause() override { return ServiceResult::Failed; }
    ServiceResult resume() override { return ServiceResult::Failed; }
    ServiceState state() override { return ServiceState::Stopped; }
    std::string lastError() const override { return "not supported on this platform"; }
};

// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>: the
// event source the service reports under, its messages shown as they stand.
bool registerEventSource(const std::string& source, const std::filesystem::path& program, std::string& error)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + win::widen(source);
    HKEY h = nullptr;
    LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &h, nullptr);
    if (rc == ERROR_SUCCESS) {
        const std::wstring file = program.wstring();
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        // The byte count includes the terminating wide zero: a 20-character path stores 42 bytes.
        rc = ::RegSetValueExW(h, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                              static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
        if (rc == ERROR_SUCCESS)
            rc = ::RegSetValueExW(h, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                  sizeof types);
        ::RegCloseKey(h);
    }
    // rc holds the first failing step, whether create or either set, so the message carries that
    // step's code.
    if (rc != ERROR_SUCCESS)
        error = "event source " + source + ": " + win::errorText(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

} // namespace

std::unique_ptr<ServiceControl> openService(const std::string& name)
{
    return std::make_unique<ScmService>(name);
}

std::unique_ptr<ServiceControl> openSupervisedService(const std::string&, std::vector<std::string>, Clock&)
{
    return std::make_unique<UnsupportedService>();
}

// Always false here.
bool systemdUserManagerReachable()
{
    return false;
}

// The service control manager keeps what is installed; there is no
// supervisor and no mark.
std::filesystem::path supervisedUninstallMark(const std::string&)
{
    return {};
}

ServiceResult installSupervisedService(const std::string&, std::string& error)
{
    error = "no built-in supervisor on Windows";
    return ServiceResult::Failed;
}

ServiceResult uninstallSupervisedService(const std::string&, std::string& error)
{
    error = "no built-in supervisor on Windows";
    return ServiceResult::Failed;
}

std::filesystem::path serviceProgram(const std::string& name)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, the name is cut and n equals the size, so the buffer
        // doubles (MAX_PATH, then twice that, and so on) until n is smaller.
        const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0)
            return {};
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    // The service program sits beside the running one, e.g. name "Svc" gives "svc.exe".
    return std::filesystem::path(self).parent_path() / (lower(name) + ".exe");
}

std::string systemdUnitText(const std::filesystem::path&)
{
    return {};
}

std::filesystem::path systemdUnitFile(const std::string&)
{
    return {};
}

// Registers `name` with the service control manager: its own process,
// started on demand, "<program>" --service as the command; and the event
// source "<name>.exe", under which the service reports.
ServiceResult installService(const std::string& name, std::string& error)
{
    const auto program = serviceProgram(name);
    std::error_code ec;
    // The program must exist before the manager is touched; otherwise the result is NotInstalled
    // with the missing path.
    if (program.empty() || !std::filesystem::is_regular_file(program, ec)) {
        error = (program.empty() ? lower(name) + ".exe" : win::narrow(program.wstring())) + ": no such program";
        return ServiceResult::NotInstalled;
    }
    ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager.h) {
        error = "service control manager: " + win::errorText(::GetLastError());
        return ServiceResult::Failed;
    }
    const std::wstring command = win::quoteArgument(program.wstring()) + L" --service";
    const std::wstring wname = win::widen(name);
    ScHandle service(::CreateServiceW(manager.h, wname.c_str(), wname.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.h) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_SERVICE_EXISTS) {
            error = win::errorText(code);
            return ServiceResult::Failed;
        }
        // Installed before: point it at this program.
        service.h = ::OpenServiceW(manager.h, wname.c_str(), SERVICE_CHANGE_CONFIG);
        if (!service.h
            || !::ChangeServiceConfigW(service.h, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            error = win::errorText(::GetLastError());
            return ServiceResult::Failed;
        }
    }
    // The event source is written for new and existing services alike; failing here fails the
    // install even though the service is registered.
    if (!registerEventSource(name + ".exe", program, error))
        return ServiceResult::Failed;
    return ServiceResult::Ok;
}

ServiceResult uninstallService(const std::string& name, std::string& error)
{
    auto control = openService(name);
    if (!control->installed())
        return ServiceResult::NotInstalled;
    // Stop results of Ok or NotActive both let deletion go ahead; only Failed stops it.
    if (control->state() != ServiceState::Stopped && control->stop() == ServiceResult::Failed) {
        error = control->lastError();
        return ServiceResult::Failed;
    }
    ScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    // If the manager cannot be opened, OpenService is skipped, and the error text below is the
    // manager's.
    ScHandle service(manager.h ? ::OpenServiceW(manager.h, win::widen(name).c_str(), DELETE) : nullptr);
    if (!service.h || !::DeleteService(service.h)) {
        error = win::errorText(::GetLastError());
        return ServiceResult::Failed;
    }
    return ServiceResult::Ok;
}

// Creates the runtime folder if needed; returns an empty path when that fails.
std::filesystem::path serviceFolder()
{
    std::filesystem::path folder = win::widen(runtimeFolder());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return ec ? std::filesystem::path() : folder;
}

std::string service_detail::fileStem(const std::string& name)
{
    // Lowercased name: "Svc" gives "svc".
    return lower(name);
}

// A service on Windows reports to the service control manager itself.
void reportServiceState(const std::string&, ServiceState) {}

// Always false: the service control manager keeps the state.
bool readReportedState(const std::string&, ServiceState&)
{
    return false;
}

} // namespace tavrix::platform
