// Count rate, calibration factor and dose rate of one interval.
//
// The factor that turns counts per minute into microsievert per hour falls
// with the count rate (the counter tube loses sensitivity at high rates); it
// is a piecewise linear function of the counts per minute.
#pragma once

#include <cstdint>

namespace tavrix::evaluation {

// The factor for a count rate in counts per minute. Rates between two ranges
// (110 < x < 111, 388 < x < 389, ...) belong to the range below.
float factorForCountsPerMinute(float x);

// The factor of an interval of kind 0..4 with this pulse count.
float CalibrationFactor(float pulses, int kind);

struct RateAndDose {
    float Rate = 0.0f;
    float CalFactor = 0.0f;
    float Dose = 0.0f;
};

// A complete interval of kind 0..4.
RateAndDose completeInterval(std::uint32_t pulses, int kind);

// A broken interval of `duration` minutes recorded while `kind` was current.
// Before any interval marker (kind outside 0..4) the factor is taken over the
// interval's own duration (a duration of 0 counts as one minute).
RateAndDose brokenInterval(std::uint32_t pulses, std::uint32_t duration, int kind);

} // namespace tavrix::evaluation
