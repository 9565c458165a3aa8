#include "shipped_listings.h"

#include "sim/listing_builder.h"

#include <cmath>
#include <random>

namespace tavrix::test {
namespace {

using sim::Interval;
using sim::MemoryImage;

// Pulses of an interval at about `perMinute` counts a minute, a little noise.
class Background {
public:
    explicit Background(unsigned seed) : random_(seed) {}
    std::uint32_t pulses(std::uint32_t minutes, double perMinute)
    {
        const double mean = minutes * perMinute;
        const double spread = 2 * std::sqrt(mean);
        const double noise = (static_cast<double>(random_() % 2001) / 1000.0 - 1.0) * spread;
        return static_cast<std::uint32_t>(mean + noise + 0.5);
    }

private:
    std::mt19937 random_;
};

// One day of hourly intervals from midnight on.
std::string dayHourly()
{
    Background bg(1);
    MemoryImage m(0x204817);
    m.time(0, 0, 3, 2, 8);
    m.interval(Interval::Hour);
    for (int h = 0; h < 24; ++h)
        m.count(bg.pulses(60, 19.5));
    return sim::listingText(m);
}

// An afternoon of changes: minute values, an interval change cut short,
// ten-minute values with a counter-tube overflow, hours, a clock setting
// with its broken interval, days and a week.
std::string mixedIntervals()
{
    Background bg(2);
    MemoryImage m(0x310522);
    m.time(15, 10, 3, 2, 8);
    m.interval(Interval::Minute);
    for (int i = 0; i < 12; ++i)
        m.count(bg.pulses(1, 21));
    m.interval(Interval::TenMinutes);
    m.broken(7, 140);
    for (int i = 0; i < 6; ++i)
        m.count(bg.pulses(10, 20));
    m.overflow();
    m.count(60000);
    m.count(bg.pulses(10, 20));
    m.interval(Interval::Hour);
    for (int i = 0; i < 4; ++i)
        m.count(bg.pulses(60, 20));
    m.time(0, 18, 3, 2, 8);
    m.broken(25, 500);
    m.interval(Interval::Day);
    m.count(bg.pulses(1440, 20));
    m.count(bg.pulses(1440, 20));
    m.interval(Interval::Week);
    m.count(bg.pulses(10080, 20));
    return sim::listingText(m, sim::ListingHeader::ThreeLines);
}

// A memory that ran full: the device cleared it, marked it and went on with
// ten-minute values, later hourly ones; full to the last byte.
std::string memoryFull()
{
    Background bg(3);
    MemoryImage m(0x112233);
    m.memoryFull();
    m.time(0, 6, 1, 3, 8);
    m.interval(Interval::TenMinutes);
    while (m.end() < 0x500)
        m.count(bg.pulses(10, 18));
    m.interval(Interval::Hour);
    while (m.freeBytes() >= 2)
        m.count(bg.pulses(60, 18));
    return sim::listingText(m);
}

} // namespace

std::vector<ShippedListing> shippedListings()
{
    return {
        {"day_hourly.DAT", dayHourly(), true},
        {"mixed_intervals.DAT", mixedIntervals(), true},
        {"memory_full.DAT", memoryFull(), false},
    };
}

} // namespace tavrix::test
