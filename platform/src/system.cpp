/*
 * Small process and system helpers: a terminal beep, ignoring SIGPIPE, reading the kernel release,
 * and starting programs with posix_spawnp. Each of the three starters waits differently:
 * startProcess reaps the child in the background, startOpener watches it for a bounded time, and
 * runProcess waits for it to end and returns its exit code.
 */
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrix::platform {

void systemBeep()
{
    // O_NONBLOCK keeps the write from stalling on a busy terminal; with no controlling terminal
    // the open fails and nothing sounds.
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    [[maybe_unused]] auto n = ::write(fd, "\a", 1);
    ::close(fd);
}

void ignoreBrokenPipe()
{
    struct sigaction old {};
    // Only the default disposition is replaced, so a handler the program already installed stays
    // in place.
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

OsVersion queryOsVersion()
{
    OsVersion v;
    v.platformId = kPlatformLinux;
    struct utsname u {};
    if (::uname(&u) == 0) {
        v.systemName = u.sysname;
        v.release = u.release;
        parseRelease(v.release, v);
    }
    return v;
}

namespace {

std::optional<int> spawn(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return std::nullopt;
    std::vector<char*> args = argumentPointers(argv);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]; a nonzero return means no child exists, so nothing
    // is left to reap.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return std::nullopt;
    return static_cast<int>(pid);
}

} // namespace

std::optional<int> startProcess(const std::vector<std::string>& argv)
{
    auto pid = spawn(argv);
    if (pid) {
        // Reap the child when it ends, so a long-running program collects no zombies.
        std::thread([p = *pid] {
            int status = 0;
            while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

bool watchStart(int pid, Clock& clock, Clock::Duration bound, const std::function<void(Clock::Duration)>& pause)
{
    constexpr Clock::Duration kLook = std::chrono::milliseconds(20);
    const auto end = clock.now() + bound;
    for (;;) {
        int status = 0;
        // WNOHANG polls without blocking. A child that exits 0 within the bound counts as success;
        // a nonzero exit or a death by signal counts as failure. With a 100 ms bound the loop
        // looks about five times, 20 ms apart.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        const auto left = end - clock.now();
        if (left <= Clock::Duration::zero())
            break;
        // A caller's pause can do other work during the wait instead of sleeping; it never gets
        // more than the time left.
        if (pause)
            pause(std::min(left, kLook));
        else
            clock.sleep(std::min(left, kLook));
    }
    // Still running: the desktop took the file; reaped when it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool startOpener(const std::vector<std::string>& argv, Clock& clock, Clock::Duration bound)
{
    auto pid = spawn(argv);
    return pid && watchStart(*pid, clock, bound);
}

std::optional<int> runProcess(const std::vector<std::string>& argv)
{
    auto pid = spawn(argv);
    if (!pid)
        return std::nullopt;
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    // A child killed by a signal has no exit code, so the result is nullopt.
    if (!WIFEXITED(status))
        return std::nullopt;
    // posix_spawnp reports a missing program through the child's exit 127.
    return WEXITSTATUS(status);
}

} // namespace tavrix::platform
