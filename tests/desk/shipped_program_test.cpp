// The shipped quirndesk carries no test hooks: the screenshot and start-up
// hooks live in quirndesk-probe, which takes them as options.
#include "run_program.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exit status of a program run with these arguments, or -1.
int run(const std::string& program, const std::vector<std::string>& args)
{
    return runProgram(program, {args, {}, {}, {}});
}

// An environment variable the program reads is named in it; the binary has
// no name of the suite's variables but the settings-file override.
TEST(ShippedQuirndesk, NamesNoTestHookVariable)
{
    const fs::path program = fs::path(binDir()) / "quirndesk";
    ASSERT_TRUE(fs::exists(program)) << program;
    const std::string bytes = bytesOf(program);
    ASSERT_EQ(bytes.compare(0, 4, "\x7f" "ELF"), 0) << "not a program: " << program;

    for (const char* hook : {"TAVRIX_CHOOSE", "TAVRIX_SCREENSHOT_DIR", "TAVRIX_STARTUP_PROBE", "TAVRIX_QUIT_AFTER",
                             "TAVRIX_SCREENSHOT_DOWNLOAD"})
        EXPECT_EQ(bytes.find(hook), std::string::npos) << hook;
    for (std::size_t at = bytes.find("TAVRIX_"); at != std::string::npos; at = bytes.find("TAVRIX_", at + 1))
        EXPECT_EQ(bytes.compare(at, 15, "TAVRIX_REGISTRY"), 0) << bytes.substr(at, 40);
}

struct RefusedCase {
    const char* title;
    std::vector<std::string> args;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.title; }

class ProbeRefuses : public ::testing::TestWithParam<RefusedCase> {};

// A wrong option ends the probe with status 2 before any window, instead of
// aborting or running without the quit it was asked for.
TEST_P(ProbeRefuses, WithStatusTwo)
{
    const std::string probe = fs::path(binDir()).parent_path() / "tests" / "quirndesk-probe";
    ASSERT_TRUE(fs::exists(probe)) << probe;
    EXPECT_EQ(run(probe, GetParam().args), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ProbeRefuses,
    ::testing::Values(RefusedCase{"QuitAfterNoNumber", {"--quit-after", "garbage"}},
                      RefusedCase{"QuitAfterTrailingText", {"--quit-after", "5s"}},
                      RefusedCase{"QuitAfterNegative", {"--quit-after", "-1"}},
                      RefusedCase{"QuitAfterTooLong", {"--quit-after", "1e300"}},
                      RefusedCase{"QuitAfterMissing", {"--quit-after"}},
                      RefusedCase{"ChooseOther", {"--choose", "lpt"}},
                      RefusedCase{"DownloadWithoutScreenshots", {"--download"}},
                      RefusedCase{"Unknown", {"--frobnicate"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.title); });

} // namespace
} // namespace tavrix::test
