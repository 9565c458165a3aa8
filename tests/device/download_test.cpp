// The download ("&Read data from Tavrix") from the button to the stored files.
#include "file_faults.h"
#include "link_fixture.h"

#include <filesystem>

using namespace tavrix;
using namespace tavrix::test;
using device::DownloadOutcome;
using platform::MsgAnswer;

namespace {

// The name that DatedNameFormat builds from 2008-11-20 14:05:09. The failure tests place earlier
// files under it.
constexpr const char* kDated = "QUIRN_2008_11_20_14-05-09.DAT";

// Tests the download through DeviceLink against a scripted device on a virtual clock.
class Download : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // The fallback data folder is looked up through XDG_DATA_HOME. Pointing it into the
        // temporary folder keeps kept copies inside the test and makes dataFolder() their
        // location.
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    }
    std::string file(const std::string& name) const { return readFile(dir.path() / name); }
    std::filesystem::path dataFolder() const { return dir.path() / "data" / "tavrix"; }
    // Temporary files left in the working folder.
    int temporaries() const
    {
        // Counts ".part" files; zero means no half-written file was left behind.
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().extension() == ".part";
        return n;
    }
};

TEST_F(Download, StoresTwoFilesOf8192BytesShowsTheLinesAndCalculates)
{
    usb();
    const std::string dump = dumpText(7070);
    device->answers['b'] = dump;
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::Stored);

    const std::string working = file("QUIRN.DAT");
    ASSERT_EQ(working.size(), 8192u);
    EXPECT_EQ(working.substr(0, 7070), dump);
    // Past the 7070 received bytes, the working file holds only NUL bytes up to 8192.
    EXPECT_EQ(working.find_first_not_of('\0', 7070), std::string::npos);

    // The virtual clock runs on during the transfer, so only the shape of the dated name is
    // checked, not its seconds.
    const auto dated = state.gRawFileName;
    EXPECT_EQ(dated.size(), std::string(kDated).size());
    EXPECT_EQ(dated.substr(0, 6), "QUIRN_");
    EXPECT_EQ(file(dated), working);
    EXPECT_EQ(state.gTextFileName.substr(state.gTextFileName.size() - 4), ".TXT");

    // The display: no empty entries; the last, unended line is not shown.
    EXPECT_EQ(view.rawLines.size(), 7070u / 55);
    // 7070 / 55 gives 128 whole lines of 53 characters plus CR LF, 7040 bytes in all. The last 30
    // bytes have no line end and are not shown.
    EXPECT_EQ(view.rawLines.front().substr(0, 6), "0000: ");
    EXPECT_TRUE(view.rawGroup);
    EXPECT_TRUE(view.saveEnabled);
    EXPECT_TRUE(view.calculateEnabled);
    EXPECT_EQ(view.fileLabel, "File : " + dated);
    EXPECT_EQ(view.calculations, 1);
    // The watch goes off for the conversation and on again once, in that order.
    EXPECT_EQ(view.portWatchChanges, (std::vector<bool>{false, true}));
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Storing received data ...",
                                                    "Save batteries energy ! Please return to measuring mode !"}));
    EXPECT_EQ(host.boxes()[1].text, "The received data was saved in file \n" + dated + "\n for later use.");
}

TEST_F(Download, DatedNameFormat)
{
    // std::tm counts years from 1900 and months from zero: 108 is 2008, 10 is November.
    std::tm t{};
    t.tm_year = 108;
    t.tm_mon = 10;
    t.tm_mday = 20;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(device::DeviceLink::datedName(t, ".DAT"), kDated);
}

TEST_F(Download, DisplayLines)
{
    using device::DeviceLink;
    // CR, LF and CR LF each end a line and empty lines are dropped. "d" has no line end, so it is
    // left out.
    EXPECT_EQ(DeviceLink::displayLines("a\r\n\r\nb\n\nc\rd"), (std::vector<std::string>{"a", "b", "c"}));
    // 300 characters split into 127 + 127 + 46.
    auto longLine = DeviceLink::displayLines(std::string(300, 'x') + "\r\n");
    ASSERT_EQ(longLine.size(), 3u);   // cut at the display's 127-character line buffer
    EXPECT_EQ(longLine[0].size(), 127u);
    EXPECT_EQ(longLine[2].size(), 46u);
}

TEST_F(Download, CancelSendsNothingAndKeepsThePortWatch)
{
    usb();
    host.answerNext(MsgAnswer::Cancel);
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::Cancelled);
    // A second of virtual time after the cancel, the device must still have received nothing.
    clock.sleepMs(1000);
    ports.SerialCount(0, 0);
    EXPECT_EQ(device->receivedText(), "");
    EXPECT_TRUE(view.portWatch);
}

