// The main window.
#include "desk_main/frm_main.h"

#include "desk_history/calculate_feed.h"
#include "evaluation/outputs.h"
#include "desk_log/status_line.h"
#include "forms/form_controls.h"
#include "windows/pictures.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <chrono>

namespace tavrix::desk_main {

// The file's path goes to startOpener as a single argument next to "xdg-open", and its result is
// the answer.
bool openInTextViewer(const std::filesystem::path& file)
{
    // Long enough for xdg-open to find the viewer or say that it cannot.
    constexpr auto kOpenerBound = std::chrono::milliseconds(1500);
    return platform::startOpener({"xdg-open", file.string()}, platform::SystemClock::instance(), kOpenerBound);
}

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;
using windows::formFont;

namespace {

using forms::make;
using forms::label;
using forms::button;
using forms::group;

// The fixed part of the caption; the version text follows without separator.
constexpr const char* kTitle = "Tavrix Toolbox - Quirndesk, the desktop software of the Tavrix radiation detector   ";

constexpr const char* kQuitQuestion = "Do you really want to quit the software ? !\nDon't forget to save your data !";

// Only the label's own palette changes, and only its text colour.
void red(QLabel* l)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
}

} // namespace

// Members are built in declaration order, so context_, state_ and evaluation_ exist before link_,
// selection_ and settings_ take references to them.
TfrmMain::TfrmMain(DeskContext context, QWidget* parent)
    : QMainWindow(parent),
      context_(std::move(context)),
      link_(context_.ports, context_.host, state_, *this, context_.workDir),
      selection_(link_, context_.ports, context_.host, context_.registry, state_, *this),
      settings_(context_.registry, context_.host, state_, evaluation_.gSerNr, evaluation::kVersionText)
{
    setObjectName(QStringLiteral("frmMain"));
    workDir_ = context_.workDir;
    // The default set-up runs the modal print dialog and ignores its result; the printer keeps
    // whatever the dialog set on it.
    printerSetup = [](QPrinter& printer, QWidget* parentWidget) {
        QPrintDialog dialog(&printer, parentWidget);
        dialog.exec();
    };
    setFont(formFont(11));
    // Fixed to fit the absolute geometry below, with bevels reaching x 959 and y 566, plus the
    // status bar.
    setFixedSize(963, 611);
    selection_.setDriverRefresh(context_.refreshDriverEntries);
    // A feed exists only with a history file; its status texts go through the host like all the
    // others.
    if (!context_.historyFile.empty()) {
        historyFeed_ = std::make_unique<desk_history::CalculateFeed>(context_.historyFile, context_.registry);
        historyFeed_->onStatus = [this](const std::string& text) { context_.host.setStatus(text); };
    }
    buildControls();
    buildMenu();
    // FormCreate comes last because it sets the checks of Debug1 and Debugaus1, which must exist
    // by then.
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

QString TfrmMain::titleLine()
{
    return QString::fromUtf8(kTitle) + QString::fromUtf8(evaluation::kVersionText);
}

void TfrmMain::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);

    // The two raised bevels split the central area into a left half (x 4 to 478) and a right half
    // (x 484 to 959).
    auto* bevel1 = make<QFrame>("Bevel1", central, 4, 4, 474, 562);
    bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* bevel2 = make<QFrame>("Bevel2", central, 484, 4, 475, 562);
    bevel2->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Left half: the device buttons, the transfer progress and the raw data.
    buildDataManagementGroup(central);
    buildRawDataGroup(central);
    auto* logo = new windows::Picture(QStringLiteral("Image2"), windows::drawLogo, central, 4.2);
    // The logo sits below GroupBox3, which ends at y 470.
    logo->setGeometry(12, 478, 458, 82);

    // Right half: the state of port and connection, and the calculated data.
    buildPortStateGroup(central);
    // This must follow buildPortStateGroup: the group is placed inside Panel1, which is created
    // there.
    buildCalculatedDataGroup();

    buildStatusBar();
    buildTimers();
    // The connections come last, once every button exists.
    connectButtons();
}

