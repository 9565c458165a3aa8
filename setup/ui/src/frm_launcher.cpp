// Quirnsetup's window.
#include "setup_ui/frm_launcher.h"

#include "forms/form_controls.h"

#include <QConicalGradient>
#include <QEvent>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

namespace tavrix::setup_ui {

namespace {

// Fixed window size in pixels. The constructor locks the window to it, so every control below
// keeps the absolute place given here.
constexpr int kWidth = 527;
constexpr int kHeight = 403;
// The right-hand column of buttons, and the two that share a row.
constexpr int kColumnX = 270;
// The right column runs from x 270 to 519. That leaves the same 8-pixel margin to the window's
// right edge as the left column keeps at x 8.
constexpr int kColumnW = 249;
// Two half buttons share one row: 2 × 122 = 244 of the 249 pixels, leaving a 5-pixel gap between
// them.
constexpr int kHalfW = 122;
// 270 + 249 − 122 = 397, so the right half ends at 519, flush with the full-width buttons.
constexpr int kRightHalfX = kColumnX + kColumnW - kHalfW;
constexpr int kButtonH = 27;
// Rows are 32 pixels apart for 27-pixel buttons, leaving 5 pixels between them.
constexpr int kPitch = 32;

// Row 0 starts at y 8, level with the picture's top. Row 11 starts at 8 + 11 × 32 = 360 and ends
// at 387, 16 pixels above the window's foot.
constexpr int rowY(int row)
{
    return 8 + row * kPitch;
}

QFont formFont()
{
    // Pixel size rather than point size keeps the text matched to the fixed pixel layout. The
    // style hint lets Qt pick another sans-serif face where this family is absent.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

QFont contactFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(20);
    f.setBold(true);
    return f;
}

} // namespace

// Every position is a fraction of `size` or a small pixel offset, so the picture scales with its
// label. The sky fill covers the whole pixmap, so none of its uninitialised content shows.
QPixmap launcherPicture(QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(22, 54, 110));
    sky.setColorAt(1, QColor(120, 170, 220));
    p.fillRect(r, sky);

    // The disc, its rainbow sheen and the hole in the middle.
    const qreal d = std::min(r.width() * 0.62, r.height() * 0.82);
    // The diameter is the smaller of 62 % of the width and 82 % of the height. For 249 × 180 that
    // is min(154.4, 147.6) = 147.6, centred at x 73.8 + 10 = 83.8, mid-height.
    const QPointF c(r.left() + d / 2 + 10, r.center().y());
    QConicalGradient sheen(c, 30);
    sheen.setColorAt(0.00, QColor(235, 235, 240));
    sheen.setColorAt(0.15, QColor(190, 220, 255));
    sheen.setColorAt(0.30, QColor(250, 230, 180));
    sheen.setColorAt(0.50, QColor(225, 225, 235));
    sheen.setColorAt(0.65, QColor(200, 250, 210));
    sheen.setColorAt(0.80, QColor(250, 200, 230));
    sheen.setColorAt(1.00, QColor(235, 235, 240));
    p.setPen(QPen(QColor(90, 90, 110), 1.5));
    p.setBrush(sheen);
    p.drawEllipse(c, d / 2, d / 2);
    p.setBrush(QColor(205, 210, 220));
    p.drawEllipse(c, d * 0.17, d * 0.17);
    // The hole is filled with the background's own gradient, in picture coordinates, so it shows
    // the sky behind the disc.
    p.setBrush(sky);
    p.drawEllipse(c, d * 0.07, d * 0.07);