TEST_F(Download, FailuresTellTheUserAndLeaveEarlierFilesAlone)
{
    struct Case {
        const char* name;
        bool usbMode;
        std::string sAnswer, bAnswer;
        DownloadOutcome outcome;
        std::string lastCaption;
        // Whether the program ends; only the USB case without a reply expects that.
        bool ends;
    };
    const Case cases[] = {
        {"no reply, RS-232", false, "", "", DownloadOutcome::Failed, "Error", false},
        {"no reply, USB", true, "", "", DownloadOutcome::Failed, "Error", true},
        {"online mode", true, "S003C0017000005\r\n", "", DownloadOutcome::OnlineMode, "Error", false},
        {"short transfer", false, "", dumpText(5000), DownloadOutcome::Failed, "Error", false},
    };
    // Each case starts from earlier files on disk, a fresh host and view, and a known raw file
    // name. This shows that a failure changes none of them.
    for (const auto& c : cases) {
        writeFile(dir.path() / "QUIRN.DAT", "earlier dump");
        writeFile(dir.path() / kDated, "earlier dated dump");
        host.clear();
        view = RecordingView{};
        state.gRawFileName = "before.DAT";
        c.usbMode ? usb() : rs232();
        device->answers['s'] = c.sAnswer;
        device->answers['b'] = c.bAnswer;
        EXPECT_EQ(link.Button2Click(), c.outcome) << c.name;
        EXPECT_EQ(file("QUIRN.DAT"), "earlier dump") << c.name;
        EXPECT_EQ(file(kDated), "earlier dated dump") << c.name;
        EXPECT_EQ(state.gRawFileName, "before.DAT") << c.name;
        EXPECT_EQ(captions().back(), c.lastCaption) << c.name;
        EXPECT_EQ(host.boxes().back().icon, platform::MsgIcon::Warning) << c.name;
        EXPECT_EQ(view.ended, c.ends) << c.name;
        EXPECT_FALSE(view.saveEnabled) << c.name;
        EXPECT_TRUE(view.readEnabled) << c.name;
        EXPECT_EQ(view.fileLabel, "") << c.name;
        EXPECT_TRUE(view.portWatch) << c.name;
        EXPECT_EQ(view.calculations, 0) << c.name;
    }
}

// Every way out of the download turns the port watch off once and on again
// once, after the conversation's last box and before the program ends.
struct DownloadExit {
    const char* name;
    bool usbMode;
    bool plugged;
    bool cancel;
    std::string sAnswer, bAnswer;
    bool workingFileBlocked;
    DownloadOutcome outcome;
    std::vector<std::string> order;
};

// gtest prints a case by its name instead of its raw bytes.
void PrintTo(const DownloadExit& e, std::ostream* os) { *os << e.name; }

class DownloadExits : public Download, public ::testing::WithParamInterface<DownloadExit> {
protected:
    // Declared before watchedLink, so it is built first; the link keeps a reference to it.
    WatchOrderView watched{host};
    device::DeviceLink watchedLink{ports, host, state, watched, dir.path()};
};

TEST_P(DownloadExits, LeaveThePortWatchOn)
{
    const DownloadExit& e = GetParam();
    e.usbMode ? usb() : rs232();
    device->plugged = e.plugged;
    if (e.cancel)
        host.answerNext(MsgAnswer::Cancel);
    device->answers['s'] = e.sAnswer;
    device->answers['b'] = e.bAnswer;
    // A directory under the working file's name makes writing that file fail.
    if (e.workingFileBlocked)
        std::filesystem::create_directory(dir.path() / "QUIRN.DAT");

    EXPECT_EQ(watchedLink.Button2Click(), e.outcome);
    EXPECT_EQ(watched.order, e.order);
    // No box may come after the watch is switched back on.
    EXPECT_EQ(watched.boxesAtWatchOn, host.boxes().size());
    EXPECT_FALSE(state.portHeld());
}

const std::vector<std::string> kOffOn{"watch off", "watch on"};
const std::vector<std::string> kOffOnEnd{"watch off", "watch on", "end"};

// The generator names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Exits, DownloadExits,
    ::testing::Values(
        DownloadExit{"Cancelled", true, true, true, "", "", false, DownloadOutcome::Cancelled, kOffOn},
        DownloadExit{"UnopenablePortRs232", false, false, false, "", "", false, DownloadOutcome::Failed, kOffOn},
        DownloadExit{"UnopenablePortUsb", true, false, false, "", "", false, DownloadOutcome::Failed, kOffOnEnd},
        DownloadExit{"NoReplyUsb", true, true, false, "", "", false, DownloadOutcome::Failed, kOffOnEnd},
        DownloadExit{"OnlineMode", true, true, false, "S003C0017000005\r\n", "", false, DownloadOutcome::OnlineMode,
                     kOffOn},
        DownloadExit{"ShortTransfer", false, true, false, "", dumpText(5000), false, DownloadOutcome::Failed, kOffOn},
        DownloadExit{"StoreFailed", true, true, false, "", dumpText(7070), true, DownloadOutcome::StoreFailed, kOffOn},
        DownloadExit{"Stored", true, true, false, "", dumpText(7070), false, DownloadOutcome::Stored, kOffOn}),
    [](const ::testing::TestParamInfo<DownloadExit>& p) { return std::string(p.param.name); });

