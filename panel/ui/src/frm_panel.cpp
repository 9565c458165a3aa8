// The window Form1 of Quirnpanel.
#include "panel_ui/frm_panel.h"

#include "forms/form_controls.h"
#include "platform/text.h"
#include "watch/requests.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace tavrix::panel_ui {

namespace {

using forms::button;
using forms::group;
using forms::label;
using forms::make;

// Starts and stops pressed while the service manager is busy wait at most
// this many deep; more presses are dropped.
constexpr std::size_t kMaxWaiting = 4;

// How long the values follow the service after a start or stop from here:
// its messages of a start that ends at once, or its last one after a stop.
constexpr auto kFollowTime = std::chrono::seconds(10);
constexpr const char* kLastMessage = "Quirn-Online-Service ist beendet !";

QString fromStore(const std::string& cp1252)
{
    return QString::fromStdString(platform::cp1252ToUtf8(cp1252));
}

std::string toStore(const QString& text)
{
    return platform::utf8ToCp1252(text.toStdString());
}

// A row of the two groups: the label, its edit, and the members they go to.
struct LabelledEdit {
    const char* label;
    const char* edit;
    const char* caption;
    QLabel** l;
    QLineEdit** e;
};

void defaultStoreFailed(QWidget& window, const QString& text)
{
    QMessageBox::critical(&window, QStringLiteral("Error"), text);
}

} // namespace

TForm1::TForm1(PanelContext context, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      context_(std::move(context)), key_(context_.registry), worker_(std::make_unique<panel::ServiceWorker>())
{
    if (!context_.clock)
        context_.clock = &platform::SystemClock::instance();
    if (!context_.storeFailed)
        context_.storeFailed = defaultStoreFailed;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    buildControls();
    setFixedSize(711, 378);
    if (const QScreen* screen = this->screen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.center() - rect().center());
    }
    FormCreate();
    Timer1->start();
    Timer2->start();
}

TForm1::~TForm1()
{
    closing_->store(true);
    worker_.reset();
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(client);

    GroupBox1 = group("GroupBox1", "REQUEST (REQ_)", client, 8, 8, 337, 234);
    const LabelledEdit requests[] = {
        {"Label1", "Edit1", "REQ_COMNUM", &Label1, &Edit1},
        {"Label2", "Edit2", "REQ_INTERVALL", &Label2, &Edit2},
        {"Label3", "Edit3", "REQ_LOGFILEPATH", &Label3, &Edit3},
        {"Label4", "Edit4", "REQ_LOGFILETYPE", &Label4, &Edit4},
    };
    int y = 30;
    for (const auto& r : requests) {
        *r.l = label(r.label, r.caption, GroupBox1, 12, y + 3, 130, 20);
        *r.e = make<QLineEdit>(r.edit, GroupBox1, 146, y, 180, 24);
        (*r.l)->setBuddy(*r.e);
        y += 40;
    }
    Button1 = button("Button1", "Store &data", GroupBox1, 146, y + 2, 180, 30);
    Button1->setEnabled(false);

    GroupBox2 = group("GroupBox2", "RESULT (RES_)", client, 355, 8, 348, 336);
    const LabelledEdit results[] = {
        {"Label5", "Edit5", "RES_COUNTER", &Label5, &Edit5},
        {"Label6", "Edit6", "RES_INTERVALL", &Label6, &Edit6},
        {"Label7", "Edit7", "RES_PULSES", &Label7, &Edit7},
        {"Label8", "Edit8", "RES_SERVICE_MESSAGE", &Label8, &Edit8},
        {"Label9", "Edit9", "RES_SERVICE_TIMESTAMP", &Label9, &Edit9},
        {"Label10", "Edit10", "RES_TS", &Label10, &Edit10},
        {"Label11", "Edit11", "RES_TSOLD", &Label11, &Edit11},
    };
    y = 30;
    for (const auto& r : results) {
        *r.l = label(r.label, r.caption, GroupBox2, 12, y + 3, 160, 20);
        *r.e = make<QLineEdit>(r.edit, GroupBox2, 176, y, 160, 24);
        (*r.e)->setReadOnly(*r.e != Edit8);
        y += 43;
    }

    Button3 = button("Button3", "Start &service", client, 8, 256, 164, 32);
    Button3->setEnabled(false);
    Button4 = button("Button4", "Sto&p service", client, 181, 256, 164, 32);
    Button4->setEnabled(false);
    Button2 = button("Button2", " &Acyclically request on interstatus", client, 8, 302, 337, 32);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    // A permanent widget: the status text's own messages never hide it.
    IntervalHint = new QLabel(StatusBar1);
    IntervalHint->setObjectName(QStringLiteral("IntervalHint"));
    StatusBar1->addPermanentWidget(IntervalHint);
    IntervalHint->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1100);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

    // The message field is narrower than most messages: its tooltip holds them whole.
    connect(Edit8, &QLineEdit::textChanged, Edit8, &QLineEdit::setToolTip);
    // Beside the status text, which every status check renews.
    KeyNote = new QLabel(StatusBar1);
    KeyNote->setObjectName(QStringLiteral("KeyNote"));
    StatusBar1->addPermanentWidget(KeyNote);
    KeyNote->hide();
}

