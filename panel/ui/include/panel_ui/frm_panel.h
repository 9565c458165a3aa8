// Quirnpanel's window Form1: the exchange key's twelve values, the request
// edits with "Store &data", the interim request, and starting and stopping
// the service, with the service's state in the status bar.
//
// The service manager is never asked on the window's thread: every opening,
// start, stop and status check runs on a worker, one at a time, and its
// result is applied here in the order of the handler's effects. A Timer2
// tick while one is out is skipped; a start or stop pressed meanwhile waits
// its turn. The pause after a start or stop is a single-shot timer, so the
// window keeps painting and answering while it lasts.
#pragma once

#include "panel/panel_key.h"
#include "panel/panel_service.h"
#include "platform/clock.h"
#include "platform/registry.h"

#include <QMainWindow>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace tavrix::panel_ui {

// The caption: the system's name and the version.
inline constexpr const char* kCaption = "Tavrix Quirnpanel - Quirnwatch service control V 1.1";

struct PanelContext {
    platform::Registry* registry = nullptr;        // the store; may be null
    panel::ServiceOpener openService;
    platform::Clock* clock = nullptr;              // the waits between the opening's tries
    std::chrono::milliseconds controlWait{2000};   // the pause after a start or a stop
    // Tells the user that storing failed although the key was there.
    // By default an "Error" message box.
    std::function<void(QWidget&, const QString&)> storeFailed;
};

class TForm1 : public QMainWindow {
public:
    explicit TForm1(PanelContext context, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- handlers ---
    void FormCreate();
    void Timer1Timer();
    void Timer2Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    // The refresh flag: on while the last status check found the service running.
    bool refreshing() const { return refresh_; }
    // Whether a service request is out or the pause after a start or stop lasts.
    bool serviceBusy() const { return busy_; }
    // The note beside the status text when storing found no exchange key; empty otherwise.
    QString keyNote() const;
    panel::PanelKey& key() { return key_; }
    QString statusText() const;
    // The note beside the status text on an interval the service refuses; empty otherwise.
    QString intervalHint() const;

    // --- controls, under their designer names; the window owns them ---
    QGroupBox* GroupBox1 = nullptr;   // "REQUEST (REQ_)"
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;       // REQ_COMNUM
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;       // REQ_INTERVALL
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;       // REQ_LOGFILEPATH
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;       // REQ_LOGFILETYPE
    QPushButton* Button1 = nullptr;   // "Store &data"
    QGroupBox* GroupBox2 = nullptr;   // "RESULT (RES_)"
    QLabel* Label5 = nullptr;
    QLineEdit* Edit5 = nullptr;       // RES_COUNTER
    QLabel* Label6 = nullptr;
    QLineEdit* Edit6 = nullptr;       // RES_INTERVALL
    QLabel* Label7 = nullptr;
    QLineEdit* Edit7 = nullptr;       // RES_PULSES
    QLabel* Label8 = nullptr;
    QLineEdit* Edit8 = nullptr;       // RES_SERVICE_MESSAGE (editable, never stored)
    QLabel* Label9 = nullptr;
    QLineEdit* Edit9 = nullptr;       // RES_SERVICE_TIMESTAMP
    QLabel* Label10 = nullptr;
    QLineEdit* Edit10 = nullptr;      // RES_TS
    QLabel* Label11 = nullptr;
    QLineEdit* Edit11 = nullptr;      // RES_TSOLD
    QPushButton* Button3 = nullptr;   // "Start &service"
    QPushButton* Button4 = nullptr;   // "Sto&p service"
    QPushButton* Button2 = nullptr;   // " &Acyclically request on interstatus"
    QStatusBar* StatusBar1 = nullptr;
    QLabel* IntervalHint = nullptr;   // in the status bar, beside the status text
    QTimer* Timer1 = nullptr;         // 1100 ms, refresh while the flag is on
    QTimer* Timer2 = nullptr;         // 1000 ms, the service's status
    QLabel* KeyNote = nullptr;        // in the status bar: no key to store into yet

private:
    enum class Request { Status, Start, Stop };
    void buildControls();
    void fillDisplay();
    void showIntervalHint();
    void showRunning(bool running);
    void store(panel::StoreResult result);
    void send(Request request);
    void sendNext();
    void answered(Request request, panel::ServiceAnswer answer);
    void done();
    void readKey();
    bool following() const;
    void follow(bool untilLastMessage);

    PanelContext context_;
    panel::PanelKey key_;
    bool refresh_ = false;
    bool busy_ = false;          // a request is out, or the pause after start or stop lasts
    bool pausing_ = false;       // the pause after start or stop lasts
    // After a start or stop from here the values are refreshed whatever the
    // service's state, until then; after a stop until its last message shows.
    std::optional<platform::Clock::TimePoint> followUntil_;
    bool followingStop_ = false;
    std::deque<Request> waiting_;   // starts and stops pressed while busy
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    // Last, so that it ends first: no answer comes after the window is gone.
    std::unique_ptr<panel::ServiceWorker> worker_;
};

} // namespace tavrix::panel_ui
