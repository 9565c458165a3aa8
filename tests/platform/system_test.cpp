#include "platform/system.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrix::platform;

namespace {

TEST(OsVersion, ReleaseParsing)
{
    struct Case { const char* release; std::uint32_t major, minor, build; };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
        {"4.19", 4, 19, 0},
        {"weird", 0, 0, 0},
    };
    for (const auto& c : cases) {
        OsVersion v;
        parseRelease(c.release, v);
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
        EXPECT_EQ(v.build, c.build) << c.release;
    }
}

TEST(OsVersion, QueriesTheRunningKernel)
{
    auto v = queryOsVersion();
    EXPECT_EQ(v.platformId, kPlatformLinux);
    EXPECT_EQ(v.systemName, "Linux");
    EXPECT_GT(v.major, 0u);
    EXPECT_TRUE(v.servicePack.empty());
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    tavrix::test::TempDir dir;
    const std::string out = dir.file("out.txt");
    // A shell would expand $HOME and the backquotes, and run the second command.
    const std::string tricky = "a b; touch " + dir.file("pwned") + " `id` $HOME \"q\"";
    auto status = runProcess({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out});
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tavrix::test::readFile(out), tricky);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST(Process, MissingProgramAndExitStatus)
{
    auto missing = runProcess({"/nonexistent/program"});
    EXPECT_TRUE(!missing || *missing == 127);
    EXPECT_EQ(runProcess({"false"}), 1);
    EXPECT_EQ(runProcess({}), std::nullopt);
    EXPECT_TRUE(startProcess({"true"}));
}

// An opener that is missing or says at once that it cannot is a failure; one
// that ends well, or still runs when the bound is up, handed the file on.
TEST(Process, OpenerOutcomes)
{
    using namespace std::chrono_literals;
    struct Case { const char* label; std::vector<std::string> argv; std::chrono::milliseconds bound; bool opened; };
    const Case cases[] = {
        {"missing", {"/nonexistent/opener"}, 2000ms, false},
        {"fails", {"sh", "-c", "exit 3"}, 5000ms, false},
        {"ends well", {"true"}, 5000ms, true},
        {"still runs", {"sleep", "3"}, 100ms, true},
        {"nothing to run", {}, 100ms, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startOpener(c.argv, SystemClock::instance(), c.bound), c.opened) << c.label;
}

} // namespace