QString TForm1::statusText() const
{
    return StatusBar1->currentMessage();
}

QString TForm1::intervalHint() const
{
    return IntervalHint->text();
}

// The service sends the interval's first character to the device and
// refuses anything but 1, 2 and 3; the panel stores what was typed and says
// so while such a value is in the key.
void TForm1::showIntervalHint()
{
    const std::string& interval = key_.copy.REQ_INTERVALL;
    if (watch::validIntervalRequest(interval)) {
        IntervalHint->clear();
        IntervalHint->hide();
        return;
    }
    IntervalHint->setText(QStringLiteral("The service will refuse the interval \"") + fromStore(interval) +
                          QStringLiteral("\": allowed are 1, 2 or 3 !"));
    IntervalHint->show();
}

void TForm1::fillDisplay()
{
    // Each field shows the start of its text.
    auto show = [](QLineEdit* edit, const std::string& value) {
        edit->setText(fromStore(value));
        edit->setCursorPosition(0);
    };
    const watch::ExchangeValues& v = key_.copy;
    show(Edit1, v.REQ_COMNUM);
    show(Edit2, v.REQ_INTERVALL);
    show(Edit3, v.REQ_LOGFILEPATH);
    show(Edit4, v.REQ_LOGFILETYPE);
    show(Edit5, v.RES_COUNTER);
    show(Edit6, v.RES_INTERVALL);
    show(Edit7, v.RES_PULSES);
    show(Edit8, v.RES_SERVICE_MESSAGE);
    show(Edit9, v.RES_SERVICE_TIMESTAMP);
    show(Edit10, v.RES_TS);
    show(Edit11, v.RES_TSOLD);
    showIntervalHint();
    repaint();
}

QString TForm1::keyNote() const
{
    return KeyNote->text();
}

void TForm1::readKey()
{
    // The key is there once the service made it: storing works from now on.
    if (key_.read() && !KeyNote->isHidden()) {
        KeyNote->clear();
        KeyNote->hide();
    }
}

void TForm1::FormCreate()
{
    readKey();
    fillDisplay();
}

bool TForm1::following() const
{
    return followUntil_ && context_.clock->now() < *followUntil_;
}

void TForm1::follow(bool untilLastMessage)
{
    followUntil_ = context_.clock->now() + kFollowTime;
    followingStop_ = untilLastMessage;
}

void TForm1::Timer1Timer()
{
    // During the pause after a start or stop the window does nothing else.
    if (pausing_)
        return;
    const bool followed = following();
    if (!refresh_ && !followed && !followingStop_)
        return;
    if (refresh_ || followed) {
        readKey();
        fillDisplay();
    }
    // A stop from here freezes the values once its last message shows, or
    // when it never comes.
    if (followingStop_ && (!followed || key_.copy.RES_SERVICE_MESSAGE == kLastMessage)) {
        followingStop_ = false;
        followUntil_.reset();
        Timer1->stop();
    }
}

