#include "platform/clock.h"

#include <thread>

namespace tavrix::platform {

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
    return TimePoint(elapsed_);
}

Clock::WallTime VirtualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

void VirtualClock::sleep(Duration d)
{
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
