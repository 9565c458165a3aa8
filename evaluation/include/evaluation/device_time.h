// The device's clock as the record walk keeps it, and its arithmetic.
#pragma once

#include <cstdint>
#include <optional>

namespace tavrix::evaluation {

// Minute, hour, day, month and two-digit year, as a time record sets them.
// Values are not checked: a damaged record may put any two-digit number here.
struct DeviceTime {
    int minute = 0;
    int hour = 0;
    int day = 0;
    int month = 0;
    int year = 0;   // two-digit; AddZeit may carry it to 100 and beyond

    bool operator==(const DeviceTime&) const = default;
};

// The length of a month of the device's calendar: February has 29 days when
// the two-digit year divides by four. 0 for a month outside 1 to 12.
int deviceMonthLength(int month, int twoDigitYear);

// Advances the time by a number of minutes; each unit carries at most once.
DeviceTime AddZeit(DeviceTime time, std::uint32_t minutes);

// 80..99 become 1980..1999, every other value 2000 plus the value.
int fourDigitYear(int twoDigitYear);

// Days since 30 December 1899 of a Gregorian date; nullopt when the date does
// not exist (month outside 1..12, day outside the month, year outside 1..9999).
std::optional<double> encodeDate(int year, int month, int day);
// Fraction of a day; nullopt for an hour outside 0..23 or a minute outside 0..59.
std::optional<double> encodeTime(int hour, int minute);
// Both of the above for a device time (four-digit year mapped); nullopt when
// either part cannot be encoded.
std::optional<double> encodeDeviceTime(const DeviceTime& time);

// Calendar parts of a date-time value (days since 30 December 1899), the time
// rounded to the millisecond.
struct CalendarTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 6;   // 0 = Sunday
    int yearDay = 0;   // 0 = 1 January
};
CalendarTime decodeDateTime(double value);

} // namespace tavrix::evaluation
