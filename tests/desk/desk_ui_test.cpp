// Quirndesk's start-up and main window, offscreen, with a scripted host.
#include "desk_app/desk_app.h"
#include "desk_log/status_line.h"
#include "desk_settings/port_selection.h"
#include "desk_settings/settings.h"
#include "desk_main/qt_host.h"
#include "platform/scripted_host.h"
#include "desk_fixture.h"
#include "recording_view.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrix::test {
namespace {

using platform::MsgAnswer;
using platform::MsgIcon;
using platform::Registry;

// Expected ending of the main window's title once a connection kind is chosen; the RS-232 start
// test compares the tail of `windowTitle()` with it.
constexpr const char* kVersion = "Version 3.30  Rev. K5     November  2008";

// Fixture for start-up tests: unlike DeskFixture it attaches a QuietDevice backend rather than the
// simulated detector. It keeps its own refresh counter so tests can tell whether the driver-entry
// refresh ran.
class DeskTest : public DeskWindowsTest {
protected:
    // The seven windows; port 0 (COM1) leads to a device unless `noCom1`.
    void start(bool com1 = true)
    {
        // The device has to be attached before the windows exist, because choosing RS-232 probes
        // the ports while the main window is being shown.
        if (com1)
            plug(0);
        // The refresh callback only counts calls: the RS-232 start expects 0 and the USB start
        // without a driver expects 1.
        createWindows([this] { ++refreshes; });
        windows->show();
    }
    void plug(serial::Port port)
    {
        // Each call builds a fresh backend and QuietDevice for that port. Port numbers are
        // zero-based, so plug(1) is COM2 and plug(4) is COM5.
        ports.attach(port, std::make_unique<serial::InProcessSerialBackend>(clock, std::make_shared<QuietDevice>()));
    }
    void driverEntries(const std::string& com)
    {
        // Writes only the FTDI friendly name and port name, which the USB start reads to find its
        // port number. The serial map entry that marks a detector as present is left out, so tests
        // add it themselves when they simulate plugging in.
        registry->openKey(desk_settings::kFtdiDeviceKey, Registry::Open::Create)
            ->writeText("FriendlyName", "USB Serial Port (" + com + ")");
        registry->openKey(desk_settings::kFtdiParametersKey, Registry::Open::Create)->writeText("PortName", com);
    }
    void storeSettings(bool xInit, std::uint32_t rs232Com)
    {
        // Creates the settings key if needed and writes three of its values. A true `xInit` makes
        // the program treat this as a later run rather than the first one.
        auto key = registry->openKey(desk_settings::kSettingsKey, Registry::Open::Create);
        key->writeDword("xInit", xInit ? 1 : 0);
        // RS232Com is zero-based: 0 selects COM1, 2 selects COM3 and 5 selects COM6, which is
        // beyond the four COM menu items.
        key->writeDword("RS232Com", rs232Com);
        key->writeDword("USBCom", 0);
    }
    std::size_t storedValues()
    {
        auto key = registry->openKey(desk_settings::kSettingsKey, Registry::Open::Existing);
        // Returns 0 when the key does not exist yet. After a full write the key holds 11 values.
        return key ? key->values()->size() : 0;
    }
    void choose(const char* button)
    {
        // The two buttons on the information window pick RS-232 or USB; clicking one hides that
        // window and shows the main window.
        QTest::mouseClick(windows->frmInfo->findChild<QPushButton*>(button), Qt::LeftButton);
    }