    // A counter tube on the right, its pulses drawn as rings.
    const QRectF tube(c.x() + d / 2 + 14, r.top() + r.height() * 0.22, r.width() * 0.10, r.height() * 0.56);
    // The tube begins 14 pixels right of the disc; for 249 × 180 it spans x 171.6 to 196.5.
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(200, 200, 190));
    p.drawRoundedRect(tube, tube.width() / 2, tube.width() / 2);
    p.setPen(QPen(QColor(255, 210, 60), 2));
    p.setBrush(Qt::NoBrush);
    const QPointF top(tube.center().x(), tube.top());
    // Three arcs of radius 6, 12 and 18 are drawn around a point 4 pixels above the tube's top.
    // Each runs from 30 to 150 degrees, given in sixteenths, so the rings open upward.
    for (int i = 1; i <= 3; ++i)
        p.drawArc(QRectF(top.x() - 6 * i, top.y() - 6 * i - 4, 12 * i, 12 * i), 30 * 16, 120 * 16);

    // The suite's name across the picture's foot.
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    // The size is 12 % of the height, but never below 10 pixels: 180 gives 21.
    f.setPixelSize(std::max(10, static_cast<int>(r.height() * 0.12)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r.adjusted(0, 0, -8, -4), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Tavrix"));
    return pixmap;
}

TForm1::TForm1(setup::Launcher& launcher, std::function<std::string()> programPath, QWidget* parent)
    : QWidget(parent), launcher_(launcher), programPath_(std::move(programPath))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(setup::kWindowCaption));
    setFont(formFont());
    setFixedSize(kWidth, kHeight);

    Image1 = forms::make<QLabel>("Image1", this, 8, 8, 249, 180);
    Image1->setPixmap(launcherPicture(Image1->size()));
    Label1 = forms::label("Label1", "info@tavrix.example", this, 8, 200, 249, 28);
    Label2 = forms::label("Label2", "www.tavrix.example", this, 8, 232, 249, 28);
    for (QLabel* l : {Label1, Label2})
        l->setFont(contactFont());

    using forms::button;
    // Button12 and Button14 sit under the contact lines, level with Button9 and Button10 in rows
    // 10 and 11. Each caption comes from the launcher table's row for that button.
    Button12 = button("Button12", setup::findRow("Button12")->caption, this, 8, rowY(10), 249, kButtonH);
    Button14 = button("Button14", setup::findRow("Button14")->caption, this, 8, rowY(11), 249, kButtonH);

    // This is the only caption not taken from the table; the ampersand makes U its keyboard
    // mnemonic.
    Button1 = button("Button1", "Info &USB-Treiber/Drivers", this, kColumnX, rowY(0), kColumnW, kButtonH);
    Button16 = button("Button16", setup::findRow("Button16")->caption, this, kColumnX, rowY(1), kHalfW, kButtonH);
    Button15 = button("Button15", setup::findRow("Button15")->caption, this, kRightHalfX, rowY(1), kHalfW, kButtonH);
    Button2 = button("Button2", setup::findRow("Button2")->caption, this, kColumnX, rowY(2), kColumnW, kButtonH);
    Button3 = button("Button3", setup::findRow("Button3")->caption, this, kColumnX, rowY(3), kColumnW, kButtonH);
    Button4 = button("Button4", setup::findRow("Button4")->caption, this, kColumnX, rowY(4), kHalfW, kButtonH);
    Button13 = button("Button13", setup::findRow("Button13")->caption, this, kRightHalfX, rowY(4), kHalfW, kButtonH);
    Button5 = button("Button5", setup::findRow("Button5")->caption, this, kColumnX, rowY(5), kColumnW, kButtonH);
    Button6 = button("Button6", setup::findRow("Button6")->caption, this, kColumnX, rowY(6), kColumnW, kButtonH);
    Button11 = button("Button11", setup::findRow("Button11")->caption, this, kColumnX, rowY(7), kColumnW, kButtonH);
    Button7 = button("Button7", setup::findRow("Button7")->caption, this, kColumnX, rowY(8), kColumnW, kButtonH);
    Button8 = button("Button8", setup::findRow("Button8")->caption, this, kColumnX, rowY(9), kColumnW, kButtonH);
    Button9 = button("Button9", setup::findRow("Button9")->caption, this, kColumnX, rowY(10), kColumnW, kButtonH);
    Button10 = button("Button10", setup::findRow("Button10")->caption, this, kColumnX, rowY(11), kColumnW, kButtonH);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
    connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
    connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
}

QPushButton* TForm1::buttonOf(const setup::LauncherRow& row) const
{
    // Searches the form's children for an object name equal to the row's button name; returns null
    // when none has it.
    return findChild<QPushButton*>(QString::fromUtf8(row.button));
}

bool TForm1::event(QEvent* e)
{
    // Activation runs after the event is done, so its box does not open
    // inside the window system's activation.
    if (e->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    return QWidget::event(e);
}

void TForm1::FormActivate()
{
    // An empty programPath function hands the launcher an empty string.
    launcher_.FormActivate(programPath_ ? programPath_() : std::string());
}

void TForm1::startRow(QPushButton* button, const char* handler)
{
    // The button stays disabled for as long as the call to launcher_.start lasts. The row is
    // looked up by the handler's name, not the button's.
    button->setEnabled(false);
    launcher_.start(*setup::findRow(handler));
    button->setEnabled(true);
}

void TForm1::Button1Click()
{
    // The USB note is not a start row, so this button is neither disabled nor looked up in the
    // table.
    launcher_.Button1Click();
}

// Each start button passes itself and its handler's name, which must match a row because startRow
// dereferences findRow's result.
void TForm1::Button2Click() { startRow(Button2, "Button2Click"); }
void TForm1::Button3Click() { startRow(Button3, "Button3Click"); }
void TForm1::Button4Click() { startRow(Button4, "Button4Click"); }
void TForm1::Button5Click() { startRow(Button5, "Button5Click"); }
void TForm1::Button6Click() { startRow(Button6, "Button6Click"); }
void TForm1::Button7Click() { startRow(Button7, "Button7Click"); }
void TForm1::Button8Click() { startRow(Button8, "Button8Click"); }
void TForm1::Button9Click() { startRow(Button9, "Button9Click"); }
void TForm1::Button10Click() { startRow(Button10, "Button10Click"); }
void TForm1::Button11Click() { startRow(Button11, "Button11Click"); }
void TForm1::Button12Click() { startRow(Button12, "Button12Click"); }
void TForm1::Button13Click() { startRow(Button13, "Button13Click"); }
void TForm1::Button14Click() { startRow(Button14, "Button14Click"); }
void TForm1::Button15Click() { startRow(Button15, "Button15Click"); }
void TForm1::Button16Click() { startRow(Button16, "Button16Click"); }

} // namespace tavrix::setup_ui
