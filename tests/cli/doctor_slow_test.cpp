// quirn doctor --probe in real time over a pseudo-terminal: quirnsim plays
// the detector behind a fake sysfs entry whose /dev node leads to its link.
#include "cli/doctor.h"

#include "fake_sysfs.h"
#include "quirnsim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// One row of the table: the arguments handed to quirnsim, whether runDoctor probes, the exit
// status it must return, and a text that must appear somewhere in the report.
struct PtyCase {
    const char* label;
    std::vector<std::string> quirnsim;
    bool probe;
    int status;
    std::string said;
};

// gtest prints a parameter through this overload, so failure messages name the case by its label
// instead of dumping its bytes.
void PrintTo(const PtyCase& c, std::ostream* os)
{
    *os << c.label;
}

class DoctorOnPty : public ::testing::TestWithParam<PtyCase> {};

TEST_P(DoctorOnPty, ProbesTheSimulatedDetector)
{
    const PtyCase& c = GetParam();
    TempDir dir;
    FakeSysfs sys(dir.path() / "sys");
    // The fake sysfs entry reports a USB serial adapter behind ttyUSB0. The symlink made further
    // down turns /dev/ttyUSB0 into quirnsim's link, so opening the device reaches the simulator.
    sys.usbTty("ttyUSB0", "1-1", "0403", "d678", "QXNJR21OA");
    const fs::path dev = dir.path() / "dev";
    const fs::path proc = dir.path() / "proc";
    const fs::path root = dir.path() / "root";
    fs::create_directories(dev);
    fs::create_directories(proc);
    fs::create_directories(root / "usr/lib/udev/rules.d");
    // Only the rule file's presence is looked at here, so it is left empty. With it in place, the
    // report does not give the missing-rule advice.
    writeFile(root / "usr/lib/udev/rules.d/60-tavrix.rules", "");
    QuirnsimProcess quirnsim(dir.path() / "tavrix0", c.quirnsim);
    // Nothing below is meaningful without the simulator, so a failed start stops the test at once
    // instead of producing a misleading report.
    ASSERT_TRUE(quirnsim.running());
    fs::create_symlink(dir.path() / "tavrix0", dev / "ttyUSB0");

    // Starts from systemDoctor's settings and points only the four roots into the temporary
    // folder. Every other member, including the probe, stays as systemDoctor sets it, so the probe
    // really talks to quirnsim.
    cli::DoctorSystem system = cli::systemDoctor(nullptr);
    system.sysRoot = sys.root();
    system.devRoot = dev;
    system.procRoot = proc;
    system.root = root;
    std::ostringstream out;
    // The whole report is attached to each failure, so a wrong status and a missing text can both
    // be read off it.
    EXPECT_EQ(cli::runDoctor(system, c.probe, out), c.status) << out.str();
    EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
}

// The labels already hold only letters and underscores, so they serve directly as test names.
INSTANTIATE_TEST_SUITE_P(
    Table, DoctorOnPty,
    ::testing::Values(
        PtyCase{"usb_model_without_probe", {"--usb"}, false, 0,
                "Result: the detector can be used on "},
        PtyCase{"usb_model_probed", {"--usb", "--microcode", "\\r\\nTAVRIX Microcode V 4.12\\r\\n"}, true, 0,
                "    probe:          a detector answered: a USB model, \"TAVRIX Microcode V 4.12\"\n"},
        PtyCase{"online_model_probed", {"--usb", "--online"}, true, 0,
                "    probe:          a detector answered: an ONLINE model in online mode\n"},
        PtyCase{"silent_detector_probed", {"--usb", "--silent"}, true, 1, "    probe:          no detector answered\n"}),
    [](const ::testing::TestParamInfo<PtyCase>& param) { return std::string(param.param.label); });

} // namespace
} // namespace tavrix::test
