// The launcher's process starter on this computer: argument vectors, the
// working folder, and how a start or a query ends within its bound.
#include "setup/process_starter.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program that writes its working folder and its arguments, one a line,
// into the file named by its first argument, then exits with `status`.
fs::path recorder(const TempDir& dir, int status)
{
    const fs::path script = dir.path() / ("recorder-" + std::to_string(status));
    writeFile(script, "#!/bin/sh\nout=\"$1\"; shift\npwd > \"$out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                      "exit " + std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

class Starter : public ::testing::Test {
protected:
    TempDir dir;
    platform::SystemClock& clock = platform::SystemClock::instance();
    setup::PosixStarter starter{clock};
};

TEST_F(Starter, StartsFromTheArgumentVectorInTheWorkingFolder)
{
    const fs::path folder = dir.path() / "Tavrix CD" / "Pdf";
    fs::create_directories(folder);
    const fs::path log = dir.path() / "log";
    starter.startBound = 10s;   // the recorder has long ended by then
    EXPECT_TRUE(starter.start({{recorder(dir, 0).string(), log.string(), (folder / "d-tavrix.pdf").string(), "$(x); y"},
                               folder.string()}));
    EXPECT_EQ(readFile(log), folder.string() + "\n" + (folder / "d-tavrix.pdf").string() + "\n$(x); y\n");
}

TEST_F(Starter, FailsWhenNothingStarted)
{
    struct Case {
        const char* label;
        setup::StartRequest request;
    };
    const Case cases[] = {
        {"program not found", {{"tavrix-no-such-program"}, dir.path().string()}},
        {"working folder missing", {{"true"}, (dir.path() / "missing").string()}},
        {"ends with a failure", {{"false"}, dir.path().string()}},
        {"ends with status 3", {{recorder(dir, 3).string(), (dir.path() / "log3").string()}, dir.path().string()}},
        {"no program", {{}, dir.path().string()}},
    };
    starter.startBound = 10s;
    for (const Case& c : cases)
        EXPECT_FALSE(starter.start(c.request)) << c.label;
    EXPECT_TRUE(starter.start({{"true"}, dir.path().string()}));
}

// An opener that is still running when the bound has passed (it waits for
// its viewer) has started.
TEST_F(Starter, StillRunningAfterTheBoundHasStarted)
{
    platform::VirtualClock virtualClock;
    int pauses = 0;
    setup::PosixStarter bounded(virtualClock, [&](platform::Clock::Duration d) {
        ++pauses;
        virtualClock.sleep(d);
    });
    EXPECT_TRUE(bounded.start({{"sleep", "2"}, dir.path().string()}));
    EXPECT_GE(virtualClock.elapsed(), bounded.startBound);
    EXPECT_GT(pauses, 0);
}

TEST_F(Starter, QueryGivesTheOutputOfASuccessfulRun)
{
    EXPECT_EQ(starter.query({"printf", "%s\\n", "org.gnome.Evince.desktop"}), "org.gnome.Evince.desktop\n");
    EXPECT_EQ(starter.query({"true"}), "");
    EXPECT_EQ(starter.query({"false"}), std::nullopt);
    EXPECT_EQ(starter.query({"tavrix-no-such-program"}), std::nullopt);
}

TEST_F(Starter, QueryKeepsABoundedOutput)
{
    const auto out = starter.query({"head", "-c", "100000", "/dev/zero"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), setup::PosixStarter::kMaxOutput);
}

TEST_F(Starter, QueryThatDoesNotEndInTimeFails)
{
    platform::VirtualClock virtualClock;
    setup::PosixStarter bounded(virtualClock);
    EXPECT_EQ(bounded.query({"sleep", "30"}), std::nullopt);
    EXPECT_EQ(bounded.query({"yes"}), std::nullopt);
    EXPECT_GE(virtualClock.elapsed(), 2 * bounded.queryBound);
}

} // namespace
} // namespace tavrix::test
