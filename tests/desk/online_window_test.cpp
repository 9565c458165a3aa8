// The online window frmOnline among the seven windows, offscreen, in virtual
// time against the simulated detector.
#include "desk_fixture.h"

#include "online_ui/frm_online.h"

#include <QCheckBox>

namespace tavrix::test {
namespace {

// Drives the real frmOnline window among DeskFixture's windows. The helpers mirror those of the
// session test but act on the window's own members.
class OnlineWindowTest : public DeskFixture {
protected:
    online_ui::TfrmOnline& online() { return *windows->frmOnline; }
    // "Sh&ow data", then the activation the window gets when it comes up.
    void open()
    {
        main().Datenanzeigen1->trigger();
        online().FormActivate();
    }
    void tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            // Steps by the same kTickMs the window's Timer1 uses, then calls the window's tick
            // handler.
            clock.advance(std::chrono::milliseconds(online::kTickMs));
            online().Timer1Timer();
        }
    }
    void switchOnline(bool on)
    {
        // Keeps the detector's other options and changes only its online mode and a 10-second
        // interval.
        sim::DetectorOptions o = device->options();
        o.online = on;
        o.onlineIntervalSeconds = 10;
        device->setOptions(o);
    }
    std::string memoText() { return online().Memo1->toPlainText().toStdString(); }
};

TEST_F(OnlineWindowTest, ShowDataOpensTheWindowWithItsControls)
{
    // start(false) gives the connection FormActivate accepts; start(true) in the next test is
    // refused as RS-232.
    start(false);
    open();
    EXPECT_FALSE(shown(&main()));
    EXPECT_TRUE(shown(&online()));
    EXPECT_EQ(online().windowState() & Qt::WindowMinimized, 0);
    EXPECT_EQ(online().windowTitle(), "Display");
    EXPECT_EQ(online().size(), QSize(701, 475));
    EXPECT_EQ(memoText(), "Tavrix ONLINE protokol");
    EXPECT_TRUE(online().Timer1->isActive());
    EXPECT_EQ(online().Timer1->interval(), 2000);
    EXPECT_EQ(online().Memo1->editTriggers(), QAbstractItemView::NoEditTriggers);

    struct Control {
        QAbstractButton* button;
        const char* text;
        bool enabled;
    };
    auto& w = online();
    // Before switching on, only the switch, auto-save, print and quit are enabled. Delete and Save
    // come on in the off state, the device commands in the on state.
    for (const Control& c : {Control{w.Button2, "&ON/OFF", true}, Control{w.Button3, "&Delete", false},
                              Control{w.Button4, "&Store - Save", false}, Control{w.CheckBox1, "Auto-Save ON/OFF", true},
                              Control{w.Button9, "&Print via Notepad", true},
                              Control{w.Button5, "&Intermediate aquired value", false},
                              Control{w.Button6, "Intervall &10 sec.", false},
                              Control{w.Button7, "Intervall &30 sec.", false},
                              Control{w.Button8, "Intervall &60 sec.", false}, Control{w.Button1, "&Quit", true}}) {
        EXPECT_EQ(c.button->text().toStdString(), c.text);
        EXPECT_EQ(c.button->isEnabled(), c.enabled) << c.text;
    }
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_EQ(w.Shape1->brushColor(), QColor(Qt::white));
    EXPECT_EQ(w.Shape1->size(), QSize(17, 25));
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(OnlineWindowTest, Rs232TypeIsRefusedAndTheWindowMinimised)
{
    start(true);
    open();
    // On refusal the timer is not started and the window is minimised in favour of the main
    // window.
    EXPECT_FALSE(online().Timer1->isActive());
    // The main window comes back with its own start sequence after the box.
    ASSERT_FALSE(captions().empty());
    EXPECT_EQ(captions()[0], "RS-232 VERSION IS NOT -ONLINE USB- !");
    EXPECT_EQ(host.boxes()[0].text, "Only the ONLINE-USB model can be used for this functionallity ! ");
    EXPECT_NE(online().windowState() & Qt::WindowMinimized, 0);
    EXPECT_TRUE(shown(&main()));
}

TEST_F(OnlineWindowTest, SwitchSetsLampAndControls)
{
    start(false);
    open();
    auto& w = online();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(captions(), std::vector<std::string>{"How-To ..."});
    EXPECT_EQ(w.Button2->text(), "SWITCH OF&F");
    // The lamp is green at 0,128,0 while on and turns red once switched off.
    EXPECT_EQ(w.Shape1->brushColor(), QColor(0, 128, 0));
    // While on, Delete, Save and Quit are disabled and the four device commands enabled. Switching
    // off reverses both groups.
    for (QPushButton* b : {w.Button3, w.Button4, w.Button1})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton* b : {w.Button5, w.Button6, w.Button7, w.Button8})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // Switching off adds no box.
    EXPECT_EQ(captions().size(), 1u);
    EXPECT_EQ(w.Button2->text(), "&SWITCH ON");
    EXPECT_EQ(w.Shape1->brushColor(), QColor(Qt::red));
    for (QPushButton* b : {w.Button3, w.Button4, w.Button1})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton* b : {w.Button5, w.Button6, w.Button7, w.Button8})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    EXPECT_TRUE(w.CheckBox1->isChecked());
    // The check box and the session's auto-save flag change together.
    EXPECT_TRUE(w.session().autoSave());
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(w.CheckBox1->isChecked());
    EXPECT_FALSE(w.session().autoSave());
}

