// The chart window: controls, menus, the redraw, zoom, the display and value
// buttons and the hint timer. Printing and saving: frm_chart_output.cpp.
#include "desk_chart/frm_chart.h"

#include "evaluation/evaluation_state.h"
#include "desk_log/status_line.h"
#include "forms/form_controls.h"
#include "windows/pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include <optional>

namespace tavrix::desk_chart {

using windows::formFont;
namespace {

using forms::make;
using forms::group;
using forms::titled;

// The hint changes text and colour every 2 s.
constexpr int kHintMs = 2000;
constexpr const char* kHintIn = "Hold left mouse-butten and zoom in from left/above to right/down";
constexpr const char* kHintOut = "Hold left mouse-butten and zoom out from right/down to left/above";

// The hourglass while the chart is redrawn; the cursor before it afterwards.
class WaitCursor {
public:
    // The override cursors stack, so each WaitCursor adds one and takes back exactly that one, on
    // every way out of its scope.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

int seriesOf(chart::ChartValue v)
{
    // Index into marks_: Rate 0, Counts 1, every other value 2.
    return v == chart::ChartValue::Rate ? 0 : v == chart::ChartValue::Counts ? 1 : 2;
}

} // namespace

// The evaluation and the data name are kept as references, so each redraw reads their current
// contents; both must outlive the window.
TfrmChart::TfrmChart(const evaluation::EvaluationState& evaluation, const std::string& gTextFileName,
                     platform::Host& host, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      savePicture(chart::savePicture), evaluation_(evaluation), gTextFileName_(gTextFileName), host_(host)
{
    setObjectName(QStringLiteral("frmChart"));
    setWindowTitle(QStringLiteral("3-D Bargraph "));
    setFixedSize(979, 776);
    setFont(formFont(11));
    // The default set-up dialog; its result is not checked.
    printerSetup = [](QPrinter& printer, QWidget* parentWidget) {
        QPrintDialog dialog(&printer, parentWidget);
        dialog.exec();
    };
    buildMenu();
    buildControls();
    // Matches the initial choice: gChartRate and RadioButton3 start with Rate.
    titleLine2_ = chart::valueTexts(chart::ChartValue::Rate).titleLine;

    // The hints run from the start, whether or not the window is shown.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kHintMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Started here, so the hint keeps changing while the window is hidden.
    Timer1->start();
}

TfrmChart::~TfrmChart() = default;

void TfrmChart::buildMenu()
{
    Drucken1 = menuBar()->addMenu(QStringLiteral("&Print"));
    Drucken1->setObjectName(QStringLiteral("Drucken1"));
    // Each action gets an object name, so it can be found by name, and is connected to the member
    // function it is given.
    auto item = [this](QMenu* menu, const char* name, const char* text, void (TfrmChart::*handler)()) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    NurChart1 = item(Drucken1, "NurChart1", "Chart &only", &TfrmChart::NurChart1Click);
    Formulargesamt1 = item(Drucken1, "Formulargesamt1", "&Report", &TfrmChart::Formulargesamt1Click);
    // The set-up item stands apart from the two that print.
    Drucken1->addSeparator();
    Druckereinrichten1 = item(Drucken1, "Druckereinrichten1", "&Adjust printer", &TfrmChart::Druckereinrichten1Click);

    Speichern1 = menuBar()->addMenu(QStringLiteral("Sa&ve"));
    Speichern1->setObjectName(QStringLiteral("Speichern1"));
    // The action fields keep their "GanzeSeiteals" names while the handlers are the "Chartals"
    // ones; the pairing given here is what runs.
    GanzeSeitealsBitmapFile1 = item(Speichern1, "GanzeSeitealsBitmapFile1", "Aktual graph as &Bitmap-File (.bmp)",
                                    &TfrmChart::ChartalsBitmapFile1Click);
    GanzeSeitealsMetaFile1 = item(Speichern1, "GanzeSeitealsMetaFile1", "Actual Graph as &Meta-File (.wmf)",
                                  &TfrmChart::GanzeSeitealsMetaFile1Click);
    GanzeSeitealsPngFile1 = item(Speichern1, "GanzeSeitealsPngFile1", "Actual Graph as &PNG-File (.png)",
                                 &TfrmChart::ChartalsPngFile1Click);
    GanzeSeitealsSvgFile1 = item(Speichern1, "GanzeSeitealsSvgFile1", "Actual Graph as &SVG-File (.svg)",
                                 &TfrmChart::ChartalsSvgFile1Click);
}

void TfrmChart::buildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);

    Chart1 = make<ChartPanel>("Chart1", central, 2, 2, 801, 703);
    // Read at the moment of a drag, so a drag back always uses the fine zoom as it is then.
    Chart1->percent = [this] { return gFineZoom.percent(); };

