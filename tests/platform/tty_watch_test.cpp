// The tty change watch on a fake sysfs and a fake device folder: what wakes
// it, what does not, and where it falls back to polling.
#include "platform/tty_watch.h"

#include "fake_sysfs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <fstream>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// A device node stand-in: a plain file.
void makeNode(const fs::path& file) { std::ofstream(file).put('\0'); }

// Each test gets a temporary tree with a fake sysfs and a dev folder holding ttyS0 and ttyUSB0,
// where only ttyUSB0 also has a USB class entry, so the watch starts on a known set of ports.
class TtyWatch : public ::testing::Test {
protected:
    TtyWatch()
    {
        fs::create_directories(dev);
        makeNode(dev / "ttyS0");
        makeNode(dev / "ttyUSB0");
        sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    }
    TempDir dir;
    FakeSysfs sys{dir.path() / "sys"};
    fs::path dev = dir.path() / "dev";
};

TEST_F(TtyWatch, FirstAskRescansAndQuietAsksDoNot)
{
    platform::TtyChangeWatch watch(sys.root(), dev);
    ASSERT_TRUE(watch.watching());
    EXPECT_NE(watch.descriptor(), -1);
    // The first ask reports a change so the caller does its initial scan; with nothing happening
    // since, later asks report none.
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    EXPECT_FALSE(watch.changed());
}

TEST_F(TtyWatch, ChangeIsReportedTwiceThenNoMore)
{
    platform::TtyChangeWatch watch(sys.root(), dev);
    watch.changed();
    makeNode(dev / "ttyUSB1");
    // Once when noticed, once more for the driver link that may follow.
    EXPECT_TRUE(watch.changed());
    EXPECT_TRUE(watch.changed());
    // After its two reports the watch is quiet again until the next event.
    EXPECT_FALSE(watch.changed());
}

// One event to apply after the initial ask, and whether the next ask should report it.
struct Happening {
    const char* name;
    std::function<void(FakeSysfs&, const fs::path& dev)> act;
    bool noticed;
};

// Lets gtest name a failing parameter by its name rather than by its bytes.
void PrintTo(const Happening& h, std::ostream* os) { *os << h.name; }

class TtyWatchHappening : public TtyWatch, public ::testing::WithParamInterface<Happening> {};

TEST_P(TtyWatchHappening, IsNoticedOrNot)
{
    platform::TtyChangeWatch watch(sys.root(), dev);
    // Uses up the initial report so only the event below can make the next ask true.
    watch.changed();
    GetParam().act(sys, dev);
    EXPECT_EQ(watch.changed(), GetParam().noticed);
}

// The empty prefix and the namer at the end give each instance its happening's name, such as
// "NodeMade".
INSTANTIATE_TEST_SUITE_P(
    , TtyWatchHappening,
    ::testing::Values(
        Happening{"NodeMade", [](FakeSysfs&, const fs::path& dev) { makeNode(dev / "ttyACM0"); }, true},
        Happening{"NodeRemoved", [](FakeSysfs&, const fs::path& dev) { fs::remove(dev / "ttyUSB0"); },
                  true},
        Happening{"NodeGivenItsGroupAndMode",
                  [](FakeSysfs&, const fs::path& dev) {
                      // A mode change on an existing node counts, as when a port is given its
                      // group and permissions after it appears.
                      fs::permissions(dev / "ttyUSB0", fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::group_write);
                  },
                  true},
        Happening{"ClassEntryAdded",
                  [](FakeSysfs& sys, const fs::path&) {
                      sys.usbTty("ttyUSB1", "1-2", "0403", "6001", "A6008isP");
                  },
                  true},
        Happening{"ClassEntryRemoved", [](FakeSysfs& sys, const fs::path&) { sys.unplug("ttyUSB0"); },
                  true},
        // Traffic on a port, or other devices, wake nobody.
        Happening{"PortWrittenTo",
                  [](FakeSysfs&, const fs::path& dev) { std::ofstream(dev / "ttyUSB0") << "DATA\r"; },
                  false},
        Happening{"OtherDeviceMade", [](FakeSysfs&, const fs::path& dev) { fs::create_directory(dev / "loop9"); },
                  false},
        Happening{"SubfolderEntryMade",
                  [](FakeSysfs&, const fs::path& dev) {
                      // Entries inside a subfolder of dev do not count; only dev's own entries
                      // wake the watch.
                      fs::create_directories(dev / "pts");
                      std::ofstream(dev / "pts" / "tty7").put('\0');
                  },
                  false}),
    [](const ::testing::TestParamInfo<Happening>& happening) { return std::string(happening.param.name); });

TEST_F(TtyWatch, FoldersThatCannotBeWatchedMeanPolling)
{
    // One case lacks the sysfs root, the other the dev folder. Either one missing means no watch,
    // descriptor -1, and every ask reports a change so the caller rescans each time.
    for (const auto& [sysRoot, devRoot] : {std::pair{dir.path() / "nowhere", dev}, std::pair{sys.root(), dev / "none"}}) {
        platform::TtyChangeWatch watch(sysRoot, devRoot);
        EXPECT_FALSE(watch.watching());
        EXPECT_EQ(watch.descriptor(), -1);
        EXPECT_TRUE(watch.changed());
        EXPECT_TRUE(watch.changed());
    }
}

TEST_F(TtyWatch, WatchedFolderGoneMeansPolling)
{
    platform::TtyChangeWatch watch(sys.root(), dev);
    watch.changed();
    fs::remove_all(dev);
    // Losing the watched folder is reported as a change, after which the watch has stopped
    // watching and every ask reports a change.
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.watching());
    EXPECT_TRUE(watch.changed());
}

} // namespace
} // namespace tavrix::test
