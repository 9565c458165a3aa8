// The built quirn as it is shipped: it loads no Qt library, and its one
// drawing command runs the program quirn-chart in its place, found beside
// quirn or where the package installs it.
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavrix::test::TempDir;

struct Output {
    int status = -1;
    std::string out, err;
};

Output run(const fs::path& program, const std::vector<std::string>& args)
{
    const TempDir outputs;
    const tavrix::test::ProgramRun how{args, {}, outputs.path() / "out", outputs.path() / "err"};
    Output o;
    o.status = tavrix::test::runProgram(program.string(), how);
    o.out = tavrix::test::readFile(outputs.path() / "out");
    o.err = tavrix::test::readFile(outputs.path() / "err");
    return o;
}

fs::path built(const char* name)
{
    return fs::path(tavrix::test::binDir()) / name;
}

// The shared libraries the dynamic loader resolves for a program, directly
// and through other libraries.
std::string loadedLibraries(const fs::path& program)
{
    const Output ldd = run("/usr/bin/ldd", {program.string()});
    EXPECT_EQ(ldd.status, 0) << program << ": " << ldd.err;
    return ldd.out;
}

TEST(QuirnProgram, LoadsNoQtLibrary)
{
    const std::string quirn = loadedLibraries(built("quirn"));
    ASSERT_NE(quirn.find("libc.so"), std::string::npos) << quirn;
    EXPECT_EQ(quirn.find("libQt"), std::string::npos) << quirn;
#if TAVRIX_TEST_DESKTOP
    // The same look finds Qt where it belongs: in the drawing program.
    EXPECT_NE(loadedLibraries(built("quirn-chart")).find("libQt6Gui"), std::string::npos);
#endif
}

// quirn copied into a folder of its own with the drawing program placed as
// each case says.
TEST(QuirnProgram, ChartRunsTheDrawingProgramFromBesideQuirnOrTheInstalledPlace)
{
    enum class Helper { Beside, Installed, Missing, NotAProgram };
    struct Case {
        const char* label;
        Helper helper;
        std::vector<std::string> args;   // after "chart"
        int status;
        std::string out;
        std::string errStart;            // "{}" stands for the copy's folder
    };
    const Case cases[] = {
#if TAVRIX_TEST_DESKTOP
        // A build of the tools alone has no drawing program to place.
        {"beside quirn", Helper::Beside, {"--version"}, 0, "quirn-chart (Tavrix suite) ", ""},
        {"beside quirn, bad arguments", Helper::Beside, {"a.DAT"}, 2, "", "note: usage: quirn chart "},
        {"installed", Helper::Installed, {"--2d", "--", "a.DAT", "a.jpg"}, 2, "",
         "note: the picture's format comes from its extension"},
#endif
        {"missing", Helper::Missing, {"a.DAT", "a.png"}, 1, "",
         "quirn chart: the drawing program quirn-chart is not installed (looked in {}/bin, {}/libexec/tavrix); it "
         "comes with the desktop package: sudo apt install tavrix\n"},
        {"not a program", Helper::NotAProgram, {"a.DAT", "a.png"}, 1, "",
         "quirn chart: the drawing program {}/bin/quirn-chart could not be started: "},
    };
    for (const Case& c : cases) {
        const TempDir root;
        fs::create_directories(root.path() / "bin");
        fs::create_directories(root.path() / "libexec" / "tavrix");
        const fs::path quirn = root.path() / "bin" / "quirn";
        fs::copy_file(built("quirn"), quirn);
        switch (c.helper) {
        case Helper::Beside:
            fs::copy_file(built("quirn-chart"), root.path() / "bin" / "quirn-chart");
            break;
        case Helper::Installed:
            fs::copy_file(built("quirn-chart"), root.path() / "libexec" / "tavrix" / "quirn-chart");
            break;
        case Helper::Missing:
            break;
        case Helper::NotAProgram:
            tavrix::test::writeFile(root.path() / "bin" / "quirn-chart", "");
            fs::permissions(root.path() / "bin" / "quirn-chart", fs::perms::owner_all);
            break;
        }
        std::vector<std::string> args{"chart"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Output o = run(quirn, args);

        std::string errStart = c.errStart;
        for (auto at = errStart.find("{}"); at != std::string::npos; at = errStart.find("{}"))
            errStart.replace(at, 2, root.path().string());
        EXPECT_EQ(o.status, c.status) << c.label << ": " << o.err;
        EXPECT_EQ(o.out.substr(0, c.out.size()), c.out) << c.label;
        EXPECT_EQ(o.err.substr(0, errStart.size()), errStart) << c.label;
        if (c.out.empty()) {
            EXPECT_EQ(o.out, "") << c.label;
        }
        if (errStart.empty()) {
            EXPECT_EQ(o.err, "") << c.label;
        }
    }
}

} // namespace
