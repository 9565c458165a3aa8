// Every wait and time stamp of a device conversation goes through a Clock.
//
// SystemClock sleeps for real. VirtualClock only moves when somebody sleeps
// on it or advances it, so a download with its ten-second online check runs
// in milliseconds in a test, and the in-process serial backend delivers the
// simulated device's bytes exactly when their transfer time has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace tavrix::platform {

// A calendar time in UTC as ISO 8601 to the second: "2008-11-20T14:05:19Z".
std::string isoUtcText(std::chrono::system_clock::time_point t);

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    // Monotonic time since the clock's own epoch.
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // The computer's calendar time: file-name stamps, setting the device clock.
    virtual WallTime wallNow() const = 0;
    virtual void sleep(Duration d) = 0;

    void sleepMs(std::int64_t ms) { sleep(std::chrono::milliseconds(ms)); }
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    WallTime wallNow() const override;
    void sleep(Duration d) override;
    // One clock for a program that has no other.
    static SystemClock& instance();
};

class VirtualClock final : public Clock {
public:
    // The calendar time that virtual time zero stands for.
    explicit VirtualClock(WallTime wallStart = WallTime{});

    TimePoint now() const override;
    WallTime wallNow() const override;
    // Moves virtual time forward at once.
    void sleep(Duration d) override;
    void advance(Duration d) { sleep(d); }
    // Total virtual time slept since construction.
    Duration elapsed() const;

private:
    mutable std::mutex mutex_;
    Duration elapsed_{0};
    WallTime wallStart_;
};

} // namespace tavrix::platform
