// The sample listings shipped in sim/listings/, made with the listing builder.
#pragma once

#include <string>
#include <vector>

namespace tavrix::test {

struct ShippedListing {
    std::string fileName;   // in sim/listings/
    std::string text;
    bool debug;             // golden traces too (small listings only)
};

std::vector<ShippedListing> shippedListings();

} // namespace tavrix::test
