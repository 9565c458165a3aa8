// The tty change watch on inotify.
#include "platform/tty_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavrix::platform {

namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

bool isTtyName(const inotify_event& event)
{
    // Events on a watched folder itself carry no name (len 0), so they never count; only entries
    // whose name starts with "tty" do.
    return event.len > 0 && std::strncmp(event.name, "tty", 3) == 0;
}

} // namespace

TtyChangeWatch::TtyChangeWatch(const std::filesystem::path& sysRoot, const std::filesystem::path& devRoot)
{
    // If this fails, fd_ stays negative and changed() answers true on every call, so each call
    // forces a rescan.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    const std::filesystem::path classDir = sysRoot / "class" / "tty";
    for (const std::filesystem::path& dir : {devRoot, classDir}) {
        // If either folder cannot be watched, the whole watch is dropped instead of watching only
        // one of them.
        if (::inotify_add_watch(fd_, dir.c_str(), kEntryEvents | IN_ONLYDIR) < 0) {
            stopWatching();
            return;
        }
    }
}

TtyChangeWatch::~TtyChangeWatch() { stopWatching(); }

void TtyChangeWatch::stopWatching()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The reset makes a second call, such as the destructor after an earlier stop, a no-op.
    fd_ = -1;
}

bool TtyChangeWatch::changed()
{
    if (fd_ < 0)
        return true;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) {
                // The watch cannot be read: poll from now on.
                stopWatching();
                return true;
            }
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_IGNORED) {
                // A watched folder went away (or was unmounted).
                stopWatching();
                return true;
            }
            if ((event->mask & IN_Q_OVERFLOW) || ((event->mask & kEntryEvents) && isTtyName(*event)))
                seen = true;
            // Each record is the fixed header followed by len name bytes, so this steps to the
            // next header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // One burst gives two true answers: for calls seeing [nothing, events, nothing, nothing], the
    // answers are true (first_), true (seen), true (settle_), false.
    const bool answer = first_ || seen || settle_;
    first_ = false;
    settle_ = seen;
    return answer;
}

} // namespace tavrix::platform
