#include "evaluation/live_rate.h"

#include "evaluation/calibration.h"

namespace tavrix::evaluation {

LiveRate liveRateAndDose(long pulses, long seconds)
{
    LiveRate r;
    const double covered = seconds > 0 ? static_cast<double>(seconds) : 60.0;
    r.countsPerSecond = static_cast<double>(pulses) / covered;
    r.countsPerMinute = r.countsPerSecond * 60.0;
    // The factor is a float function of the rate, as for the stored intervals.
    const float factor = factorForCountsPerMinute(static_cast<float>(r.countsPerMinute));
    r.microsievertsPerHour = factor == 0.0f ? 0.0 : r.countsPerMinute / static_cast<double>(factor);
    return r;
}

} // namespace tavrix::evaluation
