#include "random_listings.h"

#include "sim/listing_builder.h"

#include <random>
#include <string>

namespace tavrix::test {
namespace {

using sim::Interval;
using sim::MemoryImage;

class Dice {
public:
    explicit Dice(std::uint32_t seed) : random_(seed) {}
    // 0 .. n-1 (n well below 2^32: the small bias is of no matter here).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
    bool oneIn(std::uint32_t n) { return below(n) == 0; }

    // Counts over the whole range of the count word: mostly a background's,
    // sometimes many bits more, up to the largest the word holds.
    std::uint32_t pulses()
    {
        const std::uint32_t bits = oneIn(4) ? 1 + below(32) : 1 + below(14);
        const std::uint32_t top = bits >= 32 ? sim::kMaxCount : (1u << bits) - 1;
        const std::uint32_t value = below(top + 1);
        // Now and then the top of the range itself.
        return oneIn(50) ? top : value;
    }

    // A background's counts: some ten to some thousand pulses.
    std::uint32_t background() { return 10 + below(4000); }

    // A clock setting's fields, drawn one after the other: the order in
    // which a call's arguments are worked out differs between compilers.
    void time(MemoryImage& m, std::uint32_t lastDay, bool& written)
    {
        const int minute = static_cast<int>(below(60));
        const int hour = static_cast<int>(below(24));
        const int day = 1 + static_cast<int>(below(lastDay));
        const int month = 1 + static_cast<int>(below(12));
        const int year = static_cast<int>(below(100));
        written = m.time(minute, hour, day, month, year);
    }

private:
    std::mt19937 random_;
};

constexpr Interval kIntervals[] = {Interval::Week, Interval::Day, Interval::Hour, Interval::TenMinutes,
                                   Interval::Minute};

// One memory: a clock setting and an interval, then records until it is full
// or the dice stop it. Most memories are as a working detector writes them
// (counts, interval changes, clock settings with their broken interval);
// every third is rough: overflows, damaged bytes, impossible dates.
std::string randomListing(Dice& dice)
{
    const bool rough = dice.oneIn(3);
    MemoryImage m(0x100000 + dice.below(0x900000));
    if (dice.oneIn(6))
        m.memoryFull();
    bool written = true;
    dice.time(m, rough ? 31 : 28, written);
    m.interval(kIntervals[dice.below(5)]);
    const std::uint32_t records = 1 + dice.below(900);
    for (std::uint32_t r = 0; r < records && written; ++r) {
        const std::uint32_t kind = dice.below(100);
        if (kind < 86) {
            written = m.count(rough ? dice.pulses() : dice.background());
        } else if (kind < 91) {
            written = m.interval(kIntervals[dice.below(5)]);
        } else if (kind < 95) {
            dice.time(m, rough ? 31 : 28, written);
            const std::uint32_t minutes = dice.below(rough ? 20000 : 60);
            written = written && m.broken(minutes, rough ? dice.pulses() : dice.background());
        } else if (!rough) {
            written = m.count(dice.pulses());
        } else if (kind < 98) {
            written = m.overflow();
        } else {
            written = m.raw({static_cast<std::uint8_t>(dice.below(256))});
        }
    }
    return sim::listingText(m, dice.oneIn(3) ? sim::ListingHeader::ThreeLines : sim::ListingHeader::Protokoll);
}

} // namespace

std::vector<ShippedListing> randomListings(std::uint32_t seed, int count)
{
    Dice dice(seed);
    std::vector<ShippedListing> listings;
    for (int n = 1; n <= count; ++n)
        listings.push_back({"RND" + std::to_string(seed) + "_" + std::to_string(n) + ".DAT", randomListing(dice), false});
    return listings;
}

} // namespace tavrix::test
