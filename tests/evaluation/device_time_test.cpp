/*
 * Checks device clock arithmetic: adding minutes to a two-digit-year device time, with carries
 * into hour, day, month and year. It also checks widening years to four digits and converting to
 * and from day serials. Serials count from 30 December 1899, with the time of day as a fraction of
 * a day.
 */
#include "evaluation/device_time.h"

#include <gtest/gtest.h>

namespace {

using namespace tavrix::evaluation;

// Takes the hour before the minute, while DeviceTime's fields start with the minute, so the helper
// swaps them.
DeviceTime t(int hour, int minute, int day, int month, int year)
{
    return DeviceTime{minute, hour, day, month, year};
}

TEST(AddZeit, CarriesEachUnitAtMostOnce)
{
    struct Case {
        const char* what;
        DeviceTime from;
        std::uint32_t minutes;
        DeviceTime to;
    };
    // Each carry happens once. 100000 minutes are 69 days 10 h 40 min, so 1 January becomes day 70
    // and one month carry leaves 39 February. 50000 minutes are 34 days 17 h 20 min, giving 4
    // February. Years 0 and 8 have a 29 February; year 7 does not.
    const Case cases[] = {
        {"an hour", t(12, 0, 1, 1, 8), 60, t(13, 0, 1, 1, 8)},
        {"nothing", t(12, 0, 1, 1, 8), 0, t(12, 0, 1, 1, 8)},
        {"into the next century", t(23, 55, 31, 12, 99), 10, t(0, 5, 1, 1, 100)},
        {"leap day when the year divides by four", t(23, 30, 28, 2, 8), 60, t(0, 30, 29, 2, 8)},
        {"no leap day otherwise", t(23, 30, 28, 2, 7), 60, t(0, 30, 1, 3, 7)},
        {"leap day of 2000", t(0, 0, 28, 2, 0), 1440, t(0, 0, 29, 2, 0)},
        {"a week", t(0, 0, 25, 1, 8), 10080, t(0, 0, 1, 2, 8)},
        {"days, hours and minutes at once", t(0, 0, 1, 1, 8), 50000, t(17, 20, 4, 2, 8)},
        {"more than a month leaves the day beyond the month", t(0, 0, 1, 1, 8), 100000, t(10, 40, 39, 2, 8)},
        {"a minute of 60 carries", t(10, 60, 1, 1, 8), 0, t(11, 0, 1, 1, 8)},
        {"month 13 of a damaged record", t(10, 0, 1, 13, 8), 0, t(10, 0, 1, 1, 9)},
        {"month 0 has no length to carry", t(10, 0, 40, 0, 8), 60, t(11, 0, 40, 0, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddZeit(c.from, c.minutes), c.to) << c.what;
}

TEST(AddZeit, HugeDurationsStayBounded)
{
    DeviceTime time = t(0, 0, 1, 1, 8);
    // Each step adds 4292870144 minutes, the top count in the decoding table. After 5000 steps the
    // day must stay bounded, and the time must not encode as a date.
    for (int i = 0; i < 5000; ++i)
        time = AddZeit(time, 4292870144u);
    EXPECT_GT(time.day, 1000000);
    EXPECT_LE(time.day, 1000000001);
    EXPECT_FALSE(encodeDeviceTime(time));
}

TEST(DeviceTime, FourDigitYears)
{
    // Two-digit years 80 to 99 become 19xx, 0 to 79 become 20xx, and 100 from a century carry
    // becomes 2100.
    const std::pair<int, int> cases[] = {{80, 1980}, {99, 1999}, {0, 2000}, {8, 2008}, {79, 2079}, {100, 2100}};
    for (auto [two, four] : cases)
        EXPECT_EQ(fourDigitYear(two), four) << two;
}

TEST(DeviceTime, EncodesOnlyRealDatesAndTimes)
{
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    // 1 January 2008 is day 39448, and 29 February of that leap year, 59 days later, is day 39507.
    EXPECT_EQ(encodeDate(2008, 1, 1), 39448.0);
    EXPECT_EQ(encodeDate(2008, 2, 29), 39507.0);
    // Noon adds half a day, giving 39448.5.
    EXPECT_EQ(encodeDeviceTime(t(12, 0, 1, 1, 8)), 39448.5);
    EXPECT_EQ(encodeDeviceTime(t(0, 5, 1, 1, 100)), *encodeDate(2100, 1, 1) + 5.0 / 1440);

    const DeviceTime refused[] = {
        t(0, 0, 29, 2, 7),    // no 29 February in 2007
        t(0, 0, 29, 2, 100),  // nor in 2100
        t(0, 0, 31, 4, 8),    t(0, 0, 0, 1, 8),   t(0, 0, 1, 0, 8), t(0, 0, 1, 13, 8),
        t(24, 0, 1, 1, 8),    t(0, 60, 1, 1, 8),  t(0, 0, 1, 1, 8000),
    };
    // Each refused date or time gives an empty result rather than a rolled-over serial.
    for (const auto& r : refused)
        EXPECT_FALSE(encodeDeviceTime(r)) << r.day << "." << r.month << "." << r.year << " " << r.hour << ":" << r.minute;
}

TEST(DeviceTime, DecodesDateTimeValues)
{
    const CalendarTime c = decodeDateTime(39448.5 + 5.0 / 1440);
    EXPECT_EQ(c.year, 2008);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.hour, 12);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 0);
    // Weekday counts Sunday as 0, and yearDay counts from 0 on 1 January.
    EXPECT_EQ(c.weekday, 2);   // a Tuesday
    EXPECT_EQ(c.yearDay, 0);
    const CalendarTime zero = decodeDateTime(0.0);
    EXPECT_EQ(zero.year, 1899);
    EXPECT_EQ(zero.month, 12);
    EXPECT_EQ(zero.day, 30);
}

} // namespace
