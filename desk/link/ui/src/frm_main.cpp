// The main window.
#include "link_ui/frm_main.h"

#include "evaluation/datetime_text.h"
#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "evaluation/outputs.h"
#include "evaluation_ui/frm_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "windows/frm_date_time.h"
#include "windows/pictures.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <system_error>

namespace tavrix::link_ui {

void openInTextViewer(const std::filesystem::path& file)
{
    // xdg-open passes the file to the desktop's default application for its type.
    platform::startProcess({"xdg-open", file.string()});
}

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;
using windows::formFont;

namespace {

// The fixed part of the caption; the version text follows without separator.
constexpr const char* kTitle = "Tavrix Toolbox - Quirndesk, the desktop software of the Tavrix radiation detector   ";

// Asked by FormCloseQuery on every close that reaches it before the program has ended.
constexpr const char* kQuitQuestion = "Do you really want to quit the software ? !\nDon't forget to save your data !";

// Creates a child at a fixed position and size. The main form uses absolute geometry without
// layouts, and its controls are looked up later by these object names through control<T>().
template <typename W>
W* make(const char* name, QWidget* parent, int x, int y, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Plain text, so a file name containing < or & is shown as written and not read as markup.
QLabel* label(const char* name, const char* text, QWidget* parent, int x, int y, int w, int h)
{
    auto* l = make<QLabel>(name, parent, x, y, w, h);
    l->setText(QString::fromUtf8(text));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(const char* name, const char* text, QWidget* parent, int x, int y, int w, int h)
{
    auto* b = make<QPushButton>(name, parent, x, y, w, h);
    b->setText(QString::fromUtf8(text));
    return b;
}

QGroupBox* group(const char* name, const char* title, QWidget* parent, int x, int y, int w, int h)
{
    auto* g = make<QGroupBox>(name, parent, x, y, w, h);
    g->setTitle(QString::fromUtf8(title));
    return g;
}

// Changes only this label's palette copy, so other labels keep their colours.
void red(QLabel* l)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
}

} // namespace

TfrmMain::TfrmMain(DeskContext context, QWidget* parent)
    : QMainWindow(parent),
      context_(std::move(context)),
      link_(context_.ports, context_.host, state_, *this, context_.workDir),
      selection_(link_, context_.ports, context_.host, context_.registry, state_, *this),
      settings_(context_.registry, context_.host, state_, evaluation_.gSerNr, evaluation::kVersionText)
{
    setObjectName(QStringLiteral("frmMain"));
    workDir_ = context_.workDir;
    // printerSetup is a replaceable hook. By default it runs the print dialog modally;
    // Button1Click prints whatever the dialog returns.
    printerSetup = [](QPrinter& printer, QWidget* parentWidget) {
        QPrintDialog dialog(&printer, parentWidget);
        dialog.exec();
    };
    setFont(formFont(11));
    // The fixed size matches the absolute geometry of the two bevels and the status bar; the
    // window cannot be resized.
    setFixedSize(963, 611);
    // FormCreate runs last because it sets check marks on actions that only exist once buildMenu
    // has run.
    selection_.setDriverRefresh(context_.refreshDriverEntries);
    buildControls();
    buildMenu();
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

template <typename T>
T* TfrmMain::control(const char* name) const
{
    // findChild searches all descendants by object name and gives nullptr when none matches.
    // Callers use the result directly, so every name passed must be one made in buildControls or
    // buildMenu.
    return findChild<T*>(QString::fromUtf8(name));
}

QAction* TfrmMain::action(const char* name) const { return control<QAction>(name); }
QMenu* TfrmMain::menu(const char* name) const { return control<QMenu>(name); }

QString TfrmMain::titleLine()
{
    return QString::fromUtf8(kTitle) + QString::fromUtf8(evaluation::kVersionText);
}

void TfrmMain::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);

    auto* bevel1 = make<QFrame>("Bevel1", central, 4, 4, 474, 562);
    bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* bevel2 = make<QFrame>("Bevel2", central, 484, 4, 475, 562);
    bevel2->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Left half: the device buttons, the transfer progress and the raw data.
    QGroupBox* g2 = group("GroupBox2", "Data-Management", central, 12, 10, 458, 124);
    button("Button2", "&Read data from Tavrix", g2, 12, 22, 200, 28)->setEnabled(false);
    button("Button5", "&Clear Tavrix", g2, 246, 22, 200, 28)->hide();
    auto* progress = make<QProgressBar>("ProgressBar1", g2, 12, 58, 434, 18);
    // The bar counts bytes up to link::kExpectedDumpBytes until setProgressRange sets another
    // maximum.
    progress->setRange(0, link::kExpectedDumpBytes);
    progress->setValue(0);
    progress->hide();
    // The transfer labels and counters stay hidden until showProgressControls(true) is called.
    label("Label1", "dyn.I/O-Buffer", g2, 12, 88, 90, 22)->hide();
    auto* edit1 = make<QLineEdit>("Edit1", g2, 104, 88, 90, 22);
    label("Label2", "Byte read", g2, 246, 88, 70, 22)->hide();
    auto* edit2 = make<QLineEdit>("Edit2", g2, 318, 88, 90, 22);
    for (QLineEdit* e : {edit1, edit2}) {
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->hide();
    }