    int refreshes = 0;
};

TEST_F(DeskTest, WindowsAreCreatedWithTheirCaptionsAndSizes)
{
    start();
    struct Expect {
        QWidget* window;
        const char* caption;
        int w, h;
    };
    // The main window's caption starts empty; it receives the title line only after a connection
    // kind has been chosen.
    for (const Expect& e : {Expect{windows->frmInfo.get(), "Tavrix Ports and Drivers", 842, 685},
                            Expect{windows->frmAbout.get(), "Information Window", 378, 546},
                            Expect{windows->frmChart.get(), "3-D Bargraph ", 979, 776},
                            Expect{windows->frmLog.get(), "Logging of calculation", 640, 520},
                            Expect{windows->frmDateTime.get(), "Time / Date", 243, 373},
                            Expect{windows->frmOnline.get(), "Display", 701, 475},
                            Expect{windows->frmMain.get(), "", 963, 611}}) {
        EXPECT_EQ(e.window->windowTitle().toStdString(), e.caption);
        EXPECT_EQ(e.window->size(), QSize(e.w, e.h)) << e.caption;
    }
    // Only the information window is visible at first. No box or status has reached the host yet.
    EXPECT_TRUE(windows->frmInfo->isVisible());
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(host.events().empty());
}

TEST_F(DeskTest, WindowCreatedWithTheInitialStates)
{
    start();
    EXPECT_FALSE(main().Button2->isEnabled());
    EXPECT_TRUE(main().Button5->isHidden());
    // Looked up through control<>, so a control missing under its object name fails with that name
    // reported.
    for (const char* hidden : {"ProgressBar1", "Edit1", "Edit2", "Label1", "Label2", "GroupBox3", "GroupBox4"})
        EXPECT_TRUE(control<QWidget>(hidden)->isHidden()) << hidden;
    EXPECT_FALSE(main().Button3->isEnabled());
    EXPECT_FALSE(main().Button4->isEnabled());
    EXPECT_EQ(main().ProgressBar1->maximum(), 7070);
    EXPECT_EQ(main().Label5->text(), "Initialisation ....");
    EXPECT_EQ(main().Label6->text(), "... runs ....");
    EXPECT_EQ(main().Label8->text(), "File :");
    EXPECT_EQ(main().GroupBox1->title(), "State of port and connection");
    EXPECT_EQ(main().Button2->text(), "&Read data from Tavrix");
    EXPECT_FALSE(main().SyncMitPC->isEnabled());
    EXPECT_TRUE(main().Setasdesired1->isEnabled());
    EXPECT_FALSE(main().InfoCSVDateien1->isEnabled());
    EXPECT_FALSE(main().OnlineVersion1->menuAction()->isVisible());
    EXPECT_FALSE(main().OnlineVersion1->menuAction()->isEnabled());
    EXPECT_EQ(main().N1->menuAction()->text(), "RS-232-&COM-Port");
    EXPECT_EQ(main().COMPort3->text(), "COM &3");
    EXPECT_FALSE(main().Debug1->isChecked());
    EXPECT_TRUE(main().Debugaus1->isChecked());
    EXPECT_TRUE(main().Zeilenweiseaus1->isChecked());
    EXPECT_FALSE(main().Timer1->isActive());
    EXPECT_FALSE(main().Timer2->isActive());
    // FormCreate: first start, the key made empty; the system described.
    EXPECT_TRUE(registry->keyExists(desk_settings::kSettingsKey));
    EXPECT_EQ(main().state().gPlattformID, "Linux");
    EXPECT_EQ(main().state().oOSSystemRevision, "Kein Servicepack installiert");
    EXPECT_EQ(main().evaluationState().IntervalTable.size(), 2048u);
}

// Status text is flattened to one line: each newline becomes a space, so "is \nCOM3:" shows as "is
// COM3:" with two spaces. The tooltip and statusText() keep the original text.
TEST_F(DeskTest, StatusTextsShowOnOneLineWithTheWholeTextInTheTooltip)
{
    start();
    main().show();
    QApplication::processEvents();
    const int height = main().StatusBar1->height();
    const QRect window = main().geometry();

    const std::string text = "Active COM-Port is \nCOM3:\nPlease connect your Tavrix to this port !";
    main().showStatus(text);
    QApplication::processEvents();
    EXPECT_EQ(main().StatusBar1Text->text().toStdString(), "Active COM-Port is  COM3: Please connect your Tavrix to this port !");
    EXPECT_EQ(main().StatusBar1->height(), height);
    EXPECT_EQ(main().StatusBar1Text->toolTip().toStdString(), text);
    EXPECT_EQ(main().statusText().toStdString(), text);

    // Wider than the line: cut with an ellipsis, the window keeps its size.
    const std::string wide = "There were read " + std::string(300, '7') + " bytes.\r\nThe end.";
    main().showStatus(wide);
    QApplication::processEvents();
    const QString shown = main().StatusBar1Text->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("There were read 777"))) << shown.toStdString();
    // U+2026 is the single-character ellipsis that Qt's eliding appends.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(main().StatusBar1Text->fontMetrics().horizontalAdvance(shown), main().StatusBar1Text->width());
    EXPECT_EQ(main().StatusBar1Text->toolTip().toStdString(), wide);
    EXPECT_EQ(main().StatusBar1->height(), height);
    EXPECT_EQ(main().geometry(), window);
}

