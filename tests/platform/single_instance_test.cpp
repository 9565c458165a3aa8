/*
 * Tests a named lock shared across processes. A forked child takes the name and holds it while the
 * parent checks that a second create returns null with AlreadyExists. The name must be free again
 * once the holder ends normally, is killed, or its object is destroyed. Each test builds its own
 * name, and the last test also checks how a name maps to a lock file path.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrix::platform;

namespace {

// The pid and the current test's name keep concurrent runs and separate tests off each other's
// locks, e.g. "TavrixToolbox_Mutex_4321_SecondProcessIsToldItExists".
std::string uniqueName(const char* stem)
{
    return std::string(stem) + "_" + std::to_string(getpid()) + "_"
         + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Runs `body` in a child that holds the mutex until told to go, and returns
// the child's pid once it holds it.
pid_t holdInChild(const std::string& name, int& releasePipe)
{
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child closes its copy of the release write end; otherwise its own read below could
        // never see end of file when the parent closes the parent's copy.
        close(release[1]);
        close(ready[0]);
        NamedMutex::Result r;
        auto m = NamedMutex::create(name, r);
        char c = r == NamedMutex::Result::Created ? 'y' : 'n';
        [[maybe_unused]] auto w = write(ready[1], &c, 1);
        // Blocks until the parent closes the release pipe or the child is killed. _exit then ends
        // the child without running destructors, so the hold ends with the process itself.
        [[maybe_unused]] auto rd = read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    [[maybe_unused]] auto rd = read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
    releasePipe = release[1];
    return c == 'y' ? pid : -1;
}

TEST(NamedMutex, SecondProcessIsToldItExists)
{
    const auto name = uniqueName("TavrixToolbox_Mutex");
    int release = -1;
    pid_t child = holdInChild(name, release);
    ASSERT_GT(child, 0);

    NamedMutex::Result r;
    EXPECT_EQ(NamedMutex::create(name, r), nullptr);
    EXPECT_EQ(r, NamedMutex::Result::AlreadyExists);

    close(release);   // the child goes on and ends in order
    waitpid(child, nullptr, 0);
    auto mine = NamedMutex::create(name, r);
    EXPECT_EQ(r, NamedMutex::Result::Created);
    EXPECT_TRUE(mine);
}

TEST(NamedMutex, CrashedFirstCopyDoesNotBlockANewStart)
{
    const auto name = uniqueName("TavrixToolbox_Mutex");
    int release = -1;
    pid_t child = holdInChild(name, release);
    ASSERT_GT(child, 0);
    // SIGKILL leaves the child no chance to run any cleanup, so the lock is left as a crashed
    // holder would leave it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(release);

    NamedMutex::Result r;
    auto mine = NamedMutex::create(name, r);
    EXPECT_EQ(r, NamedMutex::Result::Created);
    EXPECT_TRUE(mine);
}

TEST(NamedMutex, ReleasedOnDestructionAndNameStaysInsideRuntimeFolder)
{
    const auto name = uniqueName("Quirnsetup_Mutex");
    NamedMutex::Result r;
    {
        auto m = NamedMutex::create(name, r);
        ASSERT_EQ(r, NamedMutex::Result::Created);
    }
    auto again = NamedMutex::create(name, r);
    EXPECT_EQ(r, NamedMutex::Result::Created);

    const std::string file = NamedMutex::lockFileFor("../../etc/evil name");
    EXPECT_EQ(file.find("/../"), std::string::npos);
    // Slashes and the space become underscores, so "../../etc/evil name" yields one file name,
    // ".._.._etc_evil_name.lock", with no "/../" step.
    EXPECT_NE(file.find("/.._.._etc_evil_name.lock"), std::string::npos);
}

} // namespace