    QGroupBox* g3 = group("GroupBox3", "Display rawdata", central, 12, 140, 458, 330);
    // Memo1 shows the raw listing; Button3Click saves it, and it is filled by RohDatenLaden1Click
    // or by addRawLine.
    auto* memo1 = make<QPlainTextEdit>("Memo1", g3, 10, 20, 438, 236);
    memo1->setReadOnly(true);
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setFont(windows::fixedFont(11));
    memo1->setToolTip(QStringLiteral("Display received data"));
    QPalette mp = memo1->palette();
    mp.setColor(QPalette::Base, QColor(192, 192, 192));
    memo1->setPalette(mp);
    button("Button3", "&Save", g3, 10, 264, 110, 28)->setEnabled(false);
    button("Button4", "&Calculate", g3, 130, 264, 110, 28)->setEnabled(false);
    red(label("Label8", "File :", g3, 10, 300, 438, 20));
    // The raw-data group appears only once a listing has been loaded; see showRawDataGroup.
    g3->hide();

    auto* logo = new windows::Picture(QStringLiteral("Image2"), windows::drawLogo, central, 4.2);
    logo->setGeometry(12, 478, 458, 82);

    // Right half: the state of port and connection, and the calculated data.
    auto* panel = make<QLabel>("Panel1", central, 490, 10, 463, 550);
    panel->setText(QStringLiteral("."));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    QGroupBox* g1 = group("GroupBox1", "State of port and connection", panel, 8, 6, 447, 150);
    struct Line {
        const char* name;
        const char* text;
        int y, h;
    };
    // Label5 to Label10 are the port and connection lines, set through setPortLine,
    // setPortStateLine and setUsbSearchLines.
    for (const Line& l : {Line{"Label5", "Initialisation ....", 22, 22}, Line{"Label6", "... runs ....", 46, 22},
                          Line{"Label7", "...", 74, 34}, Line{"Label10", "...", 110, 34}}) {
        QLabel* state = label(l.name, l.text, g1, 12, l.y, 425, l.h);
        state->setFont(formFont(12, true));
        state->setWordWrap(true);
        state->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    QGroupBox* g4 = group("GroupBox4", "Calculated data :", panel, 8, 162, 447, 380);
    label("Label3", "Tavrix ID : ", g4, 12, 20, 80, 20)->hide();
    QLabel* id = label("Label4", "xxxxxxxx", g4, 92, 20, 160, 20);
    id->setFont(formFont(11, true));
    id->hide();
    red(label("Label9", "File  : ", g4, 12, 42, 423, 20));
    auto* memo2 = make<QPlainTextEdit>("Memo2", g4, 12, 64, 423, 262);
    memo2->setReadOnly(true);
    memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo2->setFont(windows::fixedFont(10, true));
    // RichEdit1 sits on exactly Memo2's rectangle and stays hidden. Button1Click shows it over the
    // report for printing, and printWait_ hides it again.
    auto* rich = make<QTextEdit>("RichEdit1", g4, 12, 64, 423, 262);
    rich->hide();
    button("Button7", "&Show graphics :", g4, 12, 336, 130, 28)->hide();
    button("Button6", "S&ave data", g4, 158, 336, 130, 28)->hide();
    button("Button1", "&Print data", g4, 304, 336, 130, 28)->hide();
    g4->hide();

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("StatusBar1Text"));
    status_->setTextFormat(Qt::PlainText);
    bar->addWidget(status_, 1);
    setStatusBar(bar);

    // Timer1 refreshes the transfer counters and the bar once a second while
    // setTransferTimer(true) holds. Timer2 passes each tick to selection_ for the port watch.
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(1000);
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(timer2_, &QTimer::timeout, this, [this] { Timer2Timer(); });

    // After printing, the rich-text control stays in front for five seconds.
    printWait_ = new QTimer(this);
    printWait_->setObjectName(QStringLiteral("PrintWait"));
    printWait_->setSingleShot(true);
    printWait_->setInterval(5000);
    connect(printWait_, &QTimer::timeout, this, [this] { hideRichEdit(); });