void TForm1::showRunning(bool running)
{
    StatusBar1->showMessage(running ? QStringLiteral("Service running !") : QStringLiteral("Service not running !"));
    Button4->setEnabled(running);
    Button2->setEnabled(running);
    Button3->setEnabled(!running);
    Button1->setEnabled(!running);
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4})
        edit->setEnabled(!running);
    refresh_ = running;
}

void TForm1::Timer2Timer()
{
    if (busy_)
        return;   // the last request is still out: this tick is skipped
    send(Request::Status);
}

void TForm1::store(panel::StoreResult result)
{
    if (result == panel::StoreResult::KeyMissing) {
        KeyNote->setText(QStringLiteral("Nothing stored: start the service once, it creates the exchange key !"));
        KeyNote->show();
    }
    if (result == panel::StoreResult::WriteFailed)
        context_.storeFailed(*this, QStringLiteral("The requests could not be stored in the exchange key !"));
}

void TForm1::Button1Click()
{
    key_.copy.REQ_COMNUM = toStore(Edit1->text());
    key_.copy.REQ_INTERVALL = toStore(Edit2->text());
    key_.copy.REQ_LOGFILEPATH = toStore(Edit3->text());
    key_.copy.REQ_LOGFILETYPE = toStore(Edit4->text());
    store(key_.storeRequests());
    showIntervalHint();
}

void TForm1::Button2Click()
{
    key_.copy.REQ_STATUS = "1";
    store(key_.storeRequest("REQ_STATUS"));
}

void TForm1::Button3Click()
{
    if (waiting_.size() < kMaxWaiting)
        waiting_.push_back(Request::Start);
    if (!busy_)
        sendNext();
}

void TForm1::Button4Click()
{
    if (waiting_.size() < kMaxWaiting)
        waiting_.push_back(Request::Stop);
    if (!busy_)
        sendNext();
}

void TForm1::sendNext()
{
    if (waiting_.empty())
        return;
    const Request next = waiting_.front();
    waiting_.pop_front();
    send(next);
}

void TForm1::send(Request request)
{
    busy_ = true;
    const bool posted = worker_->post([this, request, opener = context_.openService, clock = context_.clock,
                                       closing = closing_] {
        panel::PanelService service(opener, *clock, [closing] { return closing->load(); });
        panel::ServiceAnswer answer;
        switch (request) {
        case Request::Status:
            answer = service.status();
            break;
        case Request::Start:
            answer = service.start();
            break;
        case Request::Stop:
            answer = service.stop();
            break;
        }
        if (!closing->load())
            QMetaObject::invokeMethod(this, [this, request, answer] { answered(request, answer); },
                                      Qt::QueuedConnection);
    });
    if (!posted)
        busy_ = false;   // cannot happen: one request at a time is the window's rule
}

void TForm1::answered(Request request, panel::ServiceAnswer answer)
{
    if (!answer.opened) {
        done();   // the opening failed: nothing changes
        return;
    }
    switch (request) {
    case Request::Status:
        showRunning(answer.yes);
        done();
        return;
    case Request::Start:
        StatusBar1->showMessage(answer.yes ? QStringLiteral("Service was started !")
                                           : QStringLiteral("Service could not be started !"));
        if (answer.yes)
            follow(false);
        break;
    case Request::Stop:
        if (answer.yes) {
            StatusBar1->showMessage(QStringLiteral("Service was stopped !"));
            // Timer1 goes off once the service's last message is shown.
            follow(true);
            if (!Timer1->isActive())
                Timer1->start();
        } else {
            StatusBar1->showMessage(QStringLiteral("Service could not be stopped !"));
        }
        break;
    }
    pausing_ = true;
    const bool switchOn = request == Request::Start && answer.yes;
    QTimer::singleShot(context_.controlWait, this, [this, switchOn] {
        pausing_ = false;
        if (switchOn)
            Timer1->start();
        done();
    });
}

void TForm1::done()
{
    busy_ = false;
    sendNext();
}

} // namespace tavrix::panel_ui
