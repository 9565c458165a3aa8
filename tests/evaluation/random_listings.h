// Listings of random memories, for comparing the evaluation of two builds
// (another machine, another processor) on more than the shipped listings.
#pragma once

#include "shipped_listings.h"

#include <cstdint>
#include <vector>

namespace tavrix::test {

// `count` listings named RND<seed>_<n>.DAT. The same seed gives the same
// listings on every machine: they are made from the generator's raw numbers
// with integer arithmetic only.
std::vector<ShippedListing> randomListings(std::uint32_t seed, int count);

} // namespace tavrix::test
