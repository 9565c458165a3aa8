// Writes the sample listings into a folder (sim/listings/ in the project):
//   make_listings FOLDER
// or COUNT listings of random memories from SEED (the same on every machine):
//   make_listings --random SEED COUNT FOLDER
#include "random_listings.h"
#include "shipped_listings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make_listings FOLDER\n       make_listings --random SEED COUNT FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<tavrix::test::ShippedListing> listings;
    std::string folder;
    if (argc == 2) {
        listings = tavrix::test::shippedListings();
        folder = argv[1];
    } else if (argc == 5 && std::string(argv[1]) == "--random") {
        char* seedEnd = nullptr;
        char* countEnd = nullptr;
        const unsigned long seed = std::strtoul(argv[2], &seedEnd, 10);
        const long count = std::strtol(argv[3], &countEnd, 10);
        if (*seedEnd != '\0' || *countEnd != '\0' || seed > 0xFFFFFFFFul || count < 1 || count > 10000)
            return usage();
        listings = tavrix::test::randomListings(static_cast<std::uint32_t>(seed), static_cast<int>(count));
        folder = argv[4];
    } else {
        return usage();
    }
    for (const auto& listing : listings) {
        const std::string path = folder + "/" + listing.fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << listing.text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "make_listings: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
