/*
 * Two clocks behind one interface. SystemClock reads the steady clock for elapsed time and the
 * system clock for wall time, and really sleeps. VirtualClock moves forward only when sleep is
 * called, and its wall time is the start time plus the total slept. A mutex guards that total, so
 * threads may share one virtual clock. isoUtcText formats a wall time as UTC text.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace tavrix::platform {

std::string isoUtcText(std::chrono::system_clock::time_point t)
{
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm u{};
#ifdef _WIN32
    ::gmtime_s(&u, &s);
#else
    ::gmtime_r(&s, &u);
#endif
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; to_time_t has already dropped
    // any fraction of a second.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                  u.tm_hour, u.tm_min, u.tm_sec);
    return buf;
}

Clock::TimePoint SystemClock::now() const
{
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Clock::WallTime SystemClock::wallNow() const
{
    return std::chrono::system_clock::now();
}

void SystemClock::sleep(Duration d)
{
    if (d > Duration::zero())
        std::this_thread::sleep_for(d);
}

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

VirtualClock::VirtualClock(WallTime wallStart) : wallStart_(wallStart) {}

Clock::TimePoint VirtualClock::now() const
{
    std::lock_guard lock(mutex_);
    // The virtual time point is the sum of all sleeps since construction, counted from the clock's
    // epoch.
    return TimePoint(elapsed_);
}

Clock::WallTime VirtualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

void VirtualClock::sleep(Duration d)
{
    // A zero or negative duration leaves the virtual time unchanged, as SystemClock::sleep does
    // not sleep for one either.
    if (d <= Duration::zero())
        return;
    std::lock_guard lock(mutex_);
    elapsed_ += d;
}

Clock::Duration VirtualClock::elapsed() const
{
    std::lock_guard lock(mutex_);
    return elapsed_;
}

} // namespace tavrix::platform
