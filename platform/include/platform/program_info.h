// --version and --help, in the same form on every program of the suite.
//
// Each program describes itself once (name, one line on what it is, its usage
// lines and options) and lets handleInfoOptions answer the two options before
// it does anything else (no window, no settings store, no device):
//
//   static const platform::ProgramInfo info{"quirnsim", "a simulated Tavrix detector on a pseudo-terminal",
//                                           {"--link PATH [OPTION]..."}, "  --link PATH  ...\n"};
//   if (auto code = platform::handleInfoOptions(info, argc, argv, std::cout))
//       return *code;
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::platform {

// The suite's version, the same for every program of one build ("3.30").
std::string_view suiteVersion();

struct ProgramInfo {
    std::string_view name;                 // "quirn"
    std::string_view summary;              // "the Tavrix suite's command-line tool"
    std::vector<std::string_view> usages;  // what follows the name on each "Usage:" line
    std::string_view options;              // option lines, each indented by two blanks, ending in a line break
};

// "quirn (Tavrix suite) 3.30\n".
std::string versionText(const ProgramInfo& info);
// "Usage: quirn ...\n", the summary, the options, and the two lines for
// --help and --version.
std::string helpText(const ProgramInfo& info);

// When an argument before a "--" is --help (or -h) or --version, writes that
// text to `out` and returns 0 (1 when `out` failed). Otherwise nullopt, and
// the program goes on with its own arguments.
std::optional<int> handleInfoOptions(const ProgramInfo& info, const std::vector<std::string>& args, std::ostream& out);
// The same on main's arguments (argv[0] is the program itself).
std::optional<int> handleInfoOptions(const ProgramInfo& info, int argc, char** argv, std::ostream& out);

} // namespace tavrix::platform
