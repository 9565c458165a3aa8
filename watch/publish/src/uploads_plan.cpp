// The timing of one upload target: one reading per interval, back-off after
// failures, and the start and end of a failing spell.
#include "publish/uploads.h"

#include <algorithm>

namespace tavrix::publish {

Reading readingOf(const LiveRecord& r)
{
    Reading reading;
    reading.cpm = r.cpm();
    reading.usvh = r.doseRate;
    if (r.smoothed()) {
        reading.cpmAvg = r.smoothedCpm;
        reading.usvhAvg = r.smoothedDoseRate;
    }
    reading.time = r.time;
    return reading;
}

UploadPlan::UploadPlan(std::chrono::seconds interval, std::chrono::seconds backoffMost)
    : interval_(interval), backoffMost_(std::max(backoffMost, interval))
{
}

void UploadPlan::offer(const Reading& r)
{
    pending_ = r;
}

std::optional<Reading> UploadPlan::take(TimePoint now)
{
    if (underWay_ || !pending_ || now < due_)
        return std::nullopt;
    underWay_ = true;
    started_ = now;
    sending_ = std::move(pending_);
    pending_.reset();
    return sending_;
}

UploadPlan::Change UploadPlan::finished(bool ok, TimePoint now)
{
    if (!underWay_)
        return Change::None;
    underWay_ = false;
    if (ok) {
        ++uploads_;
        failedInARow_ = 0;
        sending_.reset();
        // The interval counts from the start of the upload, so a slow map
        // does not stretch it.
        due_ = started_ + interval_;
        const bool was = failing_;
        failing_ = false;
        return was ? Change::Recovered : Change::None;
    }
    ++failures_;
    if (!pending_)
        pending_ = std::move(sending_);
    sending_.reset();
    // One interval, then doubling up to the most.
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(interval_);
    for (int i = 1; i < failedInARow_ + 1 && wait < backoffMost_; ++i)
        wait *= 2;
    ++failedInARow_;
    due_ = now + std::min(wait, backoffMost_);
    const bool was = failing_;
    failing_ = true;
    return was ? Change::None : Change::Failing;
}

} // namespace tavrix::publish
