// Quirndesk's real windows on an X display (run under xvfb-run) against
// quirnsim in real time: download, calculation, saving, printing to PDF,
// clearing and clock setting, all from the windows. Prints how long the
// report took after the receive loop and the longest pause of the window's
// event handling during the download.
#include "desk_app/desk_app.h"
#include "desk_log/frm_log.h"
#include "desk_settings/port_selection.h"
#include "desk_main/qt_host.h"
#include "online_ui/frm_online.h"
#include "platform/registry.h"
#include "serial/posix_backend.h"
#include "windows/frm_info.h"
#include "temp_dir.h"
#include "quirnsim_process.h"
#include "qt_support.h"
#include "test_paths.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;


// The real host, answering every box with its default button and the file
// dialogs from a list; it notes when the receive loop last waited.
class AnsweringHost : public desk_main::QtHost {
public:
    // Every message box the program shows passes through beforeShow. Its title is recorded in
    // order, and the box is answered with the standard button that is its default, so each
    // conversation runs through without a user and its sequence of boxes can be compared
    // afterwards.
    AnsweringHost()
    {
        beforeShow = [this](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            captions.push_back(box.windowTitle().toStdString());
            return box.standardButton(box.defaultButton());
        };
    }
    // The base wait runs first and the time is taken after it returns. lastWait therefore ends up
    // as the moment the receive loop's last wait finished, and the report and status timings below
    // are measured from it.
    void waitForEvent(platform::Clock& clock, platform::Clock::TimePoint latest) override
    {
        QtHost::waitForEvent(clock, latest);
        lastWait = Steady::now();
    }
    // Names are handed out front first, one per file dialog. With the queue empty no name is
    // returned, so each test queues exactly the names its clicks will ask for.
    std::optional<std::string> askFileName(const platform::FileDialogRequest&) override
    {
        if (files.empty())
            return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
    // Titles of the boxes shown, in order; tests clear this before each step whose boxes they
    // compare.
    std::vector<std::string> captions;
    std::deque<std::string> files;
    // Stays at the clock's epoch until the first wait of a receive loop.
    Steady::time_point lastWait{};
};

// The one application of this program, on the X display.
void xApp() { tavrix::test::qtApp(tavrix::test::QtPlatform::AsGiven); }

// What the window manager is told a window is called.
std::string captionOnScreen(const QWidget& w)
{
    // Without xprop an empty string comes back, so the caller's comparison fails instead of the
    // process call failing.
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        return {};
    QProcess p;
    // xprop prints the property as one line, such as `_NET_WM_NAME(UTF8_STRING) = "..."`. The test
    // compares that whole trimmed line.
    p.start(xprop, {QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_NAME")});
    // Waits at most 5 s; whatever xprop has written by then is what gets compared.
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

// The application's title does not show up in the captions of its windows
// and boxes.
TEST(XvfbEndToEnd, CaptionsOnTheScreenAreTheWindowsOwn)
{
    xApp();
    // Only the xcb platform gives real X windows whose properties xprop can read.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed";
    // This sets the application name checked next. The windows' captions must still not contain
    // it.
    desk_app::initialiseApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tavrix Toolbox"));

    windows::TfrmInfo info;
    info.show();
    // The property can only be read from the X server once the window is mapped, hence the wait
    // for exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    EXPECT_EQ(captionOnScreen(info), "_NET_WM_NAME(UTF8_STRING) = \"Tavrix Ports and Drivers\"");
    info.hide();

    QMessageBox box;
    // The box is filled the same way the host fills the program's own boxes, so its caption on
    // screen is the one a user would see.
    desk_main::QtHost::build(box, {"Caution !", "text", platform::MsgIcon::Error, platform::MsgButtons::Ok, std::nullopt});
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(captionOnScreen(box), "_NET_WM_NAME(UTF8_STRING) = \"Caution !\"");
    box.hide();
}

TEST(XvfbEndToEnd, WholeJobFromTheWindows)
{
    // This runs in real time against the simulator process; without its binary there is nothing to
    // talk to.
    if (!fs::exists(binDir() + "/quirnsim"))
        GTEST_SKIP() << "quirnsim is not built";
    xApp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
    // Windows are hidden and shown as the job goes on, and hiding the last visible one must not
    // end the application.
    QApplication::setQuitOnLastWindowClosed(false);

    TempDir dir;
    // The simulator creates its port at com1 in the temporary folder, in RS-232 mode; the next
    // line checks that the port is there.
    QuirnsimProcess sim(dir.path() / "com1", {"--rs232"});
    ASSERT_TRUE(fs::exists(dir.path() / "com1"));
    // The registry lives in a file in the temporary folder. COM1 is mapped to the simulator's port
    // path, and the port factory reads that mapping through the registry it is given.
    auto registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", platform::Registry::Open::Create)
        ->writeText("COM1", (dir.path() / "com1").string());
    // The system clock is used here, not a virtual one, so every timeout and pause in the download
    // runs in real time.
    serial::SerialPorts ports{platform::SystemClock::instance(), serial::posixPortFactory(registry.get())};
    AnsweringHost host;
    std::vector<fs::path> opened;
    // The opener only records the paths it is given and reports success.
    desk_main::DeskContext context{host, registry.get(), ports, dir.path(), {}, platform::queryOsVersion,
                                 [&](const fs::path& p) { opened.push_back(p); return true; }};
    desk_app::DeskWindows windows(context);
    desk_main::TfrmMain& main = *windows.frmMain;
    // An exit path that ends the program would otherwise end the test process as well.
    main.onEndProgram = [] {};
    std::vector<std::pair<std::string, Steady::time_point>> statuses;
    // Each status text is stamped with the time it arrived and passed on to the main window. Those
    // stamped after lastWait are printed later as offsets from it.
    host.statusSink = [&](const std::string& t) {
        statuses.emplace_back(t, Steady::now());
        main.showStatus(t);
    };
    int setups = 0;
    // Printer setup is counted instead of showing a dialog. The print step below expects exactly
    // one call.
    main.printerSetup = [&](QPrinter&, QWidget*) { ++setups; };
    // Printing goes to a PDF in the temporary folder; its size shows that pages were actually
    // drawn.
    windows.printer->setOutputFormat(QPrinter::PdfFormat);
    windows.printer->setOutputFileName(QString::fromStdString(dir.file("printed.pdf")));
    windows.show();
    QTest::qWait(200);
    // Choosing RS-232 on the info window brings up the main window, which the next line requires.
    QTest::mouseClick(windows.frmInfo->findChild<QPushButton*>("ButtonRS232"), Qt::LeftButton);
    ASSERT_TRUE(main.isVisible());
    auto* read = main.findChild<QPushButton*>("Button2");
    ASSERT_TRUE(read->isEnabled());

    // The window's event handling, sampled every 20 ms during the download.
    Steady::time_point previous = Steady::now();
    double longestPauseMs = 0;
    bool downloading = false;
    QTimer probe;
    probe.setInterval(20);
    // Each tick measures the gap since the previous tick. A gap far above 20 ms means the event
    // loop was blocked for that long. Gaps count only while downloading is set.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Steady::now();
        if (downloading)
            longestPauseMs = std::max(longestPauseMs, std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
    });
    probe.start();
    Steady::time_point reportShown{};
    auto* memo2 = main.findChild<QPlainTextEdit*>("Memo2");
    // reportShown is updated on every change, so it ends up holding the time of the last change to
    // the report.
    QObject::connect(memo2, &QPlainTextEdit::textChanged, [&] { reportShown = Steady::now(); });

    host.captions.clear();
    const auto started = Steady::now();
    // The first wait of the loop starts the probe's account.
    QTimer::singleShot(12'000, [&] { previous = Steady::now(); downloading = true; });
    // The click returns only after the whole download, storing and evaluation, with every box
    // answered by the host.
    QTest::mouseClick(read, Qt::LeftButton);
    // Ticks after the download must not count.
    downloading = false;
    const double seconds = std::chrono::duration<double>(Steady::now() - started).count();

    // If the report is empty, the failure message shows how many boxes were answered, as a clue to
    // where the conversation stopped.
    ASSERT_FALSE(memo2->toPlainText().isEmpty()) << "captions: " << host.captions.size();
    // The evaluation's own boxes (the sample memory's counter-tube overflow) follow.
    ASSERT_GE(host.captions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(host.captions.begin(), host.captions.begin() + 3),
              (std::vector<std::string>{"Preparing the Tavrix ...", "Storing received data ...",
                                        "Save batteries energy ! Please return to measuring mode !"}));
    // Only statuses from the end of the receive loop onwards are printed, each as milliseconds
    // after lastWait.
    for (const auto& [text, at] : statuses)
        if (at >= host.lastWait)
            std::printf("  +%6.1f ms  %s\n", std::chrono::duration<double, std::milli>(at - host.lastWait).count(),
                        text.c_str());
    // The working file is always 8192 bytes, whatever length the transfer had.
    EXPECT_EQ(fs::file_size(dir.path() / "QUIRN.DAT"), 8192u);
    EXPECT_TRUE(fs::exists(dir.path() / "Quirn.txt"));
    // A time taken from reportShown, which is set by the report memo's last change.
    const double afterLoopMs = std::chrono::duration<double, std::milli>(reportShown - host.lastWait).count();
    std::printf("download %.1f s; report shown %.1f ms after the receive loop's last wait; "
                "longest pause of the window during the download %.0f ms\n",
                seconds, afterLoopMs, longestPauseMs);
    ::testing::Test::RecordProperty("report_after_loop_ms", std::to_string(afterLoopMs));
    ::testing::Test::RecordProperty("longest_pause_ms", std::to_string(longestPauseMs));

    // Save the report, print it to PDF, save the log.
    host.files = {dir.file("report.TXT")};
    // Saving the report asks for a file name, which host.files supplies.
    QTest::mouseClick(main.findChild<QPushButton*>("Button6"), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(dir.path() / "report.TXT"));
    // Printing calls printerSetup once and writes the PDF configured above.
    QTest::mouseClick(main.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_EQ(setups, 1);
    EXPECT_GT(fs::file_size(dir.path() / "printed.pdf"), 1000u);
    // Opens the log window, whose save button asks for a name next.
    main.LogFenster1Click();
    host.files = {dir.file("calc.LOG")};
    QTest::mouseClick(windows.frmLog->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(dir.path() / "calc.LOG"));
    QTest::mouseClick(windows.frmLog->findChild<QPushButton*>("Button4"), Qt::LeftButton);

    // Clear the detector, then set its clock from the computer's.
    host.captions.clear();
    // Clearing the memory runs its own sequence of boxes, each answered with its default button.
    QTest::mouseClick(main.findChild<QPushButton*>("Button5"), Qt::LeftButton);
    EXPECT_EQ(host.captions, (std::vector<std::string>{"Preparing the Tavrix ...", "Attention !", "Information",
                                                       "Keep the battery alive ! Change to measuring-mode! ",
                                                       "Please adjust the measuring rate"}));
    EXPECT_EQ(main.statusText(), "Memory was cleared !");
    host.captions.clear();
    // Triggering the action runs its handler directly, without opening a menu.
    main.findChild<QAction*>("SyncMitPC")->trigger();
    EXPECT_EQ(host.captions, (std::vector<std::string>{"Preparation to adjust date and time ...", "Microcode-Version",
                                                       "Set time on Tavrix", "Set date on Tavrix",
                                                       "Keep battery alive ! Return to measuring mode ! "}));
    EXPECT_EQ(main.statusText(), "Date and time were set !");
}

// The online window against quirnsim in online mode, linked as COM5 of the
// USB detector: live lines, the interval and interim commands, auto-save and
// ONLINE.TXT, in real time (about 30 s).
TEST(XvfbOnline, LiveLinesFromAnOnlineDetector)
{
    // The simulator must be built; the test needs it running in real time.
    if (!fs::exists(binDir() + "/quirnsim"))
        GTEST_SKIP() << "quirnsim is not built";
    xApp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
    QApplication::setQuitOnLastWindowClosed(false);

    TempDir dir;
    // The simulator presents a USB detector in online mode, sending counts every 10 s at 600
    // counts per minute.
    QuirnsimProcess sim(dir.path() / "com5", {"--usb", "--online", "--interval", "10", "--cpm", "600"});
    ASSERT_TRUE(fs::exists(dir.path() / "com5"));
    auto registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    // Besides the path for COM5, the USB-serial device keys and the serial-comm entry all name
    // COM5, so port selection can find the detector on COM5.
    registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", platform::Registry::Open::Create)
        ->writeText("COM5", (dir.path() / "com5").string());
    registry->openKey(desk_settings::kFtdiDeviceKey, platform::Registry::Open::Create)
        ->writeText("FriendlyName", "USB Serial Port (COM5)");
    registry->openKey(desk_settings::kFtdiParametersKey, platform::Registry::Open::Create)->writeText("PortName", "COM5");
    registry->openKey(desk_settings::kSerialCommKey, platform::Registry::Open::Create)->writeText("\\Device\\VCP0", "COM5");
    serial::SerialPorts ports{platform::SystemClock::instance(), serial::posixPortFactory(registry.get())};
    AnsweringHost host;
    std::vector<fs::path> opened;
    desk_main::DeskContext context{host, registry.get(), ports, dir.path(), {}, platform::queryOsVersion,
                                 [&](const fs::path& p) { opened.push_back(p); return true; }};
    desk_app::DeskWindows windows(context);
    desk_main::TfrmMain& main = *windows.frmMain;
    main.onEndProgram = [] {};
    windows.show();
    QTest::qWait(200);
    QTest::mouseClick(windows.frmInfo->findChild<QPushButton*>("ButtonUSB"), Qt::LeftButton);
    // The port watch runs asynchronously, so the test waits up to 5 s for the detector to be
    // recognised.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state().gUSBReady; }, 5000)) << "the port watch found no detector";

    online_ui::TfrmOnline& online = *windows.frmOnline;
    host.captions.clear();
    // The main window gives way to the online window; its Timer1 running shows that the online
    // session started.
    main.Datenanzeigen1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&online));
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.Timer1->isActive(); }, 5000)) << "no activation";
    EXPECT_FALSE(main.isVisible());