    // Buttons are found by name, so each name here must match one given in the calls above.
    connect(control<QPushButton>("Button2"), &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(control<QPushButton>("Button3"), &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(control<QPushButton>("Button4"), &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(control<QPushButton>("Button5"), &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(control<QPushButton>("Button6"), &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(control<QPushButton>("Button1"), &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(control<QPushButton>("Button7"), &QPushButton::clicked, this, [this] { Button7Click(); });
}

void TfrmMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [&](const char* name, const char* title) {
        QMenu* m = bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromUtf8(name));
        return m;
    };
    // A null handler leaves the action unconnected. The pointer-to-member is captured by value, so
    // each action calls its own handler.
    auto addItem = [&](QMenu* m, const char* name, const char* text, void (TfrmMain::*handler)()) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(name));
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };

    QMenu* file = addMenu("Datei1", "&File");
    addItem(file, "RohDatenLaden1", "Load  &Raw-Data", &TfrmMain::RohDatenLaden1Click);
    addItem(file, "ProgrammBeenden1", "&Quit", &TfrmMain::ProgrammBeenden1Click);

    QMenu* com = addMenu("N1", "RS-232-&COM-Port");
    void (TfrmMain::*comHandlers[])() = {&TfrmMain::COMPort1Click, &TfrmMain::COMPort2Click, &TfrmMain::COMPort3Click,
                                         &TfrmMain::COMPort4Click};
    // Makes the actions COMPort1 to COMPort4, numbered from 1; setComItemChecked and
    // setComItemEnabled rebuild the same names from an item number.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "COMPort" + std::to_string(i + 1);
        const std::string text = "COM &" + std::to_string(i + 1);
        addItem(com, name.c_str(), text.c_str(), comHandlers[i])->setCheckable(true);
    }

    QMenu* clock = addMenu("Uhr1", "Date- and &Time");
    addItem(clock, "SyncMitPC", "S&ync with PC", &TfrmMain::SyncMitPCClick)->setEnabled(false);
    addItem(clock, "Setasdesired1", "Adjust &manually", &TfrmMain::Setasdesired1Click);

    QMenu* display = addMenu("Anzeige1", "Dis&play");
    addItem(display, "LogFenster1", "&Log-Window", &TfrmMain::LogFenster1Click);

    QMenu* calc = addMenu("Auswertung1", "Calcula&tion");
    addItem(calc, "Debug1", "Debug &on", &TfrmMain::Debug1Click)->setCheckable(true);
    addItem(calc, "Debugaus1", "Debug o&ff", &TfrmMain::Debugaus1Click)->setCheckable(true);
    addItem(calc, "Zeilenweiseein1", "Line&wise on", &TfrmMain::Zeilenweiseein1Click)->setCheckable(true);
    // Linewise off starts checked. The debug marks are set in FormCreate instead.
    QAction* linewiseOff = addItem(calc, "Zeilenweiseaus1", "Linew&ise off", &TfrmMain::Zeilenweiseaus1Click);
    linewiseOff->setCheckable(true);
    linewiseOff->setChecked(true);

    QMenu* online = addMenu("OnlineVersion1", "&Online-Model");
    addItem(online, "Datenanzeigen1", "Sh&ow data", &TfrmMain::Datenanzeigen1Click);
    // The Online menu stays hidden and disabled until FormShow finds a USB connection.
    online->menuAction()->setVisible(false);
    online->menuAction()->setEnabled(false);

    QMenu* about = addMenu("Tavrix1", "&Tavrix");
    addItem(about, "Info1", "&Info System", &TfrmMain::Info1Click);
    addItem(about, "InfoCSVDateien1", "Info CS&V-Files", &TfrmMain::InfoCSVDateien1Click)->setEnabled(false);
}

// ------------------------------------------------------------ start-up

void TfrmMain::FormCreate()
{
    GetReg();
    link::applyOsDescription(link::describeOs(context_.osVersion()), state_);
    // The table is filled with kTableRows empty records. Button4Click treats an empty table as a
    // sign that the program is ending, so it must be filled here.
    evaluation_.IntervalTable.assign(evaluation::kTableRows, evaluation::IntervalRecord{});
    // Debug starts off in both state_ and evaluation_, and the two check marks are made to agree
    // with that.
    state_.gDebug = false;
    evaluation_.gDebug = false;
    action("Debug1")->setChecked(false);
    action("Debugaus1")->setChecked(true);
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
    // Once endProgram has run, a later show does nothing: no title, no beep and no port tests.
    if (programEnded_)
        return;
    setWindowTitle(titleLine());
    context_.host.setStatus(titleLine().toStdString());
    context_.host.beep();
    statusBar()->repaint();
    if (windows_.frmInfo)
        windows_.frmInfo->hide();

    // USB hides the COM menu and shows the Online menu. If the driver check fails, the port-watch
    // timer is not started.
    if (state_.gIsUSB) {
        QAction* n1 = menu("N1")->menuAction();
        n1->setVisible(false);
        n1->setEnabled(false);
        QAction* online = menu("OnlineVersion1")->menuAction();
        online->setVisible(true);
        online->setEnabled(true);
        if (!selection_.CheckUSBDrivers())
            return;
        timer2_->start();
    }
    // Checked after USB: when both flags are set, this block stops the timer that the USB block
    // started and shows the COM menu again.
    if (state_.gIsRS232) {
        timer2_->stop();
        QAction* n1 = menu("N1")->menuAction();
        n1->setVisible(true);
        n1->setEnabled(true);
        for (int item = 1; item <= 4; ++item)
            setComItemChecked(item, false);
        // Ports 0 to 9 are all tested, but only ports 0 to 3 have menu items; item = port + 1, so
        // port 2 enables COM 3.
        for (serial::Port port = 0; port <= 9; ++port) {
            const bool ok = link_.TestPort(port);
            if (port < 4)
                setComItemEnabled(port + 1, ok);
        }
        // RS232Com is zero-based: 0 to 3 select COM1 to COM4 through COMPortClick(RS232Com + 1).
        // Any higher value asks the user to choose a port.
        state_.gComPort = state_.RS232Com;
        if (state_.RS232Com <= 3) {
            selection_.COMPortClick(state_.RS232Com + 1);
            setSyncItemEnabled(true);
            setAdjustItemEnabled(true);
        } else {
            setPortLine("Please choose your RS232-COM port in the menu 'COM-Port' !");
            setPortStateLine("");
        }
        SetReg();
    }
}

// ------------------------------------------------------------ quitting

void TfrmMain::releaseIntervalTable()
{
    // shrink_to_fit asks for the table's memory back. The empty table is what Button4Click takes
    // as the sign that the program is ending.
    evaluation_.IntervalTable.clear();
    evaluation_.IntervalTable.shrink_to_fit();
    evaluation_.IntervalCount = 0;
}

// Runs at most once because programEnded_ is set on the first call. The onEndProgram hook, when
// set, replaces leaving the event loop with code 0.
void TfrmMain::endProgram()
{
    if (programEnded_)
        return;
    programEnded_ = true;
    releaseIntervalTable();
    timer1_->stop();
    timer2_->stop();
    if (onEndProgram)
        onEndProgram();
    else
        QCoreApplication::exit(0);
}

bool TfrmMain::FormCloseQuery()
{
    // After the end, closing needs no question and is always allowed.
    if (programEnded_)
        return true;
    const MsgAnswer answer = context_.host.messageBox(
        platform::MessageBoxRequest{"Warning", kQuitQuestion, MsgIcon::Warning, MsgButtons::YesNo, std::nullopt});
    if (answer != MsgAnswer::Yes)
        return false;
    // Settings are saved here only once xInit is set.
    releaseIntervalTable();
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
    // The extra question is asked only while xInit is false; answering No leaves everything as it
    // was.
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
    // xInit is set before SetReg so that SetReg sees it.
    state_.xInit = true;
    SetReg();
    endProgram();
}

// ------------------------------------------------------------ commands

void TfrmMain::Button2Click()
{
    link_.Button2Click();
}

void TfrmMain::Button5Click()
{
    link_.Button5Click();
}

void TfrmMain::SyncMitPCClick()
{
    StelleUhrDatum(true);
}

void TfrmMain::StelleUhrDatum(bool fromPC)
{
    // A PC sync, or a missing date dialog, sets the device clock from the PC. Only the manual path
    // reads the dialog's text.
    if (fromPC || !windows_.frmDateTime) {
        link_.StelleUhrDatum(true);
        return;
    }
    // The dialog's text, read back as a date and time of the same locale.
    const std::string text = windows_.frmDateTime->handOverText().toStdString();
    const auto picked = evaluation::parseDateTimeText(text);
    // Text that cannot be parsed leaves the device clock untouched and names the rejected text.
    if (!picked) {
        context_.host.message("Error", "'" + text + "' is not a valid date and time", MsgIcon::Error);
        return;
    }
    link_.StelleUhrDatum(false, *picked);
}

void TfrmMain::Setasdesired1Click()
{
    if (windows_.frmDateTime)
        windows_.frmDateTime->exec();
}

void TfrmMain::status(const std::string& text)
{
    context_.host.setStatus(text);
    context_.host.beep();
}

std::tm TfrmMain::localNow() const
{
    // Time is taken from the ports' clock, not from the system clock directly; localtime_r fills a
    // tm of our own instead of a shared one.
    const std::time_t t = std::chrono::system_clock::to_time_t(context_.ports.clock().wallNow());
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::filesystem::path TfrmMain::resolve(const std::string& chosen) const
{
    const std::filesystem::path p(chosen);
    // A relative name is taken against workDir_: "a.DAT" with workDir_ "dir" gives "dir/a.DAT". An
    // absolute name is used as it stands.
    return p.is_absolute() ? p : workDir_ / p;
}

void TfrmMain::followDialog(const std::filesystem::path& chosen)
{
    // The working folder follows the folder of the last chosen file, and link_ is given the same
    // folder.
    workDir_ = resolve(chosen.string()).parent_path();
    link_.setWorkDir(workDir_);
}

namespace {

// The listing memo takes at most this much of a file.
constexpr std::size_t kLoadLimit = 1 << 20;
// The buffers of the saved texts, terminating zero included.
constexpr std::size_t kListingBuffer = 14140;
// Reports are cut to 65535 bytes and listings to 14139, leaving room for the terminating zero.
constexpr std::size_t kReportBuffer = 65536;

// Reads at most limit bytes. An unopenable file gives nullopt, and a shorter file shrinks the
// string to gcount: a 300-byte file with a 1 MiB limit gives 300 bytes.
std::optional<std::string> readAtMost(const std::filesystem::path& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The lines of a text file as a memo loads them: CR LF, LF or CR end a line;
// a line end at the very end gives no empty line after it.
QStringList fileLines(const std::string& bytes)
{
    QStringList lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Each line is converted from Windows-1252 to UTF-8 on its own.
            lines << QString::fromStdString(platform::cp1252ToUtf8(line));
            line.clear();
            // A CR directly followed by LF ends one line: "a\r\nb" gives a and b, while "a\r\rb"
            // gives a, an empty line and b.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        line += c;
    }
    // A last line without a line end is still kept; after a line end, nothing more is added.
    if (!line.empty())
        lines << QString::fromStdString(platform::cp1252ToUtf8(line));
    return lines;
}

// A memo's text as a file keeps it: every line ended by CR LF, Windows-1252,
// cut to the buffer it is written from.
std::string memoBytes(const QPlainTextEdit& memo, std::size_t buffer)
{
    std::string bytes;
    const QStringList lines = memo.toPlainText().split(QLatin1Char('\n'));
    // An empty memo still splits into one empty string; a count of 0 keeps that from being written
    // as a lone CR LF.
    const qsizetype count = memo.toPlainText().isEmpty() ? 0 : lines.size();
    for (qsizetype i = 0; i < count; ++i)
        bytes += platform::utf8ToCp1252(lines[i].toStdString()) + "\r\n";
    // The cut can fall in the middle of a line, leaving it without its CR LF. With kListingBuffer
    // at 14140, at most 14139 bytes are kept.
    if (bytes.size() > buffer - 1)
        bytes.resize(buffer - 1);
    return bytes;
}

} // namespace

void TfrmMain::RohDatenLaden1Click()
{
    auto* memo1 = control<QPlainTextEdit>("Memo1");
    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Open, "", "Tavrix Data Files|*.DAT|Tavrix Backup Files|*.QXD", "DAT", ""});
    // Cancelling the dialog clears both file labels and the listing, and disables saving and
    // calculating.
    if (!chosen) {
        control<QLabel>("Label8")->setText(QString());
        control<QLabel>("Label9")->setText(QString());
        memo1->clear();
        setSaveButtonEnabled(false);
        setCalculateButtonEnabled(false);
        return;
    }
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);