    // The hint on the chart: red 16-pixel text on silver; a click hides it.
    Label4 = titled<QLabel>("Label4", kHintIn, Chart1, 10, 8, 10, 10);
    Label4->setTextFormat(Qt::PlainText);
    Label4->setFont(formFont(16));
    Label4->setAutoFillBackground(true);
    QPalette hint = Label4->palette();
    hint.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    hint.setColor(QPalette::WindowText, Qt::red);
    Label4->setPalette(hint);
    Label4->setContentsMargins(3, 1, 3, 1);
    Label4->adjustSize();
    Label4->setCursor(Qt::PointingHandCursor);
    // Clicks on the label reach Label4Click through eventFilter.
    Label4->installEventFilter(this);

    buildLegend(central);
    buildAdjustGroup(central);
    buildStatusBar();
    connectControls();
}

// The right-hand column: the legend above, the adjusting controls below.
namespace {
constexpr int kColumnLeft = 809;
// 979 − 809 − 4 = 166 px, the column right of the chart inside the fixed window width.
constexpr int kColumnWidth = 979 - kColumnLeft - 4;
} // namespace

void TfrmChart::buildLegend(QWidget* central)
{
    constexpr int right = kColumnLeft;
    constexpr int width = kColumnWidth;
    GroupBox1 = group("GroupBox1", "Legend", central, right, 0, width, 246);
    Memo1 = make<QPlainTextEdit>("Memo1", GroupBox1, 6, 18, width - 12, 222);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString legend;
    for (const std::string& line : chart::legendLines())
        legend += QString::fromStdString(line) + QLatin1Char('\n');
    // Every line ends in a newline; the last one is removed, so the legend has no empty last line.
    if (legend.endsWith(QLatin1Char('\n')))
        legend.chop(1);
    Memo1->setPlainText(legend);
}

void TfrmChart::buildAdjustGroup(QWidget* central)
{
    constexpr int right = kColumnLeft;
    constexpr int width = kColumnWidth;
    GroupBox4 = group("GroupBox4", "Adjust Diagramm", central, right, 250, width, 454);
    const int inner = width - 12;

    GroupBox7 = group("GroupBox7", "Date-Display-Format", GroupBox4, 6, 18, inner, 44);
    CheckBox3 = titled<QCheckBox>("CheckBox3", "use Month-Day-&Year", GroupBox7, 8, 18, inner - 12, 20);

    GroupBox5 = group("GroupBox5", "Fine-Zoom", GroupBox4, 6, 68, inner, 76);
    BitBtn1 = titled<QPushButton>("BitBtn1", "&+", GroupBox5, 8, 18, 30, 24);
    Label1 = titled<QLabel>("Label1", "into it", GroupBox5, 42, 22, 52, 16);
    BitBtn2 = titled<QPushButton>("BitBtn2", "&-", GroupBox5, 8, 46, 30, 24);
    Label2 = titled<QLabel>("Label2", "out of it", GroupBox5, 42, 50, 52, 16);
    Edit1 = titled<QLineEdit>("Edit1", "100", GroupBox5, 96, 33, 38, 22);
    // Shows gFineZoom only through showFineZoom; it cannot be typed in.
    Edit1->setReadOnly(true);
    Edit1->setAlignment(Qt::AlignRight);
    Label3 = titled<QLabel>("Label3", "%", GroupBox5, 137, 36, 12, 16);

    But_NoZoom = titled<QPushButton>("But_NoZoom", "&Zoom 100 %", GroupBox4, 6, 150, inner, 28);

    GroupBox2 = group("GroupBox2", "Display", GroupBox4, 6, 184, inner, 46);
    RadioButton1 = titled<QRadioButton>("RadioButton1", "&2-Dim", GroupBox2, 8, 18, 70, 22);
    RadioButton2 = titled<QRadioButton>("RadioButton2", "&3-Dim", GroupBox2, 80, 18, 70, 22);
    // Matches threeD_, which starts true.
    RadioButton2->setChecked(true);

    GroupBox3 = group("GroupBox3", "Values", GroupBox4, 6, 236, inner, 86);
    RadioButton3 = titled<QRadioButton>("RadioButton3", "&Rate", GroupBox3, 8, 18, inner - 16, 22);
    RadioButton4 = titled<QRadioButton>("RadioButton4", "C&ounts", GroupBox3, 8, 40, inner - 16, 22);
    RadioButton5 = titled<QRadioButton>("RadioButton5", "&Dose", GroupBox3, 8, 62, inner - 16, 22);
    RadioButton3->setChecked(true);

    GroupBox6 = group("GroupBox6", "Show numerics on", GroupBox4, 6, 328, inner, 86);
    CheckBox1 = titled<QCheckBox>("CheckBox1", "only for Rate", GroupBox6, 8, 18, inner - 16, 22);
    CheckBox2 = titled<QCheckBox>("CheckBox2", "only for Impulses", GroupBox6, 8, 40, inner - 16, 22);
    CheckBox4 = titled<QCheckBox>("CheckBox4", "only for Dose", GroupBox6, 8, 62, inner - 16, 22);
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox4})
        c->setChecked(true);
    // All three start checked like marks_, but only the box of the value shown can be changed;
    // valueClick enables the box that belongs to the new value.
    CheckBox2->setEnabled(false);
    CheckBox4->setEnabled(false);

    But_Schliessen = titled<QPushButton>("But_Schliessen", "&Close Window", GroupBox4, 6, 420, inner, 28);
}

