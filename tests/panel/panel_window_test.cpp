// Quirnpanel's window Form1 offscreen, with a fake service manager: the
// opening's waits in virtual time, the pause after a start or stop short
// unless a test looks at it. The timers are set far out and the tests tick
// them by hand (tick1 only while Timer1 is on, as the timer would).
#include "panel_ui/frm_panel.h"
#include "platform/registry.h"
#include "watch/exchange_key.h"

#include "fake_service.h"
#include "qt_support.h"
#include "temp_dir.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavrix::panel_ui::PanelContext;
using tavrix::panel_ui::TForm1;
using tavrix::platform::Registry;
using tavrix::platform::ServiceState;
using tavrix::watch::kExchangeKeyPath;

using tavrix::test::qtApp;

// Lets the window's events run until `done` holds; false when it does not
// within a generous bound (a hang, not a measurement).
template <typename Pred>
bool serveUntil(Pred done)
{
    // Wall-clock bound: a wait that ends here is a hang.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        // At most 10 ms of events per pass, then a short sleep so the loop does not spin while a
        // worker thread answers.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Members are destroyed in reverse order, so form goes before the clock, manager and registry it
// uses, and registry before the directory holding its file.
struct PanelWindowTest : ::testing::Test {
    PanelWindowTest() { qtApp(); }

    tavrix::test::TempDir dir;
    std::unique_ptr<Registry> registry = tavrix::platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    tavrix::test::FakeServiceManager manager;
    tavrix::platform::VirtualClock clock;
    std::vector<QString> failures;
    std::unique_ptr<TForm1> form;

    // Most tests start with an empty exchange key present; the test without it deletes it.
    void SetUp() override { createKey(); }

    // Create also opens an existing key, so a later call adds values to the key made in SetUp.
    void createKey(const std::vector<std::pair<std::string, std::string>>& values = {})
    {
        auto key = registry->openKey(kExchangeKeyPath, Registry::Open::Create);
        ASSERT_TRUE(key);
        for (const auto& [name, value] : values)
            ASSERT_TRUE(key->writeText(name, value));
    }
    std::string keyValue(const std::string& name)
    {
        auto key = registry->openKey(kExchangeKeyPath, Registry::Open::Existing);
        // "<no key>" tells a missing key apart from an empty value.
        return key ? key->readText(name).value : "<no key>";
    }
    void setValue(const std::string& name, const std::string& value)
    {
        ASSERT_TRUE(registry->openKey(kExchangeKeyPath, Registry::Open::Existing)->writeText(name, value));
    }

    // controlWait defaults to 1 ms so the pause after a start or stop is short; storeFailed
    // collects the texts in failures for the tests to check.
    void open(std::chrono::milliseconds controlWait = 1ms, Registry* store = nullptr)
    {
        PanelContext c;
        c.registry = store ? store : registry.get();
        c.openService = manager.opener();
        c.clock = &clock;
        c.controlWait = controlWait;
        c.storeFailed = [this](QWidget&, const QString& text) { failures.push_back(text); };
        form = std::make_unique<TForm1>(std::move(c));
        // An hour apart, so the timers never fire on their own and the tests tick them by hand.
        form->Timer1->setInterval(std::chrono::hours(1));
        form->Timer2->setInterval(std::chrono::hours(1));
    }
    // One Timer2 tick and its answer.
    void tick2()
    {
        // The status request runs on the worker; serviceBusy stays true until its answer has been
        // applied.
        form->Timer2Timer();
        ASSERT_TRUE(serveUntil([this] { return !form->serviceBusy(); }));
    }
    void tick1()
    {
        // Ticks only while Timer1 runs, as the real timer would.
        if (form->Timer1->isActive())
            form->Timer1Timer();
    }
    void press(QPushButton* button)
    {
        // Asserting first means a test that presses a locked button fails here; a click on a
        // disabled QPushButton does nothing.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
        ASSERT_TRUE(serveUntil([this] { return !form->serviceBusy(); }));
    }
    // Enabled states of Button1..Button4 and Edit1..Edit4.
    std::string enabling() const
    {
        std::string s;
        for (QWidget* w : {static_cast<QWidget*>(form->Button1), static_cast<QWidget*>(form->Button2),
                           static_cast<QWidget*>(form->Button3), static_cast<QWidget*>(form->Button4)})
            s += w->isEnabled() ? '1' : '0';
        s += ' ';
        for (QWidget* w : {form->Edit1, form->Edit2, form->Edit3, form->Edit4})
            s += w->isEnabled() ? '1' : '0';
        return s;
    }
};

// Key filled first; the window is built directly rather than through open(), so its timers keep
// their real intervals and run.
TEST_F(PanelWindowTest, ShowsItsControlsAndTheKeyAsCreated)
{
    createKey({{"REQ_COMNUM", "5"}, {"REQ_INTERVALL", "2"}, {"REQ_LOGFILEPATH", "/var/log/q"},
               {"REQ_LOGFILETYPE", "1"}, {"REQ_STATUS", ""}, {"RES_COUNTER", "41"}, {"RES_INTERVALL", "30"},
               {"RES_PULSES", "17"}, {"RES_SERVICE_MESSAGE", "msg"}, {"RES_SERVICE_TIMESTAMP", "2004-11-23 14:05:09"},
               {"RES_TS", "2004-11-23 14:05:00"}, {"RES_TSOLD", "2004-11-23 14:04:30"}});
    PanelContext c;
    c.registry = registry.get();
    c.openService = manager.opener();
    c.clock = &clock;
    TForm1 window(std::move(c));
    EXPECT_EQ(window.objectName(), "Form1");
    EXPECT_TRUE(window.windowTitle().contains("Quirnpanel"));
    EXPECT_TRUE(window.windowTitle().contains("V 1.1"));
    EXPECT_EQ(window.size(), QSize(711, 378));
    EXPECT_EQ(window.GroupBox1->title(), "REQUEST (REQ_)");
    EXPECT_EQ(window.GroupBox2->title(), "RESULT (RES_)");
    EXPECT_EQ(window.Button1->text(), "Store &data");
    EXPECT_EQ(window.Button2->text(), " &Acyclically request on interstatus");
    EXPECT_EQ(window.Button3->text(), "Start &service");
    EXPECT_EQ(window.Button4->text(), "Sto&p service");
    EXPECT_EQ(window.Button1->parentWidget(), window.GroupBox1);
    EXPECT_EQ(window.Timer1->interval(), 1100);
    EXPECT_EQ(window.Timer2->interval(), 1000);
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_TRUE(window.Timer2->isActive());
    // Empty until the first status answer.
    EXPECT_TRUE(window.statusText().isEmpty());
    EXPECT_FALSE(window.refreshing());

    // Edit8, the message, is the only RES_ field that is not read-only.
    const struct {
        QLabel* label;
        QLineEdit* edit;
        const char* name;
        const char* shown;
        bool readOnly;
    } rows[] = {
        {window.Label1, window.Edit1, "REQ_COMNUM", "5", false},
        {window.Label2, window.Edit2, "REQ_INTERVALL", "2", false},
        {window.Label3, window.Edit3, "REQ_LOGFILEPATH", "/var/log/q", false},
        {window.Label4, window.Edit4, "REQ_LOGFILETYPE", "1", false},
        {window.Label5, window.Edit5, "RES_COUNTER", "41", true},
        {window.Label6, window.Edit6, "RES_INTERVALL", "30", true},
        {window.Label7, window.Edit7, "RES_PULSES", "17", true},
        {window.Label8, window.Edit8, "RES_SERVICE_MESSAGE", "msg", false},
        {window.Label9, window.Edit9, "RES_SERVICE_TIMESTAMP", "2004-11-23 14:05:09", true},
        {window.Label10, window.Edit10, "RES_TS", "2004-11-23 14:05:00", true},
        {window.Label11, window.Edit11, "RES_TSOLD", "2004-11-23 14:04:30", true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.label->text(), r.name);
        EXPECT_EQ(r.edit->text(), r.shown) << r.name;
        EXPECT_EQ(r.edit->isReadOnly(), r.readOnly) << r.name;
    }
    // Until the first status tick: storing off, the interim request on.
    EXPECT_FALSE(window.Button1->isEnabled());
    EXPECT_TRUE(window.Button2->isEnabled());
    EXPECT_FALSE(window.Button3->isEnabled());
    EXPECT_FALSE(window.Button4->isEnabled());
    for (QLineEdit* e : {window.Edit1, window.Edit2, window.Edit3, window.Edit4})
        EXPECT_TRUE(e->isEnabled());
}

// A running service leaves only the interim request and stop enabled, locks the four request
// fields and turns on refreshing, so tick1 copies RES_ values from the key.
TEST_F(PanelWindowTest, ARunningServiceLocksTheRequestsAndItsValuesRefresh)
{
    manager.setState(ServiceState::Running);
    open();
    tick2();
    EXPECT_EQ(form->statusText(), "Service running !");
    EXPECT_EQ(enabling(), "0101 0000");
    EXPECT_TRUE(form->refreshing());
    setValue("RES_PULSES", "123");
    setValue("RES_TS", "2004-11-23 14:05:09");
    tick1();
    EXPECT_EQ(form->Edit7->text(), "123");
    EXPECT_EQ(form->Edit10->text(), "2004-11-23 14:05:09");

    // Once stopped: store and start enabled, fields unlocked, and tick1 no longer copies values.
    manager.setState(ServiceState::Stopped);
    tick2();
    EXPECT_EQ(form->statusText(), "Service not running !");
    EXPECT_EQ(enabling(), "1010 1111");
    EXPECT_FALSE(form->refreshing());
    setValue("RES_PULSES", "124");
    tick1();
    EXPECT_EQ(form->Edit7->text(), "123") << "no refresh while the service does not run";
}

// Short real intervals let the timers fire on their own with no manual tick.
TEST_F(PanelWindowTest, TheTimersDriveTheRefreshByThemselves)
{
    manager.setState(ServiceState::Running);
    open();
    form->Timer1->setInterval(20);
    form->Timer2->setInterval(10);
    ASSERT_TRUE(serveUntil([this] { return form->refreshing(); }));
    setValue("RES_PULSES", "77");
    EXPECT_TRUE(serveUntil([this] { return form->Edit7->text() == "77"; }));
}

// After a stop from the panel, Timer1 keeps running until the service's last message shows, then
// turns off; a start by another tool sets refreshing again but does not restart Timer1.
TEST_F(PanelWindowTest, AfterAStopFromThePanelAStartElsewhereLeavesTheValuesFrozen)
{
    manager.setState(ServiceState::Running);
    open();
    tick2();
    press(form->Button4);
    EXPECT_EQ(form->statusText(), "Service was stopped !");
    EXPECT_EQ(manager.state(), ServiceState::Stopped);

    // The values follow the service to its last message, then freeze.
    EXPECT_TRUE(form->Timer1->isActive());
    setValue("RES_SERVICE_MESSAGE", "Quirn-Online-Service ist beendet !");
    tick1();
    EXPECT_EQ(form->Edit8->text(), "Quirn-Online-Service ist beendet !");
    EXPECT_FALSE(form->Timer1->isActive());

    manager.setState(ServiceState::Running);   // started with another tool
    tick2();
    EXPECT_EQ(form->statusText(), "Service running !");
    EXPECT_TRUE(form->refreshing());
    setValue("RES_PULSES", "500");
    tick1();
    EXPECT_NE(form->Edit7->text(), "500") << "Timer1 stays off";

    // A start from the panel (already running counts as started) switches it on again.
    manager.setState(ServiceState::Stopped);
    // Lets the window see Stopped so that Button3 is enabled; the state set next makes the start
    // answer AlreadyRunning, which counts as started.
    tick2();
    manager.setState(ServiceState::Running);
    press(form->Button3);
    EXPECT_EQ(form->statusText(), "Service was started !");
    EXPECT_TRUE(form->Timer1->isActive());
    // The status tick sets refreshing again before tick1 copies the value.
    tick2();
    tick1();
    EXPECT_EQ(form->Edit7->text(), "500");
}

// A stop's last message may land after the stop was answered: the values
// follow it for ten seconds at most, then freeze as before.
TEST_F(PanelWindowTest, AfterAStopTheValuesFollowUntilTheLastMessageForTenSecondsAtMost)
{
    // The message is not the last one, so after the stop the values keep following it.
    manager.setState(ServiceState::Running);
    open();
    tick2();
    setValue("RES_SERVICE_MESSAGE", "Quirn-Online-Service ist aktiv");
    press(form->Button4);
    tick2();
    EXPECT_EQ(form->statusText(), "Service not running !");
    setValue("RES_PULSES", "9");
    tick1();
    EXPECT_EQ(form->Edit7->text(), "9") << "refreshed after the stop";
    EXPECT_TRUE(form->Timer1->isActive()) << "no last message yet";
    // 9 s after the stop: still following.
    clock.advance(9s);
    setValue("RES_PULSES", "10");
    tick1();
    EXPECT_EQ(form->Edit7->text(), "10");
    EXPECT_TRUE(form->Timer1->isActive());
    // At exactly 10 s the tick turns Timer1 off without copying, so Edit7 keeps 10.
    clock.advance(1s);
    setValue("RES_PULSES", "11");
    tick1();
    EXPECT_FALSE(form->Timer1->isActive()) << "ten seconds after the stop";
    EXPECT_EQ(form->Edit7->text(), "10");
}

// A start that the manager accepted although the service stopped at once
// (no requests yet): the display shows the service's own message.
TEST_F(PanelWindowTest, AStartThatStopsAtOnceShowsTheServicesMessage)
{
    // Written in the single-byte form the service uses; the display is compared with its UTF-8
    // form.
    const std::string message = "Stop wegen fehlender Eintr\xE4ge in REQ_XXX in Registry !";
    // The start answers Ok but the state stays stopped.
    manager.endAtOnce(true);
    open();
    tick2();
    press(form->Button3);
    EXPECT_EQ(form->statusText(), "Service was started !");
    setValue("RES_SERVICE_MESSAGE", message);   // as the service writes it
    tick2();
    EXPECT_EQ(form->statusText(), "Service not running !");
    EXPECT_FALSE(form->refreshing());
    // Within ten seconds of the start, a tick still copies the message.
    tick1();
    EXPECT_EQ(form->Edit8->text(), QString::fromUtf8("Stop wegen fehlender Einträge in REQ_XXX in Registry !"));
    // Ten seconds on, a stopped service's values are left alone again.
    clock.advance(10s);
    tick1();
    setValue("RES_SERVICE_MESSAGE", "later");
    tick1();
    EXPECT_NE(form->Edit8->text(), "later");
    EXPECT_TRUE(form->Timer1->isActive());
}

// The message field is narrower than most messages: its tooltip holds the
// whole text, also after a refresh.
TEST_F(PanelWindowTest, TheMessageFieldsTooltipHoldsTheWholeText)
{
    // The tooltip is set from the key when the window is built and renewed by each refresh.
    createKey({{"RES_SERVICE_MESSAGE", "Stop wegen 'Gew\xFCnschter COM-Port 5 nicht verf\xFCgbar' !"}});
    manager.setState(ServiceState::Running);
    open();
    EXPECT_EQ(form->Edit8->toolTip(), QString::fromUtf8("Stop wegen 'Gewünschter COM-Port 5 nicht verfügbar' !"));
    tick2();
    setValue("RES_SERVICE_MESSAGE", "Intervall 30 s, Impulse 17, Zeitpunkt 2004-11-23 14:05:09");
    tick1();
    EXPECT_EQ(form->Edit8->toolTip(), "Intervall 30 s, Impulse 17, Zeitpunkt 2004-11-23 14:05:09");
}

// The interim request works before any status answer and is stored without failure.
TEST_F(PanelWindowTest, TheInterimRequestBeforeTheFirstTickLandsInTheKey)
{
    open();
    press(form->Button2);
    EXPECT_EQ(keyValue("REQ_STATUS"), "1");
    EXPECT_TRUE(failures.empty());
}

// Paused counts as not running, so the requests can be stored.
TEST_F(PanelWindowTest, APausedServiceCountsAsNotRunningAndTheRequestsCanBeStored)
{
    manager.setState(ServiceState::Paused);
    open();
    tick2();
    EXPECT_EQ(form->statusText(), "Service not running !");
    EXPECT_EQ(enabling(), "1010 1111");
    form->Edit1->setText("3");
    form->Edit2->setText("2");
    form->Edit3->setText("/tmp/quirn.log");
    // Stored as typed, without checking.
    form->Edit4->setText("0x");   // stored as typed
    // Only REQ_ values are stored, so the typed message reads back empty.
    form->Edit8->setText("typed, never stored");
    press(form->Button1);
    EXPECT_EQ(keyValue("REQ_COMNUM"), "3");
    EXPECT_EQ(keyValue("REQ_INTERVALL"), "2");
    EXPECT_EQ(keyValue("REQ_LOGFILEPATH"), "/tmp/quirn.log");
    EXPECT_EQ(keyValue("REQ_LOGFILETYPE"), "0x");
    EXPECT_EQ(keyValue("RES_SERVICE_MESSAGE"), "");
}

// An interval the service will refuse is stored as typed, and the status
// line says so beside the service's state until a valid one is stored.
TEST_F(PanelWindowTest, AnIntervalTheServiceRefusesIsStoredAndTheStatusLineSaysSo)
{
    // Every interval is stored as typed; the hint stays empty for "1", "30", "" and "2" and
    // appears for "zehn" and " 1" with its leading space.
    manager.setState(ServiceState::Stopped);
    open();
    tick2();
    const QString refused = "The service will refuse the interval \"zehn\": allowed are 1, 2 or 3 !";
    for (const char* interval : {"1", "30", "", "zehn", " 1", "2"}) {
        form->Edit2->setText(interval);
        press(form->Button1);
        EXPECT_EQ(keyValue("REQ_INTERVALL"), interval);
        const bool valid = std::string(interval) == "1" || std::string(interval) == "30" ||
                           std::string(interval) == "" || std::string(interval) == "2";
        EXPECT_EQ(form->intervalHint().isEmpty(), valid) << interval;
        if (std::string(interval) == "zehn") {
            EXPECT_EQ(form->intervalHint(), refused);
        }
        // A status answer does not clear the hint.
        tick2();   // the service's state comes back; the hint stays
        EXPECT_EQ(form->statusText(), "Service not running !");
        EXPECT_EQ(form->intervalHint().isEmpty(), valid) << interval;
    }
    // Reopening shows the hint for a value already in the key when the window is built; open()
    // replaces the old window.
    setValue("REQ_INTERVALL", "z");
    open();
    EXPECT_EQ(form->intervalHint(), "The service will refuse the interval \"z\": allowed are 1, 2 or 3 !");
}

// A refused start reports its failure and leaves Timer1 on.
TEST_F(PanelWindowTest, RefusedStartAndStopSayWhatWentWrong)
{
    open();
    tick2();
    manager.refuse(true);
    press(form->Button3);
    EXPECT_EQ(form->statusText(), "Service could not be started !");
    EXPECT_TRUE(form->Timer1->isActive()) << "it was on and stays on";

    manager.refuse(false);
    // The status tick sees Running so that Button4 is enabled for the refused stop.
    manager.setState(ServiceState::Running);
    tick2();
    manager.refuse(true);
    press(form->Button4);
    EXPECT_EQ(form->statusText(), "Service could not be stopped !");
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(manager.state(), ServiceState::Running);
}

// Not installed: one status tick costs six openings and 5 s of virtual time, yet the status line
// and enabling stay as before.
TEST_F(PanelWindowTest, ANotInstalledServiceChangesNothing)
{
    manager.setInstalled(false);
    open();
    const std::string before = enabling();
    tick2();
    EXPECT_EQ(manager.openings(), 6);
    EXPECT_EQ(clock.elapsed(), 5s);
    EXPECT_TRUE(form->statusText().isEmpty());
    EXPECT_EQ(enabling(), before);
    // Called directly since Button3 is still disabled; it must reach no service call.
    form->Button3Click();
    ASSERT_TRUE(serveUntil([this] { return !form->serviceBusy(); }));
    EXPECT_TRUE(form->statusText().isEmpty());
    EXPECT_TRUE(manager.calls().empty());
}

// The opening is held inside the worker, so it blocks there while the window keeps serving its
// events.
TEST_F(PanelWindowTest, TheWindowAnswersWhileTheServiceManagerKeepsItWaiting)
{
    manager.hold();
    open();
    form->Timer2Timer();
    ASSERT_TRUE(serveUntil([this] { return manager.openingHeld(); }));
    // Events posted now are served while the opening waits.
    bool served = false;
    QMetaObject::invokeMethod(form.get(), [&] { served = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(serveUntil([&] { return served; }));
    EXPECT_TRUE(manager.openingHeld());
    // The window still works: an interim request is stored meanwhile.
    form->Button2->click();
    EXPECT_EQ(keyValue("REQ_STATUS"), "1");
    // A tick while the request is out is skipped; a start pressed meanwhile waits its turn.
    form->Timer2Timer();
    form->Button3Click();
    EXPECT_EQ(manager.openings(), 1);
    // After release the queued start opens again: two openings, and calls show the status request
    // before the start.
    manager.release();
    ASSERT_TRUE(serveUntil([this] { return !form->serviceBusy(); }));
    EXPECT_EQ(manager.openings(), 2);
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"state", "start"}));
    EXPECT_EQ(form->statusText(), "Service was started !");
}

