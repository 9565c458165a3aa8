/*
 * Checks how pulse counts become a rate per second, a calibration factor chosen by counts per
 * minute, and a dose equal to the counts per minute over that factor. The cases cover intervals
 * that ran their full length, intervals cut short, and single live records. Float results are
 * compared after rounding to three decimals.
 */
#include "evaluation/calibration.h"
#include "evaluation/evaluation_state.h"
#include "evaluation/live_rate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tavrix::evaluation;

// Widens to double before scaling, so the rounding works on the float's exact value; for example
// 0.33333334f becomes 0.333.
double round3(float v)
{
    return std::round(static_cast<double>(v) * 1000.0) / 1000.0;
}

TEST(CompleteInterval, WorkedExamples)
{
    struct Case {
        int kind;
        std::uint32_t pulses;
        double rate, factor, dose;
    };
    // 20 pulses in a minute give 20/60 = 0.333 per second and a dose of 20/138.3 = 0.145. 2000
    // pulses in ten minutes give 200 per minute, so 3.333 and 200/130.881 = 1.528. The week row is
    // 1108800 pulses over 10080 minutes, which is 110 per minute, so it matches the 110-pulse
    // minute row.
    const Case cases[] = {
        {kKindMinute, 20, 0.333, 138.300, 0.145},
        {kKindTenMinutes, 2000, 3.333, 130.881, 1.528},
        {kKindHour, 60000, 16.667, 103.182, 9.692},
        {kKindMinute, 3000, 50.000, 88.898, 33.747},
        {kKindMinute, 0, 0.0, 138.300, 0.0},
        {kKindMinute, 110, 1.833, 138.300, 0.795},
        {kKindMinute, 111, 1.850, 138.303, 0.803},
        {kKindWeek, 1108800, 1.833, 138.300, 0.795},
    };
    for (const auto& c : cases) {
        const RateAndDose r = completeInterval(c.pulses, c.kind);
        EXPECT_EQ(round3(r.Rate), c.rate) << c.pulses;
        EXPECT_EQ(round3(r.CalFactor), c.factor) << c.pulses;
        EXPECT_EQ(round3(r.Dose), c.dose) << c.pulses;
    }
    // At zero pulses the factor is exactly the float 138.3, not just equal after rounding.
    EXPECT_EQ(completeInterval(0, kKindHour).CalFactor, 138.3f);
}

TEST(CalibrationFactor, RangesAndTheGapsBetweenThem)
{
    struct Case {
        float x;
        double factor;
    };
    // Between two ranges the range below applies.
    const Case cases[] = {
        {0.0f, 138.300},     {110.0f, 138.300},   {110.5f, 138.300},  {111.0f, 138.303},
        {388.0f, 115.203},   {388.5f, 115.162},   {389.0f, 114.985},  {1327.0f, 96.865},
        {1327.5f, 96.856},   {1328.0f, 96.562},   {4513.0f, 81.962},  {4513.5f, 81.960},
        {4514.0f, 81.470},
    };
    // For example, 110.5 keeps the 138.300 of 110, while 111 already takes the next value.
    for (const auto& c : cases)
        EXPECT_EQ(round3(factorForCountsPerMinute(c.x)), c.factor) << c.x;
    // The counts per minute of a 10-minute interval of 1105 pulses lie in the gap.
    EXPECT_EQ(CalibrationFactor(1105.0f, kKindTenMinutes), 138.3f);
}

TEST(CalibrationFactor, FarBeyondTheTubeTheDoseTurnsNegative)
{
    // 100000 pulses in a minute lie far above the listed ranges. There the factor drops below zero
    // and the dose follows its sign.
    const RateAndDose r = completeInterval(100000, kKindMinute);
    EXPECT_LT(r.CalFactor, 0.0f);
    EXPECT_LT(r.Dose, 0.0f);
}

TEST(BrokenInterval, FactorOverTheCurrentKindDoseFromCountsPerSecond)
{
    // The second argument is in minutes: 600 pulses over 30 minutes give 600/60/30 = 0.333 per
    // second. The factor 138.3 comes from the ten-minute kind: 600/10 = 60 per minute.
    const RateAndDose r = brokenInterval(600, 30, kKindTenMinutes);
    EXPECT_EQ(round3(r.Rate), 0.333);
    EXPECT_EQ(r.CalFactor, 138.3f);
    EXPECT_FLOAT_EQ(r.Dose, static_cast<float>((600.0 / 60.0 / 30.0) / 138.3f));

    // Zero minutes count as one minute, so the rate is 600/60 = 10 per second.
    const RateAndDose zero = brokenInterval(600, 0, kKindTenMinutes);
    EXPECT_FLOAT_EQ(zero.Rate, 10.0f);
}

TEST(BrokenInterval, BeforeAnyMarkerTheFactorUsesItsOwnDuration)
{
    // 12000 pulses in 100 minutes: 120 per minute, in the second range.
    EXPECT_EQ(round3(brokenInterval(12000, 100, kKindUndefined).CalFactor), round3(factorForCountsPerMinute(120.0f)));
    // Zero minutes again count as one, so 120 pulses give the same 120 per minute as 12000 pulses
    // over 100 minutes.
    EXPECT_EQ(round3(brokenInterval(120, 0, kKindUndefined).CalFactor), round3(factorForCountsPerMinute(120.0f)));
}

// A live record: its rate over the seconds it covers, the stored intervals'
// factor for that rate; no seconds count as a minute.
TEST(LiveRate, RateAndDoseOfOneRecord)
{
    struct Case {
        long pulses, seconds;
        double cps, cpm, usvh;
    };
    // 23 pulses in 10 s give 2.3 per second and 138 per minute. Zero seconds count as 60, so the
    // two 20-pulse rows agree.
    const Case cases[] = {
        {0, 10, 0.0, 0.0, 0.0},
        {23, 10, 2.3, 138.0, 138.0 / (147.56 - 0.08339350180505416 * 138.0)},
        {20, 60, 0.333333, 20.0, 20.0 / 138.3},
        {20, 0, 0.333333, 20.0, 20.0 / 138.3},
        {6000, 60, 100.0, 6000.0, 6000.0 / (85.706 - 0.0009384033800311318 * 6000.0)},
    };
    for (const auto& c : cases) {
        const LiveRate r = liveRateAndDose(c.pulses, c.seconds);
        EXPECT_NEAR(r.countsPerSecond, c.cps, 1e-6) << c.pulses << '/' << c.seconds;
        EXPECT_NEAR(r.countsPerMinute, c.cpm, 1e-6) << c.pulses << '/' << c.seconds;
        // The tolerance grows with the expected dose, so large doses are compared relatively
        // rather than absolutely.
        EXPECT_NEAR(r.microsievertsPerHour, c.usvh, 1e-5 * (1.0 + c.usvh)) << c.pulses << '/' << c.seconds;
    }
}

} // namespace
