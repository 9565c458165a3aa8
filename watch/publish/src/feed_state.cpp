/*
 * Keeps the detector's feed: a sliding window of counting records for smoothed counts per minute
 * and dose rate, the running totals, whether the detector is connected, and an alarm with separate
 * raise and clear levels. add() takes each record, drops window entries that are too old or too
 * many, writes the smoothed values into the record and reports an alarm change; snapshot() only
 * reads, using sums() to leave out entries that have aged out since the last add().
 */
#include "publish/feed_state.h"

namespace tavrix::publish {

FeedState::FeedState(const FeedConfig& config) : config_(config) {}

void FeedState::evict(TimePoint now)
{
    const auto window = std::chrono::seconds(config_.smoothingSeconds);
    // The running sums are lowered with each entry dropped, so they match the window's contents.
    while (!window_.empty() && (now - window_.front().at >= window || window_.size() > kWindowRecords)) {
        windowPulses_ -= static_cast<std::uint64_t>(window_.front().pulses);
        windowSeconds_ -= static_cast<std::uint64_t>(window_.front().seconds);
        window_.pop_front();
    }
}

std::pair<std::uint64_t, std::uint64_t> FeedState::sums(TimePoint now) const
{
    const auto window = std::chrono::seconds(config_.smoothingSeconds);
    std::uint64_t pulses = windowPulses_;
    std::uint64_t seconds = windowSeconds_;
    // Entries are in arrival order, so the first young one ends the loop: with a 60 s window and
    // entries at 0, 30 and 70 s, at 95 s the first two are left out.
    for (const Entry& e : window_) {
        if (now - e.at < window)
            break;
        pulses -= static_cast<std::uint64_t>(e.pulses);
        seconds -= static_cast<std::uint64_t>(e.seconds);
    }
    return {pulses, seconds};
}

bool FeedState::seen(TimePoint now)
{
    lastRecord_ = now;
    const bool back = !connected_;
    connected_ = true;
    return back;
}

bool FeedState::lost()
{
    const bool was = connected_;
    connected_ = false;
    return was;
}

FeedState::Alarm FeedState::add(LiveRecord& record, TimePoint now)
{
    seen(now);
    // Other records refresh the last-seen time and the eviction but add no counts.
    const bool cyclic = record.kind != 'S' && record.seconds > 0 && record.pulses >= 0;
    if (cyclic) {
        pulsesTotal_ += static_cast<std::uint64_t>(record.pulses);
        secondsTotal_ += static_cast<std::uint64_t>(record.seconds);
        window_.push_back({now, record.pulses, record.seconds});
        windowPulses_ += static_cast<std::uint64_t>(record.pulses);
        windowSeconds_ += static_cast<std::uint64_t>(record.seconds);
    }
    evict(now);
    if (windowSeconds_ == 0)
        return Alarm::Unchanged;
    const double cpm = static_cast<double>(windowPulses_) * 60.0 / static_cast<double>(windowSeconds_);
    const double dose = doseRateOf(cpm);
    record.smoothedCpm = static_cast<float>(cpm);
    record.smoothedDoseRate = static_cast<float>(dose);
    // The alarm needs a window at least half full: with 600 s smoothing, 300 counted seconds.
    // Between the two levels it keeps its state.
    if (!cyclic || !config_.alarm || 2 * windowSeconds_ < static_cast<std::uint64_t>(config_.smoothingSeconds))
        return Alarm::Unchanged;
    if (!alarmOn_ && dose >= config_.alarmLevel) {
        alarmOn_ = true;
        return Alarm::Raised;
    }
    if (alarmOn_ && dose <= config_.clearLevel) {
        alarmOn_ = false;
        return Alarm::Cleared;
    }
    return Alarm::Unchanged;
}

FeedSnapshot FeedState::snapshot(TimePoint now) const
{
    FeedSnapshot s;
    s.smoothingSeconds = config_.smoothingSeconds;
    const auto [pulses, seconds] = sums(now);
    if (seconds > 0) {
        s.smoothedCpm = static_cast<double>(pulses) * 60.0 / static_cast<double>(seconds);
        s.smoothedDoseRate = doseRateOf(*s.smoothedCpm);
    }
    s.pulsesTotal = pulsesTotal_;
    s.countedSecondsTotal = secondsTotal_;
    s.detectorConnected = connected_;
    if (lastRecord_)
        s.lastRecordAgeSeconds = std::chrono::duration<double>(now - *lastRecord_).count();
    s.alarmConfigured = config_.alarm;
    s.alarmOn = alarmOn_;
    s.alarmLevel = config_.alarmLevel;
    s.clearLevel = config_.clearLevel;
    return s;
}

} // namespace tavrix::publish