    // An unopenable file gives an empty listing, and the line count check below then warns.
    const QStringList lines = fileLines(readAtMost(path, kLoadLimit).value_or(std::string()));
    memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // Fewer than 129 lines only warns; the file is still copied and the calculation can still be
    // enabled.
    if (lines.size() < 129)
        context_.host.message("Error", "Error while reading raw-data.\nThe calculation is not reliable !", MsgIcon::Error);
    state_.gRawFileName = evaluation::IsolateFileName(*chosen);
    status("Raw-data was read  : " + state_.gRawFileName);

    // The evaluation reads the working listing; without a fresh copy it
    // would evaluate whatever listing was there before.
    const std::error_code copyError = evaluation::copyToWorkingListing(path, workDir_);
    // Calculate is enabled only when the copy succeeded, while the raw-data group is shown in
    // either case.
    const bool copied = !copyError;
    if (!copied) {
        context_.host.message("Error",
                              "Unable to copy the raw-data to 'QUIRN.DAT' !\nThe calculation is not possible.\n"
                                  + copyError.message(),
                              MsgIcon::Error);
        status("Unable to copy the raw-data to 'QUIRN.DAT' !");
    }
    showRawDataGroup(true);
    setCalculateButtonEnabled(copied);

    if (state_.gRawFileName.empty()) {
        context_.host.message("Error", "Error while reading raw-data : Length of file or filename is NULL !",
                              MsgIcon::Error);
        state_.gTextFileName.clear();
    } else {
        // The report's default name is the raw name with a TXT extension; Button6Click offers it
        // in the save dialog.
        state_.gTextFileName = evaluation::withExtension(state_.gRawFileName, "TXT");
    }
    calcDialogFileName_ = state_.gTextFileName;