void TfrmMain::buildDataManagementGroup(QWidget* central)
{
    GroupBox2 = group("GroupBox2", "Data-Management", central, 12, 10, 458, 124);
    Button2 = button("Button2", "&Read data from Tavrix", GroupBox2, 12, 22, 200, 28);
    // Disabled at start; the link turns it on through setReadButtonEnabled.
    Button2->setEnabled(false);
    Button5 = button("Button5", "&Clear Tavrix", GroupBox2, 246, 22, 200, 28);
    Button5->hide();
    // The transfer's progress: shown only while reading from the detector.
    ProgressBar1 = make<QProgressBar>("ProgressBar1", GroupBox2, 12, 58, 434, 18);
    // The range is in bytes of the expected dump, so the position can be a byte count.
    ProgressBar1->setRange(0, device::kExpectedDumpBytes);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
    Label1 = label("Label1", "dyn.I/O-Buffer", GroupBox2, 12, 88, 90, 22);
    Label1->hide();
    Edit1 = make<QLineEdit>("Edit1", GroupBox2, 104, 88, 90, 22);
    Label2 = label("Label2", "Byte read", GroupBox2, 246, 88, 70, 22);
    Label2->hide();
    Edit2 = make<QLineEdit>("Edit2", GroupBox2, 318, 88, 90, 22);
    // Both count fields are read-only, right-aligned and hidden at start, like their labels.
    for (QLineEdit* e : {Edit1, Edit2}) {
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->hide();
    }
}

void TfrmMain::buildRawDataGroup(QWidget* central)
{
    GroupBox3 = group("GroupBox3", "Display rawdata", central, 12, 140, 458, 330);
    Memo1 = make<QPlainTextEdit>("Memo1", GroupBox3, 10, 20, 438, 236);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(windows::fixedFont(11));
    Memo1->setToolTip(QStringLiteral("Display received data"));
    QPalette mp = Memo1->palette();
    // The raw data shows on a grey background.
    mp.setColor(QPalette::Base, QColor(192, 192, 192));
    Memo1->setPalette(mp);
    Button3 = button("Button3", "&Save", GroupBox3, 10, 264, 110, 28);
    Button3->setEnabled(false);
    Button4 = button("Button4", "&Calculate", GroupBox3, 130, 264, 110, 28);
    Button4->setEnabled(false);
    Label8 = label("Label8", "File :", GroupBox3, 10, 300, 438, 20);
    red(Label8);
    // Hidden at start; the link shows it through showRawDataGroup.
    GroupBox3->hide();
}

