// The suite's pictures, drawn with QPainter: the detector with either of its
// connectors, the computer's RS-232 and USB sockets, the COM-port menu, and
// the product logo. Nothing is loaded from files.
#pragma once

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace tavrix::windows {

// Fonts of the windows: sans-serif faces of the sizes the forms were designed
// with, falling back to whatever sans-serif face the system has.
QFont formFont(int pixelSize, bool bold = false, bool italic = false);
QFont fixedFont(int pixelSize, bool bold = false);

enum class Connector { Rs232, Usb };

void drawDetector(QPainter& p, const QRectF& r, Connector connector);
void drawDb9Socket(QPainter& p, const QRectF& r);
void drawUsbSocket(QPainter& p, const QRectF& r);
void drawComMenu(QPainter& p, const QRectF& r);
void drawLogo(QPainter& p, const QRectF& r);

// A picture control: paints itself with `draw`. With `keepAspect` the
// drawing is scaled to the largest rectangle of `aspect` (width / height)
// that fits, centred.
class Picture : public QWidget {
public:
    using Draw = std::function<void(QPainter&, const QRectF&)>;
    Picture(const QString& objectName, Draw draw, QWidget* parent = nullptr, double aspect = 0.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw draw_;
    double aspect_;
};

} // namespace tavrix::windows
