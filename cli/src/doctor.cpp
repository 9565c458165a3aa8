// quirn doctor: the survey of the serial devices, and the probe.
#include "cli/doctor.h"

#include "device/device_link.h"
#include "platform/clock.h"
#include "serial/posix_backend.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The probe shows nothing: its findings go into the report.
class SilentHost final : public platform::Host {
public:
    // Answers every dialog with the request's own default, so the device link never waits on a
    // user during the probe.
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override
    {
        return platform::defaultAnswerOf(request);
    }
    // Status text, beeps and event pumping are dropped.
    void setStatus(const std::string&) override {}
    void beep() override {}
    void processEvents() override {}
    // No file name is ever chosen.
    std::optional<std::string> askFileName(const platform::FileDialogRequest&) override { return std::nullopt; }
};

// Reads only the first line and strips trailing CRs and spaces. A file that cannot be read gives
// an empty string.
std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// CR, LF and NUL become spaces, and then spaces are trimmed from both ends. Text made only of
// spaces gives an empty string.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    const auto start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    // find_last_not_of cannot be npos here, because a non-space character was found at start.
    text = text.substr(start, text.find_last_not_of(' ') - start + 1);
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Lower-cases both IDs read from sysfs before comparing them with the detector constants.
bool isDetector(const std::string& vendor, const std::string& product)
{
    return lower(vendor) == kDetectorVendor && lower(product) == kDetectorProduct;
}

struct Holder {
    long pid = 0;
    std::string command;
};

// Processes with the device open: every /proc/PID/fd entry that points at it.
std::vector<Holder> holdersOf(const fs::path& procRoot, const fs::path& device)
{
    // Targets are compared with both the given path and its weakly canonical form, so a symlinked
    // device name still matches. fd folders that cannot be read, such as another user's, are
    // skipped without a report.
    std::vector<Holder> found;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(device, ec);
    const long self = static_cast<long>(::getpid());
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long pid = std::atol(name.c_str());
        // The doctor's own process is skipped, so its own handles never list it as a holder.
        if (pid == self)
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            if (linkError || (target != device && target != real))
                continue;
            found.push_back({pid, firstLine(it->path() / "comm")});
            // One entry per process, however many descriptors it has on the device.
            break;
        }
    }
    // Sorted by pid, so the report order does not depend on the order of the directory listing.
    std::sort(found.begin(), found.end(), [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
    return found;
}

// A USB device that is a detector cable, with or without a tty.
struct Cable {
    std::string usbName;   // "1-1"
    std::string serial;
    // Resolved with canonical, because hasTty compares it with resolved tty paths. If resolving
    // fails, it is left empty.
    fs::path device;       // its real sysfs folder
};

std::vector<Cable> detectorCables(const fs::path& sysRoot)
{
    std::vector<Cable> cables;
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot / "bus" / "usb" / "devices", ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path dev = it->path();
        // Entries whose idVendor or idProduct cannot be read give empty strings, which isDetector
        // compares like any other IDs.
        if (!isDetector(firstLine(dev / "idVendor"), firstLine(dev / "idProduct")))
            continue;
        std::error_code real;
        cables.push_back({dev.filename().string(), firstLine(dev / "serial"), fs::canonical(dev, real)});
    }
    // Plain string order, so "1-10" sorts before "1-2".
    std::sort(cables.begin(), cables.end(), [](const Cable& a, const Cable& b) { return a.usbName < b.usbName; });
    return cables;
}

// Whether a tty of class/tty lives below the USB device `device`.
bool hasTty(const fs::path& sysRoot, const fs::path& device)
{
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot / "class" / "tty", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code real;
        // class/tty entries whose device link does not resolve, such as virtual terminals, are
        // skipped.
        const fs::path ttyDevice = fs::canonical(it->path() / "device", real);
        if (real)
            continue;
        // A tty whose real device is .../1-1/1-1:1.0/ttyUSB0 gives "1-1:1.0/ttyUSB0" against the
        // cable folder .../1-1. Paths outside the cable start with "..".
        const auto rel = ttyDevice.lexically_relative(device);
        if (!rel.empty() && *rel.begin() != "..")
            return true;
    }
    return false;
}