void TfrmChart::buildStatusBar()
{
    auto* bar = new QStatusBar(this);
    setStatusBar(bar);
    bar->setSizeGripEnabled(false);
    StatusBar1 = new desk_log::StatusLine(bar);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    bar->addWidget(StatusBar1, 1);
}

void TfrmChart::connectControls()
{
    // clicked is only emitted for user clicks, not for setChecked, so the handlers' own setChecked
    // calls do not run them again.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(But_NoZoom, &QPushButton::clicked, this, [this] { Zoom100(); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { RadioButton3Click(); });
    connect(RadioButton4, &QRadioButton::clicked, this, [this] { RadioButton4Click(); });
    connect(RadioButton5, &QRadioButton::clicked, this, [this] { RadioButton5Click(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(CheckBox4, &QCheckBox::clicked, this, [this] { CheckBox4Click(); });
    connect(CheckBox3, &QCheckBox::clicked, this, [this] { CheckBox3Click(); });
    connect(But_Schliessen, &QPushButton::clicked, this, [this] { But_SchliessenClick(); });
}

chart::ChartValue TfrmChart::value() const
{
    // Counts comes before Dose, and Rate when neither flag is set; valueClick keeps exactly one
    // flag true.
    if (gChartCounts)
        return chart::ChartValue::Counts;
    if (gChartDose)
        return chart::ChartValue::Dose;
    return chart::ChartValue::Rate;
}

bool& TfrmChart::marksOf(chart::ChartValue v)
{
    return marks_[seriesOf(v)];
}

QString TfrmChart::statusText() const
{
    return StatusBar1->status();
}

void TfrmChart::status(const std::string& text)
{
    StatusBar1->setStatus(QString::fromStdString(text));
}

void TfrmChart::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore; only a show made by the
    // program redraws and resets the zoom.
    if (!event->spontaneous())
        FormShow();
}

void TfrmChart::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange comes on gaining and on losing focus; only gaining it brings the hint back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmChart::closeEvent(QCloseEvent* event)
{
    // Closing hides the window; the main window comes back.
    event->accept();
    if (frmMain_) {
        frmMain_->show();
        frmMain_->raise();
        frmMain_->activateWindow();
    }
}

bool TfrmChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonPress) {
        Label4Click();
        // The press is consumed, so it goes no further.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmChart::ShowGrafik()
{
    // An optional, so the cursor can be given back before the message box.
    std::optional<WaitCursor> wait(std::in_place);
    chart::ChartScene scene;
    scene.value = value();
    scene.threeD = threeD_;
    scene.showMarks = marksOf(scene.value);
    scene.monthDayYear = CheckBox3->isChecked();
    scene.titleLine1 = gTextFileName_;
    scene.titleLine2 = titleLine2_;
    scene.axisTitle = axisTitle_;
    // With fewer than two intervals (IntervalCount 1, say), the scene is set with titles but no
    // points, then the box is shown.
    if (evaluation_.IntervalCount < 2) {
        Chart1->setScene(std::move(scene));
        wait.reset();   // the box is answered with the usual cursor
        host_.message("Error", "The amount of data-sets is not enough\nto show an adequate display !");
        return;
    }
    scene.points = chart::chartPoints(evaluation_.IntervalTable, evaluation_.IntervalCount, scene.value);
    Chart1->setScene(std::move(scene));
    // The fine zoom is applied again to the view shown now.
    Chart1->applyPercentZoom(gFineZoom.percent());
}

void TfrmChart::Zoom100()
{
    WaitCursor wait;
    Chart1->undoZoom();
    // The chart goes to the automatic range and the fine zoom to 100 % together, and Edit1 shows
    // the new value.
    gFineZoom.zoom100();
    showFineZoom();
}

void TfrmChart::showFineZoom()
{
    Edit1->setText(QString::fromStdString(gFineZoom.editText()));
    // Drawn at once, so the new value is seen while the wait cursor is still up.
    Edit1->repaint();
}

void TfrmChart::FormShow()
{
    // The caption and the title tell what the kept choices show.
    const QString caption = threeD_ ? QStringLiteral("3-D Bargraph ") : QStringLiteral("2-D Bar Graph ");
    setWindowTitle(caption + QString::fromStdString(gTextFileName_));
    titleLine2_ = chart::valueTexts(value()).titleLine;
    // ShowGrafik followed by Zoom100: every opening starts at the automatic range and 100 %.
    ShowGrafik();
    Zoom100();
}

void TfrmChart::FormActivate()
{
    Label4->show();
}

void TfrmChart::Label4Click()
{
    Label4->hide();
}

void TfrmChart::Timer1Timer()
{
    QPalette p = Label4->palette();
    // Phase false gives the red zoom-in text, phase true the blue zoom-out text; the phase then
    // flips.
    p.setColor(QPalette::WindowText, gHintPhase ? Qt::blue : Qt::red);
    Label4->setPalette(p);
    Label4->setText(QString::fromUtf8(gHintPhase ? kHintOut : kHintIn));
    Label4->adjustSize();
    gHintPhase = !gHintPhase;
}

void TfrmChart::BitBtn1Click()
{
    // The new step is shown, then ShowGrafik applies gFineZoom.percent() to the view shown now.
    gFineZoom.plus();
    showFineZoom();
    ShowGrafik();
}

void TfrmChart::BitBtn2Click()
{
    gFineZoom.minus();
    showFineZoom();
    ShowGrafik();
}

void TfrmChart::displayClick(bool threeD, QRadioButton* own, QRadioButton* other)
{
    // Acts only when its button ended up checked.
    if (!own->isChecked())
        return;
    other->setChecked(false);
    // Stored before the redraw, because ShowGrafik reads threeD_.
    threeD_ = threeD;
    ShowGrafik();
    Zoom100();
    const QString caption = threeD ? QStringLiteral("3-D Bar Graph ") : QStringLiteral("2-D Bar Graph ");
    setWindowTitle(caption + QString::fromStdString(gTextFileName_));
}

void TfrmChart::RadioButton1Click() { displayClick(false, RadioButton1, RadioButton2); }
void TfrmChart::RadioButton2Click() { displayClick(true, RadioButton2, RadioButton1); }

void TfrmChart::valueClick(chart::ChartValue chosen, QRadioButton* own)
{
    if (!own->isChecked())
        return;
    WaitCursor wait;
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton5})
        if (b != own)
            b->setChecked(false);
    // Exactly one of the three flags is true afterwards, the one for `chosen`.
    gChartRate = chosen == chart::ChartValue::Rate;
    gChartCounts = chosen == chart::ChartValue::Counts;
    gChartDose = chosen == chart::ChartValue::Dose;
    const chart::ValueTexts texts = chart::valueTexts(chosen);
    titleLine2_ = texts.titleLine;
    axisTitle_ = texts.axisTitle;
    // Only the box of the value shown can be changed; the other boxes keep their state in marks_.
    CheckBox1->setEnabled(gChartRate);
    CheckBox2->setEnabled(gChartCounts);
    CheckBox4->setEnabled(gChartDose);
    ShowGrafik();
    Zoom100();
}

void TfrmChart::RadioButton3Click() { valueClick(chart::ChartValue::Rate, RadioButton3); }
void TfrmChart::RadioButton4Click() { valueClick(chart::ChartValue::Counts, RadioButton4); }
void TfrmChart::RadioButton5Click() { valueClick(chart::ChartValue::Dose, RadioButton5); }

void TfrmChart::CheckBox1Click()
{
    // marks_[0] belongs to Rate; the chart takes the marks of the value it shows now.
    marks_[0] = CheckBox1->isChecked();
    Chart1->setShowMarks(marksOf(value()));
}

void TfrmChart::CheckBox2Click()
{
    marks_[1] = CheckBox2->isChecked();
    Chart1->setShowMarks(marksOf(value()));
}

void TfrmChart::CheckBox4Click()
{
    marks_[2] = CheckBox4->isChecked();
    Chart1->setShowMarks(marksOf(value()));
}

void TfrmChart::CheckBox3Click()
{
    // ShowGrafik reads CheckBox3, so the date format changes with a full redraw; the zoom is kept.
    ShowGrafik();
}

void TfrmChart::But_SchliessenClick()
{
    // Runs closeEvent, which hides the window and brings back the main window.
    close();
}

} // namespace tavrix::desk_chart