    setFileLabel("File : " + state_.gRawFileName);
    control<QLabel>("Label9")->setText(QString());
    // Results from an earlier calculation are hidden, so they are never shown next to a different
    // listing.
    control<QGroupBox>("GroupBox4")->hide();
    action("InfoCSVDateien1")->setEnabled(false);
    showLogGroup(false);
    control<QPushButton>("Button1")->hide();
}

void TfrmMain::Button3Click()
{
    status("    Saving received RAW-Data ....");
    // The names from before are kept so that a failed save can put them back.
    const std::string rawBefore = state_.gRawFileName;
    const std::string textBefore = state_.gTextFileName;
    const std::string calcDialogBefore = calcDialogFileName_;
    const std::tm now = localNow();
    // Both names come from the same tm, so the DAT and TXT defaults carry the same time stamp.
    state_.gRawFileName = link::DeviceLink::datedName(now, ".DAT");
    state_.gTextFileName = link::DeviceLink::datedName(now, ".TXT");
    rawDialogFileName_ = state_.gRawFileName;
    calcDialogFileName_ = state_.gTextFileName;

    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Save, "Save RAW-Data", "Quirn-RAW Data-Files|*.DAT", "DAT",
        rawDialogFileName_});
    if (!chosen) {
        status("Saving of data was interrupted !");
        setFileLabel("");
        context_.host.message("Information", "Saving of data was interrupted !\n", MsgIcon::Information);
        return;
    }
    rawDialogFileName_ = *chosen;
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);
    // The listing is written with CR LF line ends in Windows-1252 and cut to kListingBuffer − 1
    // bytes.
    if (const auto written = platform::replaceFile(path, memoBytes(*control<QPlainTextEdit>("Memo1"), kListingBuffer));
        !written) {
        // Nothing was stored: say so, and keep the names the label and the
        // next evaluation go by.
        state_.gRawFileName = rawBefore;
        state_.gTextFileName = textBefore;
        calcDialogFileName_ = calcDialogBefore;
        context_.host.message("Error while storing data ...",
                              "Unable to store received data : \n" + *chosen + "\n" + written.message(),
                              MsgIcon::Error);
        status("Unable to store received data : " + *chosen);
        return;
    }
    // Calculate is enabled after a successful save even if the earlier copy to the working listing
    // failed.
    setCalculateButtonEnabled(true);
    status("Datei : " + *chosen);
    setFileLabel("Datei : " + evaluation::IsolateFileName(*chosen));
}