// relative_path drops the leading "/", so root "/tmp/x" with "/usr/sbin/ModemManager" looks at
// "/tmp/x/usr/sbin/ModemManager". An absolute path would replace the root instead.
bool exists(const fs::path& root, const char* path)
{
    std::error_code ec;
    return fs::exists(root / fs::path(path).relative_path(), ec);
}

bool ruleInstalled(const fs::path& root)
{
    // The rule counts as installed if it is found in any of the three udev rule folders.
    for (const char* folder : {"/usr/lib/udev/rules.d/", "/lib/udev/rules.d/", "/etc/udev/rules.d/"})
        if (exists(root, (std::string(folder) + kUdevRuleName).c_str()))
            return true;
    return false;
}

struct Problem {
    std::string text;
    std::string fix;
};

const std::string kReinstall = std::string("sudo apt-get install --reinstall ") + kPackageName;

std::string modeText(unsigned mode)
{
    char text[8];
    // Keeps the permission, setuid, setgid and sticky bits as four octal digits, so a character
    // device with mode 020660 shows "0660".
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

} // namespace

// Uses a throwaway ProgramState and a DeviceLink over the caller's ports. If TestPort fails, the
// answer goes back untouched with opened still unset.
ProbeAnswer probeDetector(serial::SerialPorts& ports, serial::Port port, bool rs232)
{
    ProbeAnswer answer;
    SilentHost host;
    device::ProgramState state;
    state.gComPort = port;
    state.gIsRS232 = rs232;
    state.gIsUSB = !rs232;
    device::LinkView view;
    device::DeviceLink device(ports, host, state, view);
    if (!device.TestPort(port))
        return answer;
    answer.opened = true;
    platform::Clock& clock = ports.clock();

    // An ONLINE model in online mode answers "s" at once with "S00..."; a
    // record of its stream may come first. Two seconds, 64 characters at most.
    ports.SerialClear(port, serial::kDirReceive);
    ports.SerialWriteByte(port, 's');
    std::string heard;
    // Waits two seconds by the ports' clock, polling every 100 ms and keeping at most 64
    // characters.
    const auto end = clock.now() + 2s;
    while (clock.now() < end && heard.size() < 64) {
        clock.sleep(100ms);
        while (ports.SerialCount(port, serial::kDirReceive) > 0 && heard.size() < 64) {
            std::uint8_t b = 0;
            ports.SerialReadByte(port, &b);
            heard.push_back(static_cast<char>(b));
        }
        // "S00" counts only at the very start or right after a newline, so the same text inside a
        // streamed record is not taken as the answer.
        if (heard.rfind("S00", 0) == 0 || heard.find("\nS00") != std::string::npos)
            break;
    }
    // Checked again, because the loop may also end on time or on the 64-character limit.
    if (heard.rfind("S00", 0) == 0 || heard.find("\nS00") != std::string::npos) {
        answer.answered = answer.online = true;
        return answer;
    }

    // RS-232 models sleep until woken.
    if (rs232)
        for (char c : {'r', 'y', 'r', 'y'}) {
            ports.SerialWriteByte(port, static_cast<std::uint8_t>(c));
            // Sends "ryry" one character per second before the version request.
            clock.sleep(1s);
        }
    // A version reply marks the detector as answered, and its text is flattened to one line as the
    // microcode.
    if (device.WriteQuirnString("v") && device.ReadQuirnString()) {
        answer.answered = true;
        answer.microcode = oneLine(state.gReply);
    }
    // Empties the receive buffer, so leftover bytes do not reach whoever opens the port next.
    ports.SerialClear(port, serial::kDirReceive);
    return answer;
}

