// The pictures of the windows.
#include "windows/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>

namespace tavrix::windows {

// The families are tried in order until one is installed, falling back to any sans-serif face.
// Pixel size, not point size, keeps text in step with the fixed pixel sizes of the windows.
QFont formFont(int pixelSize, bool bold, bool italic)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Same fallback scheme as formFont, but for monospaced faces. setFixedPitch asks for a fixed-pitch
// match even if none of the listed families exists.
QFont fixedFont(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("Courier New")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

namespace {

// Colours shared by the detector picture, the sockets and the logo.
const QColor kCase(236, 196, 40);       // the detector's yellow housing
const QColor kCaseEdge(120, 96, 10);
const QColor kDisplay(178, 198, 150);
const QColor kMetal(170, 174, 180);
const QColor kMetalDark(90, 94, 100);

void trefoil(QPainter& p, QPointF c, double radius, const QColor& colour)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QRectF outer(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    for (int i = 0; i < 3; ++i)
        p.drawPie(outer, (60 + i * 120) * 16, 60 * 16);
    p.setBrush(Qt::white);
    const double hole = radius * 0.3;
    p.drawEllipse(c, hole, hole);
    p.setBrush(colour);
    p.drawEllipse(c, radius * 0.18, radius * 0.18);
    p.restore();
}

// Draws a trapezoid whose bottom edge is inset 8% of the width at each side. A plug has a metal
// shell with dark pins; a socket has a dark shell with light holes. Pen and brush are left
// changed, so callers restore the painter.
void db9Shape(QPainter& p, const QRectF& r, bool plug)
{
    // The D-shaped shell: wider at the top than at the bottom.
    const double inset = r.width() * 0.08;
    QPainterPath d;
    d.moveTo(r.left(), r.top());
    d.lineTo(r.right(), r.top());
    d.lineTo(r.right() - inset, r.bottom());
    d.lineTo(r.left() + inset, r.bottom());
    d.closeSubpath();
    p.setPen(QPen(kMetalDark, 1.5));
    p.setBrush(plug ? kMetal : QColor(60, 60, 64));
    p.drawPath(d);
    // The pin radius is limited by both sides. For a 100 × 40 rectangle, min(7.14, 8) gives 7.14.
    const double pin = std::min(r.width() / 14.0, r.height() / 5.0);
    p.setBrush(plug ? kMetalDark : QColor(220, 200, 120));
    p.setPen(Qt::NoPen);
    // Five pins in the upper row, from 20% to 80% of the width, 15% apart. Four pins in the lower
    // row, offset by half a step, from 27.5% to 72.5%.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(r.left() + r.width() * (0.2 + 0.15 * i), r.top() + r.height() * 0.32), pin, pin);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(r.left() + r.width() * (0.275 + 0.15 * i), r.top() + r.height() * 0.7), pin, pin);
}

} // namespace

void drawDetector(QPainter& p, const QRectF& r, Connector connector)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Housing on the left two thirds, cable and plug on the right.
    const QRectF body(r.left() + 4, r.top() + 4, r.width() * 0.5, r.height() - 8);
    p.setPen(QPen(kCaseEdge, 2));
    p.setBrush(kCase);
    p.drawRoundedRect(body, 10, 10);

    const QRectF display(body.left() + body.width() * 0.12, body.top() + body.height() * 0.1, body.width() * 0.76,
                         body.height() * 0.32);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(kDisplay);
    p.drawRoundedRect(display, 3, 3);
    // The reading's font is 42% of the display's height, but never below 8 pixels.
    QFont f = formFont(std::max(8, static_cast<int>(display.height() * 0.42)), true);
    p.setFont(f);
    p.setPen(QColor(30, 40, 30));
    p.drawText(display, Qt::AlignCenter, QStringLiteral("0.11 µSv/h"));

    trefoil(p, QPointF(body.center().x(), body.top() + body.height() * 0.6), body.height() * 0.11, Qt::black);

    p.setFont(formFont(std::max(8, static_cast<int>(body.height() * 0.1)), true));
    p.setPen(Qt::black);
    p.drawText(QRectF(body.left(), body.top() + body.height() * 0.72, body.width(), body.height() * 0.12),
               Qt::AlignCenter, QStringLiteral("TAVRIX"));
    // Three keys at the bottom.
    p.setBrush(QColor(60, 60, 60));
    p.setPen(Qt::NoPen);
    // Each key is 18% of the housing's width, placed at 15%, 41% and 67% of it.
    for (int i = 0; i < 3; ++i) {
        const double w = body.width() * 0.18;
        p.drawRoundedRect(QRectF(body.left() + body.width() * (0.15 + 0.26 * i), body.bottom() - body.height() * 0.12,
                                 w, body.height() * 0.06),
                          2, 2);
    }

    // Cable from the housing's side to the plug.
    const QPointF from(body.right(), body.center().y());
    // An RS-232 plug is 20% of r's width by 34% of its height, a USB plug 16% by 18%. Either sits
    // 6 pixels from the right edge, level with the housing's centre.
    const double plugW = r.width() * (connector == Connector::Rs232 ? 0.2 : 0.16);
    const double plugH = connector == Connector::Rs232 ? r.height() * 0.34 : r.height() * 0.18;
    const QRectF plug(r.right() - plugW - 6, body.center().y() - plugH / 2, plugW, plugH);
    QPainterPath cable(from);
    // Both control points lie below the straight line, so the cable sags between the housing's
    // side and a point 4 pixels left of the plug.
    cable.cubicTo(from + QPointF(r.width() * 0.15, r.height() * 0.35), plug.center() - QPointF(r.width() * 0.2, -r.height() * 0.25),
                  QPointF(plug.left() - 4, plug.center().y()));
    p.setPen(QPen(QColor(40, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);

    p.setPen(QPen(kMetalDark, 1.5));
    if (connector == Connector::Rs232) {
        // Moulded hood, then the D shell seen from the front.
        p.setBrush(QColor(80, 80, 86));
        p.drawRoundedRect(QRectF(plug.left() - 8, plug.top() + plugH * 0.1, 12, plugH * 0.8), 3, 3);
        db9Shape(p, plug, true);
    } else {
        // USB: a dark grip, a metal shell overlapping its right part from 45% of the plug's width,
        // and a white tongue inside the shell.
        p.setBrush(QColor(80, 80, 86));
        p.drawRoundedRect(QRectF(plug.left() - 6, plug.top() - 2, plugW * 0.55, plugH + 4), 3, 3);
        p.setBrush(kMetal);
        p.drawRect(QRectF(plug.left() + plugW * 0.45, plug.top(), plugW * 0.55, plugH));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(plug.left() + plugW * 0.55, plug.top() + plugH * 0.3, plugW * 0.38, plugH * 0.4));
    }
    p.restore();
}

// Draws a metal plate with a screw 10% in from each side and a socket-style D shell over the
// middle 60% of each dimension.
void drawDb9Socket(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Mounting plate with its two screws.
    p.setPen(QPen(kMetalDark, 1.5));
    p.setBrush(kMetal);
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    const double screw = r.height() * 0.14;
    p.setBrush(QColor(210, 210, 214));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.1, r.center().y()), screw, screw);
    p.drawEllipse(QPointF(r.right() - r.width() * 0.1, r.center().y()), screw, screw);
    db9Shape(p, QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.2, r.width() * 0.6, r.height() * 0.6),
             false);
    p.restore();
}

