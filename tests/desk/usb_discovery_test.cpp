// The Linux stand-in for the USB driver's registry entries, on a fake sysfs.
#include "desk_settings/port_selection.h"
#include "platform/usb_discovery.h"
#include "fake_sysfs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using platform::Registry;

class UsbDiscoveryTest : public ::testing::Test {
protected:
    std::string text(const std::string& key, const std::string& name)
    {
        auto k = registry->openKey(key, Registry::Open::Existing);
        if (!k)
            return "<no key>";
        auto r = k->readText(name);
        return r.ok() ? r.value : "<absent>";
    }
    std::vector<std::pair<std::string, std::string>> serialComm()
    {
        std::vector<std::pair<std::string, std::string>> out;
        if (auto k = registry->openKey(platform::kSerialCommMapKey, Registry::Open::Existing)) {
            auto values = k->values();
            for (const auto& v : values.value())
                out.emplace_back(v.name, v.text);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    FakeSysfs sys{dir.path() / "sys"};
    std::unique_ptr<Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
};

TEST_F(UsbDiscoveryTest, FindsSerialChannelsOnly)
{
    sys.uart("ttyS0", "4");
    sys.uart("ttyS1", "0");
    sys.console("tty0");
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    sys.usbTty("ttyACM0", "1-2", "2341", "0043", "", "cdc_acm");

    auto ttys = platform::scanSerialTtys(sys.root());
    ASSERT_EQ(ttys.size(), 3u);
    EXPECT_EQ(ttys[0].name, "ttyACM0");
    EXPECT_EQ(ttys[0].driver, "cdc_acm");
    EXPECT_EQ(ttys[1].name, "ttyS0");
    EXPECT_FALSE(ttys[1].usb);
    EXPECT_EQ(ttys[2].name, "ttyUSB0");
    EXPECT_EQ(ttys[2].devicePath, "/dev/ttyUSB0");
    EXPECT_TRUE(ttys[2].isFtdi());
    EXPECT_EQ(ttys[2].vendor, "0403");
    EXPECT_EQ(ttys[2].product, "d678");
    EXPECT_EQ(ttys[2].serial, "QXNJR21OA");
    EXPECT_EQ(platform::ftdiDeviceKeyName(ttys[2]), "VID_0403+PID_D678+QXNJR21OA\\0000");
}

TEST_F(UsbDiscoveryTest, DetectorGetsTheDriverEntriesThePortWatchReads)
{
    sys.uart("ttyS0", "4");
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    platform::UsbDriverStandIn standIn(*registry, sys.root());
    standIn.refresh();

    EXPECT_EQ(text(desk_settings::kFtdiDeviceKey, "FriendlyName"), "USB Serial Port (COM5)");
    EXPECT_EQ(text(desk_settings::kFtdiParametersKey, "PortName"), "COM5");
    EXPECT_EQ(serialComm(), (std::vector<std::pair<std::string, std::string>>{
                                {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM5"}}));
    EXPECT_EQ(text("\\SOFTWARE\\TAVRIX\\Ports", "COM5"), "/dev/ttyUSB0");
    EXPECT_EQ(standIn.comNumberOf("ttyUSB0"), 5);
    EXPECT_EQ(standIn.comNumberOf("ttyS0"), 1);
}

TEST_F(UsbDiscoveryTest, ComNumberStaysWithTheDeviceAcrossRunsAndReplugs)
{
    // Someone linked a simulator as COM5 by hand: the detector gets the next number.
    registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Create)->writeText("COM5", "/tmp/sim");
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    platform::UsbDriverStandIn(*registry, sys.root()).refresh();
    EXPECT_EQ(text(desk_settings::kFtdiParametersKey, "PortName"), "COM6");

    // Next run: another FTDI cable came first and took ttyUSB0.
    sys.unplug("ttyUSB0");
    sys.usbTty("ttyUSB0", "1-3", "0403", "6001", "A6008isP");
    sys.usbTty("ttyUSB1", "1-1", "0403", "d678", "QXNJR21OA");
    platform::UsbDriverStandIn again(*registry, sys.root());
    again.refresh();
    EXPECT_EQ(again.comNumberOf("ttyUSB1"), 6);
    EXPECT_EQ(again.comNumberOf("ttyUSB0"), 7);
    EXPECT_EQ(text("\\SOFTWARE\\TAVRIX\\Ports", "COM6"), "/dev/ttyUSB1");
    EXPECT_EQ(text("\\SOFTWARE\\TAVRIX\\Ports", "COM5"), "/tmp/sim");
    // Two channels of the driver: the port watch will ask for a reconnection.
    EXPECT_EQ(serialComm(), (std::vector<std::pair<std::string, std::string>>{
                                {"\\Device\\VCP0", "COM7"}, {"\\Device\\VCP1", "COM6"}}));
}

TEST_F(UsbDiscoveryTest, UnpluggingRemovesOnlyItsOwnMapValues)
{
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    platform::UsbDriverStandIn standIn(*registry, sys.root());
    standIn.refresh();
    registry->openKey(platform::kSerialCommMapKey, Registry::Open::Existing)->writeText("\\Device\\Serial7", "COM9");

    sys.unplug("ttyUSB0");
    standIn.refresh();
    EXPECT_EQ(serialComm(), (std::vector<std::pair<std::string, std::string>>{{"\\Device\\Serial7", "COM9"}}));
    // The driver's device entry stays, as Windows keeps it.
    EXPECT_EQ(text(desk_settings::kFtdiDeviceKey, "FriendlyName"), "USB Serial Port (COM5)");
}

// The port watch asks every second; sysfs is scanned and the store written
// only when a tty came or went.
TEST_F(UsbDiscoveryTest, RescansOnlyWhenATtyChanged)
{
    const fs::path dev = dir.path() / "dev";
    fs::create_directories(dev);
    platform::UsbDriverStandIn standIn(*registry, sys.root(), dev);
    EXPECT_TRUE(standIn.refreshOnChange());
    EXPECT_FALSE(standIn.refreshOnChange());
    EXPECT_TRUE(serialComm().empty());

    // Plugged in: the kernel makes the tty's class entry and its node.
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    std::ofstream(dev / "ttyUSB0").put('\0');
    EXPECT_TRUE(standIn.refreshOnChange());
    EXPECT_EQ(text(desk_settings::kFtdiDeviceKey, "FriendlyName"), "USB Serial Port (COM5)");
    EXPECT_EQ(serialComm(), (std::vector<std::pair<std::string, std::string>>{{"\\Device\\VCP0", "COM5"}}));
    EXPECT_TRUE(standIn.refreshOnChange());   // the settling rescan

    // No change: the stand-in does not look, so the map stays as someone
    // else left it.
    registry->openKey(platform::kSerialCommMapKey, Registry::Open::Existing)->deleteValue("\\Device\\VCP0");
    EXPECT_FALSE(standIn.refreshOnChange());
    EXPECT_TRUE(serialComm().empty());

    // Unplugged: the channel leaves the map.
    sys.unplug("ttyUSB0");
    EXPECT_TRUE(standIn.refreshOnChange());
    EXPECT_TRUE(serialComm().empty());
    EXPECT_EQ(standIn.comNumberOf("ttyUSB0"), -1);
}

TEST_F(UsbDiscoveryTest, MissingSysfsFindsNothing)
{
    platform::UsbDriverStandIn standIn(*registry, dir.path() / "nowhere");
    EXPECT_TRUE(standIn.refresh().empty());
    EXPECT_TRUE(serialComm().empty());
}

} // namespace
} // namespace tavrix::test