DoctorSystem systemDoctor(platform::Registry* registry)
{
    DoctorSystem system;
    system.registry = registry;
    // Read and write access as access() judges it for the real user.
    system.mayOpen = [](const fs::path& device) { return ::access(device.c_str(), R_OK | W_OK) == 0; };
    // Falls back to the numeric uid when there is no passwd entry.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        system.userName = pw->pw_name;
    else
        system.userName = std::to_string(::getuid());
    system.groupName = [](unsigned gid) {
        const group* g = ::getgrgid(static_cast<gid_t>(gid));
        return g && g->gr_name ? std::string(g->gr_name) : std::to_string(gid);
    };
    // Each probe builds its own SerialPorts with no factory and attaches the tty's POSIX backend
    // to slot 0 by hand.
    system.probe = [](const platform::TtyChannel& tty, bool rs232) {
        serial::SerialPorts ports(platform::SystemClock::instance(), nullptr);
        ports.attach(0, std::make_unique<serial::PosixSerialBackend>(tty.devicePath));
        return probeDetector(ports, 0, rs232);
    };
    return system;
}

namespace {

// What the survey found so far: the problems to list at the end and the
// first port the detector can be used on.
struct Findings {
    // Kept in the order they were found, which is the order the final list numbers them.
    std::vector<Problem> problems;
    // Filled once, by the first port judged usable; later ports never replace it.
    std::string usable;
};

std::string portName(const platform::TtyChannel& tty, int com)
{
    // For example "/dev/ttyUSB0 (COM3)"; without a COM number above 0, only the path.
    return tty.devicePath + (com > 0 ? " (COM" + std::to_string(com) + ")" : "");
}

// The "access:" line; a port the user may not open is a problem, with the
// fix that fits: the missing rule for the detector's cable, else the group.
bool reportAccess(const DoctorSystem& system, const platform::TtyChannel& tty, bool cable, bool rule,
                  std::ostream& out, Findings& found)
{
    // With no mayOpen function set, the port is treated as one the user may not open.
    if (system.mayOpen && system.mayOpen(tty.devicePath)) {
        out << "    access:         you may open it\n";
        return true;
    }
    struct stat st {};
    std::string group = "?", owner = "?", mode = "?";
    // If stat fails, owner, group and mode are shown as "?".
    if (::stat(tty.devicePath.c_str(), &st) == 0) {
        group = system.groupName ? system.groupName(st.st_gid) : std::to_string(st.st_gid);
        const passwd* pw = ::getpwuid(st.st_uid);
        owner = pw && pw->pw_name ? pw->pw_name : std::to_string(st.st_uid);
        mode = modeText(st.st_mode);
    }
    out << "    access:         you may not open it (owner " << owner << ", group " << group << ", mode " << mode
        << ")\n";
    if (cable && !rule)
        found.problems.push_back({"You may not open " + tty.devicePath
                                      + ": the udev rule that gives the logged-in user the detector's port ("
                                      + kUdevRuleName + ") is missing.",
                                  kReinstall});
    else
        found.problems.push_back({"You may not open " + tty.devicePath + ": it belongs to the group " + group
                                      + ", and you (" + system.userName
                                      + ") are not in it. Log out and in again after the fix.",
                                  "sudo usermod -a -G " + group + " " + system.userName});
    return false;
}

// The "held open by:" line; every holder is a problem. True when nobody holds it.
bool reportHolders(const DoctorSystem& system, const platform::TtyChannel& tty, std::ostream& out,
                   Findings& found)
{
    // Looks under system.procRoot, so the survey can run against a prepared tree.
    const auto holders = holdersOf(system.procRoot, tty.devicePath);
    if (holders.empty()) {
        out << "    held open by:   nobody\n";
        return true;
    }
    out << "    held open by:  ";
    for (const auto& h : holders)
        out << " process " << h.pid << " (" << h.command << ")";
    out << "\n";
    for (const auto& h : holders)
        found.problems.push_back({tty.devicePath + " is held open by process " + std::to_string(h.pid) + " ("
                                      + h.command + "); while it is, the detector's answers go to that program."
                                      + " Close that program, or end it:",
                                  "kill " + std::to_string(h.pid)});
    return false;
}

// The "probe:" line of a free port.
void reportProbe(const DoctorSystem& system, const platform::TtyChannel& tty, bool cable, int com,
                 std::ostream& out, Findings& found)
{
    // Behind any other port (a built-in one, a USB adapter) may sleep an RS-232 model.
    const ProbeAnswer answer = system.probe ? system.probe(tty, !cable) : ProbeAnswer{};
    if (!answer.opened) {
        out << "    probe:          the port could not be opened\n";
        return;
    }
    if (!answer.answered) {
        out << "    probe:          no detector answered\n";
        // Only a detector cable that stays silent is a problem; any other port may simply have no
        // detector behind it.
        if (cable)
            found.problems.push_back({"No detector answered on the detector cable " + tty.devicePath
                                          + ": switch the detector on (a fresh battery if it stays dark), then ask "
                                            "again:",
                                      "quirn doctor --probe"});
        return;
    }
    // An online answer wins; otherwise the kind is the cable flag, the same guess that chose the
    // wake-up sequence above.
    std::string model = answer.online ? "an ONLINE model in online mode" : cable ? "a USB model" : "an RS-232 model";
    if (!answer.microcode.empty())
        model += ", \"" + answer.microcode + "\"";
    out << "    probe:          a detector answered: " << model << "\n";
    // The first port that answers becomes the result.
    if (found.usable.empty())
        found.usable = portName(tty, com);
}

// One serial port: its COM number, driver, USB identity, access, holders and,
// with --probe, what answered on it.
void reportPort(const DoctorSystem& system, const platform::TtyChannel& tty, int com, bool rule, bool probe,
                std::ostream& out, Findings& found)
{
    // Only a USB port whose vendor and product match the detector counts as its cable.
    const bool cable = tty.usb && isDetector(tty.vendor, tty.product);
    out << "  " << tty.devicePath << (com > 0 ? " (COM" + std::to_string(com) + ")" : " (no COM number)") << "\n";
    out << "    driver:         " << (tty.driver.empty() ? "none" : tty.driver) << "\n";
    if (tty.usb)
        out << "    USB:            " << tty.vendor << ":" << tty.product << ", serial "
            << (tty.serial.empty() ? "none" : tty.serial) << "\n";
    else
        out << "    USB:            no (a built-in serial port)\n";
    out << "    detector cable: " << (cable ? "yes" : "no") << "\n";

    // Access and holders are both reported, even when the first already failed, so both lines
    // always appear.
    const bool mayOpen = reportAccess(system, tty, cable, rule, out, found);
    const bool unheld = reportHolders(system, tty, out, found);
    // The driver check stands apart from access; an empty driver on a cable is reported the same
    // way.
    if (cable && tty.driver != "ftdi_sio")
        found.problems.push_back({"The detector cable " + tty.devicePath + " is served by the driver '" + tty.driver
                                      + "', not by ftdi_sio, so the suite does not take it for the detector's port.",
                                  kReinstall});

    // Only a port the user may open and nobody holds is probed or counted.
    const bool free = mayOpen && unheld;
    if (probe && free)
        reportProbe(system, tty, cable, com, out, found);
    else if (!probe && free && cable && tty.driver == "ftdi_sio" && found.usable.empty())
        found.usable = portName(tty, com);
}

// Detector cables that no driver has taken have no tty of their own.
void reportUnboundCables(const DoctorSystem& system, bool rule, bool noTtys, std::ostream& out, Findings& found)
{
    // Lists only cables that no tty lives below; cables that have one were already reported with
    // their port.
    const auto cables = detectorCables(system.sysRoot);
    for (const auto& cable : cables) {
        if (hasTty(system.sysRoot, cable.device))
            continue;
        out << "  detector cable at USB " << cable.usbName << " (serial "
            << (cable.serial.empty() ? "none" : cable.serial) << "): no driver bound, so no serial port\n";
        // With the rule present, udev is asked to apply it again; without it, the package is
        // reinstalled.
        if (rule)
            found.problems.push_back({"The detector cable at USB " + cable.usbName
                                          + " has no driver although the udev rule " + kUdevRuleName
                                          + " is installed; let udev apply it once more:",
                                      "sudo udevadm trigger --action=add --subsystem-match=usb"});
        else
            found.problems.push_back({"The detector cable at USB " + cable.usbName
                                          + " has no driver, so it has no serial port: the udev rule "
                                          + kUdevRuleName + " that makes the FTDI driver take it is missing.",
                                      kReinstall});
    }
    // The hint to plug in the cable appears only when there is neither a port nor a cable.
    if (noTtys && cables.empty())
        found.problems.push_back({"No serial port and no detector cable were found. Plug the detector's cable in, "
                                  "then ask again:",
                                  "quirn doctor"});
}

// Programs that grab new serial ports for themselves.
void reportServices(const DoctorSystem& system, bool rule, std::ostream& out, Findings& found)
{
    out << "Services that take new serial ports:\n";
    // Looks for the binaries below system.root, in the same way as the rule check.
    const bool modemManager = exists(system.root, "/usr/sbin/ModemManager");
    const bool brltty = exists(system.root, "/usr/bin/brltty") || exists(system.root, "/bin/brltty");
    out << "  ModemManager:   "
        << (!modemManager ? "not installed"
            : rule        ? "installed; the udev rule " + std::string(kUdevRuleName) + " keeps it off detector cables"
                          : "installed")
        << "\n";
    if (modemManager && !rule)
        found.problems.push_back({"ModemManager is installed: it opens new serial ports to look for modems and "
                                  "disturbs the detector; the udev rule "
                                      + std::string(kUdevRuleName) + " that keeps it off detector cables is missing.",
                                  kReinstall});
    out << "  brltty:         " << (brltty ? "installed" : "not installed") << "\n";
    if (brltty)
        found.problems.push_back({"brltty (braille displays) is installed: it takes common USB serial adapters for "
                                  "itself, such as one that connects an RS-232 detector. Remove it if you use no "
                                  "braille display:",
                                  "sudo apt-get remove brltty"});
}

} // namespace

