// Quirndesk's windows with the simulated detector on an in-process port, in
// virtual time: the computer's clock starts on 20 November 2008 at 14:05:09.
#pragma once

#include "desk_app/desk_app.h"
#include "desk_log/frm_log.h"
#include "desk_settings/port_selection.h"
#include "desk_settings/settings.h"
#include "platform/scripted_host.h"
#include "qt_support.h"
#include "sim/detector.h"
#include "sim/sample_memory.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ctime>

namespace tavrix::test {

// The number of pages of a PDF file as Qt writes it; 0 when it is none.
inline int pdfPages(const std::filesystem::path& file)
{
    const std::string bytes = readFile(file);
    if (bytes.rfind("%PDF", 0) != 0)
        return 0;
    int pages = 0;
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        pages += bytes.compare(at, 12, "/Type /Pages") != 0;
    return pages;
}

// Whether a PDF file's document title is `title` (ASCII), which Qt writes
// as UTF-16.
inline bool pdfTitled(const std::filesystem::path& file, const std::string& title)
{
    std::string utf16 = "/Title (\xFE\xFF";
    for (char c : title)
        utf16 += std::string(1, '\0') + c;
    return readFile(file).find(utf16 + ")") != std::string::npos;
}

// A printer set-up that the user cancels in Qt's print dialog.
inline std::function<void(QPrinter&, QWidget*)> cancelledPrintSetup()
{
    return [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        dialog.exec();
    };
}

// A printer set-up answered with printing to `file` as PDF.
inline std::function<void(QPrinter&, QWidget*)> pdfPrintSetup(const std::filesystem::path& file)
{
    return [file](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file.string()));
    };
}

// A scripted host that also keeps the file dialogs' requests.
class DialogHost : public platform::ScriptedHost {
public:
    std::optional<std::string> askFileName(const platform::FileDialogRequest& request) override
    {
        requests.push_back(request);
        return ScriptedHost::askFileName(request);
    }
    std::vector<platform::FileDialogRequest> requests;
};

// The seven windows on a store, an in-process serial library and a scripted
// host of their own, in virtual time. Fixtures plug devices into `ports` and
// then create the windows.
class DeskWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }

    // Creates the seven windows; the orderly end of the program is counted
    // in `ends`.
    void createWindows(std::function<void()> refreshDriverEntries,
                       std::function<bool(const std::filesystem::path&)> openInEditor = {})
    {
        desk_main::DeskContext context{host, registry.get(), ports, dir.path(), std::move(refreshDriverEntries),
                                     linuxOs, std::move(openInEditor)};
        context.historyFile = historyFile;
        windows = std::make_unique<desk_app::DeskWindows>(context);
        main().onEndProgram = [this] { ++ends; };
    }
    static platform::OsVersion linuxOs()
    {
        return platform::OsVersion{platform::kPlatformLinux, 6, 1, 0, "", "Linux", "6.1.0-18-amd64"};
    }

    desk_main::TfrmMain& main() { return *windows->frmMain; }
    template <typename T>
    T* control(const char* name)
    {
        T* c = main().findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static bool shown(const QWidget* w) { return !w->isHidden(); }
    // By object name, for tables of controls.
    bool shown(const char* name) { return shown(control<QWidget>(name)); }
    std::vector<std::string> captions() const { return host.captions(); }
    std::string lastBoxText() const { return host.boxes().empty() ? "" : host.boxes().back().text; }

    TempDir dir;
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    platform::VirtualClock clock{testWallStart()};
    serial::SerialPorts ports{clock, nullptr};
    DialogHost host;
    // The history Calculate feeds; empty: none, as in most tests.
    std::filesystem::path historyFile;
    std::unique_ptr<desk_app::DeskWindows> windows;
    int ends = 0;
};

class DeskFixture : public DeskWindowsTest {
protected:
    void SetUp() override
    {
        DeskWindowsTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The windows, the detector plugged in (COM1 for RS-232, COM5 for USB),
    // the connection kind chosen; the port is ready for a download.
    void start(bool rs232, sim::DetectorOptions options = sampleOptions())
    {
        if (!rs232)
            options.model = sim::DetectorOptions::Model::Usb;
        else
            options.model = sim::DetectorOptions::Model::Rs232;
        device = std::make_shared<sim::SimulatedTavrix>(clock, options);
        const serial::Port port = rs232 ? 0 : 4;
        ports.attach(port, std::make_unique<serial::InProcessSerialBackend>(clock, device));
        if (!rs232) {
            registry->openKey(desk_settings::kFtdiDeviceKey, platform::Registry::Open::Create)
                ->writeText("FriendlyName", "USB Serial Port (COM5)");
            registry->openKey(desk_settings::kFtdiParametersKey, platform::Registry::Open::Create)->writeText("PortName", "COM5");
            registry->openKey(desk_settings::kSerialCommKey, platform::Registry::Open::Create)->writeText("\\Device\\VCP0", "COM5");
        }
        createWindows([] {}, [this](const std::filesystem::path& p) {
            opened.push_back(p);
            return openerWorks;
        });
        main().printerSetup = [this](QPrinter&, QWidget*) { ++printerSetups; };
        windows->frmLog->printerSetup = main().printerSetup;
        windows->printer->setOutputFormat(QPrinter::PdfFormat);
        windows->printer->setOutputFileName(QString::fromStdString(dir.file("printed.pdf")));
        windows->show();
        QTest::mouseClick(windows->frmInfo->findChild<QPushButton*>(rs232 ? "ButtonRS232" : "ButtonUSB"),
                          Qt::LeftButton);
        if (!rs232)
            main().Timer2Timer();   // the port watch finds the detector
        host.clear();
        device->forgetReceived();
    }
    static sim::DetectorOptions sampleOptions()
    {
        sim::DetectorOptions o;
        o.listing = sim::sampleListing();
        o.clearedListing = sim::clearedSampleListing();
        return o;
    }
    // A download with every box answered OK.
    void download()
    {
        host.answerNext(platform::MsgAnswer::Ok);
        main().Button2->click();
    }

    desk_log::TfrmLog& log() { return *windows->frmLog; }
    template <typename T>
    T* logControl(const char* name)
    {
        T* c = log().findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static std::string memo(const QPlainTextEdit* memo) { return memo->toPlainText().toStdString(); }

    std::shared_ptr<sim::SimulatedTavrix> device;
    std::vector<std::filesystem::path> opened;
    bool openerWorks = true;   // what the desktop's opener answers
    int printerSetups = 0;
};

} // namespace tavrix::test
