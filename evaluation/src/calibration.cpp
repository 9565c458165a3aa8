/*
 * Turns a pulse count over one interval into a rate, a calibration factor and a dose, returned
 * together as a RateAndDose. The factor is a piecewise linear function of counts per minute.
 * completeInterval takes the minutes from the interval kind. brokenInterval takes them from the
 * recorded duration, though a kind from week to minute still sets the factor through
 * CalibrationFactor.
 */
#include "evaluation/calibration.h"

#include "evaluation/evaluation_state.h"

namespace tavrix::evaluation {
namespace {

// A factor of exactly 0 would divide by zero; the dose is shown as 0 then.
float divideByFactor(double value, float factor)
{
    if (factor == 0.0f)
        return 0.0f;
    return static_cast<float>(value / static_cast<double>(factor));
}

} // namespace

// Flat below 111 counts per minute, then four falling lines. Example: 200 lies in the second
// range, giving 147.56 − 0.0834 × 200 ≈ 130.9.
float factorForCountsPerMinute(float xf)
{
    const double x = xf;
    if (x < 111.0)
        return 138.3f;
    if (x < 389.0)
        return static_cast<float>(147.56 - 0.08339350180505416 * x);
    if (x < 1328.0)
        return static_cast<float>(122.5 - 0.01931769722814499 * x);
    if (x < 4514.0)
        return static_cast<float>(102.65 - 0.004583987441130298 * x);
    return static_cast<float>(85.706 - 0.0009384033800311318 * x);
}

float CalibrationFactor(float pulses, int kind)
{
    const std::uint32_t minutes = kindMinutes(kind);
    const float x = (kind == kKindMinute || minutes == 0)
                        ? pulses
                        : static_cast<float>(static_cast<double>(pulses) / minutes);
    return factorForCountsPerMinute(x);
}

RateAndDose completeInterval(std::uint32_t pulses, int kind)
{
    RateAndDose r;
    const double minutes = kindMinutes(kind);
    r.Rate = static_cast<float>(pulses / (minutes * 60.0));
    r.CalFactor = CalibrationFactor(static_cast<float>(pulses), kind);
    r.Dose = divideByFactor(pulses / minutes, r.CalFactor);
    return r;
}

RateAndDose brokenInterval(std::uint32_t pulses, std::uint32_t duration, int kind)
{
    RateAndDose r;
    // A zero duration counts as one minute, here and for the factor below.
    const double rate = duration == 0 ? pulses / 60.0 : (pulses / 60.0) / duration;
    r.Rate = static_cast<float>(rate);
    if (kind >= kKindWeek && kind <= kKindMinute) {
        r.CalFactor = CalibrationFactor(static_cast<float>(pulses), kind);
    } else {
        const double minutes = duration == 0 ? 1.0 : duration;
        r.CalFactor = factorForCountsPerMinute(static_cast<float>(pulses / minutes));
    }
    r.Dose = divideByFactor(rate, r.CalFactor);
    return r;
}

} // namespace tavrix::evaluation