void TfrmMain::showCalculatedData(bool visible)
{
    // Button5 appears together with the results; the group's buttons stay hidden until a report
    // exists.
    for (const char* name : {"Label3", "Label4"})
        control<QLabel>(name)->setVisible(visible);
    for (const char* name : {"Button5", "Button6", "Button7"})
        control<QPushButton>(name)->setVisible(visible);
    control<QGroupBox>("GroupBox4")->setVisible(visible);
    if (visible)
        action("InfoCSVDateien1")->setEnabled(true);
}

void TfrmMain::showLogGroup(bool visible)
{
    if (windows_.frmLog)
        windows_.frmLog->showLogGroup(visible);
}

void TfrmMain::Button4Click()
{
    if (evaluation_.IntervalTable.empty())
        return;   // the program is ending
    // The menu flags are copied in before each run, so the run uses the current check marks.
    evaluation_.gDebug = state_.gDebug;
    evaluation_.gLinewise = state_.gLinewise;
    const std::filesystem::path folder = workDir_;
    // The editor hook is copied into the callback together with the folder. The evaluation calls
    // it with a bare name, which is looked up in the folder without regard to case.
    auto editor = context_.openInEditor;
    const evaluation::EvaluationEnv env{
        context_.host, context_.ports.clock(), folder, control<QLabel>("Label8")->text().toStdString(),
        evaluation::kVersionText, [folder, editor](const std::string& name) {
            if (editor)
                editor(evaluation::caselessPath(folder, name));
        }};
    const auto result = evaluation::calculate(evaluation_, env);
    // The evaluation fills the identity label and the log as it goes.
    control<QLabel>("Label4")->setText(QString::fromStdString(evaluation_.deviceIdentity));
    if (windows_.frmLog)
        windows_.frmLog->showLog(evaluation_.calculationLog);
    // Failed keeps any earlier results on screen, while NoReport hides the result group and the
    // identity.
    if (result == evaluation::CalculateResult::Failed)
        return;
    if (result == evaluation::CalculateResult::NoReport) {
        control<QGroupBox>("GroupBox4")->hide();
        control<QLabel>("Label3")->hide();
        control<QLabel>("Label4")->hide();
        showLogGroup(false);
        return;
    }
    // Settings are saved only after a calculation that produced a report.
    SetReg();
    control<QGroupBox>("GroupBox4")->show();
    // The report is read back from Quirn.txt in the working folder into Memo2; a missing report
    // leaves Memo2 empty.
    const auto report = readAtMost(evaluation::caselessPath(folder, "Quirn.txt"), kLoadLimit);
    control<QPlainTextEdit>("Memo2")->setPlainText(
        fileLines(report.value_or(std::string())).join(QLatin1Char('\n')));
    showCalculatedData(true);
    showLogGroup(true);
    setReadButtonEnabled(true);
    setSyncItemEnabled(true);
    setAdjustItemEnabled(true);
}

