// The USB serial driver's registry entries, built from sysfs.
#include "platform/usb_discovery.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace tavrix::platform {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs attribute; nullopt when it cannot be read.
std::optional<std::string> readAttribute(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    // Long lines are cut to 256 characters before trailing newline, CR and space are trimmed.
    if (line.size() > 256)
        line.resize(256);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// "ttyUSB12" -> ("ttyUSB", 12); a name without a number sorts before.
std::pair<std::string, long> splitName(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    long number = -1;
    // At most eight trailing digits are converted, so stol cannot overflow; a longer run still
    // leaves the prefix but gives -1, e.g. "ttyX123456789" gives ("ttyX", -1).
    if (digits < name.size() && name.size() - digits < 9)
        number = std::stol(name.substr(digits));
    return {name.substr(0, digits), number};
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string comText(int n) { return "COM" + std::to_string(n); }

// Accepts "COM" in any letter case followed only by digits: "com7" gives 7, while "COM", "COMx" or
// "COM7a" give -1. The n > 100000 check returns -1 before the int can overflow.
int comNumber(const std::string& text)
{
    if (text.size() < 4 || upper(text.substr(0, 3)) != "COM")
        return -1;
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || n > 100000)
            return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// A USB tty with a serial number is keyed by vendor, product, serial and a two-digit interface
// (interface 1 gives "-if01"), so it keeps its key on any tty name; any other tty is keyed by its
// name, e.g. "tty-ttyACM0".
std::string identityOf(const TtyChannel& tty)
{
    if (tty.usb && !tty.serial.empty()) {
        char ifnum[8];
        std::snprintf(ifnum, sizeof ifnum, "%02d", tty.interfaceNumber);
        return "usb-" + tty.vendor + "_" + tty.product + "_" + tty.serial + "-if" + ifnum;
    }
    return "tty-" + tty.name;
}

// Writes a text value unless it already holds that text.
bool writeIfChanged(RegistryKey& key, const std::string& name, const std::string& text)
{
    // A failed or absent read simply falls through to the write; only an equal text skips it.
    auto current = key.readText(name);
    if (current.ok() && current.value == text)
        return true;
    return key.writeText(name, text);
}

} // namespace

std::vector<TtyChannel> scanSerialTtys(const fs::path& sysRoot, const fs::path& devRoot)
{
    std::vector<TtyChannel> out;
    std::error_code ec;
    const fs::path classDir = sysRoot / "class" / "tty";
    // An error opening or stepping the class folder ends the scan with whatever was gathered,
    // without throwing.
    fs::directory_iterator it(classDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path ttyDir = it->path();
        std::error_code e;
        const fs::path device = fs::canonical(ttyDir / "device", e);
        if (e)
            continue;   // consoles, pseudo-terminals: nothing behind them
        if (name.rfind("ttyS", 0) == 0) {
            // The 8250 driver lists ports without a UART as type 0.
            auto type = readAttribute(ttyDir / "type");
            if (type && *type == "0")
                continue;
        }
        TtyChannel tty;
        tty.name = name;
        tty.devicePath = (devRoot / name).string();
        std::error_code de;
        const fs::path driver = fs::canonical(device / "driver", de);
        if (!de)
            tty.driver = driver.filename().string();
        bool haveInterface = false;
        fs::path dir = device;
        // The climb covers at most eight folders upward from the device. The first
        // bInterfaceNumber seen is kept and parsed as hex ("0a" is 10). The first folder with
        // idVendor marks the tty as USB, supplies vendor, product and serial, and ends the climb.
        for (int level = 0; level < 8 && !dir.empty() && dir != dir.root_path(); ++level) {
            if (!haveInterface) {
                if (auto n = readAttribute(dir / "bInterfaceNumber")) {
                    tty.interfaceNumber = static_cast<int>(std::strtol(n->c_str(), nullptr, 16));
                    haveInterface = true;
                }
            }
            if (auto vendor = readAttribute(dir / "idVendor")) {
                tty.usb = true;
                tty.vendor = *vendor;
                tty.product = readAttribute(dir / "idProduct").value_or("");
                tty.serial = readAttribute(dir / "serial").value_or("");
                break;
            }
            dir = dir.parent_path();
        }
        out.push_back(std::move(tty));
    }
    // Pairs compare by prefix and then by number, so ttyUSB2 sorts before ttyUSB10, and a name
    // without digits (-1) comes first.
    std::sort(out.begin(), out.end(),
              [](const TtyChannel& a, const TtyChannel& b) { return splitName(a.name) < splitName(b.name); });
    return out;
}

std::string usbSerialOfPort(const fs::path& devicePath, const fs::path& sysRoot)
{
    std::error_code e;
    const fs::path device = fs::canonical(devicePath, e);
    // Resolving lets a link compare by the tty it points to; if resolving fails, the given name is
    // used as is.
    const std::string name = (e ? devicePath : device).filename().string();
    for (const TtyChannel& tty : scanSerialTtys(sysRoot))
        if (tty.name == name)
            return tty.usb ? tty.serial : std::string();
    return {};
}

// Interfaces 1..25 append a letter to the serial, 1 giving 'B'; interface 0 adds nothing. For
// example, vendor "1a2b", product "3c4d", serial "X1" and interface 1 give
// "VID_1A2B+PID_3C4D+X1B\0000".
std::string ftdiDeviceKeyName(const TtyChannel& tty)
{
    std::string serial = tty.serial;
    if (tty.interfaceNumber > 0 && tty.interfaceNumber < 26)
        serial += static_cast<char>('A' + tty.interfaceNumber);
    return "VID_" + upper(tty.vendor) + "+PID_" + upper(tty.product) + "+" + serial + "\\0000";
}

UsbDriverStandIn::UsbDriverStandIn(Registry& registry, fs::path sysRoot, fs::path devRoot)
    : registry_(registry), sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot))
{
}