TEST_F(DeskTest, Rs232StartProbesThePortsAndSelectsTheStoredOne)
{
    start();
    choose("ButtonRS232");

    EXPECT_TRUE(main().state().gIsRS232);
    EXPECT_FALSE(main().state().gIsUSB);
    EXPECT_FALSE(windows->frmInfo->isVisible());
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(main().windowTitle(), desk_main::TfrmMain::titleLine());
    EXPECT_TRUE(main().windowTitle().endsWith(kVersion));
    // The title line is the first status the host receives after RS-232 is chosen.
    EXPECT_EQ(host.statuses().front(), main().windowTitle().toStdString());
    EXPECT_TRUE(main().N1->menuAction()->isVisible());
    EXPECT_FALSE(main().OnlineVersion1->menuAction()->isVisible());
    // Only COM1 leads anywhere; the first start selects it with its box.
    EXPECT_TRUE(main().COMPort1->isEnabled());
    // Items 2 to 4 have no port attached, so probing leaves them disabled.
    for (int item : {2, 3, 4})
        EXPECT_FALSE(main().comItem(item)->isEnabled()) << item;
    EXPECT_TRUE(main().COMPort1->isChecked());
    EXPECT_EQ(captions(), std::vector<std::string>{"Tavrix COM-Port selection"});
    EXPECT_EQ(host.boxes()[0].text, "Selected COM-Port is COM1");
    EXPECT_EQ(main().Label5->text(), "Selected serial RS232-port is COM 1");
    EXPECT_TRUE(main().Button2->isEnabled());
    EXPECT_TRUE(main().SyncMitPC->isEnabled());
    EXPECT_FALSE(main().Timer2->isActive());
    // The settings are written at the end of every showing in RS-232 mode.
    EXPECT_EQ(storedValues(), 11u);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DeskTest, Rs232StartWithAStoredPortAboveComFourAsksForAChoice)
{
    // RS232Com 5 points past the four menu items. The start asks the user to choose and shows no
    // box.
    storeSettings(false, 5);
    start();
    choose("ButtonRS232");
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(main().Label5->text(), "Please choose your RS232-COM port in the menu 'COM-Port' !");
    EXPECT_EQ(main().Label6->text(), "");
    EXPECT_FALSE(main().SyncMitPC->isEnabled());
    EXPECT_FALSE(main().COMPort1->isChecked());
}

TEST_F(DeskTest, Rs232StoredPortThatFailsStillOffersTheClockItems)
{
    // RS232Com 2 is COM3, where nothing is attached. The port error box appears and the download
    // is disabled, yet the clock menu items stay enabled.
    storeSettings(false, 2);
    start();
    choose("ButtonRS232");
    EXPECT_EQ(captions(), std::vector<std::string>{"COM-Port-Fehler"});
    EXPECT_FALSE(main().Button2->isEnabled());
    EXPECT_FALSE(main().RohDatenLaden1->isEnabled());
    EXPECT_TRUE(main().SyncMitPC->isEnabled());
    EXPECT_TRUE(main().Setasdesired1->isEnabled());
    EXPECT_FALSE(main().COMPort3->isEnabled());
}

