// Starting programs from argument vectors with posix_spawnp, in a chosen
// working folder, with a bounded look at how they end.
#include "setup/process_starter.h"

#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrix::setup {

namespace {

using namespace std::chrono_literals;
constexpr platform::Clock::Duration kPoll = 20ms;

// One spawn: stdin from /dev/null, stdout into `outFd` when given (stderr
// then to /dev/null), the working folder entered in the child, default
// signal handling and an empty signal mask.
std::optional<pid_t> spawnIn(const std::vector<std::string>& argv, const std::string& folder, int outFd)
{
    if (argv.empty() || argv[0].empty())
        return std::nullopt;
    std::vector<char*> args = platform::argumentPointers(argv);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed)
        return std::nullopt;
    return pid;
}

// The exit status of a child that ended normally; nullopt for one killed by
// a signal or lost.
std::optional<int> exitStatus(int status)
{
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace

PosixStarter::PosixStarter(platform::Clock& clock, std::function<void(platform::Clock::Duration)> pause)
    : clock_(clock), pause_(std::move(pause))
{
}

void PosixStarter::pause(platform::Clock::Duration d)
{
    if (pause_)
        pause_(d);
    else
        clock_.sleep(d);
}

bool PosixStarter::start(const StartRequest& request)
{
    const auto pid = spawnIn(request.argv, request.workingFolder, -1);
    if (!pid)
        return false;
    return platform::watchStart(*pid, clock_, startBound, [this](platform::Clock::Duration d) { pause(d); });
}

std::optional<std::string> PosixStarter::query(const std::vector<std::string>& argv)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const auto pid = spawnIn(argv, {}, fds[1]);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::nullopt;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string out;
    const auto drain = [&] {
        // A bounded share per look, so a child that never stops writing
        // cannot hold the loop.
        char buf[512];
        for (int reads = 0; reads < 128; ++reads) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) {
                out.append(buf, std::min(static_cast<std::size_t>(n), kMaxOutput - out.size()));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    };
    const auto deadline = clock_.now() + queryBound;
    std::optional<int> status;
    for (;;) {
        drain();
        int raw = 0;
        const pid_t r = ::waitpid(*pid, &raw, WNOHANG);
        if (r == *pid) {
            status = exitStatus(raw);
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        const auto left = deadline - clock_.now();
        if (left <= platform::Clock::Duration::zero()) {
            ::kill(*pid, SIGKILL);
            while (::waitpid(*pid, &raw, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        pause(std::min(left, kPoll));
    }
    drain();
    ::close(fds[0]);
    if (status != 0)
        return std::nullopt;
    return out;
}

} // namespace tavrix::setup