void drawUsbSocket(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The plug seen from the side: a metal shell with its tongue, a moulded
    // grip, and the USB sign on the grip.
    const QRectF shell(r.left() + r.width() * 0.05, r.top() + r.height() * 0.3, r.width() * 0.4, r.height() * 0.4);
    p.setPen(QPen(kMetalDark, 1.5));
    p.setBrush(kMetal);
    p.drawRect(shell);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(shell.left() + shell.width() * 0.12, shell.top() + shell.height() * 0.3, shell.width() * 0.7,
                      shell.height() * 0.22));
    p.setBrush(QColor(45, 45, 50));
    const QRectF grip(shell.right(), r.top() + r.height() * 0.2, r.width() * 0.45, r.height() * 0.6);
    p.drawRoundedRect(grip, 6, 6);
    p.setPen(QPen(QColor(40, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(grip.right(), grip.center().y()), QPointF(r.right(), grip.center().y()));

    // USB sign: a trunk with a circle, an arrow, a square and a branch.
    const QPointF c = grip.center();
    // s is 35% of the grip's height. The trunk runs from c.x − s to c.x + s, and the two branches
    // leave it between c.x − 0.4s and c.x − 0.1s.
    const double s = grip.height() * 0.35;
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x() - s, c.y()), 3, 3);
    QPolygonF arrow;
    arrow << QPointF(c.x() + s + 5, c.y()) << QPointF(c.x() + s - 2, c.y() - 4) << QPointF(c.x() + s - 2, c.y() + 4);
    p.drawPolygon(arrow);
    p.drawLine(QPointF(c.x() - s * 0.4, c.y()), QPointF(c.x() - s * 0.1, c.y() - s * 0.55));
    p.drawLine(QPointF(c.x() - s * 0.1, c.y() - s * 0.55), QPointF(c.x() + s * 0.3, c.y() - s * 0.55));
    p.drawEllipse(QPointF(c.x() + s * 0.35, c.y() - s * 0.55), 2.5, 2.5);
    p.drawLine(QPointF(c.x() - s * 0.1, c.y()), QPointF(c.x() + s * 0.15, c.y() + s * 0.5));
    p.drawLine(QPointF(c.x() + s * 0.15, c.y() + s * 0.5), QPointF(c.x() + s * 0.5, c.y() + s * 0.5));
    p.drawRect(QRectF(c.x() + s * 0.5, c.y() + s * 0.5 - 2.5, 5, 5));
    p.restore();
}

