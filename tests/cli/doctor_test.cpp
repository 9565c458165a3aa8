// quirn doctor on fake sysfs, /dev and /proc trees, with the simulated
// detector in virtual time for --probe: what it says in each situation, the
// fix it names, and its exit status.
#include "cli/doctor.h"
#include "cli/quirn.h"

#include "fake_sysfs.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// One computer: its trees, who may open what, and a detector to probe.
class FakeComputer {
public:
    // The members below already hold their paths, because dir is declared first and is built
    // first. The three trees must exist before any case writes into them.
    FakeComputer()
    {
        fs::create_directories(dev);
        fs::create_directories(proc);
        fs::create_directories(root);
    }

    // A complete detector cable: a USB interface with the detector's IDs, a bound tty, and its
    // /dev node. The no-driver cases call sys.usbInterface alone instead, which leaves out the
    // tty.
    void detectorCable(const std::string& tty = "ttyUSB0", const std::string& usb = "1-1")
    {
        sys.usbTty(tty, usb, "0403", "d678", "QXNJR21OA");
        writeFile(dev / tty, "");
    }
    void writeDev(const std::string& tty) { writeFile(dev / tty, ""); }
    void rule() { install("/usr/lib/udev/rules.d/60-tavrix.rules"); }
    void install(const std::string& path)
    {
        // relative_path drops the leading "/", so "/usr/sbin/ModemManager" lands under root.
        // Joining the absolute path as it is would throw root away.
        const fs::path file = root / fs::path(path).relative_path();
        fs::create_directories(file.parent_path());
        writeFile(file, "");
    }
    // Builds a /proc/<pid> entry: comm with its trailing newline, fd/5 linked to the tty, and fd/0
    // linked to /dev/null as an unrelated descriptor beside it.
    void holds(long pid, const std::string& command, const std::string& tty)
    {
        const fs::path p = proc / std::to_string(pid);
        fs::create_directories(p / "fd");
        writeFile(p / "comm", command + "\n");
        fs::create_symlink(dev / tty, p / "fd" / "5");
        fs::create_symlink("/dev/null", p / "fd" / "0");
    }

    cli::DoctorSystem system()
    {
        cli::DoctorSystem s;
        s.sysRoot = sys.root();
        s.devRoot = dev;
        s.procRoot = proc;
        s.root = root;
        // A device may be opened unless its file name is in denied. For example, inserting
        // "ttyUSB0" makes <dev>/ttyUSB0 refused, whichever folder it sits in.
        s.mayOpen = [this](const fs::path& p) { return !denied.count(p.filename().string()); };
        s.userName = "ann";
        // Every group id resolves to dialout, which is the group the permission case expects the
        // report to name.
        s.groupName = [](unsigned) { return std::string("dialout"); };
        s.registry = registry.get();
        // Each call records the tty name in probed and then builds fresh ports on the shared
        // virtual clock. Without a detector, port 0 gets no backend at all.
        s.probe = [this](const platform::TtyChannel& tty, bool rs232) {
            probed.push_back(tty.name);
            serial::SerialPorts ports(clock, nullptr);
            if (detector)
                ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, detector));
            return cli::probeDetector(ports, 0, rs232);
        };
        return s;
    }

    // Declared before sys, dev, proc, root and registry, because their initialisers use
    // dir.path().
    TempDir dir;
    FakeSysfs sys{dir.path() / "sys"};
    fs::path dev = dir.path() / "dev";
    fs::path proc = dir.path() / "proc";
    fs::path root = dir.path() / "root";
    // File names of /dev entries that mayOpen refuses.
    std::set<std::string> denied;
    // The DoctorSystem gets only a raw pointer to this registry, so the FakeComputer must outlive
    // every system() it hands out.
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    // The same clock drives the probe's ports and the simulated detector, so the probe's waiting
    // passes in virtual time and not real time.
    platform::VirtualClock clock;
    // Left null when a case sets no detector. The probe then has nothing attached to ask.
    std::shared_ptr<sim::SimulatedTavrix> detector;
    // The tty names probed, in order, so a test can check which ports were asked and which were
    // left alone.
    std::vector<std::string> probed;
};

// One situation: whether to probe, how to set up the FakeComputer, the expected exit status, and
// texts that must and must not appear.
struct DoctorCase {
    const char* label;
    bool probe;
    std::function<void(FakeComputer&)> arrange;
    int status;
    std::vector<std::string> said;      // each must appear in the report (<dev> is the /dev root)
    std::vector<std::string> notSaid;   // none of these may
};

// Names the case in gtest's messages.
void PrintTo(const DoctorCase& c, std::ostream* os)
{
    *os << c.label;
}

// The default options; the probed cases expect this to answer as "a USB model".
sim::DetectorOptions usbModel()
{
    return {};
}