// Only the latest refresh() counts; a tty left out then, or any tty before the first refresh,
// gives -1.
int UsbDriverStandIn::comNumberOf(const std::string& ttyName) const
{
    for (const auto& [name, n] : last_)
        if (name == ttyName)
            return n;
    return -1;
}

// A number stored for this identity is reused without checking used. Otherwise the lowest number
// from kFirstAssignedCom up to 256 that is not in used is taken and stored. Either way it joins
// used, so later ttys in the same refresh skip it. Returns -1 when the key cannot be opened, no
// number is free, or the store fails.
int UsbDriverStandIn::assign(const TtyChannel& tty, std::vector<int>& used)
{
    auto assigned = registry_.openKey(kAssignedPortsKey, Registry::Open::Create);
    if (!assigned)
        return -1;
    const std::string identity = identityOf(tty);
    int n = -1;
    if (auto known = assigned->readText(identity); known.ok())
        n = comNumber(known.value);
    if (n < 1) {
        n = kFirstAssignedCom;
        while (n <= 256 && std::find(used.begin(), used.end(), n) != used.end())
            ++n;
        if (n > 256)
            return -1;
        if (!assigned->writeText(identity, comText(n)))
            return -1;
    }
    used.push_back(n);
    return n;
}

bool UsbDriverStandIn::refreshOnChange()
{
    // Watching starts before the first scan, so that nothing plugged in
    // during it is missed.
    if (!watch_)
        watch_ = std::make_unique<TtyChangeWatch>(sysRoot_, devRoot_);
    // changed() is true on its first call and whenever the watch is unusable, so the first call
    // here always refreshes.
    if (!watch_->changed())
        return false;
    refresh();
    return true;
}

