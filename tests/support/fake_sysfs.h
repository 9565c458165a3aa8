// A sysfs tree in a temp folder, laid out as the kernel does: class/tty with
// each tty's device, the USB devices with their identity, bus/usb/devices and
// the drivers bound.
#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <string>

namespace tavrix::test {

namespace fake_sysfs_detail {
namespace fs = std::filesystem;
class FakeSysfs {
public:
    explicit FakeSysfs(fs::path root) : root_(std::move(root)) { fs::create_directories(root_ / "class" / "tty"); }

    const fs::path& root() const { return root_; }

    // A USB serial channel: device `usbDevice` (e.g. "1-1") with its identity,
    // interface `iface`, tty `name` bound to `driver`.
    void usbTty(const std::string& name, const std::string& usbDevice, const std::string& vendor,
                const std::string& product, const std::string& serial, const std::string& driver = "ftdi_sio",
                int iface = 0)
    {
        const fs::path intf = usbInterface(usbDevice, vendor, product, serial, iface);
        const fs::path port = driver == "cdc_acm" ? intf : intf / name;
        fs::create_directories(port);
        bind(port, "usb-serial", driver);
        classEntry(name, port);
    }
    // A USB device with one interface and no driver bound: no tty. Returns the interface.
    fs::path usbInterface(const std::string& usbDevice, const std::string& vendor, const std::string& product,
                          const std::string& serial, int iface = 0)
    {
        const fs::path dev = root_ / "devices" / "pci0000:00" / "usb1" / usbDevice;
        fs::create_directories(dev);
        writeFile(dev / "idVendor", vendor + "\n");
        writeFile(dev / "idProduct", product + "\n");
        if (!serial.empty())
            writeFile(dev / "serial", serial + "\n");
        const fs::path intf = dev / (usbDevice + ":1." + std::to_string(iface));
        fs::create_directories(intf);
        writeFile(intf / "bInterfaceNumber", "0" + std::to_string(iface) + "\n");
        const fs::path busEntry = root_ / "bus" / "usb" / "devices" / usbDevice;
        fs::create_directories(busEntry.parent_path());
        if (!fs::is_symlink(busEntry))
            fs::create_directory_symlink(dev, busEntry);
        return intf;
    }
    void uart(const std::string& name, const std::string& type)
    {
        const fs::path port = root_ / "devices" / "platform" / "serial8250";
        fs::create_directories(port);
        bind(port, "platform", "serial8250");
        classEntry(name, port);
        writeFile(root_ / "class" / "tty" / name / "type", type + "\n");
    }
    void console(const std::string& name) { fs::create_directories(root_ / "class" / "tty" / name); }
    void unplug(const std::string& name) { fs::remove_all(root_ / "class" / "tty" / name); }

private:
    void bind(const fs::path& device, const std::string& bus, const std::string& driver)
    {
        const fs::path d = root_ / "bus" / bus / "drivers" / driver;
        fs::create_directories(d);
        std::error_code ec;
        fs::remove(device / "driver", ec);
        fs::create_directory_symlink(d, device / "driver");
    }
    void classEntry(const std::string& name, const fs::path& device)
    {
        const fs::path entry = root_ / "class" / "tty" / name;
        fs::create_directories(entry);
        fs::create_directory_symlink(device, entry / "device");
    }
    fs::path root_;
};

} // namespace fake_sysfs_detail

using fake_sysfs_detail::FakeSysfs;

} // namespace tavrix::test