TEST_F(DeskTest, ComMenuSelectionChangesTheEnabling)
{
    // No device on COM1 but one on COM2. The first start's default of COM1 therefore fails, while
    // COM2's menu item stays enabled.
    start(false);
    plug(1);
    choose("ButtonRS232");   // COM1 fails: its box, the four disabled
    ASSERT_EQ(captions(), std::vector<std::string>{"COM-Port-Fehler"});
    EXPECT_TRUE(main().COMPort2->isEnabled());

    main().COMPort2->trigger();
    EXPECT_EQ(host.boxes().back().text, "Active COM-Port is \nCOM2:\nPlease connect your Tavrix to this port !");
    EXPECT_TRUE(main().COMPort2->isChecked());
    for (QAction* item : {main().SyncMitPC, main().Setasdesired1, main().RohDatenLaden1})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_TRUE(main().Button2->isEnabled());
    // Zero-based again: COM2 is stored as 1.
    EXPECT_EQ(main().state().RS232Com, 1);
}

TEST_F(DeskTest, UsbStartWithoutDriverEndsTheProgram)
{
    // Without driver entries the USB start ends the program. The end is counted through
    // onEndProgram in `ends`, the interval table is emptied and the refresh runs once.
    start();
    choose("ButtonUSB");
    EXPECT_TRUE(main().state().gIsUSB);
    EXPECT_EQ(captions(), std::vector<std::string>{"No Tavrix USB-drivers found, please install !"});
    EXPECT_TRUE(main().programEnded());
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(main().Timer2->isActive());
    EXPECT_TRUE(main().evaluationState().IntervalTable.empty());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(DeskTest, UsbStartStartsThePortWatchAndWritesNothing)
{
    driverEntries("COM5");
    start();
    choose("ButtonUSB");
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_FALSE(main().N1->menuAction()->isVisible());
    EXPECT_FALSE(main().N1->menuAction()->isEnabled());
    EXPECT_TRUE(main().OnlineVersion1->menuAction()->isVisible());
    EXPECT_TRUE(main().OnlineVersion1->menuAction()->isEnabled());
    EXPECT_TRUE(main().Timer2->isActive());
    // The port number 5 is taken from the "COM5" driver entries.
    EXPECT_EQ(main().state().gUSBComNr, 5);
    // Unlike RS-232, the USB start leaves the settings key without values.
    EXPECT_EQ(storedValues(), 0u);

    // A tick with the detector on COM5.
    registry->openKey(desk_settings::kSerialCommKey, Registry::Open::Create)->writeText("\\Device\\VCP0", "COM5");
    // Both the serial map entry and the device on port 4 (COM5) are needed before a port watch
    // tick reports the USB port ready.
    plug(4);
    main().Timer2Timer();
    EXPECT_EQ(main().Label5->text(), "Your initialized USB-port is COM 5");
    EXPECT_EQ(main().Label6->text(), "The application is now ready to communicate.");
    EXPECT_TRUE(main().Button2->isEnabled());
    EXPECT_TRUE(main().SyncMitPC->isEnabled());
    EXPECT_TRUE(main().state().gUSBReady);

    // The detector unplugged: the map loses its channel.
    registry->openKey(desk_settings::kSerialCommKey, Registry::Open::Existing)->deleteValue("\\Device\\VCP0");
    main().Timer2Timer();
    EXPECT_EQ(main().Label5->text(), "No USB-port is initialized yet !");
    EXPECT_EQ(main().Label7->text(), "Searching a Tavrix connected to USB-port ...");
    EXPECT_FALSE(main().Button2->isEnabled());
    EXPECT_FALSE(main().Setasdesired1->isEnabled());
}

// A tick shows what it changed before it returns; a tick that changes
// nothing paints nothing.
TEST_F(DeskTest, PortWatchTickPaintsItsChangesAtOnceAndIdleTicksNothing)
{
    // Counts paint events reaching Label5. Returning false lets every event through, so the label
    // still paints normally.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    driverEntries("COM5");
    start();
    choose("ButtonUSB");
    // An unexposed window would never paint, which would make both paint counts meaningless.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    // Flushes the paints left over from showing before the counter is attached.
    QApplication::processEvents();
    main().Label5->installEventFilter(&counter);

    registry->openKey(desk_settings::kSerialCommKey, Registry::Open::Create)->writeText("\\Device\\VCP0", "COM5");
    plug(4);
    main().Timer2Timer();
    EXPECT_EQ(main().Label5->text(), "Your initialized USB-port is COM 5");
    // No processEvents ran between the tick and this check, so the paint must have happened inside
    // Timer2Timer itself.
    EXPECT_GE(counter.paints, 1);

    // Flushes any queued paint and resets the counter. The second tick, which changes nothing,
    // must then paint nothing even after events are processed.
    QApplication::processEvents();
    counter.paints = 0;
    main().Timer2Timer();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(DeskTest, DownloadWithoutReplyEndsWithTheRs232ErrorBox)
{
    start();
    choose("ButtonRS232");
    host.clear();
    // Answers the box that comes before the transfer. The QuietDevice gives no reply, so the read
    // ends in the "Error" box.
    host.answerNext(MsgAnswer::Ok);
    main().Button2->click();
    // The progress controls were shown for the transfer; the read failed.
    EXPECT_FALSE(main().ProgressBar1->isHidden());
    EXPECT_TRUE(main().GroupBox3->isHidden());
    EXPECT_TRUE(main().Button2->isEnabled());
    EXPECT_FALSE(main().Button3->isEnabled());
    EXPECT_EQ(captions().back(), "Error");
    EXPECT_EQ(main().Label8->text(), "");
    EXPECT_FALSE(main().Timer1->isActive());
}

// Quitting: by closing the window (A) or through the menu (B).
struct QuitCase {
    const char* title;
    bool menu;
    bool xInitStored;
    MsgAnswer answer;
    const char* caption;   // "" when nothing is asked
    bool ends;
    // 0 means the count must equal what was stored before quitting.
    std::size_t written;   // values in the settings key afterwards
};

// Lets gtest print a failing case by its title rather than as raw bytes.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.title; }

class QuitTest : public DeskTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, Quit)
{
    const QuitCase& c = GetParam();
    if (c.xInitStored)
        storeSettings(true, 0);
    start();
    // Showing the main window with neither kind chosen writes nothing and probes nothing, so
    // `before` is the baseline for the check at 572.
    main().show();   // neither kind chosen: the showing changes nothing else
    const std::size_t before = storedValues();
    host.clear();
    host.answerNext(c.answer);
    if (c.menu)
        main().ProgrammBeenden1->trigger();
    else
        main().close();

    // An empty caption means no box is expected at all.
    EXPECT_EQ(captions(), c.caption[0] ? std::vector<std::string>{c.caption} : std::vector<std::string>{});
    EXPECT_EQ(main().programEnded(), c.ends);
    // Closing with Yes hides the main window. Quitting through the menu leaves it visible even
    // when the program ends.
    EXPECT_EQ(main().isVisible(), c.menu || !c.ends);
    EXPECT_EQ(storedValues(), c.written == 0 ? before : c.written);
    if (c.written != 0) {
        auto xInit = registry->openKey(desk_settings::kSettingsKey, Registry::Open::Existing)->readDword("xInit");
        EXPECT_EQ(xInit.value, 1u);
    }
    if (c.menu && !c.ends) {
        EXPECT_EQ(host.lastStatus(), "    No, I want to continue ! ....");
    }
    if (!c.menu && c.caption[0]) {
        EXPECT_EQ(host.boxes()[0].text, "Do you really want to quit the software ? !\nDon't forget to save your data !");
        EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Warning);
    }
    if (c.menu && c.caption[0]) {
        EXPECT_EQ(host.statuses().front(), "    Do you want to quit ? ....");
        EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
    }
}