std::vector<TtyChannel> UsbDriverStandIn::refresh()
{
    std::vector<TtyChannel> ttys = scanSerialTtys(sysRoot_, devRoot_);
    last_.clear();

    // COM numbers taken: every port named in the Ports key and every number
    // handed out before (whether or not its device is plugged in now).
    std::vector<int> used;
    auto portsKey = registry_.openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Create);
    // Without the Ports key nothing is recorded: last_ stays empty and the scanned list is
    // returned.
    if (!portsKey)
        return ttys;
    // Value names that are not "COMn" add -1, which no candidate number can match.
    if (auto values = portsKey->values())
        for (const auto& v : *values)
            used.push_back(comNumber(v.name));
    if (auto assigned = registry_.openKey(kAssignedPortsKey, Registry::Open::Create))
        if (auto values = assigned->values())
            for (const auto& v : *values)
                used.push_back(comNumber(v.text));
    // ttyS ports reserve COM(n+1), e.g. ttyS0 is COM1 and ttyS3 is COM4, so assign() never hands
    // those out to a new identity.
    for (const auto& tty : ttys)
        if (tty.name.rfind("ttyS", 0) == 0) {
            auto [prefix, number] = splitName(tty.name);
            if (prefix == "ttyS" && number >= 0 && number < 256)
                used.push_back(static_cast<int>(number) + 1);
        }

    // The serial-port map as it should be.
    std::vector<std::pair<std::string, std::string>> map;
    int vcp = 0;
    int other = 0;
    for (const auto& tty : ttys) {
        int n = -1;
        auto [prefix, number] = splitName(tty.name);
        if (prefix == "ttyS" && number >= 0 && number < 256) {
            n = static_cast<int>(number) + 1;
        } else {
            n = assign(tty, used);
            // A tty that gets no number is left out of last_, the map and the Ports key.
            if (n < 1)
                continue;
            // Only assigned ports are written to the Ports key, as COMn → device path.
            writeIfChanged(*portsKey, comText(n), tty.devicePath);
        }
        last_.emplace_back(tty.name, n);
        // Ttys that isFtdi() accepts become VCP0, VCP1, … in sorted tty order; every other tty
        // becomes Serial0, Serial1, ….
        if (tty.isFtdi()) {
            map.emplace_back("\\Device\\VCP" + std::to_string(vcp++), comText(n));
            // The device key name is built from vendor, product and serial, so only USB ttys get
            // FriendlyName and PortName.
            if (tty.usb) {
                const std::string device = std::string(kFtdiBusKey) + "\\" + ftdiDeviceKeyName(tty);
                if (auto k = registry_.openKey(device, Registry::Open::Create))
                    writeIfChanged(*k, "FriendlyName", "USB Serial Port (" + comText(n) + ")");
                if (auto k = registry_.openKey(device + "\\Device Parameters", Registry::Open::Create))
                    writeIfChanged(*k, "PortName", comText(n));
            }
        } else {
            map.emplace_back("\\Device\\Serial" + std::to_string(other++), comText(n));
        }
    }

    auto serialComm = registry_.openKey(kSerialCommMapKey, Registry::Open::Create);
    auto published = registry_.openKey(kPublishedPortsKey, Registry::Open::Create);
    // In this case the map is not published, though the Ports key and the device keys may already
    // hold new values.
    if (!serialComm || !published)
        return ttys;
    // Remove what this stand-in wrote for channels that are gone.
    if (auto mine = published->values()) {
        for (const auto& v : *mine) {
            const bool wanted = std::any_of(map.begin(), map.end(), [&](const auto& m) { return m.first == v.name; });
            if (!wanted) {
                serialComm->deleteValue(v.name);
                published->deleteValue(v.name);
            }
        }
    }
    // Both keys get the same pairs, so the published key lists exactly what went into the serial
    // map.
    for (const auto& [name, port] : map) {
        writeIfChanged(*serialComm, name, port);
        writeIfChanged(*published, name, port);
    }
    return ttys;
}

} // namespace tavrix::platform