void drawComMenu(QPainter& p, const QRectF& r)
{
    p.save();
    // Antialiasing is off so the one-pixel borders and fills stay crisp.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFont f = formFont(11);
    p.setFont(f);
    const double bar = 18;
    p.fillRect(r, QColor(212, 208, 200));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    const QStringList titles = {QStringLiteral("File"), QStringLiteral("RS-232-COM-Port"),
                                QStringLiteral("Date- and Time")};
    double x = r.left() + 6;
    QRectF comTitle;
    for (int i = 0; i < titles.size(); ++i) {
        // Each title's width is its text advance plus 12 pixels of padding; titles are laid out
        // left to right from 6 pixels in.
        const double w = p.fontMetrics().horizontalAdvance(titles[i]) + 12;
        const QRectF t(x, r.top() + 1, w, bar);
        // The second title is highlighted, and its rectangle anchors the drop-down. The list
        // always has three entries, so comTitle is always set.
        if (i == 1) {
            p.fillRect(t, QColor(10, 36, 106));
            p.setPen(Qt::white);
            comTitle = t;
        }
        p.drawText(t, Qt::AlignCenter, titles[i]);
        p.setPen(Qt::black);
        x += w;
    }
    // Each item is at most 17 pixels high; otherwise four items share the space below the title
    // minus 6. Example: a 100-pixel rectangle whose title ends at 19 gives (100 − 19 − 6) / 4 =
    // 18.75, so items are 17 and the list is 72 high.
    const double itemH = std::min(17.0, (r.bottom() - comTitle.bottom() - 6) / 4.0);
    // The drop-down is at least 90 pixels wide, even under a narrow title.
    const QRectF drop(comTitle.left(), comTitle.bottom(), std::max(90.0, comTitle.width()), itemH * 4 + 4);
    p.fillRect(drop, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(drop);
    for (int i = 0; i < 4; ++i) {
        const QRectF item(drop.left() + 2, drop.top() + 2 + i * itemH, drop.width() - 4, itemH);
        if (i == 0) {
            p.fillRect(item, QColor(10, 36, 106));
            p.setPen(Qt::white);
            p.drawText(QRectF(item.left() + 4, item.top(), 14, item.height()), Qt::AlignCenter, QStringLiteral("✓"));
        } else {
            p.setPen(Qt::black);
        }
        // The 22-pixel indent leaves the check-mark column clear on every item, not only the
        // first.
        p.drawText(item.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("COM %1").arg(i + 1));
    }
    p.restore();
}

// Every position is scaled by the height h. For h = 60, the trefoil sits 33 pixels in with radius
// 21.6, and the text starts 66 pixels in.
void drawLogo(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(250, 226, 110));
    g.setColorAt(1, QColor(226, 170, 20));
    p.setPen(QPen(kCaseEdge, 1.5));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    const double h = r.height();
    trefoil(p, QPointF(r.left() + h * 0.55, r.center().y()), h * 0.36, Qt::black);
    QFont big = formFont(std::max(10, static_cast<int>(h * 0.42)), true);
    p.setFont(big);
    p.setPen(Qt::black);
    const QRectF text(r.left() + h * 1.1, r.top() + h * 0.08, r.width() - h * 1.2, h * 0.55);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TAVRIX"));
    p.setFont(formFont(std::max(8, static_cast<int>(h * 0.16))));
    p.drawText(QRectF(text.left(), text.bottom(), text.width(), h * 0.3), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Radiation detector  ·  Toolbox"));
    p.restore();
}

Picture::Picture(const QString& objectName, Draw draw, QWidget* parent, double aspect)
    : QWidget(parent), draw_(std::move(draw)), aspect_(aspect)
{
    setObjectName(objectName);
}

// With aspect > 0, fits the largest rectangle of that width-to-height ratio into the widget and
// centres it; otherwise it draws into the whole widget. Example: a 300 × 100 widget with aspect
// 2.4 gives h = 125, which is too high. So h = 100 and w = 240, and the rectangle runs from x 30
// to 270.
void Picture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRectF r = rect();
    if (aspect_ > 0.0) {
        double w = r.width();
        double h = w / aspect_;
        if (h > r.height()) {
            h = r.height();
            w = h * aspect_;
        }
        r = QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
    }
    draw_(p, r);
}

} // namespace tavrix::windows
