// The service manager seam: the state files a service reports in, the
// systemd user manager as a backend, and the choice between it and the
// built-in supervisor (service_supervisor.cpp).
#include "service_internal.h"

#include "platform/files.h"
#include "platform/single_instance.h"
#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace tavrix::platform {

namespace service_detail {

// The unit text that systemdUnitText fills in, replacing its {{program}} mark with the quoted
// program path.
extern const std::string_view kUnitTemplate;

std::optional<int> runBounded(const std::vector<std::string>& argv, Clock& clock, Clock::Duration limit)
{
    if (argv.empty())
        return std::nullopt;
    std::vector<char*> args = argumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams of the child go to /dev/null, so nothing it prints reaches this
    // process's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks args[0] up on PATH; a nonzero result, such as for a program that cannot
    // be found, gives nullopt.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    // Polls with WNOHANG every 20 ms on `clock`; an error other than EINTR, such as the child
    // already being reaped, also ends the wait.
    bool ended = waitUntil(clock, limit, [&] {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno != EINTR);
    });
    // Past the limit the child is killed and then reaped with a blocking waitpid, retried on
    // EINTR, so no zombie is left behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    // A child ended by a signal gives nullopt, not a status.
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

ServiceState stateOfLiveService(const std::string& name)
{
    ServiceState reported = ServiceState::StartPending;
    // A missing state file, an empty one or an unknown first line all read as StartPending.
    if (!readReportedState(name, reported))
        return ServiceState::StartPending;
    // Running as far as the process goes: a report of "stopped" means it is
    // on its way out.
    return reported == ServiceState::Stopped ? ServiceState::StopPending : reported;
}

} // namespace service_detail

using namespace service_detail;
using std::chrono::seconds;

namespace {

// How long a systemctl call may take before it counts as failed.
constexpr auto kSystemctlWait = seconds(30);
// The short limit for the probes (is-active, show-environment) that run before each command and on
// every state query.
constexpr auto kProbeWait = seconds(2);

// Lower case first, then safeName: "Quirn Watch" becomes "quirn_watch.service".
std::string unitName(const std::string& name) { return safeName(lower(name)) + ".service"; }

class SystemdService final : public ServiceControl {
public:
    // unit_ is computed from name_, which works only because name_ is declared before unit_ and so
    // is initialized first.
    explicit SystemdService(std::string name) : name_(std::move(name)), unit_(unitName(name_)) {}

    // Only the unit file's presence is checked; an empty path, when no home folder is known, never
    // exists.
    bool installed() override { return std::filesystem::exists(systemdUnitFile(name_)); }

    ServiceResult start() override
    {
        if (!installed())
            return fail(ServiceResult::NotInstalled, name_ + " is not installed; run `quirn service install`");
        if (active())
            return ServiceResult::AlreadyRunning;
        std::error_code ec;
        // A state file left over from an earlier run is removed first, so state() reports
        // StartPending until the new process writes its first report.
        std::filesystem::remove(serviceStateFile(name_), ec);
        return systemctl({"start", unit_});
    }

    ServiceResult stop() override
    {
        // An inactive unit gives NotActive without calling systemctl and without setting
        // lastError.
        if (!active())
            return ServiceResult::NotActive;
        return systemctl({"stop", unit_});
    }

    // Pause and resume send SIGUSR1 and SIGUSR2 to the unit's main process; what they do is up to
    // the program.
    ServiceResult pause() override { return signal("SIGUSR1"); }
    ServiceResult resume() override { return signal("SIGUSR2"); }

    ServiceState state() override
    {
        // An inactive unit is Stopped whatever its state file still says.
        if (!active())
            return ServiceState::Stopped;
        return service_detail::stateOfLiveService(name_);
    }

    std::string lastError() const override { return error_; }

private:
    // Only fail sets error_, so a later success leaves the previous text in place.
    ServiceResult fail(ServiceResult result, std::string text)
    {
        error_ = std::move(text);
        return result;
    }

    bool active()
    {
        // is-active exits 0 only for an active unit; a probe that cannot start or takes over 2 s
        // counts as inactive.
        auto status = runBounded({"systemctl", "--user", "--quiet", "is-active", unit_}, SystemClock::instance(),
                                 kProbeWait);
        return status && *status == 0;
    }

    ServiceResult signal(const char* name)
    {
        if (!active())
            return ServiceResult::NotActive;
        // --kill-whom=main sends the signal to the main process only, not to the other processes
        // of the unit.
        return systemctl({"kill", "--kill-whom=main", "-s", name, unit_});
    }