// The table's texts write the /dev root as <dev>, because the test body replaces the temporary
// /dev path with that before searching.
const DoctorCase kCases[] = {
    {"no device", false, [](FakeComputer&) {}, 1,
     {"Serial ports:\n  none\n",
      "1. No serial port and no detector cable were found. Plug the detector's cable in, then ask again:\n"
      "     fix: quirn doctor\n",
      "Result: no usable detector port.\n"},
     {}},
    {"cable without driver, rule missing", false,
     [](FakeComputer& c) { c.sys.usbInterface("1-1", "0403", "d678", "QXNJR21OA"); }, 1,
     {"  detector cable at USB 1-1 (serial QXNJR21OA): no driver bound, so no serial port\n",
      "The detector cable at USB 1-1 has no driver, so it has no serial port: the udev rule 60-tavrix.rules that "
      "makes the FTDI driver take it is missing.\n     fix: sudo apt-get install --reinstall tavrix-tools\n"},
     {}},
    {"cable without driver, rule installed", false,
     [](FakeComputer& c) {
         c.rule();
         // The USB interface appears without a tty, which is the "no driver bound" situation. Once
         // the rule is installed, the advice becomes udevadm trigger instead of a reinstall.
         c.sys.usbInterface("1-1", "0403", "d678", "QXNJR21OA");
     },
     1,
     {"has no driver although the udev rule 60-tavrix.rules is installed; let udev apply it once more:\n"
      "     fix: sudo udevadm trigger --action=add --subsystem-match=usb\n"},
     {}},
    {"driver bound, no permission", false,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         // mayOpen refuses ttyUSB0 while the rule is installed, so the report blames group
         // membership and names the user and group from system().
         c.denied.insert("ttyUSB0");
     },
     1,
     {"    access:         you may not open it (owner root, group dialout, mode 0644)\n",
      "You may not open <dev>/ttyUSB0: it belongs to the group dialout, and you (ann) are not in it. Log out and "
      "in again after the fix.\n     fix: sudo usermod -a -G dialout ann\n",
      "Result: no usable detector port.\n"},
     {}},
    {"no permission, rule missing", false,
     [](FakeComputer& c) {
         c.detectorCable();
         // The same refusal without the rule is blamed on the missing rule, and the report
         // recommends the reinstall instead of usermod.
         c.denied.insert("ttyUSB0");
     },
     1,
     {"You may not open <dev>/ttyUSB0: the udev rule that gives the logged-in user the detector's port "
      "(60-tavrix.rules) is missing.\n     fix: sudo apt-get install --reinstall tavrix-tools\n"},
     {}},
    {"held by another process", false,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         // Process 4242 holds ttyUSB0 through its fd/5 link, and the report names both the pid and
         // the command from comm.
         c.holds(4242, "minicom", "ttyUSB0");
     },
     1,
     {"    held open by:   process 4242 (minicom)\n",
      "<dev>/ttyUSB0 is held open by process 4242 (minicom); while it is, the detector's answers go to that "
      "program. Close that program, or end it:\n     fix: kill 4242\n"},
     {}},
    {"modem manager present, rule missing", false,
     [](FakeComputer& c) {
         c.detectorCable();
         // ModemManager without the rule still yields advice, but the exit status stays 0, so it
         // counts as a warning and not as a failure.
         c.install("/usr/sbin/ModemManager");
     },
     0,
     {"  ModemManager:   installed\n",
      "ModemManager is installed: it opens new serial ports to look for modems and disturbs the detector; the "
      "udev rule 60-tavrix.rules that keeps it off detector cables is missing.\n"
      "     fix: sudo apt-get install --reinstall tavrix-tools\n"},
     {}},
    {"modem manager present, rule installed", false,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         // With the rule installed, ModemManager is only reported, and no "Problems:" section may
         // appear.
         c.install("/usr/sbin/ModemManager");
     },
     0, {"  ModemManager:   installed; the udev rule 60-tavrix.rules keeps it off detector cables\n"}, {"Problems:"}},
    {"braille service present", false,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         c.install("/usr/bin/brltty");
     },
     0, {"  brltty:         installed\n", "     fix: sudo apt-get remove brltty\n"}, {}},
    {"all well", false,
     [](FakeComputer& c) {
         c.rule();
         // A built-in port next to the cable: both are listed, and the result names the detector
         // cable's port, ttyUSB0.
         c.sys.uart("ttyS0", "4");
         c.writeDev("ttyS0");
         c.detectorCable();
     },
     0,
     {"  <dev>/ttyS0 (COM1)\n", "  <dev>/ttyUSB0 (COM5)\n", "    driver:         ftdi_sio\n",
      "    USB:            0403:d678, serial QXNJR21OA\n    detector cable: yes\n",
      "Result: the detector can be used on <dev>/ttyUSB0 (COM5).\n"},
     {"Problems:", "probe:"}},
    {"all well, probed", true,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         // A detector on the virtual clock gives the probe something to answer it.
         c.detector = std::make_shared<sim::SimulatedTavrix>(c.clock, usbModel());
     },
     0,
     {"    probe:          a detector answered: a USB model, \"TAVRIX Microcode V 4.12\"\n",
      "Result: the detector can be used on <dev>/ttyUSB0 (COM5).\n"},
     {"Problems:"}},
    {"online model, probed", true,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         sim::DetectorOptions o;
         o.online = true;
         c.detector = std::make_shared<sim::SimulatedTavrix>(c.clock, o);
     },
     0, {"    probe:          a detector answered: an ONLINE model in online mode\n"}, {"Problems:"}},
    {"RS-232 model on a built-in port, probed", true,
     [](FakeComputer& c) {
         // No rule and no cable, only a built-in port. The probe still finds the RS-232 model
         // there, and the status is 0.
         c.sys.uart("ttyS0", "4");
         c.writeDev("ttyS0");
         sim::DetectorOptions o;
         o.model = sim::DetectorOptions::Model::Rs232;
         c.detector = std::make_shared<sim::SimulatedTavrix>(c.clock, o);
     },
     0,
     {"    probe:          a detector answered: an RS-232 model, \"TAVRIX Microcode V 4.12\"\n",
      "Result: the detector can be used on <dev>/ttyS0 (COM1).\n"},
     {}},
    {"detector silent, probed", true,
     [](FakeComputer& c) {
         c.rule();
         c.detectorCable();
         sim::DetectorOptions o;
         // A silent detector makes the probe get no answer, which turns the status to 1 even
         // though the port itself is fine.
         o.silent = true;
         c.detector = std::make_shared<sim::SimulatedTavrix>(c.clock, o);
     },
     1,
     {"    probe:          no detector answered\n",
      "No detector answered on the detector cable <dev>/ttyUSB0: switch the detector on (a fresh battery if it "
      "stays dark), then ask again:\n     fix: quirn doctor --probe\n",
      "Result: no detector answered on any port.\n"},
     {}},
};