TEST_F(PanelWindowTest, ThePauseAfterAStartKeepsTheOrderAndTheWindowServing)
{
    // A 2 s pause after the start, long enough to watch it.
    open(2000ms);
    tick2();
    form->Timer1->stop();   // as after a stop from the panel
    form->Button3Click();
    ASSERT_TRUE(serveUntil([this] { return form->statusText() == "Service was started !"; }));
    // The text first; Timer1 comes on only after the pause, which lets events through.
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->serviceBusy());
    bool served = false;
    QMetaObject::invokeMethod(form.get(), [&] { served = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(serveUntil([&] { return served; }));
    // Skipped: calls stay at the status request and the start.
    form->Timer2Timer();   // skipped during the pause
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"state", "start"}));
    ASSERT_TRUE(serveUntil([this] { return !form->serviceBusy(); }));
    EXPECT_TRUE(form->Timer1->isActive());
}

// The key holds single-byte text, which the window shows decoded; typed text goes back in the same
// single-byte form.
TEST_F(PanelWindowTest, UmlautsShowAndTypedTextIsStoredAsWindows1252)
{
    createKey({{"RES_SERVICE_MESSAGE", "Quirn-Online-Service f\xFChrt seine Aufgabe fort !"},
               {"REQ_LOGFILEPATH", "C:\\Me\xDF" "daten\\log.txt"}});
    open();
    EXPECT_EQ(form->Edit8->text(), QString::fromUtf8("Quirn-Online-Service führt seine Aufgabe fort !"));
    EXPECT_EQ(form->Edit3->text(), QString::fromUtf8("C:\\Meßdaten\\log.txt"));
    tick2();
    form->Edit3->setText(QString::fromUtf8("/home/jürgen/Geräte.log"));
    press(form->Button1);
    EXPECT_EQ(keyValue("REQ_LOGFILEPATH"), "/home/j\xFCrgen/Ger\xE4te.log");
}