    ServiceResult systemctl(std::vector<std::string> args)
    {
        std::vector<std::string> argv{"systemctl", "--user"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto status = runBounded(argv, SystemClock::instance(), kSystemctlWait);
        if (status && *status == 0)
            return ServiceResult::Ok;
        std::string line;
        for (const auto& a : argv)
            line += (line.empty() ? "" : " ") + a;
        // For example "systemctl --user stop quirn.service failed with status 5; see `journalctl
        // --user -u quirn.service`", or "did not finish" when there is no exit status.
        return fail(ServiceResult::Failed,
                    line + (status ? " failed with status " + std::to_string(*status) : " did not finish")
                        + "; see `journalctl --user -u " + unit_ + "`");
    }

    std::string name_;
    std::string unit_;
    std::string error_;
};

// ExecStart's quoting: the path in double quotes, with \ and " escaped and
// % (a unit specifier) doubled.
std::string quotedForUnit(const std::string& path)
{
    std::string q = "\"";
    // A path /a%b"c becomes "/a%%b\"c", with the quotes included.
    for (char c : path) {
        if (c == '\\' || c == '"')
            q += '\\';
        if (c == '%')
            q += '%';
        q += c;
    }
    return q + "\"";
}

} // namespace

std::filesystem::path serviceFolder()
{
    std::string base = runtimeFolder();
    // With XDG_RUNTIME_DIR set, the files go in a tavrix subfolder of runtimeFolder(), otherwise
    // in runtimeFolder() itself.
    std::filesystem::path folder = std::getenv("XDG_RUNTIME_DIR") && *std::getenv("XDG_RUNTIME_DIR")
                                     ? std::filesystem::path(base) / "tavrix"
                                     : std::filesystem::path(base);
    ::mkdir(folder.c_str(), 0700);
    // Only a folder of our own, not a link and not open to others: a folder
    // in /tmp that another user made first is refused.
    struct stat st {};
    // lstat, not stat, so a symbolic link in place of the folder is refused along with a folder
    // owned by another user; the result of mkdir is not checked, because this check decides.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // Any group or other permission bits are removed; when chmod fails the folder is refused as
    // well.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder;
}

std::string service_detail::fileStem(const std::string& name)
{
    // On this system the stem keeps the name's case, unlike unitName and serviceProgram, which
    // lower it first.
    return safeName(name);
}

void reportServiceState(const std::string& name, ServiceState state)
{
    auto file = serviceStateFile(name);
    // Without a usable service folder the report is dropped.
    if (!file.empty())
        replaceFile(file, std::string(toString(state)) + "\n");
}

bool readReportedState(const std::string& name, ServiceState& state)
{
    auto file = serviceStateFile(name);
    if (file.empty())
        return false;
    std::ifstream in(file);
    std::string line;
    // Only the first line counts and must match a word exactly: "paused" is index 6 and gives
    // ServiceState::Paused.
    if (!std::getline(in, line))
        return false;
    for (std::size_t i = 0; i < std::size(kStateWords); ++i) {
        if (line == kStateWords[i]) {
            state = static_cast<ServiceState>(i);
            return true;
        }
    }
    return false;
}

bool systemdUserManagerReachable()
{
    // show-environment exits 0 only when the user's systemd manager answers.
    auto status = runBounded({"systemctl", "--user", "show-environment"}, SystemClock::instance(), kProbeWait);
    return status && *status == 0;
}

std::filesystem::path serviceProgram(const std::string& name)
{
    std::error_code ec;
    // The service program sits beside this executable, named safeName(lower(name)); without /proc
    // the path is empty.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return self.parent_path() / safeName(lower(name));
}

std::string systemdUnitText(const std::filesystem::path& program)
{
    std::string text(kUnitTemplate);
    const std::string mark = "{{program}}";
    // Only the first {{program}} mark is replaced.
    if (auto at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), quotedForUnit(program.string()));
    return text;
}

namespace {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config; empty
// when neither is known.
std::filesystem::path userConfigFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config";
    return {};
}

} // namespace

std::filesystem::path systemdUnitFile(const std::string& name)
{
    const std::filesystem::path config = userConfigFolder();
    return config.empty() ? config : config / "systemd" / "user" / unitName(name);
}

std::filesystem::path supervisedUninstallMark(const std::string& name)
{
    const std::filesystem::path config = userConfigFolder();
    return config.empty() ? config : config / "tavrix" / (safeName(lower(name)) + ".uninstalled");
}

