// quirn download / clear / setclock / online: arguments, the settings store,
// and whole conversations with the simulated detector in virtual time.
#include "cli/quirn.h"
#include "cli/session.h"

#include "damaged_stores.h"
#include "run_quirn.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "sim/sample_memory.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace tavrix;
using tavrix::test::quirn;

// 20 November 2008, 14:05:09 UTC: the computer's clock in these tests.
platform::Clock::WallTime testWallStart()
{
    using namespace std::chrono;
    return sys_days{year{2008} / 11 / 20} + 14h + 5min + 9s;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// quirn with its device commands on a VirtualClock, talking to the simulated
// detector on whatever port the command names.
class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        saved = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override { fs::current_path(saved); }

    void plugIn(sim::DetectorOptions options)
    {
        device = std::make_shared<sim::SimulatedTavrix>(clock, std::move(options));
    }
    test::CmdResult run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        const int status = cli::runQuirn(args, out, err, [this](const cli::DeviceOptions& o, cli::CliHost&) {
            if (device)
                ports.attach(o.port, std::make_unique<serial::InProcessSerialBackend>(clock, device));
            auto session = std::make_unique<cli::Session>(clock, ports, o);
            session->stopRequested = [this] { return stopAfter && clock.elapsed() >= *stopAfter; };
            return session;
        });
        return {status, out.str(), err.str()};
    }
    double seconds() const { return std::chrono::duration<double>(clock.elapsed()).count(); }

    test::TempDir dir;
    fs::path saved;
    platform::VirtualClock clock{testWallStart()};
    serial::SerialPorts ports{clock, nullptr};
    std::shared_ptr<sim::SimulatedTavrix> device;
    std::optional<platform::Clock::Duration> stopAfter;
};

