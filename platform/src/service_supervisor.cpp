// The built-in supervisor: starts a service detached, keeps its record in
// the service folder under a lock, and tells it the controls by signals.
#include "service_internal.h"

#include "platform/files.h"

#include <cerrno>
#include <system_error>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrix::platform {
namespace {

using namespace service_detail;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long a stop waits for the service to end before it is killed, and how
// long a pause or continue waits for the service's report.
constexpr auto kStopWait = seconds(10);
constexpr auto kKillWait = seconds(2);
constexpr auto kReportWait = seconds(2);
// Longer than any control holds the record's lock.
constexpr auto kLockWait = kStopWait + kKillWait + seconds(5);

// A process's start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat), or nullopt when it has ended. A zombie has ended: its
// parent has not yet collected it, but it runs no more.
std::optional<unsigned long long> processStartTime(long pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name in parentheses may itself hold spaces and ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    char state = 0;
    rest >> state;
    if (state == 'Z' || state == 'X' || state == 'x')
        return std::nullopt;
    for (int i = 4; i < 22 && (rest >> field); ++i) {
    }
    unsigned long long start = 0;
    if (!(rest >> start))
        return std::nullopt;
    return start;
}

struct Record {
    long pid = 0;
    unsigned long long startTime = 0;
};

// The advisory lock on "<name>.service.lock" for as long as it lives; taken
// within `limit` on `clock` or not at all (another control may hold it for
// the length of a stop).
class RecordLock {
public:
    RecordLock(const std::filesystem::path& file, Clock& clock, Clock::Duration limit)
    {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            return;
        bool taken = waitUntil(clock, limit, [&] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; });
        if (!taken) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RecordLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class Supervisor final : public ServiceControl {
public:
    Supervisor(std::string name, std::vector<std::string> argv, Clock& clock)
        : name_(std::move(name)), argv_(std::move(argv)), clock_(clock)
    {
    }

    bool installed() override { return programExists() && !uninstalled(); }

    ServiceResult start() override
    {
        endedAtStart_ = false;
        auto lock = lockRecord();
        if (!lock)
            return ServiceResult::Failed;
        if (liveRecord())
            return ServiceResult::AlreadyRunning;
        if (!programExists())
            return fail(ServiceResult::NotInstalled, argv_.empty() ? name_ : argv_[0] + ": no such program");
        if (uninstalled())
            return fail(ServiceResult::NotInstalled, "uninstalled by \"quirn service uninstall\"; \"quirn service "
                                                     "install\" puts it in service again");
        // A report of an earlier run must not make this one look running.
        std::error_code ec;
        std::filesystem::remove(serviceStateFile(name_), ec);
        long pid = spawnDetached();
        if (pid <= 0)
            return ServiceResult::Failed;
        // Launched: from here on the start stands, as a service manager's
        // does once the process runs. Only one that ends without ever
        // reporting a state failed to start; one that reported and stopped
        // at once (for want of its settings, say) was started.
        ServiceState reported{};
        auto startTime = processStartTime(pid);
        if (!startTime)
            return endedAtOnce(readReportedState(name_, reported));
        FileResult written = replaceFile(serviceRecordFile(name_),
                                         std::to_string(pid) + " " + std::to_string(*startTime) + "\n");
        if (!written) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            return fail(ServiceResult::Failed, serviceRecordFile(name_).string() + ": " + written.message());
        }
        // Until its first report the service reads as start pending.
        Record record{pid, *startTime};
        bool reportedAny = false;
        waitUntil(clock_, kReportWait, [&] { return (reportedAny = readReportedState(name_, reported)) || !alive(record); });
        // One that reported "stopped" is on its way out: let it go (killed if
        // it lingers) before the next control sees its record. It was
        // started all the same; `quirn service start` tells its reason.
        if (reportedAny && reported == ServiceState::Stopped && !waitUntil(clock_, kKillWait, [&] { return !alive(record); })) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            waitUntil(clock_, kKillWait, [&] { return !alive(record); });
        }
        if (!alive(record)) {
            reportedAny = reportedAny || readReportedState(name_, reported);
            forget();
            return endedAtOnce(reportedAny);
        }
        return ServiceResult::Ok;
    }

