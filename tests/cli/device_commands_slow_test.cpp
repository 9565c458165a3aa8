// quirn download and quirn online in real time over a pseudo-terminal
// against quirnsim, and on a device path with nothing behind it (label
// "slow": skip locally with ctest -LE slow).
#include "cli/quirn.h"

#include "file_faults.h"
#include "quirnsim_process.h"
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

namespace {

namespace fs = std::filesystem;
using tavrix::test::quirn;
using tavrix::test::quirnIn;

// The real serial backend on a path that is not there: the download's own
// waits in real time, about 26 seconds.
TEST(DeviceCommandsSlow, PortThatIsNotThereFailsWithOne)
{
    tavrix::test::TempDir dir;
    tavrix::test::writeFile(dir.path() / "QUIRN.DAT", "earlier");
    auto r = quirnIn(dir.path(), {"download", "--port", (dir.path() / "no-such-tty").string(), "--rs232"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: Error while reading data from Tavrix !"), std::string::npos);
    EXPECT_EQ(tavrix::test::readFile(dir.path() / "QUIRN.DAT"), "earlier");
}

// A real download at 2400 baud over a pseudo-terminal: about 45 seconds.
TEST(DeviceCommandsSlow, DownloadFromQuirnsimStoresAndEvaluates)
{
    tavrix::test::TempDir dir;
    const auto link = dir.path() / "tavrix0";
    tavrix::test::QuirnsimProcess sim(link, {"--usb"});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(fs::exists(link));

    auto r = quirnIn(dir.path(), {"download", "--port", link.string(), "--usb"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(fs::file_size(dir.path() / "QUIRN.DAT"), 8192u);
    int dated = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("QUIRN_", 0) == 0 && e.path().extension() == ".DAT") {
            ++dated;
            EXPECT_EQ(tavrix::test::readFile(e.path()), tavrix::test::readFile(dir.path() / "QUIRN.DAT"));
        }
    EXPECT_EQ(dated, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "Quirn.txt"));
    EXPECT_NE(r.err.find("status: Tavrix data read successfully !"), std::string::npos);
    EXPECT_NE(r.out.find("Processed data - logfile"), std::string::npos);
    // Every line of standard error is a box, a status text or a note.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("status: ", 0) == 0 || line.rfind("note: ", 0) == 0 || line.find(": ") != std::string::npos)
            << line;
}

// The same download on a disk that fills up while the report is written.
TEST(DeviceCommandsSlow, DownloadWhoseReportCannotBeWrittenExitsWithOne)
{
    tavrix::test::TempDir dir;
    const auto link = dir.path() / "tavrix0";
    tavrix::test::QuirnsimProcess sim(link, {"--usb"});
    ASSERT_TRUE(sim.running());

    tavrix::test::CmdResult r;
    {
        // The dated copy, "QUIRN.DAT", "Quirn.dmp", then the report.
        tavrix::test::FailingFileCalls full(tavrix::test::FailingFileCalls::Step::Write, 4);
        r = quirnIn(dir.path(), {"download", "--port", link.string(), "--usb"});
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(fs::file_size(dir.path() / "QUIRN.DAT"), 8192u);
    EXPECT_NE(r.err.find("Error: Could not write the file \\nQuirn.txt\\nNo space left on device\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("All data was saved"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "Quirn.txt"));
}

TEST(DeviceCommandsSlow, OnlineShowsTheDevicesRecords)
{
    tavrix::test::TempDir dir;
    const auto link = dir.path() / "tavrix0";
    tavrix::test::QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());
    auto r = quirnIn(dir.path(), {"online", "--port", link.string(), "--records", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Tavrix ONLINE protokol\n", 0), 0u);
    EXPECT_NE(r.out.find("    Cyclically received data -> Interval : 10 sec.,  pulse count : "), std::string::npos)
        << r.out;
}

} // namespace