// A close always asks with a Warning box, while the menu asks only on a first run. On a later run
// the queued No goes unused: the program ends and writes all 11 values.
INSTANTIATE_TEST_SUITE_P(
    Procedures, QuitTest,
    ::testing::Values(QuitCase{"CloseNo", false, false, MsgAnswer::No, "Warning", false, 0},
                      QuitCase{"CloseYesFirstRunWritesNothing", false, false, MsgAnswer::Yes, "Warning", true, 0},
                      QuitCase{"CloseYesLaterRunWrites", false, true, MsgAnswer::Yes, "Warning", true, 11},
                      QuitCase{"MenuFirstRunNo", true, false, MsgAnswer::No, "Do you really want to quit ?", false, 0},
                      QuitCase{"MenuFirstRunYesWrites", true, false, MsgAnswer::Yes, "Do you really want to quit ?",
                               true, 11},
                      QuitCase{"MenuLaterRunAsksNothing", true, true, MsgAnswer::No, "", true, 11}),
    [](const ::testing::TestParamInfo<QuitCase>& param) { return std::string(param.param.title); });

TEST_F(DeskTest, ChartNeedsTwoDataSets)
{
    start();
    main().show();
    host.clear();
    // An IntervalCount of 1 refuses the chart with the error box and keeps the main window. At 2
    // the chart window replaces the main window and no further box appears.
    main().evaluationState().IntervalCount = 1;
    main().Button7Click();
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(host.boxes()[0].text,
              "The amount of data in not enough to draw a digramm !\n\nYou need at least 3 sets of data!");
    EXPECT_TRUE(main().isVisible());

    main().evaluationState().IntervalCount = 2;
    main().Button7Click();
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(windows->frmChart->isVisible());
    EXPECT_EQ(host.boxes().size(), 1u);
}