void TfrmMain::Button6Click()
{
    status("    Saving calculated data ....");
    // The TXT extension is forced on whatever name the text name holds, so the dialog always
    // suggests a .TXT file.
    state_.gTextFileName = evaluation::withExtension(state_.gTextFileName, "TXT");
    calcDialogFileName_ = state_.gTextFileName;
    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Save, "Save calculated data", "ASCII-Files (Only text)|*.TXT", "TXT",
        calcDialogFileName_});
    if (!chosen) {
        control<QLabel>("Label9")->setText(QString());
        status("Saving of data was interrupted !");
        context_.host.message("Info", "Saving of data was interrupted !\n", MsgIcon::Information);
        control<QPushButton>("Button1")->hide();
        return;
    }
    calcDialogFileName_ = *chosen;
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);
    // The report is written like the listing, but cut to kReportBuffer − 1 bytes.
    if (const auto written = platform::replaceFile(path, memoBytes(*control<QPlainTextEdit>("Memo2"), kReportBuffer));
        !written) {
        context_.host.message("Error", "Unable to store the calculated data : \n" + *chosen + "\n" + written.message(),
                              MsgIcon::Error);
        status("Unable to store the calculated data : " + *chosen);
        return;
    }
    status("    Datafile " + *chosen + " stored.");
    // Only the bare name is kept; the label shows that name too.
    state_.gTextFileName = evaluation::IsolateFileName(*chosen);
    control<QLabel>("Label9")->setText(QStringLiteral("Datei : ") + QString::fromStdString(state_.gTextFileName));
    // The Print button appears only after a successful save, since printing names the document
    // after calcDialogFileName_.
    control<QPushButton>("Button1")->show();
}

void TfrmMain::Button1Click()
{
    // RichEdit1 gets a copy of the report. It comes to the front only when "PROCESSED DATA" is
    // found; find() also scrolls to that text.
    auto* rich = control<QTextEdit>("RichEdit1");
    rich->setPlainText(control<QPlainTextEdit>("Memo2")->toPlainText());
    if (rich->find(QStringLiteral("PROCESSED DATA"))) {
        // find() leaves the 14 characters selected.
        rich->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        rich->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        rich->show();
        rich->setFocus();
        rich->raise();
        rich->repaint();
    }
    // Without printer_ nothing is printed; the status line and printWait_ below run either way.
    if (printer_) {
        if (printerSetup)
            printerSetup(*printer_, this);
        // Printing goes ahead whatever the set-up dialog was answered with.
        printer_->setDocName(QString::fromStdString(calcDialogFileName_));
        // The whole document is printed, not just the selected text.
        rich->document()->print(printer_);
    }
    status("File " + calcDialogFileName_ + " has been printed.");
    // The printed text stays in front for a while; the window keeps working.
    printWait_->start();
}

void TfrmMain::hideRichEdit()
{
    control<QTextEdit>("RichEdit1")->hide();
}

void TfrmMain::Button7Click()
{
    // With fewer than 2 intervals the chart window is not opened.
    if (evaluation_.IntervalCount < 2) {
        context_.host.message("Error",
                              "The amount of data in not enough to draw a digramm !\n\nYou need at least 3 sets of data!");
        return;
    }
    // The main window hides while the chart window is shown.
    hide();
    if (windows_.frmChart)
        windows_.frmChart->show();
}

void TfrmMain::Datenanzeigen1Click()
{
    hide();
    if (windows_.frmOnline) {
        windows_.frmOnline->show();
        // Clears any minimized or maximized state, so the online window appears in its normal
        // size.
        windows_.frmOnline->setWindowState(Qt::WindowNoState);
    }
}

void TfrmMain::Info1Click()
{
    if (windows_.frmAbout)
        windows_.frmAbout->exec();
}

void TfrmMain::InfoCSVDateien1Click()
{
    context_.host.message(
        "How to import QX-data into (c) Microsoft-Excel",
        "Open the file explorer.\nNavigate to the Tavrix folder.\nThere you find files with '.CSV'-extension.\n\n"
        "Please open these files with (c)Microsoft-Excel\nvia  'File Open'\nand the ' \".CSV\"-file '-option\n"
        "for the filetype.\n\nYou can't open them as '.XLS'-files !!!");
}

void TfrmMain::LogFenster1Click()
{
    if (windows_.frmLog)
        windows_.frmLog->show();
}

void TfrmMain::Debug1Click()
{
    // Both copies of the flag are set together, and the two check marks are kept opposite like
    // radio items.
    state_.gDebug = evaluation_.gDebug = true;
    action("Debug1")->setChecked(true);
    action("Debugaus1")->setChecked(false);
}

void TfrmMain::Debugaus1Click()
{
    state_.gDebug = evaluation_.gDebug = false;
    action("Debug1")->setChecked(false);
    action("Debugaus1")->setChecked(true);
}

void TfrmMain::Zeilenweiseein1Click()
{
    // The same pairing holds for linewise mode: state_ and evaluation_ stay equal, and exactly one
    // mark is checked.
    state_.gLinewise = evaluation_.gLinewise = true;
    action("Zeilenweiseein1")->setChecked(true);
    action("Zeilenweiseaus1")->setChecked(false);
}

void TfrmMain::Zeilenweiseaus1Click()
{
    state_.gLinewise = evaluation_.gLinewise = false;
    action("Zeilenweiseein1")->setChecked(false);
    action("Zeilenweiseaus1")->setChecked(true);
}

// ------------------------------------------------------------ timers

