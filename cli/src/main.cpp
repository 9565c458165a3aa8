#include "cli/quirn.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrix::cli::runQuirn(args, std::cout, std::cerr);
}
