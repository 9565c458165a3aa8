// What the feed derives from the records beyond each record's own values:
// the running totals, the moving average, whether the detector is still
// sending, and the alarm judged on the average.
//
// Moving average: the cyclic records that arrived within the window (the
// store's SmoothingSeconds before now), weighted by what they counted:
// counts per minute = sum of pulses * 60 / sum of counted seconds, and the
// dose rate of that count rate through the calibration (not a mean of the
// records' dose rates, which would overweight a short record and bend with
// the calibration's curve). A record leaves the window when it is older than
// the window, so after a gap longer than the window the average starts
// afresh from the first record after it. Interim records count pulses that
// the next cyclic record counts again: they stay out of the average and the
// totals.
//
// Alarm: raised when the average reaches the alarm level, cleared when it
// falls to the clear level or below; judged at each cyclic record, and only
// once the records in the window cover half the window, so that the first
// record after a start or a gap cannot ring alone. While no records come the
// alarm keeps its state (the dead detector is told on its own).
//
// Not thread-safe: the publisher guards it with its lock.
#pragma once

#include "platform/clock.h"
#include "publish/config.h"
#include "publish/payloads.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace tavrix::publish {

class FeedState {
public:
    using TimePoint = platform::Clock::TimePoint;
    enum class Alarm { Unchanged, Raised, Cleared };

    // At most this many records stay in the window (a day of 10-second
    // records), whatever the window and however fast they come.
    static constexpr std::size_t kWindowRecords = 8640;

    explicit FeedState(const FeedConfig& config);

    // An accepted record at `now`. Fills the record's smoothed values and
    // tells whether the alarm changed.
    Alarm add(LiveRecord& record, TimePoint now);
    // A record of any kind came: true when the detector had been lost.
    bool seen(TimePoint now);
    // The service found the detector silent or gone: true when it was
    // connected until now.
    bool lost();

    bool connected() const { return connected_; }
    bool alarmOn() const { return alarmOn_; }
    FeedSnapshot snapshot(TimePoint now) const;

private:
    struct Entry {
        TimePoint at;
        long pulses;
        long seconds;
    };
    void evict(TimePoint now);
    // Pulses and seconds of the entries still in the window at `now`.
    std::pair<std::uint64_t, std::uint64_t> sums(TimePoint now) const;

    FeedConfig config_;
    std::deque<Entry> window_;
    std::uint64_t windowPulses_ = 0;
    std::uint64_t windowSeconds_ = 0;
    std::uint64_t pulsesTotal_ = 0;
    std::uint64_t secondsTotal_ = 0;
    std::optional<TimePoint> lastRecord_;
    bool connected_ = true;
    bool alarmOn_ = false;
};

} // namespace tavrix::publish
