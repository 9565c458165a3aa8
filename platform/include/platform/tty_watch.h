// Whether serial devices may have come or gone, asked without waiting.
//
// Rescanning sysfs and bringing the driver's entries up to date costs far
// more than a look at the serial-port map, so the USB port watch rescans
// only when this watch says so. On Linux it watches the device folder
// (/dev: the kernel makes and removes the nodes, udev sets their owner and
// mode) and sysfs' tty class folder through inotify, for entries named
// tty*; asking reads what has arrived, without blocking, and costs one
// system call when nothing happened. Where the folders cannot be watched,
// and on Windows, it always answers "maybe changed" and the caller polls as
// before.
#pragma once

#include <filesystem>

namespace tavrix::platform {

class TtyChangeWatch {
public:
    explicit TtyChangeWatch(const std::filesystem::path& sysRoot = "/sys",
                            const std::filesystem::path& devRoot = "/dev");
    ~TtyChangeWatch();
    TtyChangeWatch(const TtyChangeWatch&) = delete;
    TtyChangeWatch& operator=(const TtyChangeWatch&) = delete;

    // True on the first call; after a tty entry was created, removed, renamed
    // or given other attributes in a watched folder; on the call after such
    // a change as well (the kernel makes the device node before the driver
    // link of its port is in place, so a scan right after it may see the
    // channel half made); and always when not watching. Never blocks.
    bool changed();

    // False when the folders could not be watched (or a watched folder went
    // away): changed() then always answers true.
    bool watching() const { return fd_ >= 0; }

    // The descriptor that becomes readable on a change, for an event loop
    // that would rather wait on it; -1 when not watching.
    int descriptor() const { return fd_; }

private:
    void stopWatching();

    int fd_ = -1;
    bool first_ = true;
    bool settle_ = false;
};

} // namespace tavrix::platform
