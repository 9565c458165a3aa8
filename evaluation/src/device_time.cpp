/*
 * Does the calendar arithmetic for device times, which carry a two-digit year, and converts dates
 * to and from day-count values whose fraction is the time of day. AddZeit advances a device time
 * by minutes. encodeDeviceTime checks a device time and yields its day count or nothing.
 * decodeDateTime splits a day count back into calendar fields, weekday and day of the year. All
 * day counts are relative to kDayZero, built from the two day-number helpers.
 */
#include "evaluation/device_time.h"

#include <algorithm>
#include <cmath>

namespace tavrix::evaluation {
namespace {

constexpr long long kTimeFieldLimit = 1000000000;
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool gregorianLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1 January 1970 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 30 December 1899 counted from 1 January 1970.
const long long kDayZero = daysFromCivil(1899, 12, 30);

} // namespace

int deviceMonthLength(int month, int twoDigitYear)
{
    if (month < 1 || month > 12)
        return 0;
    // Every two-digit year divisible by 4, 00 included, has a 29-day February here.
    if (month == 2 && twoDigitYear % 4 == 0)
        return 29;
    return kMonthLength[month - 1];
}

DeviceTime AddZeit(DeviceTime t, std::uint32_t minutes)
{
    // Whole days go straight onto day; the rest, under 1440 minutes, goes onto minute and hour.
    // Example: 23:50 plus 20 minutes gives minute 70 → 10, hour 24 → 0 and day + 1.
    const std::uint32_t days = minutes / 1440;
    const std::uint32_t rest = minutes - days * 1440;
    t.minute += static_cast<int>(rest % 60);
    t.hour += static_cast<int>(rest / 60);
    // Damaged durations add millions of days, record after record; the day
    // and the year stop at a bound far beyond any calendar instead of
    // overflowing (the row writing refuses such a date anyway).
    t.day = static_cast<int>(std::min<long long>(static_cast<long long>(t.day) + days, kTimeFieldLimit));
    if (t.minute > 59) {
        t.minute -= 60;
        t.hour += 1;
    }
    if (t.hour > 23) {
        t.hour -= 24;
        t.day += 1;
    }
    // A month outside 1..12 has no length: its day is not carried.
    const int length = deviceMonthLength(t.month, t.year);
    // Only one month is carried per call: the day drops once by the month's length.
    if (length > 0 && t.day > length) {
        t.day -= length;
        t.month += 1;
    }
    if (t.month > 12) {
        t.month = 1;
        if (t.year < kTimeFieldLimit)
            t.year += 1;
    }
    return t;
}

int fourDigitYear(int twoDigitYear)
{
    // 80..99 map to 1980..1999; every other value becomes 2000 + value.
    return (twoDigitYear >= 80 && twoDigitYear <= 99) ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

std::optional<double> encodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    int length = kMonthLength[month - 1];
    if (month == 2 && gregorianLeap(year))
        length = 29;
    if (day > length)
        return std::nullopt;
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayZero);
}

std::optional<double> encodeTime(int hour, int minute)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // Example: 18:00 is 64800 / 86400 = 0.75 of a day.
    return (hour * 3600.0 + minute * 60.0) / 86400.0;
}

std::optional<double> encodeDeviceTime(const DeviceTime& t)
{
    auto date = encodeDate(fourDigitYear(t.year), t.month, t.day);
    if (!date)
        return std::nullopt;
    auto time = encodeTime(t.hour, t.minute);
    if (!time)
        return std::nullopt;
    return *date + *time;
}

CalendarTime decodeDateTime(double value)
{
    CalendarTime c;
    // Only the years 1..9999 are dates; anything else shows as day zero.
    if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0)
        return c;
    // Floor keeps the fraction non-negative before day zero: −0.25 is day −1 at 18:00.
    double whole = std::floor(value);
    long long ms = std::llround((value - whole) * 86400000.0);
    // A fraction within half a millisecond of 1 rounds to a full day, carried as 00:00 of the next
    // day.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += 1.0;
    }
    const long long days = static_cast<long long>(whole);
    civilFromDays(days + kDayZero, c.year, c.month, c.day);
    c.hour = static_cast<int>(ms / 3600000);
    c.minute = static_cast<int>(ms / 60000 % 60);
    c.second = static_cast<int>(ms / 1000 % 60);
    c.millisecond = static_cast<int>(ms % 1000);
    // 30 December 1899 was a Saturday.
    c.weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);
    c.yearDay = static_cast<int>(days + kDayZero - daysFromCivil(c.year, 1, 1));
    return c;
}

} // namespace tavrix::evaluation