void TfrmMain::buildPortStateGroup(QWidget* central)
{
    // Panel1 is a label used as a raised frame; GroupBox1 and GroupBox4 sit inside it.
    Panel1 = make<QLabel>("Panel1", central, 490, 10, 463, 550);
    Panel1->setText(QStringLiteral("."));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    GroupBox1 = group("GroupBox1", "State of port and connection", Panel1, 8, 6, 447, 150);
    // A Line holds a reference to the member pointer, so the loop stores each new label in its
    // member.
    struct Line {
        QLabel*& control;
        const char* name;
        const char* text;
        int y, h;
    };
    // Label7 and Label10 are 34 high instead of 22, so a wrapped second line fits.
    for (const Line& l : {Line{Label5, "Label5", "Initialisation ....", 22, 22},
                          Line{Label6, "Label6", "... runs ....", 46, 22}, Line{Label7, "Label7", "...", 74, 34},
                          Line{Label10, "Label10", "...", 110, 34}}) {
        l.control = label(l.name, l.text, GroupBox1, 12, l.y, 425, l.h);
        l.control->setFont(formFont(12, true));
        l.control->setWordWrap(true);
        l.control->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// Inside Panel1, below the port state.
void TfrmMain::buildCalculatedDataGroup()
{
    GroupBox4 = group("GroupBox4", "Calculated data :", Panel1, 8, 162, 447, 380);
    Label3 = label("Label3", "Tavrix ID : ", GroupBox4, 12, 20, 80, 20);
    Label3->hide();
    Label4 = label("Label4", "xxxxxxxx", GroupBox4, 92, 20, 160, 20);
    Label4->setFont(formFont(11, true));
    Label4->hide();
    Label9 = label("Label9", "File  : ", GroupBox4, 12, 42, 423, 20);
    red(Label9);
    Memo2 = make<QPlainTextEdit>("Memo2", GroupBox4, 12, 64, 423, 262);
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setFont(windows::fixedFont(10, true));
    // The printout's view, in the same place as Memo2.
    RichEdit1 = make<QTextEdit>("RichEdit1", GroupBox4, 12, 64, 423, 262);
    RichEdit1->setFont(windows::fixedFont(10, true));
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit1->hide();
    Button7 = button("Button7", "&Show graphics :", GroupBox4, 12, 336, 130, 28);
    Button6 = button("Button6", "S&ave data", GroupBox4, 158, 336, 130, 28);
    Button1 = button("Button1", "&Print data", GroupBox4, 304, 336, 130, 28);
    for (QPushButton* b : {Button7, Button6, Button1})
        b->hide();
    GroupBox4->hide();
}

void TfrmMain::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The status line gets stretch 1 to fill the bar; the size grip is off because the window is
    // fixed in size.
    StatusBar1Text = new desk_log::StatusLine(StatusBar1);
    StatusBar1Text->setObjectName(QStringLiteral("StatusBar1Text"));
    StatusBar1->addWidget(StatusBar1Text, 1);
    setStatusBar(StatusBar1);
}

// Timer1 shows the transfer's counts, Timer2 is the USB port watch; PrintWait hides
// the printout's view again.
void TfrmMain::buildTimers()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The download's receive loop waits for this tick at the latest.
    Timer1->setInterval(device::timing::kTransferTick);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // The port watch runs once a second.
    Timer2->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

    PrintWait = new QTimer(this);
    PrintWait->setObjectName(QStringLiteral("PrintWait"));
    // Fires once, 5000 ms after it is started.
    PrintWait->setSingleShot(true);
    PrintWait->setInterval(5000);
    connect(PrintWait, &QTimer::timeout, this, [this] { hideRichEdit(); });
}

void TfrmMain::connectButtons()
{
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
}

// ------------------------------------------------------------ start-up

