// Writes the sample listings into a folder (sim/listings/ in the project):
//   make_listings FOLDER
#include "shipped_listings.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_listings FOLDER\n");
        return 2;
    }
    for (const auto& listing : tavrix::test::shippedListings()) {
        const std::string path = std::string(argv[1]) + "/" + listing.fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << listing.text;
        if (!out) {
            std::fprintf(stderr, "make_listings: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