    ServiceResult stop() override
    {
        auto lock = lockRecord();
        if (!lock)
            return ServiceResult::Failed;
        auto record = liveRecord();
        if (!record)
            return ServiceResult::NotActive;
        const auto pid = static_cast<pid_t>(record->pid);
        ::kill(pid, SIGTERM);
        auto ended = [&] { return !alive(*record); };
        if (!waitUntil(clock_, kStopWait, ended)) {
            ::kill(pid, SIGKILL);
            if (!waitUntil(clock_, kKillWait, ended))
                return fail(ServiceResult::Failed, name_ + " does not end (process " + std::to_string(pid) + ")");
        }
        forget();
        return ServiceResult::Ok;
    }

    ServiceResult pause() override { return control(SIGUSR1, ServiceState::Paused); }
    ServiceResult resume() override { return control(SIGUSR2, ServiceState::Running); }

    ServiceState state() override
    {
        auto lock = lockRecord();
        if (!lock || !liveRecord())
            return ServiceState::Stopped;
        return service_detail::stateOfLiveService(name_);
    }

    std::string lastError() const override { return error_; }
    bool endedAtStart() const override { return endedAtStart_; }

private:
    bool programExists() const { return !argv_.empty() && ::access(argv_[0].c_str(), X_OK) == 0; }
    bool uninstalled() const
    {
        const auto mark = supervisedUninstallMark(name_);
        std::error_code ec;
        return !mark.empty() && std::filesystem::exists(std::filesystem::symlink_status(mark, ec));
    }

    ServiceResult fail(ServiceResult result, std::string text)
    {
        error_ = std::move(text);
        return result;
    }

    std::unique_ptr<RecordLock> lockRecord()
    {
        auto folder = serviceFolder();
        if (folder.empty()) {
            error_ = "no runtime folder of this user for the service's record";
            return nullptr;
        }
        auto lock = std::make_unique<RecordLock>(folder / (safeName(name_) + ".service.lock"), clock_, kLockWait);
        if (!lock->held()) {
            error_ = "cannot lock the record of " + name_ + " in " + folder.string();
            return nullptr;
        }
        return lock;
    }

    std::filesystem::path logFile() const { return serviceFolder() / (safeName(name_) + ".log"); }

    // A launched service that ended at once: started when it reported a
    // state before it ended, else failed. The log is named only when the
    // program wrote something there.
    ServiceResult endedAtOnce(bool reported)
    {
        if (reported)
            return ServiceResult::Ok;
        std::error_code ec;
        const auto size = std::filesystem::file_size(logFile(), ec);
        fail(ServiceResult::Failed, argv_[0] + " ended at once" + (!ec && size > 0 ? "; see " + logFile().string() : ""));
        endedAtStart_ = true;
        return ServiceResult::Failed;
    }

    static bool alive(const Record& r)
    {
        auto now = processStartTime(r.pid);
        return now && *now == r.startTime;
    }

    // The record when its process still runs; a record whose process ended
    // (or whose number now belongs to another process) is removed.
    std::optional<Record> liveRecord()
    {
        std::ifstream in(serviceRecordFile(name_));
        Record r;
        if (!(in >> r.pid >> r.startTime))
            return std::nullopt;
        if (alive(r))
            return r;
        forget();
        return std::nullopt;
    }

    void forget()
    {
        std::error_code ec;
        std::filesystem::remove(serviceRecordFile(name_), ec);
        std::filesystem::remove(serviceStateFile(name_), ec);
    }

    ServiceResult control(int signal, ServiceState expected)
    {
        auto lock = lockRecord();
        if (!lock)
            return ServiceResult::Failed;
        auto record = liveRecord();
        if (!record)
            return ServiceResult::NotActive;
        if (::kill(static_cast<pid_t>(record->pid), signal) != 0)
            return fail(ServiceResult::Failed,
                        std::string("signal to ") + name_ + ": " + std::generic_category().message(errno));
        // The service reports the new state when it has entered it; a slow one
        // reads as pending until then.
        waitUntil(clock_, kReportWait, [&] {
            ServiceState s{};
            return readReportedState(name_, s) && s == expected;
        });
        return ServiceResult::Ok;
    }