void TfrmMain::Timer1Timer()
{
    auto* progress = control<QProgressBar>("ProgressBar1");
    // min keeps the bar at its maximum when more bytes arrive than expected; for example, a count
    // of max + 10 shows as full.
    progress->setValue(std::min(state_.gRxCount, progress->maximum()));
    control<QLineEdit>("Edit1")->setText(QString::number(state_.gRxPrevCount));
    control<QLineEdit>("Edit2")->setText(QString::number(state_.gRxCount));
    // Paints at once rather than waiting for the event loop, so the counters show up even during a
    // long transfer.
    QWidget::repaint();
}

void TfrmMain::Timer2Timer()
{
    // Ticks that are still queued after the end are dropped.
    if (programEnded_)
        return;
    selection_.Timer2Timer();
}

// ------------------------------------------------------------ LinkView

void TfrmMain::showStatus(const std::string& text)
{
    status_->setText(QString::fromStdString(text));
}

QString TfrmMain::statusText() const { return status_->text(); }

// The max keeps the maximum at 1 or more; a 0 to 0 range would make QProgressBar show a busy
// indicator instead of a position.
void TfrmMain::setProgressRange(int maximum) { control<QProgressBar>("ProgressBar1")->setMaximum(std::max(maximum, 1)); }

void TfrmMain::setProgressPosition(int position)
{
    // The bar follows every byte taken from the port; painting it for each
    // one would hold up the transfer's end, so the paints are left to the
    // next turn of the event loop.
    auto* progress = control<QProgressBar>("ProgressBar1");
    progress->setUpdatesEnabled(false);
    // clamp keeps the position within 0 and the bar's current maximum.
    progress->setValue(std::clamp(position, 0, progress->maximum()));
    progress->setUpdatesEnabled(true);
}

void TfrmMain::showTransferCounts(int previous, int current)
{
    control<QLineEdit>("Edit1")->setText(QString::number(previous));
    control<QLineEdit>("Edit2")->setText(QString::number(current));
}

void TfrmMain::showProgressControls(bool visible)
{
    for (const char* name : {"Edit1", "Edit2"}) {
        control<QLineEdit>(name)->setVisible(visible);
        // The counters are cleared when they are shown, so counts from an earlier transfer do not
        // appear.
        if (visible)
            control<QLineEdit>(name)->clear();
    }
    control<QLabel>("Label1")->setVisible(visible);
    control<QLabel>("Label2")->setVisible(visible);
    control<QProgressBar>("ProgressBar1")->setVisible(visible);
}

void TfrmMain::setTransferTimer(bool on) { on ? timer1_->start() : timer1_->stop(); }

void TfrmMain::setPortWatch(bool on)
{
    // Once the program has ended, the port watch cannot be started again.
    if (on && !programEnded_)
        timer2_->start();
    else
        timer2_->stop();
}

void TfrmMain::setReadButtonEnabled(bool enabled) { control<QPushButton>("Button2")->setEnabled(enabled); }
void TfrmMain::setSaveButtonEnabled(bool enabled) { control<QPushButton>("Button3")->setEnabled(enabled); }
void TfrmMain::setCalculateButtonEnabled(bool enabled) { control<QPushButton>("Button4")->setEnabled(enabled); }
void TfrmMain::showRawDataGroup(bool visible) { control<QGroupBox>("GroupBox3")->setVisible(visible); }
void TfrmMain::showResultGroup(bool visible) { control<QGroupBox>("GroupBox4")->setVisible(visible); }

void TfrmMain::setPortStateLine(const std::string& text)
{
    control<QLabel>("Label6")->setText(QString::fromStdString(text));
}

void TfrmMain::setFileLabel(const std::string& text)
{
    control<QLabel>("Label8")->setText(QString::fromStdString(text));
}

void TfrmMain::clearRawLines() { control<QPlainTextEdit>("Memo1")->clear(); }

void TfrmMain::addRawLine(const std::string& line)
{
    control<QPlainTextEdit>("Memo1")->appendPlainText(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
}

void TfrmMain::setPortLine(const std::string& text) { control<QLabel>("Label5")->setText(QString::fromStdString(text)); }

void TfrmMain::setUsbSearchLines(const std::string& label7, const std::string& label10)
{
    control<QLabel>("Label7")->setText(QString::fromStdString(label7));
    control<QLabel>("Label10")->setText(QString::fromStdString(label10));
}

void TfrmMain::setSyncItemEnabled(bool enabled) { action("SyncMitPC")->setEnabled(enabled); }
void TfrmMain::setAdjustItemEnabled(bool enabled) { action("Setasdesired1")->setEnabled(enabled); }
void TfrmMain::setLoadRawItemEnabled(bool enabled) { action("RohDatenLaden1")->setEnabled(enabled); }

void TfrmMain::setComItemChecked(int item, bool checked)
{
    // Items run from 1 to 4, the same numbering as in buildMenu.
    action(("COMPort" + std::to_string(item)).c_str())->setChecked(checked);
}

void TfrmMain::setComItemEnabled(int item, bool enabled)
{
    action(("COMPort" + std::to_string(item)).c_str())->setEnabled(enabled);
}

void TfrmMain::repaintWindow() { QWidget::repaint(); }

} // namespace tavrix::link_ui
