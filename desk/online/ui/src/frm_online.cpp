/*
 * Qt widgets of the online window. TMemo shows the session's protocol through a list model that
 * keeps only a row count and asks the session for each line when it is drawn. TShape paints the
 * lamp, and TfrmOnline builds the fixed-size window, connects each button and the timer to its
 * handler, and serves as the session's OnlineView. Window activation runs FormActivate, a show
 * requested by the program runs FormShow, and close is allowed only while "&Quit" is enabled.
 */
#include "online_ui/frm_online.h"

#include "forms/form_controls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace tavrix::online_ui {

namespace {

using forms::button;

// White, and any value not listed, falls through to white.
QColor colourOf(online::Lamp lamp)
{
    switch (lamp) {
    case online::Lamp::Red:
        return Qt::red;
    case online::Lamp::Green:
        return QColor(0, 128, 0);
    case online::Lamp::White:
        break;
    }
    return Qt::white;
}

} // namespace

// Uniform item sizes let the view lay out rows without measuring each one. With no edit triggers,
// no selection and no focus, the memo is read-only.
TMemo::TMemo(const online::OnlineSession& session, QWidget* parent) : QListView(parent), lines_(session)
{
    setModel(&lines_);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
}

QVariant TMemo::Lines::data(const QModelIndex& index, int role) const
{
    // Bounding by rows, not by the session's line count, hides any line the session holds until
    // added() has been called for it.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows)
        return {};
    return QString::fromStdString(session_.line(static_cast<std::size_t>(index.row())));
}

void TMemo::cleared()
{
    // A model reset drops every row at once instead of removing rows one by one.
    lines_.beginResetModel();
    lines_.rows = 0;
    lines_.endResetModel();
}

void TMemo::added()
{
    // A memo scrolled to its end follows the new line.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // The new row goes at index rows, the old count. beginInsertRows must come before the count
    // changes, so views see a consistent model.
    lines_.beginInsertRows(QModelIndex(), lines_.rows, lines_.rows);
    ++lines_.rows;
    lines_.endInsertRows();
    // atEnd was read before the insert, because the insert raises the scroll bar's maximum.
    if (atEnd)
        scrollToBottom();
}

int TMemo::lineCount() const
{
    return lines_.rows;
}

// Joined with line feeds only, unlike the CRLF endings of the saved file.
QString TMemo::toPlainText() const
{
    QStringList text;
    for (int i = 0; i < lines_.rows; ++i)
        text << QString::fromStdString(lines_.session_.line(static_cast<std::size_t>(i)));
    return text.join(QLatin1Char('\n'));
}

void TShape::setBrushColor(const QColor& color)
{
    color_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(color_);
    // A circle in the middle of the shape, as large as its smaller side.
    const int d = std::min(width(), height()) - 1;
    // For the 17 by 25 lamp, d is 16 and the circle sits at (0.5, 4.5), 16 across.
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

TfrmOnline::TfrmOnline(online::OnlineContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), session_(std::move(context), *this)
{
    setObjectName(QStringLiteral("frmOnline"));
    setWindowTitle(QStringLiteral("Display"));
    // Every control is placed at fixed pixel positions by buildControls, so the size is fixed too.
    setFixedSize(701, 475);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    buildControls();
}

void TfrmOnline::buildControls()
{
    Memo1 = new TMemo(session_, this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 514, 459);

    const int x = 530, w = 163, h = 27;
    Button2 = button("Button2", "&ON/OFF", this, x, 8, w, h);
    Shape1 = new TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    // Centres the lamp under Button2: 530 + (163 - 17) / 2 = 603.
    Shape1->setGeometry(x + (w - 17) / 2, 40, 17, 25);
    Button3 = button("Button3", "&Delete", this, x, 76, w, h);
    // Delete, save and the command buttons start disabled until showSwitch enables them.
    Button3->setEnabled(false);
    Button4 = button("Button4", "&Store - Save", this, x, 108, w, h);
    Button4->setEnabled(false);
    CheckBox1 = new QCheckBox(QStringLiteral("Auto-Save ON/OFF"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(x, 140, w, 21);
    Button9 = button("Button9", "&Print via Notepad", this, x, 168, w, h);
    Button5 = button("Button5", "&Intermediate aquired value", this, x, 216, w, h);
    Button6 = button("Button6", "Intervall &10 sec.", this, x, 256, w, h);
    Button7 = button("Button7", "Intervall &30 sec.", this, x, 288, w, h);
    Button8 = button("Button8", "Intervall &60 sec.", this, x, 320, w, h);
    for (QPushButton* b : {Button5, Button6, Button7, Button8})
        b->setEnabled(false);
    Button1 = button("Button1", "&Quit", this, x, 440, w, h);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer is only configured here; setTimer, called from FormActivate, starts it.
    Timer1->setInterval(online::kTickMs);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    // The session keeps the flag; the check mark follows it (setAutoSaveChecked).
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TfrmOnline::Button1Click()
{
    hide();
    if (frmMain_)
        frmMain_->show();
}

void TfrmOnline::setTimer(bool on)
{
    // start() on a running timer would restart its interval, so it is called only when the timer
    // is stopped.
    if (on && !Timer1->isActive())
        Timer1->start();
    else if (!on)
        Timer1->stop();
}

void TfrmOnline::minimizeToMain()
{
    setWindowState(windowState() | Qt::WindowMinimized);
    if (frmMain_)
        frmMain_->show();
}

void TfrmOnline::showSwitch(const online::SwitchLook& look)
{
    Button2->setText(QString::fromStdString(look.button2Caption));
    Button3->setEnabled(look.deleteAndSave);
    Button4->setEnabled(look.deleteAndSave);
    Button1->setEnabled(look.quit);
    for (QPushButton* b : {Button5, Button6, Button7, Button8})
        b->setEnabled(look.commands);
    Shape1->setBrushColor(colourOf(look.lamp));
}

void TfrmOnline::protocolCleared()
{
    Memo1->cleared();
}

// The text is not needed, because the memo reads each line from the session.
void TfrmOnline::lineAdded(const std::string&)
{
    Memo1->added();
}

void TfrmOnline::setAutoSaveChecked(bool checked)
{
    CheckBox1->setChecked(checked);
}

void TfrmOnline::repaintWindow()
{
    repaint();
}

bool TfrmOnline::event(QEvent* e)
{
    // The base class handles the event first. FormActivate may then show a box and minimize the
    // window.
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TfrmOnline::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore from minimized, and must
    // not clear the protocol.
    if (!e->spontaneous())
        FormShow();
}

void TfrmOnline::closeEvent(QCloseEvent* e)
{
    // The window manager's close does what "&Quit" does, and nothing while
    // "&Quit" is disabled (online display on). Closing only hides the
    // window; timer, switch and auto-save go on.
    if (!Button1->isEnabled()) {
        e->ignore();
        return;
    }
    e->accept();
    if (frmMain_)
        frmMain_->show();
}

} // namespace tavrix::online_ui