// The chart window gives the main window back: its showing runs again,
// port probing and the selection box included.
TEST_F(DeskTest, ReturningFromTheChartSelectsThePortAgain)
{
    start();
    choose("ButtonRS232");
    // Clears the host so that only the boxes and statuses caused by returning from the chart are
    // checked.
    host.clear();
    main().evaluationState().IntervalCount = 2;
    main().Button7Click();
    ASSERT_FALSE(main().isVisible());
    windows->frmChart->close();

    EXPECT_FALSE(windows->frmChart->isVisible());
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(captions(), std::vector<std::string>{"Tavrix COM-Port selection"});
    EXPECT_EQ(host.boxes()[0].text, "Selected COM-Port is COM1");
    const auto statuses = host.statuses();
    EXPECT_EQ(statuses.front(), main().windowTitle().toStdString());
    // Finding this status shows that returning from the chart probed COM1 again.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "    COM1: Testing COM-Port ...."), statuses.end());
    EXPECT_TRUE(main().COMPort1->isChecked());
}

// The information window reads the stored settings again: a port chosen in
// the menu but not yet stored gives way to the stored one.
TEST_F(DeskTest, InformationWindowBringsBackTheStoredPort)
{
    start();
    // A device on COM3 keeps that menu item enabled, so triggering it moves RS232Com to 2 without
    // storing it.
    plug(2);
    choose("ButtonRS232");   // COM1 selected and stored
    main().COMPort3->trigger();
    ASSERT_EQ(main().state().RS232Com, 2);
    windows->frmAbout->show();
    // Showing the About window reloads the settings and restores the stored value 0 (COM1).
    EXPECT_EQ(main().state().RS232Com, 0);
    windows->frmAbout->hide();
}