TEST_F(Download, WorkingFileThatCannotBeWrittenStopsBeforeTheCalculation)
{
    usb();
    device->answers['b'] = dumpText(7070);
    std::filesystem::create_directory(dir.path() / "QUIRN.DAT");   // in the way of the file
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::StoreFailed);
    EXPECT_EQ(view.calculations, 0);
    // The dated copy is stored all the same.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Error while storing data ...",
                                                    "Storing received data ..."}));
    // The box names the file and gives the system's reason for the failure.
    EXPECT_EQ(host.boxes()[1].text, "Unable to store received data : \nQUIRN.DAT\nIs a directory");
    EXPECT_EQ(file(state.gRawFileName).size(), 8192u);
    EXPECT_TRUE(view.portWatch);
    EXPECT_EQ(temporaries(), 0);
}

TEST_F(Download, DatedFileThatCannotBeWrittenKeepsTheNamesAndStops)
{
    usb();
    device->answers['b'] = dumpText(7070);
    // The transfer ends at about 10 + 0.1 + 29.5 + 11 s: block every name of that minute.
    for (int s = 0; s < 60; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "QUIRN_2008_11_20_14-06-%02d.DAT", s);
        std::filesystem::create_directory(dir.path() / name);
    }
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::StoreFailed);
    EXPECT_EQ(view.calculations, 0);
    // The display stays empty when the dated copy could not be stored there.
    EXPECT_TRUE(view.rawLines.empty());
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Error while storing data ...",
                                                    "Storing received data ..."}));
    EXPECT_EQ(host.boxes()[1].icon, platform::MsgIcon::Error);
    // The dated copy is kept in the user's data folder, and the box says where.
    const auto kept = dataFolder() / state.gRawFileName;
    EXPECT_EQ(host.boxes()[2].text, "The received data was saved in file \n" + kept.string() + "\n for later use.");
    EXPECT_EQ(readFile(kept), file("QUIRN.DAT"));
}

TEST_F(Download, AFailedWriteOfEitherFileIsToldWithItsCauseAndTheOtherFileIsWhole)
{
    using Step = FailingFileCalls::Step;
    struct Case {
        const char* label;
        Step step;
        // Each case fails one step (write, sync or close) of one of the two files.
        int at;   // 1: the dated copy, 2: "QUIRN.DAT"
    };
    const Case cases[] = {
        {"dated copy, write", Step::Write, 1}, {"dated copy, sync", Step::Sync, 1},
        {"dated copy, close", Step::Close, 1}, {"working copy, write", Step::Write, 2},
        {"working copy, sync", Step::Sync, 2}, {"working copy, close", Step::Close, 2},
    };
    usb();
    const std::string dump = dumpText(7070);
    device->answers['b'] = dump;
    for (const auto& c : cases) {
        // The data folder is removed each round, so a kept copy can only come from this case.
        std::filesystem::remove_all(dataFolder());
        writeFile(dir.path() / "QUIRN.DAT", "earlier dump");
        host.clear();
        view = RecordingView{};
        DownloadOutcome outcome;
        {
            FailingFileCalls full(c.step, c.at);
            outcome = link.Button2Click();
        }
        EXPECT_EQ(outcome, DownloadOutcome::StoreFailed) << c.label;
        EXPECT_EQ(view.calculations, 0) << c.label;
        EXPECT_TRUE(view.portWatch) << c.label;
        EXPECT_EQ(temporaries(), 0) << c.label;
        const std::string dated = state.gRawFileName;
        const bool datedFailed = c.at == 1;
        ASSERT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Error while storing data ...",
                                                        "Storing received data ..."}))
            << c.label;
        EXPECT_EQ(host.boxes()[1].text, "Unable to store received data : \n" + (datedFailed ? dated : "QUIRN.DAT")
                                            + "\nNo space left on device")
            << c.label;
        if (datedFailed) {
            // The working copy is whole, and the dated one kept in the data folder.
            EXPECT_EQ(file("QUIRN.DAT").substr(0, 7070), dump) << c.label;
            EXPECT_FALSE(std::filesystem::exists(dir.path() / dated)) << c.label;
            const auto kept = dataFolder() / dated;
            EXPECT_EQ(readFile(kept), file("QUIRN.DAT")) << c.label;
            EXPECT_EQ(host.boxes()[2].text, "The received data was saved in file \n" + kept.string() + "\n for later use.")
                << c.label;
        } else {
            EXPECT_EQ(file("QUIRN.DAT"), "earlier dump") << c.label;
            EXPECT_EQ(file(dated).size(), 8192u) << c.label;
            EXPECT_EQ(file(dated).substr(0, 7070), dump) << c.label;
            EXPECT_EQ(host.boxes()[2].text, "The received data was saved in file \n" + dated + "\n for later use.")
                << c.label;
        }
        // Removing the dated copy keeps the next case from finding it.
        std::filesystem::remove(dir.path() / dated);
    }
}

