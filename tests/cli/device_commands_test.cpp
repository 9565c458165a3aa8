// quirn download / clear / setclock / online: arguments, the settings store,
// and whole conversations with the simulated detector in virtual time.
#include "cli/quirn.h"
#include "cli/session.h"

#include "damaged_stores.h"
#include "file_faults.h"
#include "run_quirn.h"
#include "test_store.h"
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
    // sys_days plus the hour, minute and second durations gives a point on the UTC system clock;
    // with TZ set to UTC in SetUp, local stamps such as QUIRN_2008_11_20_14-06-01 read the same
    // figures.
    return sys_days{year{2008} / 11 / 20} + 14h + 5min + 9s;
}

// Counts occurrences that may overlap, since each search resumes one character after the last hit:
// count("aaa", "aa") is 2. An empty part matches at every position, giving text.size() + 1.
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
    // The quirn commands write QUIRN.DAT, the dated copy and Quirn.txt into the working folder, so
    // each test moves into its own temporary folder. TearDown moves back before the members are
    // destroyed, so the folder is not the working folder when it is removed.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        saved = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override { fs::current_path(saved); }

    // Replaces any earlier device with a new one on the same virtual clock. A test that never
    // calls this leaves device null, so run attaches nothing and the named port has nothing behind
    // it.
    void plugIn(sim::DetectorOptions options)
    {
        device = std::make_shared<sim::SimulatedTavrix>(clock, std::move(options));
    }
    // Runs quirn in this process with captured streams. The factory is called with the parsed
    // options, so the device is attached on whatever port the command names, or its default. The
    // store is reopened on every run and kept in a member, so the raw pointer the session holds
    // stays valid after the factory returns.
    test::CmdResult run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        const int status = cli::runQuirn(args, out, err, [this](const cli::DeviceOptions& o, cli::CliHost&) {
            if (device)
                ports.attach(o.port, std::make_unique<serial::InProcessSerialBackend>(clock, device));
            auto session = std::make_unique<cli::Session>(clock, ports, o);
            // The store of this run, opened afresh as each quirn process does.
            registry = test::openTestStore(storeFile);
            session->registry = registry.get();
            // With stopAfter unset the session is never asked to stop; when set, the stop comes
            // once that much virtual time has passed.
            session->stopRequested = [this] { return stopAfter && clock.elapsed() >= *stopAfter; };
            return session;
        });
        return {status, out.str(), err.str()};
    }
    // Virtual seconds since the start; it stays 0.0 as long as no command has waited on a port.
    double seconds() const { return std::chrono::duration<double>(clock.elapsed()).count(); }

    // Members are initialised in declaration order: dir must come before storeFile, which takes
    // its path from it, and clock before ports, which is built on it.
    test::TempDir dir;
    fs::path saved;
    std::string storeFile = dir.file("registry.sqlite3");
    std::unique_ptr<platform::Registry> registry;
    platform::VirtualClock clock{testWallStart()};
    // The port set outlives every session, so a device attached in one run is still present in the
    // next.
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
    // Only the first listing-size bytes are compared, so the stored file may be longer than the
    // listing.
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN.DAT").substr(0, o.listing.size()), o.listing);
    // Stamped when the transfer ended, 52 virtual seconds after the start.
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN_2008_11_20_14-06-01.DAT"), test::readFile(dir.path() / "QUIRN.DAT"));
    EXPECT_TRUE(fs::exists(dir.path() / "Quirn.txt"));
    EXPECT_NE(r.err.find("status: Tavrix data read successfully !"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Processed data - logfile"), std::string::npos);
}

TEST_F(DeviceCommands, DownloadFeedsTheHistoryUnlessTold)
{
    // An unset XDG_DATA_HOME is kept as an empty string; the data folder is moved into the
    // temporary folder so the history database can be looked for there.
    const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    plugIn(o);
    const auto quiet = run({"download", "--port", "COM3", "--no-history"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("history"), std::string::npos) << quiet.err;
    // --no-history must create no history database at all, not merely leave one empty.
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "tavrix" / "history.sqlite3"));

    const auto fed = run({"download", "--port", "COM3"});
    EXPECT_EQ(fed.status, 0) << fed.err;
    EXPECT_NE(fed.err.find(" known, 0 conflicts\n"), std::string::npos) << fed.err;
    // Without a "0 new" note the second download did add rows to the history.
    EXPECT_EQ(fed.err.find("note: history: 0 new"), std::string::npos) << fed.err;
    // The rows name the dated copy as their source.
    const auto csv = quirn({"history", "export"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",QUIRN_2008_11_20_14-"), std::string::npos) << csv.out.substr(0, 400);
    setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

TEST_F(DeviceCommands, DownloadFromAPortWithNothingBehindItFailsWithOne)
{
    // A failed download must leave an earlier QUIRN.DAT as it was.
    test::writeFile(dir.path() / "QUIRN.DAT", "earlier");
    const auto r = run({"download", "--port", "COM7", "--rs232"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("note: port COM7 could not be opened"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error: Error while reading data from Tavrix !"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(dir.path() / "QUIRN.DAT"), "earlier");
}

TEST_F(DeviceCommands, ClearAndSetclockTalkToTheDetector)
{
    // No --port is given here, so the device is attached on whichever port the options default to.
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    o.clearedListing = sim::clearedSampleListing();
    o.model = sim::DetectorOptions::Model::Rs232;
    plugIn(o);
    auto cleared = run({"clear", "--rs232"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_TRUE(device->cleared());

    // Dropping the bytes of the clear leaves only those of setclock to check.
    device->forgetReceived();
    auto set = run({"setclock", "--rs232", "--at", "2024-02-29 23:59:00"});
    EXPECT_EQ(set.status, 0) << set.err;
    const std::string received = device->receivedText();
    // 23:59 and 29.02.2024 from --at appear as hour-minute and day-month-two-digit-year digits.
    EXPECT_NE(received.find("U2359"), std::string::npos) << received;
    EXPECT_NE(received.find("D290224"), std::string::npos) << received;
}

// With the working folder and the data folder full, the download is stored
// nowhere: the detector's memory is the only copy. quirn says so in one line,
// and notes it in the settings store, so that a later `quirn clear` of that
// port refuses until a download from it has been stored, or --force.
class DownloadStoredNowhere : public DeviceCommands {
protected:
    // The previous XDG_DATA_HOME is kept as an optional so that TearDown can unset it again when
    // it was absent. The device holds a cleared listing as well, so a clear has something to turn
    // its memory into.
    void SetUp() override
    {
        DeviceCommands::SetUp();
        const char* data = std::getenv("XDG_DATA_HOME");
        savedData = data ? std::optional<std::string>(data) : std::nullopt;
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        sim::DetectorOptions o;
        o.listing = sim::sampleListing();
        o.clearedListing = sim::clearedSampleListing();
        plugIn(o);
    }
    // The environment is restored before the base class moves back to the saved folder.
    void TearDown() override
    {
        if (savedData)
            setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        DeviceCommands::TearDown();
    }
    // The full-disk state lasts only while this one run executes; later runs write normally.
    test::CmdResult downloadOnFullDisk(const std::string& port)
    {
        test::FullDiskFileCalls full;
        return run({"download", "--port", port});
    }
    // Regular files anywhere under the temporary folder, ignoring every name that begins with
    // registry.sqlite3 so the settings store and any files beside it named from it do not count.
    std::vector<std::string> filesLeft() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename().string().rfind("registry.sqlite3", 0) != 0)
                names.push_back(e.path().filename().string());
        return names;
    }
    std::optional<std::string> savedData;
};

// Must appear exactly once and as the final line of the failed download's standard error.
const std::string kSavedNowhere =
    "quirn download: the detector's memory was saved nowhere: do not clear it; \"quirn clear\" on COM3 refuses "
    "until a download from COM3 has been stored\n";
// The whole standard error of a refused clear, nothing more.
const std::string kClearRefused =
    "quirn clear: the last download from COM3 was saved nowhere, so the detector's memory is its only copy: "
    "download it again first (or clear with --force to lose it)\n";

TEST_F(DownloadStoredNowhere, ClearRefusesUntilADownloadIsStored)
{
    const auto lost = downloadOnFullDisk("COM3");
    EXPECT_EQ(lost.status, 1);
    // The exact count is checked, so one more or one fewer failed store shows up.
    EXPECT_EQ(count(lost.err, "Unable to store received data"), 3u) << lost.err;
    EXPECT_EQ(count(lost.err, kSavedNowhere), 1u) << lost.err;
    EXPECT_EQ(lost.err.substr(lost.err.size() - kSavedNowhere.size()), kSavedNowhere) << "the last line";
    EXPECT_EQ(filesLeft(), std::vector<std::string>{});

    device->forgetReceived();
    const auto refused = run({"clear", "--port", "COM3"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, kClearRefused);
    // The received bytes were forgotten just before, so an empty record proves the refusal came
    // before any byte reached the detector.
    EXPECT_EQ(device->receivedText(), "") << "it talked to the detector";
    EXPECT_FALSE(device->cleared());

    // Another port is another detector.
    EXPECT_EQ(run({"clear", "--port", "COM4"}).err.find("saved nowhere"), std::string::npos);

    // A download that is stored lifts the refusal.
    const auto stored = run({"download", "--port", "COM3"});
    // If this download failed, the refusal would stay and the clear below could not pass.
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.err.find("saved nowhere"), std::string::npos);
    const auto cleared = run({"clear", "--port", "COM3"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_TRUE(device->cleared());
}

TEST_F(DownloadStoredNowhere, ForceClearsAnyway)
{
    ASSERT_EQ(downloadOnFullDisk("COM3").status, 1);
    const auto forced = run({"clear", "--port", "COM3", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(device->cleared());
    // The memory is gone; nothing is left to keep.
    const auto again = run({"clear", "--port", "COM3"});
    // The forced clear drops the note for COM3, so a plain clear no longer mentions it.
    EXPECT_EQ(again.err.find("saved nowhere"), std::string::npos) << again.err;
}

// Stored in the data folder only: a copy exists, the clearing may go on.
TEST_F(DownloadStoredNowhere, ACopyInTheDataFolderIsStored)
{
    {
        // The dated copy in the working folder fails; the data folder takes it.
        test::FailingFileCalls dated(test::FailingFileCalls::Step::Write, 1);
        const auto r = run({"download", "--port", "COM3"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("saved nowhere"), std::string::npos) << r.err;
    }
    // A copy exists in the data folder, so the clear is not refused.
    EXPECT_EQ(run({"clear", "--port", "COM3"}).status, 0);
    EXPECT_TRUE(device->cleared());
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
    // The whole standard error is this one note, with no status lines.
    EXPECT_EQ(r.err, "note: waiting for the detector's records on COM2; there is no time-out: press Ctrl+C to stop\n");
}

// No time-out: a silent port is waited on until the user stops it.
TEST_F(DeviceCommands, OnlineOnASilentPortWaitsUntilStopped)
{
    sim::DetectorOptions o;
    o.silent = true;
    plugIn(o);
    // Two virtual hours pass without real waiting before the session is asked to stop.
    stopAfter = std::chrono::hours(2);
    const auto r = run({"online", "--port", "COM2"});
    // Stopping by request counts as success, and the note is written only once across the two
    // hours.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tavrix ONLINE protokol\n");
    EXPECT_EQ(count(r.err, "note: waiting for the detector's records on COM2"), 1u) << r.err;
    // Within two seconds of 7200, the stop comes at the first check after two hours.
    EXPECT_NEAR(seconds(), 2 * 3600.0, 2.0);
}

TEST_F(DeviceCommands, BadArgumentsExitWithTwo)
{
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    // The clock and the store are shared by every case; a case that waited on a port would move
    // the clock forward and fail the seconds check for itself and for each case after it.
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
        // The printed form has 19 characters plus the terminator, well within 32.
        char back[32];
        // Printing the parsed fields back in the same pattern must reproduce the input exactly.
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
    // These are real quirn processes that find the store through TAVRIX_REGISTRY; its previous
    // value is kept so it can be restored or unset at the end.
    const char* keep = std::getenv("TAVRIX_REGISTRY");
    const std::string saved = keep ? keep : "";
    const auto tty = (dir.path() / "no-such-tty").string();
    auto stores = test::makeDamagedStores(dir.path());
    for (auto& odd : test::makeNonFileStores(dir.path() / "odd"))
        stores.push_back(std::move(odd));
    // A missing port would also end with status 1, so only the exact error text shows that the
    // store check came first.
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