ServiceResult installSupervisedService(const std::string& name, std::string& error)
{
    const auto mark = supervisedUninstallMark(name);
    std::error_code ec;
    // remove returns false without an error when there is no mark; only a real error fails.
    if (!mark.empty() && !std::filesystem::remove(mark, ec) && ec) {
        error = mark.string() + ": " + ec.message();
        return ServiceResult::Failed;
    }
    return ServiceResult::Ok;
}

ServiceResult uninstallSupervisedService(const std::string& name, std::string& error)
{
    const auto mark = supervisedUninstallMark(name);
    if (mark.empty()) {
        error = "no home folder for the mark of the uninstalled service";
        return ServiceResult::Failed;
    }
    std::error_code ec;
    // symlink_status makes a dangling link count as an existing mark, so a second uninstall gives
    // NotInstalled.
    if (std::filesystem::exists(std::filesystem::symlink_status(mark, ec)))
        return ServiceResult::NotInstalled;
    std::filesystem::create_directories(mark.parent_path(), ec);
    if (ec) {
        error = mark.parent_path().string() + ": " + ec.message();
        return ServiceResult::Failed;
    }
    if (FileResult written = replaceFile(mark, "uninstalled by quirn service uninstall\n"); !written) {
        error = mark.string() + ": " + written.message();
        return ServiceResult::Failed;
    }
    return ServiceResult::Ok;
}

std::unique_ptr<ServiceControl> openService(const std::string& name)
{
    // The backend is chosen on each call: systemd when its user manager answers, else the built-in
    // supervisor running the program with --service.
    if (systemdUserManagerReachable())
        return std::make_unique<SystemdService>(name);
    return openSupervisedService(name, {serviceProgram(name).string(), "--service"}, SystemClock::instance());
}

ServiceResult installService(const std::string& name, std::string& error)
{
    auto program = serviceProgram(name);
    // The program must exist and be executable here before anything is written.
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        error = (program.empty() ? safeName(lower(name)) : program.string()) + ": no such program";
        return ServiceResult::NotInstalled;
    }
    // The built-in supervisor runs the program where it is; the systemd unit
    // does too, but the supervisor must not find a mark of an earlier
    // uninstall should the user manager be gone one day.
    if (ServiceResult unmarked = installSupervisedService(name, error); unmarked != ServiceResult::Ok)
        return unmarked;
    // Without a reachable user manager, install ends once the mark is cleared, and no unit file is
    // written.
    if (!systemdUserManagerReachable())
        return ServiceResult::Ok;
    auto unit = systemdUnitFile(name);
    if (unit.empty()) {
        error = "no home folder for the unit file";
        return ServiceResult::Failed;
    }
    std::error_code ec;
    std::filesystem::create_directories(unit.parent_path(), ec);
    if (ec) {
        error = unit.parent_path().string() + ": " + ec.message();
        return ServiceResult::Failed;
    }
    if (FileResult written = replaceFile(unit, systemdUnitText(program)); !written) {
        error = unit.string() + ": " + written.message();
        return ServiceResult::Failed;
    }
    // daemon-reload makes systemd read the new or changed unit file.
    auto status = runBounded({"systemctl", "--user", "daemon-reload"}, SystemClock::instance(), kSystemctlWait);
    if (!status || *status != 0) {
        error = "systemctl --user daemon-reload failed";
        return ServiceResult::Failed;
    }
    return ServiceResult::Ok;
}

ServiceResult uninstallService(const std::string& name, std::string& error)
{
    auto service = openService(name);
    // NotActive from stop is not a failure; only Failed stops the uninstall.
    if (service->state() != ServiceState::Stopped && service->stop() == ServiceResult::Failed) {
        error = service->lastError();
        return ServiceResult::Failed;
    }
    // Without a user manager, uninstalling means leaving the mark that the supervisor looks for.
    if (!systemdUserManagerReachable())
        return uninstallSupervisedService(name, error);
    auto unit = systemdUnitFile(name);
    std::error_code ec;
    if (unit.empty() || !std::filesystem::exists(unit))
        return ServiceResult::NotInstalled;
    if (!std::filesystem::remove(unit, ec) || ec) {
        error = unit.string() + ": " + ec.message();
        return ServiceResult::Failed;
    }
    // The reload makes systemd forget the removed unit.
    auto status = runBounded({"systemctl", "--user", "daemon-reload"}, SystemClock::instance(), kSystemctlWait);
    if (!status || *status != 0) {
        error = "systemctl --user daemon-reload failed";
        return ServiceResult::Failed;
    }
    return ServiceResult::Ok;
}

} // namespace tavrix::platform
