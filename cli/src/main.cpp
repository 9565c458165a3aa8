#include "cli/quirn.h"
#include "platform/system.h"

#include <iostream>

int main(int argc, char** argv)
{
    // A detector pulled out mid-write must not end quirn.
    tavrix::platform::ignoreBrokenPipe();
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrix::cli::runQuirn(args, std::cout, std::cerr);
}
