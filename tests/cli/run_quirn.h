// Runs `quirn` in the test's own process and keeps what it printed.
#pragma once

#include "cli/quirn.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tavrix::test {

struct CmdResult {
    int status;
    std::string out, err;
};

inline CmdResult quirn(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    int status = cli::runQuirn(args, out, err);
    return {status, out.str(), err.str()};
}

// The same with `dir` as the working folder.
inline CmdResult quirnIn(const std::filesystem::path& dir, const std::vector<std::string>& args)
{
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto r = quirn(args);
    std::filesystem::current_path(saved);
    return r;
}

} // namespace tavrix::test