    QTest::mouseClick(online.Button2, Qt::LeftButton);
    // The only box so far is the how-to box, shown by Button2.
    EXPECT_EQ(host.captions, std::vector<std::string>{"How-To ..."});
    QTest::mouseClick(online.Button6, Qt::LeftButton);
    QTest::mouseClick(online.Button5, Qt::LeftButton);
    // Queued before ticking CheckBox1, whose file dialog takes this name for the auto-save file.
    host.files = {dir.file("auto.txt")};
    QTest::mouseClick(online.CheckBox1, Qt::LeftButton);
    auto memoHas = [&](const char* text) { return online.Memo1->toPlainText().contains(QString::fromUtf8(text)); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return memoHas("    Interval 10 after "); }, 8000));
    // With a 10 s interval, a cyclic line should arrive within 25 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return memoHas("    Cyclically received data -> Interval : 10 sec.,"); },
                                25000));
    EXPECT_EQ(host.captions, (std::vector<std::string>{"How-To ...", "Log-File"}));

    QTest::mouseClick(online.Button2, Qt::LeftButton);
    QTest::qWait(2500);   // one more tick saves the protocol as it stands
    // Both files are expected to hold the memo's text with CR LF line ends and a final CR LF.
    const std::string memoFile = online.Memo1->toPlainText().replace('\n', "\r\n").toStdString() + "\r\n";
    EXPECT_EQ(readFile(dir.path() / "auto.txt"), memoFile);
    // Button9 writes ONLINE.TXT and hands it to the opener, which must have been asked for nothing
    // else.
    QTest::mouseClick(online.Button9, Qt::LeftButton);
    EXPECT_EQ(readFile(dir.path() / "ONLINE.TXT"), memoFile);
    EXPECT_EQ(opened, std::vector<fs::path>{dir.path() / "ONLINE.TXT"});
    QTest::mouseClick(online.CheckBox1, Qt::LeftButton);
    // Leaving the online window shows the main window again.
    QTest::mouseClick(online.Button1, Qt::LeftButton);
    EXPECT_TRUE(main.isVisible());
    std::printf("%s\n", online.Memo1->toPlainText().toStdString().c_str());
}

} // namespace
} // namespace tavrix::test