TEST_F(DeskTest, CsvInformation)
{
    start();
    main().InfoCSVDateien1Click();
    ASSERT_EQ(captions(), std::vector<std::string>{"How to import QX-data into (c) Microsoft-Excel"});
    EXPECT_EQ(host.boxes()[0].text,
              "Open the file explorer.\nNavigate to the Tavrix folder.\nThere you find files with '.CSV'-extension.\n\n"
              "Please open these files with (c)Microsoft-Excel\nvia  'File Open'\nand the ' \".CSV\"-file '-option\n"
              "for the filetype.\n\nYou can't open them as '.XLS'-files !!!");
}

TEST_F(DeskTest, SecondCopyIsTurnedAwayAndTheFirstKeepsRunning)
{
    std::unique_ptr<platform::NamedMutex> first;
    // The first call succeeds with no value and hands back the held mutex.
    ASSERT_FALSE(desk_app::checkSingleInstance(host, first).has_value());
    ASSERT_TRUE(first);
    EXPECT_TRUE(host.events().empty());

    std::unique_ptr<platform::NamedMutex> second;
    // The second call returns 0, leaves its pointer empty and shows the "Caution !" box.
    EXPECT_EQ(desk_app::checkSingleInstance(host, second), 0);
    EXPECT_FALSE(second);
    ASSERT_EQ(captions(), std::vector<std::string>{"Caution !"});
    EXPECT_EQ(host.boxes()[0].text, "You already startet one instance !\n\nThe software can be run only once at a time !");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);

    // The first copy still holds its mutex.
    auto result = platform::NamedMutex::Result::Failed;
    // Creating the named mutex again fails with AlreadyExists while `first` still holds it.
    EXPECT_FALSE(platform::NamedMutex::create(desk_app::kMutexName, result));
    EXPECT_EQ(result, platform::NamedMutex::Result::AlreadyExists);
}

TEST(QtHost, BuildsTheBoxAndTakesTheAnswer)
{
    qtApp();
    desk_main::QtHost host;
    std::string seen;
    // The hook inspects the built box and returns the answer itself, so no modal loop runs. The
    // plain-text format keeps "<b>" literal, as the caption|text check at 702 shows.
    host.beforeShow = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        seen = box.windowTitle().toStdString() + "|" + box.text().toStdString();
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        return QMessageBox::No;
    };
    EXPECT_EQ(host.messageBox({"Do you really want to quit ?", "a <b>\nb", MsgIcon::Error,
                               platform::MsgButtons::YesNo, std::nullopt}),
              MsgAnswer::No);
    EXPECT_EQ(seen, "Do you really want to quit ?|a <b>\nb");

    std::string status;
    host.statusSink = [&](const std::string& t) { status = t; };
    host.setStatus("    Checking available COM-Ports  ....");
    EXPECT_EQ(status, "    Checking available COM-Ports  ....");
    // A filter of alternating description|pattern pairs becomes Qt's ";;"-separated form with each
    // pattern in parentheses.
    EXPECT_EQ(desk_main::QtHost::qtFilter("Raw data (*.DAT)|*.DAT|All files|*.*"), "Raw data (*.DAT);;All files (*.*)");
}

// The window manager writes a box's caption in its title font, often bold,
// beside the window's icon and its three buttons (each at least 16 pixels):
// a box with a short text is still wide enough for the whole caption.
TEST(QtHost, BoxIsWideEnoughForItsCaption)
{
    qtApp();
    // The title font is approximated by the MDI title bar font made bold.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    for (const char* caption : {"Tavrix COM-Port selection", "Save batteries energy ! Please return to measuring mode !",
                                "Keep the battery alive ! Change to measuring-mode! ", "Error"}) {
        QMessageBox box;
        desk_main::QtHost::build(box, {caption, "Done.", MsgIcon::Information, platform::MsgButtons::Ok, std::nullopt});
        box.show();
        QApplication::processEvents();
        // 4 * 16 covers the icon and three title buttons at 16 pixels each. The box must be at
        // least that much wider than its caption's advance in the title font.
        EXPECT_GE(box.width(), title.horizontalAdvance(QString::fromUtf8(caption)) + 4 * 16) << caption;
        box.hide();
    }
}

} // namespace
} // namespace tavrix::test
