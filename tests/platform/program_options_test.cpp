// --version and --help: the shared form, and every shipped program answering
// both without a display, a settings store or a device.
#include "platform/program_info.h"

#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Fields as the help shows them: the name, a description that gains a closing full stop in the
// help, the usage forms that each get a line, and the program's own option lines, which come
// before the two standard ones.
const platform::ProgramInfo kSample{"quirnx", "A sample program", {"--link PATH", "--list"},
                                    "      --link PATH  where it goes\n"};

TEST(ProgramInfo, HelpHasTheUsualForm)
{
    // Expected layout: the first usage form on a "Usage:" line, each further form on an "  or:"
    // line, the description, a blank line, the program's options, then -h/--help and --version.
    EXPECT_EQ(platform::helpText(kSample),
              "Usage: quirnx --link PATH\n"
              "  or:  quirnx --list\n"
              "A sample program.\n"
              "\n"
              "      --link PATH  where it goes\n"
              "  -h, --help     display this help and exit\n"
              "      --version  output version information and exit\n");
    // The version line is the name, the suite tag and suiteVersion(), ending in one newline.
    EXPECT_EQ(platform::versionText(kSample), "quirnx (Tavrix suite) " + std::string(platform::suiteVersion()) + "\n");
}

// A status of nullopt means handleInfoOptions left the arguments to the program; begins is the
// expected start of what it wrote.
struct OptionCase {
    const char* label;
    std::vector<std::string> args;
    std::optional<int> status;
    std::string begins;
};

TEST(ProgramInfo, AnswersOnlyItsOwnOptions)
{
    // "--" ends option scanning, so a later "--help" is an operand and is not answered;
    // "--version" is still found after another option and that option's argument.
    const OptionCase cases[] = {
        {"help", {"--help"}, 0, "Usage: quirnx"},
        {"short help", {"-h"}, 0, "Usage: quirnx"},
        {"version after another option", {"--link", "x", "--version"}, 0, "quirnx (Tavrix suite) "},
        {"after the end of options", {"--", "--help"}, std::nullopt, ""},
        {"none", {"--link", "x"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(platform::handleInfoOptions(kSample, c.args, out), c.status) << c.label;
        // Only the prefix is compared, and an empty begins always matches, so the next check is
        // what proves that nothing was written when no option was answered.
        EXPECT_EQ(out.str().substr(0, c.begins.size()), c.begins) << c.label;
        if (!c.status) {
            EXPECT_TRUE(out.str().empty()) << c.label;
        }
    }
}

// The parameter is a program's file name under binDir().
class ShippedProgram : public ::testing::TestWithParam<const char*> {};

// Run with nothing in the environment but a path: no display, no settings
// file, no home; the answer comes on standard output, and nothing else.
TEST_P(ShippedProgram, AnswersVersionAndHelp)
{
    const std::string name = GetParam();
    const std::string program = binDir() + "/" + name;
    ASSERT_TRUE(fs::exists(program)) << program;
    TempDir dir;
    // The environment holds nothing but PATH, so no display, home or config folder variable is
    // set.
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};

    ASSERT_EQ(runProgram(program, {{"--version"}, env, dir.path() / "out", dir.path() / "err"}), 0);
    EXPECT_EQ(readFile(dir.path() / "out"), name + " (Tavrix suite) " + std::string(platform::suiteVersion()) + "\n");
    EXPECT_EQ(readFile(dir.path() / "err"), "");

    ASSERT_EQ(runProgram(program, {{"--help"}, env, dir.path() / "out", dir.path() / "err"}), 0);
    const std::string help = readFile(dir.path() / "out");
    // rfind with position 0 can only match at the start, so this is a prefix test.
    ASSERT_EQ(help.rfind("Usage: " + name, 0), 0u) << help;
    // Index 7 is the length of "Usage: ", so this is the character right after the name; for
    // "quirn" it rejects a help starting "Usage: quirn-chart", which has '-' there.
    EXPECT_TRUE(help[7 + name.size()] == ' ' || help[7 + name.size()] == '\n') << help;
    EXPECT_NE(help.find("\n      --version  output version information and exit\n"), std::string::npos) << help;
    EXPECT_EQ(readFile(dir.path() / "err"), "");
}

#if TAVRIX_TEST_DESKTOP
INSTANTIATE_TEST_SUITE_P(Each, ShippedProgram, ::testing::Values("quirn", "quirn-chart", "quirndesk", "quirnsim", "quirnwatch",
                                                            "quirnpanel", "quirnsetup"));
#else
// A build of the tools alone (TAVRIX_DESKTOP off) has no window programs.
INSTANTIATE_TEST_SUITE_P(Each, ShippedProgram, ::testing::Values("quirn", "quirnsim", "quirnwatch"));
#endif

} // namespace
} // namespace tavrix::test