int runDoctor(const DoctorSystem& system, bool probe, std::ostream& out)
{
    const auto ttys = platform::scanSerialTtys(system.sysRoot, system.devRoot);
    std::unique_ptr<platform::UsbDriverStandIn> standIn;
    if (system.registry) {
        standIn = std::make_unique<platform::UsbDriverStandIn>(*system.registry, system.sysRoot, system.devRoot);
        // refresh runs before the loop, so comNumberOf answers from the current scan.
        standIn->refresh();
    }
    const bool rule = ruleInstalled(system.root);
    Findings found;

    out << "Serial ports:\n";
    if (ttys.empty())
        out << "  none\n";
    for (const auto& tty : ttys)
        reportPort(system, tty, standIn ? standIn->comNumberOf(tty.name) : -1, rule, probe, out, found);
    reportUnboundCables(system, rule, ttys.empty(), out, found);
    reportServices(system, rule, out, found);

    // Problems are numbered from 1 after every section has been printed.
    if (!found.problems.empty()) {
        out << "Problems:\n";
        int n = 0;
        for (const auto& p : found.problems)
            out << "  " << ++n << ". " << p.text << "\n     fix: " << p.fix << "\n";
    }
    // Returns 0 when some port was judged usable, and 1 otherwise.
    if (!found.usable.empty()) {
        out << "Result: the detector can be used on " << found.usable << ".\n";
        return 0;
    }
    out << (probe ? "Result: no detector answered on any port.\n" : "Result: no usable detector port.\n");
    return 1;
}

} // namespace tavrix::cli
