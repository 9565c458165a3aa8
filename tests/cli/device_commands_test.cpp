// quirn download / clear / setclock / online: arguments and a missing port.
#include "cli/quirn.h"

#include "run_quirn.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrix::test::quirn;
using tavrix::test::quirnIn;



TEST(DeviceCommands, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"download", "--port"},
        {"download", "--port", "COM0"},
        {"download", "--port", "LPT1"},
        {"download", "--bogus"},
        {"clear", "extra"},
        {"setclock", "--at", "2008-13-20 14:05:00"},
        {"setclock", "--at", "20.11.2008 14:05"},
        {"online", "--interval", "20"},
        {"online", "--records", "0"},
    };
    for (const auto& args : cases)
        EXPECT_EQ(quirn(args).status, 2) << args.back();
}

TEST(DeviceCommands, PortThatIsNotThereFailsWithOne)
{
    tavrix::test::TempDir dir;
    tavrix::test::writeFile(dir.path() / "QUIRN.DAT", "earlier");
    auto r = quirnIn(dir.path(), {"download", "--port", (dir.path() / "no-such-tty").string(), "--rs232"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: Error while reading data from Tavrix !"), std::string::npos);
    EXPECT_EQ(tavrix::test::readFile(dir.path() / "QUIRN.DAT"), "earlier");
}

} // namespace