// Without the key every field is empty, and neither the interim request nor storing the requests
// creates it or counts as a failure.
TEST_F(PanelWindowTest, WithoutTheKeyTheDisplayIsEmptyAndStoringCreatesNothing)
{
    ASSERT_TRUE(registry->deleteKey(kExchangeKeyPath));
    open();
    for (QLineEdit* e : {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5, form->Edit6, form->Edit7,
                         form->Edit8, form->Edit9, form->Edit10, form->Edit11})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    press(form->Button2);
    tick2();
    form->Edit1->setText("5");
    press(form->Button1);
    EXPECT_FALSE(registry->keyExists(kExchangeKeyPath));
    EXPECT_TRUE(failures.empty());
    // The status line says why nothing was stored, and keeps saying it
    // beside the service's state.
    const QString note = "Nothing stored: start the service once, it creates the exchange key !";
    EXPECT_EQ(form->keyNote(), note);
    tick2();
    EXPECT_EQ(form->statusText(), "Service not running !");
    EXPECT_EQ(form->keyNote(), note);

    // Once the service made the key, a start's refresh finds it and the note goes.
    press(form->Button3);
    createKey({{"RES_SERVICE_MESSAGE", "Stop wegen fehlender Eintr\xE4ge in REQ_XXX in Registry !"}});
    tick1();
    EXPECT_TRUE(form->keyNote().isEmpty());
}

// A read-only store makes both the interim request and the requests fail, giving two reports, the
// second for the requests.
TEST_F(PanelWindowTest, AStoreThatCannotBeWrittenIsReported)
{
    createKey({{"REQ_COMNUM", "1"}});
    registry.reset();
    auto store = tavrix::platform::openSqliteStore(dir.file("registry.sqlite3"), tavrix::platform::StoreAccess::ReadOnly);
    ASSERT_TRUE(store.registry);
    open(1ms, store.registry.get());
    press(form->Button2);
    tick2();
    form->Edit1->setText("2");
    press(form->Button1);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1], "The requests could not be stored in the exchange key !");
    // The window holds a raw pointer into the local store, which is destroyed before the fixture,
    // so the window must go first.
    form.reset();   // before the store it reads
}

} // namespace