TEST_F(Download, StoredNowhereTheDisplayKeepsItToBeSavedElsewhere)
{
    usb();
    device->answers['b'] = dumpText(7070);
    // The working file, every dated name and, through the file "data", the data folder are all
    // blocked. Storing fails three times in a row.
    std::filesystem::create_directory(dir.path() / "QUIRN.DAT");
    for (int s = 0; s < 60; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "QUIRN_2008_11_20_14-06-%02d.DAT", s);
        std::filesystem::create_directory(dir.path() / name);
    }
    writeFile(dir.path() / "data", "a file where the data folder would be");
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::StoredNowhere);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Error while storing data ...",
                                                    "Error while storing data ...", "Error while storing data ..."}));
    // rfind from position 0 returns 0 exactly when the text starts with this prefix.
    EXPECT_EQ(host.boxes()[3].text.rfind("Unable to store received data : \n" + (dataFolder() / state.gRawFileName).string()
                                             + "\n",
                                         0),
              0u);
    EXPECT_EQ(view.rawLines.size(), 7070u / 55);
    EXPECT_TRUE(view.rawGroup);
    EXPECT_TRUE(view.saveEnabled);
    // The lines stay on the display and can be saved elsewhere, but calculation stays off.
    EXPECT_FALSE(view.calculateEnabled);
    EXPECT_EQ(view.calculations, 0);
}

TEST_F(Download, LinksInTheWorkingFolderAreReplacedNotWrittenThrough)
{
    TempDir outside;
    writeFile(outside.path() / "precious", "precious");
    // Both the target and the ".part" names are links pointing outside. The checks below require
    // the outside files untouched and nothing created there.
    std::filesystem::create_symlink(outside.path() / "precious", dir.path() / "QUIRN.DAT");
    std::filesystem::create_symlink(outside.path() / "precious", dir.path() / "QUIRN.DAT.part");
    std::filesystem::create_symlink(outside.path() / "planted", dir.path() / (std::string(kDated) + ".part"));
    usb();
    const std::string dump = dumpText(7070);
    device->answers['b'] = dump;
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::Stored);
    EXPECT_EQ(readFile(outside.path() / "precious"), "precious");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "planted"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "QUIRN.DAT"));
    EXPECT_EQ(file("QUIRN.DAT").substr(0, 7070), dump);
    EXPECT_EQ(file(state.gRawFileName).substr(0, 7070), dump);
}

// A virtual clock whose calendar moves on by a millisecond at every look.
class CreepingClock final : public platform::Clock {
public:
    explicit CreepingClock(WallTime wall) : wall_(wall) {}
    TimePoint now() const override { return inner_.now(); }
    // looks_ is mutable because wallNow is const; each call returns a time 1 ms later than the
    // call before.
    WallTime wallNow() const override { return wall_ + std::chrono::milliseconds(looks_++); }
    void sleep(Duration d) override { inner_.sleep(d); }

private:
    platform::VirtualClock inner_;
    WallTime wall_;
    mutable int looks_ = 0;
};

TEST(DownloadNames, OneReadingOfTheClockNamesBothFiles)
{
    // The dated names are built in UTC, independent of the machine's time zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // 14:05:09.999 when the files are named: a second look would read 14:05:10.
    CreepingClock clock(testWallStart() + std::chrono::milliseconds(999));
    auto device = std::make_shared<ScriptedDevice>();
    device->answers['b'] = dumpText(7070);
    // The fixture's clock is replaced here by the creeping one, so the ports, device and link are
    // set up by hand.
    serial::SerialPorts ports{clock, nullptr};
    ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
    platform::ScriptedHost host;
    device::ProgramState state;
    state.gComPort = 0;
    state.gIsUSB = true;
    RecordingView view;
    TempDir dir;
    device::DeviceLink link{ports, host, state, view, dir.path()};
    EXPECT_EQ(link.Button2Click(), DownloadOutcome::Stored);
    // Both names carry 14-05-09, so the clock was read once for the pair. A second reading would
    // have given 14-05-10 for the text file.
    EXPECT_EQ(state.gRawFileName, kDated);
    EXPECT_EQ(state.gTextFileName, "QUIRN_2008_11_20_14-05-09.TXT");
}

} // namespace
