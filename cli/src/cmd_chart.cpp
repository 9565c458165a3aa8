// quirn chart: drawing needs Qt, which quirn never loads. The drawing program
// quirn-chart (cli/chart/) runs in this process's place with the same
// arguments, so what it writes to standard error and its exit status are
// quirn chart's own, byte for byte.
//
// It is looked for beside quirn's own file first (the build folder, or a
// copy of both programs), then where the package installs it:
// <quirn's folder>/../libexec/tavrix/quirn-chart. quirn-chart comes with
// the desktop package; a build of the tools alone has none.
#include "cli/quirn.h"

#include "platform/system.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace tavrix::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChartProgram = "quirn-chart";
// quirn comes with tavrix-tools, which needs no desktop; the drawing program
// needs Qt and comes with the desktop package.
constexpr const char* kDesktopPackage = "tavrix";

// The places quirn-chart may be, in the order they are tried.
std::vector<fs::path> chartProgramPlaces()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const fs::path folder = self.parent_path();
    return {folder / kChartProgram, (folder.parent_path() / "libexec" / "tavrix" / kChartProgram).lexically_normal()};
}

} // namespace

int cmdChart(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return runChartProgram(args, out, err, "quirn chart");
}

int runChartProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::string& command)
{
    const std::vector<fs::path> places = chartProgramPlaces();
    for (const fs::path& program : places) {
        if (::access(program.c_str(), X_OK) != 0)
            continue;
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // Whatever is buffered is written before this process is replaced.
        out.flush();
        err.flush();
        std::cout.flush();
        std::cerr.flush();
        ::execv(argv[0].c_str(), platform::argumentPointers(argv).data());
        const int error = errno;
        err << command << ": the drawing program " << program.string() << " could not be started: "
            << std::strerror(error) << '\n';
        return 1;
    }
    std::string looked;
    for (const fs::path& program : places)
        looked += (looked.empty() ? "" : ", ") + program.parent_path().string();
    err << command << ": the drawing program " << kChartProgram << " is not installed (looked in "
        << (looked.empty() ? "no folder: quirn's own folder is unknown" : looked)
        << "); it comes with the desktop package: sudo apt install " << kDesktopPackage << '\n';
    return 1;
}

} // namespace tavrix::cli