// Each search resumes after the inserted text, so a replacement that contains from is not
// rescanned. For example, replacing "/tmp/a/dev" with "<dev>" turns "/tmp/a/dev/ttyUSB0" into
// "<dev>/ttyUSB0".
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class DoctorSituations : public ::testing::TestWithParam<DoctorCase> {};

TEST_P(DoctorSituations, SaysWhatIsWrongAndHowToMendIt)
{
    const DoctorCase& c = GetParam();
    FakeComputer computer;
    c.arrange(computer);
    std::ostringstream out;
    const int status = cli::runDoctor(computer.system(), c.probe, out);
    // The /dev root differs with every temporary folder, so it is turned into <dev> before the
    // table's texts are searched for.
    const std::string report = replaceAll(out.str(), computer.dev.string(), "<dev>");
    EXPECT_EQ(status, c.status) << report;
    for (const auto& s : c.said)
        EXPECT_NE(report.find(s), std::string::npos) << "missing: " << s << "\nin:\n" << report;
    for (const auto& s : c.notSaid)
        EXPECT_EQ(report.find(s), std::string::npos) << "unexpected: " << s << "\nin:\n" << report;
    // Without --probe the probe hook must never run. An empty probed list shows that nothing was
    // sent to any port.
    if (!c.probe) {
        EXPECT_TRUE(computer.probed.empty()) << "without --probe nothing is sent";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DoctorSituations, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DoctorCase>& param) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores in names, so
                             // every other character becomes '_'. For example, "held by another
                             // process" becomes "held_by_another_process".
                             for (char ch : std::string(param.param.label))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The whole report of a computer with a free detector cable, a serial port
// held by a terminal program and ModemManager, probed: the exact form.
TEST(Doctor, WholeReportKeepsItsForm)
{
    FakeComputer computer;
    computer.rule();
    computer.install("/usr/sbin/ModemManager");
    computer.sys.uart("ttyS0", "4");
    computer.writeDev("ttyS0");
    // screen holds ttyS0 through fd/5, so that port is reported as held and is not probed.
    computer.holds(977, "screen", "ttyS0");
    computer.detectorCable();
    computer.detector = std::make_shared<sim::SimulatedTavrix>(computer.clock, usbModel());
    std::ostringstream out;
    EXPECT_EQ(cli::runDoctor(computer.system(), true, out), 0);
    const std::string report = replaceAll(out.str(), computer.dev.string(), "<dev>");
    // The whole report must match the golden file byte for byte, after the same <dev> replacement
    // as above.
    EXPECT_EQ(report, readFile(sourceDir() + "/tests/cli/golden/doctor_report.txt")) << report;
    // Only the free port was asked; the held one was left alone.
    EXPECT_EQ(computer.probed, std::vector<std::string>{"ttyUSB0"});
}

TEST(Doctor, RefusesUnknownArguments)
{
    std::ostringstream out, err;
    // An unknown option exits with 2 and prints the usage to standard error.
    EXPECT_EQ(cli::runQuirn({"doctor", "--probe-all"}, out, err), 2);
    EXPECT_NE(err.str().find("usage: quirn doctor [--probe]"), std::string::npos) << err.str();
}

} // namespace
} // namespace tavrix::test