TEST_F(DeviceCommands, DownloadStoresTheDumpAndEvaluatesIt)
{
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    plugIn(o);
    const auto r = run({"download", "--port", "COM3", "--usb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(device->receivedText(), "sb");
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN.DAT").substr(0, o.listing.size()), o.listing);
    // Stamped when the transfer ended, 52 virtual seconds after the start.
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN_2008_11_20_14-06-01.DAT"), test::readFile(dir.path() / "QUIRN.DAT"));
    EXPECT_TRUE(fs::exists(dir.path() / "Quirn.txt"));
    EXPECT_NE(r.err.find("status: Tavrix data read successfully !"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Processed data - logfile"), std::string::npos);
}

TEST_F(DeviceCommands, DownloadFromAPortWithNothingBehindItFailsWithOne)
{
    test::writeFile(dir.path() / "QUIRN.DAT", "earlier");
    const auto r = run({"download", "--port", "COM7", "--rs232"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("note: port COM7 could not be opened"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error: Error while reading data from Tavrix !"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN.DAT"), "earlier");
}

TEST_F(DeviceCommands, ClearAndSetclockTalkToTheDetector)
{
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    o.clearedListing = sim::clearedSampleListing();
    o.model = sim::DetectorOptions::Model::Rs232;
    plugIn(o);
    auto cleared = run({"clear", "--rs232"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_TRUE(device->cleared());

    device->forgetReceived();
    auto set = run({"setclock", "--rs232", "--at", "2024-02-29 23:59:00"});
    EXPECT_EQ(set.status, 0) << set.err;
    const std::string received = device->receivedText();
    EXPECT_NE(received.find("U2359"), std::string::npos) << received;
    EXPECT_NE(received.find("D290224"), std::string::npos) << received;
}

TEST_F(DeviceCommands, OnlineShowsTheRecordsAndSaysOnceThatItWaits)
{
    sim::DetectorOptions o;
    o.online = true;
    o.onlineIntervalSeconds = 10;
    plugIn(o);
    const auto r = run({"online", "--port", "COM2", "--records", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Tavrix ONLINE protokol\n", 0), 0u) << r.out;
    EXPECT_EQ(count(r.out, "    Cyclically received data -> Interval : 10 sec.,  pulse count : "), 3u) << r.out;
    EXPECT_EQ(r.err, "note: waiting for the detector's records on COM2; there is no time-out: press Ctrl+C to stop\n");
}

// No time-out: a silent port is waited on until the user stops it.
TEST_F(DeviceCommands, OnlineOnASilentPortWaitsUntilStopped)
{
    sim::DetectorOptions o;
    o.silent = true;
    plugIn(o);
    stopAfter = std::chrono::hours(2);
    const auto r = run({"online", "--port", "COM2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tavrix ONLINE protokol\n");
    EXPECT_EQ(count(r.err, "note: waiting for the detector's records on COM2"), 1u) << r.err;
    EXPECT_NEAR(seconds(), 2 * 3600.0, 2.0);
}

TEST_F(DeviceCommands, BadArgumentsExitWithTwo)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"port without name", {"download", "--port"}},
        {"COM0", {"download", "--port", "COM0"}},
        {"LPT1", {"download", "--port", "LPT1"}},
        {"unknown option", {"download", "--bogus"}},
        {"extra word", {"clear", "extra"}},
        {"month 13", {"setclock", "--at", "2008-13-20 14:05:00"}},
        {"German order", {"setclock", "--at", "20.11.2008 14:05"}},
        {"31 February", {"setclock", "--at", "2024-02-31 10:00:00"}},
        {"29 February, no leap year", {"setclock", "--at", "2023-02-29 10:00:00"}},
        {"29 February 1900", {"setclock", "--at", "1900-02-29 10:00:00"}},
        {"31 April", {"setclock", "--at", "2024-04-31 10:00:00"}},
        {"day 0", {"setclock", "--at", "2024-01-00 10:00:00"}},
        {"24:00:00", {"setclock", "--at", "2024-01-01 24:00:00"}},
        {"minute 60", {"setclock", "--at", "2024-01-01 10:60:00"}},
        {"second 60", {"setclock", "--at", "2024-01-01 10:00:60"}},
        {"one-digit month", {"setclock", "--at", "2024-1-01 10:00:00"}},
        {"no seconds", {"setclock", "--at", "2024-01-01 10:00"}},
        {"T between", {"setclock", "--at", "2024-01-01T10:00:00"}},
        {"blank before", {"setclock", "--at", " 2024-01-01 10:00:00"}},
        {"blank after", {"setclock", "--at", "2024-01-01 10:00:00 "}},
        {"sign in the year", {"setclock", "--at", "+024-01-01 10:00:00"}},
        {"empty", {"setclock", "--at", ""}},
        {"interval 20", {"online", "--interval", "20"}},
        {"no records", {"online", "--records", "0"}},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.label;
        EXPECT_FALSE(r.err.empty()) << c.label;
        EXPECT_EQ(seconds(), 0.0) << c.label << ": it talked to the port";
    }
    // The forms that stand.
    for (const char* at : {"2024-02-29 00:00:00", "2000-02-29 23:59:59", "2008-12-31 12:30:45"}) {
        auto t = cli::parseTimeStamp(at);
        ASSERT_TRUE(t) << at;
        char back[32];
        std::strftime(back, sizeof back, "%Y-%m-%d %H:%M:%S", &*t);
        EXPECT_STREQ(back, at);
    }
}

// The store names the ports' devices: read from a damaged one, the commands
// would open the wrong port. They stop before they touch any port. A path
// that is no file (a folder, a device, a FIFO) counts as damaged.
TEST(DeviceCommandsStore, DamagedStoreStopsEveryDeviceCommand)
{
    test::TempDir dir;
    const char* keep = std::getenv("TAVRIX_REGISTRY");
    const std::string saved = keep ? keep : "";
    const auto tty = (dir.path() / "no-such-tty").string();
    auto stores = test::makeDamagedStores(dir.path());
    for (auto& odd : test::makeNonFileStores(dir.path() / "odd"))
        stores.push_back(std::move(odd));
    for (const auto& damaged : stores) {
        setenv("TAVRIX_REGISTRY", damaged.file.c_str(), 1);
        for (const auto& command : {"download", "clear", "setclock", "online"}) {
            const auto r = test::quirnIn(dir.path(), {command, "--port", tty});
            EXPECT_EQ(r.status, 1) << damaged.label << ", " << command;
            EXPECT_EQ(r.err, "Error: " + platform::damagedStoreText(damaged.file.string()) + "\n")
                << damaged.label << ", " << command;
            EXPECT_TRUE(r.out.empty());
        }
    }
    if (keep)
        setenv("TAVRIX_REGISTRY", saved.c_str(), 1);
    else
        unsetenv("TAVRIX_REGISTRY");
}

} // namespace