    // Double fork: the service runs in a session of its own, a child of no
    // one here (init collects it), with stdin on /dev/null and its output
    // appended to the log. Returns its process id, or 0.
    long spawnDetached()
    {
        std::vector<char*> argv;
        for (auto& a : argv_)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = logFile().string();

        int pidPipe[2], execPipe[2];
        if (::pipe2(pidPipe, O_CLOEXEC) != 0)
            return fail(ServiceResult::Failed, std::string("pipe: ") + std::generic_category().message(errno)), 0;
        if (::pipe2(execPipe, O_CLOEXEC) != 0) {
            ::close(pidPipe[0]);
            ::close(pidPipe[1]);
            return fail(ServiceResult::Failed, std::string("pipe: ") + std::generic_category().message(errno)), 0;
        }
        pid_t middle = ::fork();
        if (middle < 0) {
            for (int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]})
                ::close(fd);
            return fail(ServiceResult::Failed, std::string("fork: ") + std::generic_category().message(errno)), 0;
        }
        if (middle == 0) {
            // Only async-signal-safe calls from here on.
            ::setsid();
            pid_t service = ::fork();
            if (service == 0) {
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                for (int s : {SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGINT, SIGHUP})
                    ::signal(s, SIG_DFL);
                int in = ::open("/dev/null", O_RDONLY);
                int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
                if (out < 0)
                    out = ::open("/dev/null", O_WRONLY);
                if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
                    int e = errno;
                    (void)!::write(execPipe[1], &e, sizeof e);
                    ::_exit(127);
                }
                // Nothing of this program's open files reaches the service.
                ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
                (void)!::chdir("/");
                ::execv(argv[0], argv.data());
                int e = errno;
                (void)!::write(execPipe[1], &e, sizeof e);
                ::_exit(127);
            }
            long sent = service;
            (void)!::write(pidPipe[1], &sent, sizeof sent);
            ::_exit(0);
        }
        ::close(pidPipe[1]);
        ::close(execPipe[1]);
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        long pid = 0;
        bool gotPid = readWithin(pidPipe[0], &pid, sizeof pid);
        int execError = 0;
        // The exec pipe closes at a successful exec; an errno on it is a failure.
        bool execFailed = readWithin(execPipe[0], &execError, sizeof execError);
        ::close(pidPipe[0]);
        ::close(execPipe[0]);
        if (!gotPid || pid <= 0)
            return fail(ServiceResult::Failed, "fork: " + std::generic_category().message(errno)), 0;
        if (execFailed)
            return fail(ServiceResult::Failed, argv_[0] + ": " + std::generic_category().message(execError)), 0;
        return pid;
    }

    // Reads exactly `size` bytes within two seconds; false at end of file,
    // on an error, or when the time is up.
    bool readWithin(int fd, void* into, std::size_t size)
    {
        auto* p = static_cast<char*>(into);
        std::size_t got = 0;
        const auto end = clock_.now() + seconds(2);
        while (got < size) {
            pollfd pfd{fd, POLLIN, 0};
            int r = ::poll(&pfd, 1, 50);
            if (r < 0 && errno != EINTR)
                return false;
            if (r > 0) {
                ssize_t n = ::read(fd, p + got, size - got);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                    return false;
                if (n > 0)
                    got += static_cast<std::size_t>(n);
            } else if (clock_.now() >= end) {
                return false;
            }
        }
        return true;
    }

    std::string name_;
    std::vector<std::string> argv_;
    Clock& clock_;
    std::string error_;
    bool endedAtStart_ = false;
};

} // namespace

std::unique_ptr<ServiceControl> openSupervisedService(const std::string& name, std::vector<std::string> argv,
                                                      Clock& clock)
{
    return std::make_unique<Supervisor>(name, std::move(argv), clock);
}

} // namespace tavrix::platform