void TfrmMain::FormCreate()
{
    // Stored settings are read first, then the OS description and the interval table are set up.
    GetReg();
    desk_settings::applyOsDescription(desk_settings::describeOs(context_.osVersion()), state_);
    // The table starts with kTableRows default records.
    evaluation_.IntervalTable.assign(evaluation::kTableRows, evaluation::IntervalRecord{});
    // Debug is off, and the menu checks are set to match.
    evaluation_.gDebug = false;
    Debug1->setChecked(false);
    Debugaus1->setChecked(true);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only when the program shows the window, not when the user restores it.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow()
{
    // Once the program has ended, start-up is not repeated.
    if (programEnded_)
        return;
    setWindowTitle(titleLine());
    context_.host.setStatus(titleLine().toStdString());
    context_.host.beep();
    statusBar()->repaint();
    if (windows_.frmInfo)
        windows_.frmInfo->hide();

    // With USB, the COM-port menu is hidden and the online menu shown; if the driver check fails,
    // the port watch is not started.
    if (state_.gIsUSB) {
        QAction* n1 = N1->menuAction();
        n1->setVisible(false);
        n1->setEnabled(false);
        QAction* online = OnlineVersion1->menuAction();
        online->setVisible(true);
        online->setEnabled(true);
        if (!selection_.CheckUSBDrivers())
            return;
        Timer2->start();
    }
    // With RS232, the USB port watch stops and the COM-port menu returns.
    if (state_.gIsRS232) {
        Timer2->stop();
        QAction* n1 = N1->menuAction();
        n1->setVisible(true);
        n1->setEnabled(true);
        for (int item = 1; item <= 4; ++item)
            setComItemChecked(item, false);
        // Ports 0 to 9 are tested, but only 0 to 3 have menu items, as item port + 1: port 2
        // enables or disables COMPort3.
        for (serial::Port port = 0; port <= 9; ++port) {
            const bool ok = link_.TestPort(port);
            if (port < 4)
                setComItemEnabled(port + 1, ok);
        }
        state_.gComPort = state_.RS232Com;
        // A stored port from 0 to 3 is selected at once through its menu item; any other port asks
        // the user to choose one.
        if (state_.RS232Com <= 3) {
            selection_.COMPortClick(state_.RS232Com + 1);
            setSyncItemEnabled(true);
            setAdjustItemEnabled(true);
        } else {
            setPortLine("Please choose your RS232-COM port in the menu 'COM-Port' !");
            setPortStateLine("");
        }
        // The port choice is written back to the settings.
        SetReg();
    }
}

// ------------------------------------------------------------ quitting

void TfrmMain::releaseIntervalTable()
{
    evaluation_.IntervalTable.clear();
    // clear() alone would keep the memory; shrink_to_fit releases it, and IntervalCount is zeroed
    // to match.
    evaluation_.IntervalTable.shrink_to_fit();
    evaluation_.IntervalCount = 0;
}

void TfrmMain::endProgram()
{
    // Guards against a second call, since quitting can reach this from the menu and from the close
    // query.
    if (programEnded_)
        return;
    programEnded_ = true;
    releaseIntervalTable();
    Timer1->stop();
    Timer2->stop();
    // A set hook replaces ending the event loop, so tests keep running.
    if (onEndProgram)
        onEndProgram();
    else
        QCoreApplication::exit(0);
}

bool TfrmMain::FormCloseQuery()
{
    if (programEnded_)
        return true;
    const MsgAnswer answer = context_.host.messageBox(
        platform::MessageBoxRequest{"Warning", kQuitQuestion, MsgIcon::Warning, MsgButtons::YesNo, std::nullopt});
    // Only Yes lets the window close.
    if (answer != MsgAnswer::Yes)
        return false;
    releaseIntervalTable();
    // Settings are written only once xInit is set; the menu's quit sets it before writing, this
    // path does not.
    if (state_.xInit)
        SetReg();
    endProgram();
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TfrmMain::ProgrammBeenden1Click()
{
    // On a first start (xInit unset) quitting needs confirming; otherwise the program quits
    // without a question.
    if (!state_.xInit) {
        context_.host.setStatus("    Do you want to quit ? ....");
        context_.host.beep();
        const MsgAnswer answer = context_.host.messageBox(platform::MessageBoxRequest{
            "Do you really want to quit ?",
            "You started the application for the first time.\nDon't forget to save your data !", MsgIcon::Error,
            MsgButtons::YesNo, std::nullopt});
        if (answer != MsgAnswer::Yes) {
            context_.host.setStatus("    No, I want to continue ! ....");
            context_.host.beep();
            return;
        }
    }
    releaseIntervalTable();
    state_.xInit = true;
    SetReg();
    endProgram();
}

void TfrmMain::status(const std::string& text)
{
    context_.host.setStatus(text);
    context_.host.beep();
}

std::tm TfrmMain::localNow() const
{
    // The wall time comes from the ports' clock, so a substituted clock also sets this time.
    const std::time_t t = std::chrono::system_clock::to_time_t(context_.ports.clock().wallNow());
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::filesystem::path TfrmMain::resolve(const std::string& chosen) const
{
    const std::filesystem::path p(chosen);
    // A relative name is taken from workDir_: "a/b.txt" with workDir_ "/data" gives
    // "/data/a/b.txt".
    return p.is_absolute() ? p : workDir_ / p;
}

void TfrmMain::followDialog(const std::filesystem::path& chosen)
{
    // The working folder becomes the chosen file's folder ("/home/x/run.csv" gives "/home/x"), and
    // the link is told so that its fixed-name files go there too.
    workDir_ = resolve(chosen.string()).parent_path();
    link_.setWorkDir(workDir_);
}

// ------------------------------------------------------------ status line

void TfrmMain::showStatus(const std::string& text)
{
    // The status line shortens the text to its width and keeps the full text as its tooltip.
    StatusBar1Text->setStatus(QString::fromStdString(text));
}

// The full text, not the shortened one on screen.
QString TfrmMain::statusText() const { return StatusBar1Text->status(); }

// The port watch's tick: what it changed shows at once. Only the parts
// marked for painting are painted, so an idle tick paints nothing.
void TfrmMain::repaintWindow() { QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest); }

} // namespace tavrix::desk_main