TEST_F(OnlineWindowTest, LiveLinesIntervalAndInterimValue)
{
    start(false);
    switchOnline(true);
    open();
    auto& w = online();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // Six ticks are 12 seconds, enough for the first 10-second record.
    tick(6);   // one cyclic record after 10 s
    QTest::mouseClick(w.Button7, Qt::LeftButton);
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    // One more tick reads the interim answer, stamped two seconds after the click lines.
    tick();
    const QStringList lines = w.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5) << memoText();
    EXPECT_TRUE(lines[1].startsWith("2008-11-20 14:05:21    Cyclically received data -> Interval : 10 sec.,  "
                                    "pulse count : "))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "2008-11-20 14:05:21    Interval was set to 30 seconds");
    EXPECT_EQ(lines[3], "2008-11-20 14:05:21    Aquired an intermediate value ");
    EXPECT_TRUE(lines[4].startsWith("2008-11-20 14:05:23    Interval 10 after ")) << lines[4].toStdString();
    // Button7 sends 2 and Button5 sends s, in click order.
    EXPECT_EQ(device->receivedText(), "2s");
}

TEST_F(OnlineWindowTest, QuitAndReopenStartsAFreshProtocol)
{
    start(false);
    switchOnline(true);
    open();
    auto& w = online();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    tick(6);
    ASSERT_GT(w.Memo1->lineCount(), 1);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    QTest::mouseClick(w.Button2, Qt::LeftButton);   // on again; Quit is disabled while on
    EXPECT_FALSE(w.close());                        // and so is the window manager's close
    EXPECT_TRUE(shown(&w));
    // Calling the handler directly still hides the window. The session stays online and its timer
    // keeps running.
    w.Button1Click();
    EXPECT_FALSE(shown(&w));
    EXPECT_TRUE(shown(&main()));
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_TRUE(w.session().online());

    // Opening again shows only the heading, while the switch still reads as on.
    open();
    EXPECT_EQ(memoText(), "Tavrix ONLINE protokol");
    EXPECT_EQ(w.Button2->text(), "SWITCH OF&F");
}

// With online display on and the window closed, its timer goes on ticking
// through the download's event pumping; the tick must not take the dump's
// bytes.
TEST_F(OnlineWindowTest, DownloadWhileOnlineDisplayIsOnStoresAnExactDump)
{
    start(false);
    open();
    online().Button2Click();
    // Auto-save is on without any file, so a tick that reached the auto-save would prompt for
    // Log-File.
    online().session().CheckBox1Click();
    online().Button1Click();
    host.fileNext(dir.file("never.txt"));
    int ticks = 0;
    // Every event pump during the download runs a tick, as the window's running timer would.
    host.onProcessEvents = [&] {
        ++ticks;
        online().Timer1Timer();
    };
    host.clear();
    download();
    host.onProcessEvents = nullptr;
    EXPECT_GT(ticks, 0);
    const std::string bytes = readFile(dir.path() / "QUIRN.DAT");
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.substr(0, sim::sampleListing().size()), sim::sampleListing());
    // The dump is the listing followed only by zero bytes up to 8192, so no tick took any of its
    // bytes.
    EXPECT_EQ(bytes.find_first_not_of('\0', sim::sampleListing().size()), std::string::npos);
    // No tick spoke during the download: neither the Log-File prompt nor an "Error".
    const auto seen = captions();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Log-File"), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Error"), 0);
}

TEST_F(OnlineWindowTest, PrintViaNotepadWritesOnlineTxtInTheWorkingFolder)
{
    start(false);
    open();
    QTest::mouseClick(online().Button9, Qt::LeftButton);
    EXPECT_EQ(readFile(dir.path() / "ONLINE.TXT"), "Tavrix ONLINE protokol\r\n");
    // The file is written in the working folder, and the opener receives exactly that path.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{dir.path() / "ONLINE.TXT"});
    EXPECT_TRUE(captions().empty());
}

// An opener that is missing or fails is said in a box, as the launcher says
// a document it cannot open.
TEST_F(OnlineWindowTest, PrintViaNotepadSaysWhenTheViewerCannotBeStarted)
{
    start(false);
    open();
    // The opener now reports failure. The file is still written before the Info box explains where
    // to find it.
    openerWorks = false;
    host.clear();
    QTest::mouseClick(online().Button9, Qt::LeftButton);
    EXPECT_EQ(readFile(dir.path() / "ONLINE.TXT"), "Tavrix ONLINE protokol\r\n");
    ASSERT_EQ(captions(), std::vector<std::string>{"Info"});
    EXPECT_EQ(lastBoxText(), "Could not open the ONLINE protocol.\nPlease navigate within your file manager to the "
                             "directory '" + dir.path().string() + "'\nand open 'ONLINE.TXT' manually.");
}

} // namespace
} // namespace tavrix::test
