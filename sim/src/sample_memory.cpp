/*
 * Builds a fixed sample listing and an empty one for tests and demos. The sample starts with a
 * time record and hourly counts that scatter around 1200, followed by a broken interval. It then
 * has a second time record, ten-minute counts around 200, an overflow marker and twelve more
 * counts. Background is a seeded linear congruential generator, so every call yields
 * byte-identical listings.
 */
#include "sim/sample_memory.h"

#include "sim/listing_builder.h"

#include <cstdint>

namespace tavrix::sim {

namespace {

constexpr std::uint32_t kIdentity = 0x123456;

// Counts that wander around a mean the way a background does, always the same.
class Background {
public:
    explicit Background(std::uint32_t mean) : mean_(mean) {}
    std::uint32_t next()
    {
        state_ = state_ * 1103515245u + 12345u;
        // Results lie in [mean - spread, mean + spread]. For a mean of 1200, the spread is 121, so
        // counts range from 1079 to 1321. Unsigned wrap-around in the multiply is well defined,
        // and the seed 2008 makes the sequence repeat on every run.
        const std::uint32_t spread = mean_ / 10 + 1;
        return mean_ - spread + (state_ >> 8) % (2 * spread + 1);
    }

private:
    std::uint32_t mean_;
    std::uint32_t state_ = 2008;
};

} // namespace

std::string sampleListing()
{
    MemoryImage image(kIdentity);
    // Minute 0, hour 12, day 20, month 11, year 08, as BCD in the time record.
    image.time(0, 12, 20, 11, 8);
    image.interval(Interval::Hour);
    Background hourly(1200);
    for (int hour = 0; hour < 250; ++hour)
        image.count(hourly.next());
    // A broken interval of 37 minutes with 745 pulses.
    image.broken(37, 745);
    image.time(15, 9, 1, 12, 8);
    image.interval(Interval::TenMinutes);
    Background tenMinutes(200);
    for (int i = 0; i < 60; ++i)
        image.count(tenMinutes.next());
    image.overflow();
    for (int i = 0; i < 12; ++i)
        image.count(tenMinutes.next());
    return listingText(image);
}

std::string clearedSampleListing()
{
    // Holds only the identity and erased memory, with no records.
    return listingText(MemoryImage(kIdentity));
}

} // namespace tavrix::sim
