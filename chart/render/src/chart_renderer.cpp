#include "chart_render/chart_renderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace tavrix::chart {
namespace {

constexpr double kMargin = 5.0;
constexpr double kLabelSize = 77.0;        // the left axis's label column
constexpr double kTickLength = 4.0;
constexpr double kLabelGap = 3.0;
constexpr double kBarWidthPercent = 20.0;
constexpr double kArrowLength = 20.0;
constexpr double kPointerHalf = 4.0;       // point rectangles of 9 x 9 pixels
constexpr double kDepthPercent = 75.0;
constexpr double kElevation = 331.0;
constexpr double kHorizOffset = 2.0;
constexpr double kVertOffset = 11.0;
constexpr double kMarkBucket = 64.0;       // columns of the marks' overlap test

QFont sansFont(int pixelSize, bool bold)
{
    // The faces of the windows' forms: Arial's metrics where the system has them.
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The fonts and what the layout needs of their metrics, made once. Metrics are
// taken without a device: the fonts have pixel sizes, so every device (and
// plotRect, which has none) sees the same layout.
struct Fonts {
    QFont label = sansFont(11, false);
    QFont mark = sansFont(11, true);
    QFont title1 = sansFont(12, true);
    QFont title2 = sansFont(12, false);
    QFont axisTitle = sansFont(11, false);
    double labelAscent, labelDescent, labelHeight;
    double markAscent, markDescent;
    double titleLine;
    double axisTitleAscent, axisTitleHeight;
    double widestDate[2];              // dd.mm.yyyy hh:nn, mm/dd/yyyy - hh:nn
    std::array<double, 128> markAdvance{};

    Fonts()
    {
        const QFontMetricsF lm(label);
        labelAscent = lm.ascent();
        labelDescent = lm.descent();
        labelHeight = labelAscent + labelDescent;
        widestDate[0] = lm.horizontalAdvance(QStringLiteral("00.00.0000 00:00"));
        widestDate[1] = lm.horizontalAdvance(QStringLiteral("00/00/0000 - 00:00"));
        const QFontMetricsF mm(mark);
        markAscent = mm.ascent();
        markDescent = mm.descent();
        for (char c : std::string_view("0123456789.-e+infa"))
            markAdvance[static_cast<unsigned char>(c)] = mm.horizontalAdvance(QLatin1Char(c));
        titleLine = std::max(QFontMetricsF(title1).lineSpacing(), QFontMetricsF(title2).lineSpacing());
        const QFontMetricsF am(axisTitle);
        axisTitleAscent = am.ascent();
        axisTitleHeight = am.ascent() + am.descent();
    }

    double markWidth(const std::string& text) const
    {
        double w = 0.0;
        for (char c : text)
            w += markAdvance[static_cast<unsigned char>(c) & 0x7F];
        return w;
    }
};

const Fonts& fonts()
{
    static const Fonts f;
    return f;
}

// Where everything goes within an area.
struct Layout {
    QRectF inner;      // the area less the margins
    QRectF front;      // the plot onto which the view is mapped
    QPointF depth;     // from the front plane to the back wall (0 in 2-D)
    QRectF back() const { return front.translated(depth); }
};

Layout layoutOf(const QRectF& area, const ChartScene& scene)
{
    const Fonts& f = fonts();
    Layout l;
    l.inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const bool titled = !scene.titleLine1.empty() || !scene.titleLine2.empty();
    const double top = l.inner.top() + (titled ? 2 * f.titleLine + 4.0 : 0.0) + f.labelHeight / 2;
    const double left = l.inner.left() + f.axisTitleHeight + 4.0 + kLabelSize + kTickLength + 2.0;
    const double right = l.inner.right() - f.labelHeight / 2 - 2.0;
    const double bottom =
        l.inner.bottom() - (f.widestDate[scene.monthDayYear ? 1 : 0] + kTickLength + kLabelGap + 2.0);
    QRectF room(QPointF(left, top), QPointF(std::max(left + 1.0, right), std::max(top + 1.0, bottom)));
    if (!scene.threeD) {
        l.front = room;
        return l;
    }
    const double angle = (360.0 - kElevation) * std::numbers::pi / 180.0;
    const double length = kDepthPercent / 100.0 * std::min(room.width(), room.height()) / 8.0;
    const double dx = std::round(length * std::cos(angle));
    const double dy = std::round(length * std::sin(angle));
    l.depth = QPointF(dx, -dy);
    l.front = QRectF(QPointF(room.left() + kHorizOffset, room.top() + dy + kVertOffset), room.bottomRight() - QPointF(dx, 0.0));
    if (l.front.width() < 1.0)
        l.front.setWidth(1.0);
    if (l.front.height() < 1.0)
        l.front.setTop(l.front.bottom() - 1.0);
    return l;
}

// Data to pixels on the front plane, and back.
struct Mapping {
    Viewport view;
    QRectF plot;
    double sx = 1.0, sy = 1.0;

    Mapping(const Viewport& v, const QRectF& p) : view(v), plot(p)
    {
        const double wx = view.x.max - view.x.min;
        const double wy = view.y.max - view.y.min;
        sx = wx != 0.0 ? plot.width() / wx : 1.0;
        sy = wy != 0.0 ? plot.height() / wy : 1.0;
    }
    double X(double x) const { return plot.left() + (x - view.x.min) * sx; }
    double Y(double y) const { return plot.bottom() - (y - view.y.min) * sy; }
    double dataX(double px) const { return view.x.min + (px - plot.left()) / sx; }
    double dataY(double py) const { return view.y.min + (plot.bottom() - py) / sy; }
};

QColor rgbColour(std::uint32_t rgb)
{
    return QColor::fromRgb(0xFF000000u | rgb);
}

QColor lighter(const QColor& c)
{
    return QColor((c.red() + 255 * 2) / 3, (c.green() + 255 * 2) / 3, (c.blue() + 255 * 2) / 3);
}

QColor darker(const QColor& c)
{
    return QColor(c.red() * 2 / 3, c.green() * 2 / 3, c.blue() * 2 / 3);
}

QPolygonF quad(QPointF a, QPointF b, QPointF depth)
{
    return QPolygonF({a, b, b + depth, a + depth});
}

QString qText(const std::string& s)
{
    return QString::fromStdString(s);
}

// Lines (or rectangles) of one colour, drawn in one call.
template <typename Shape>
struct ByColour {
    std::vector<std::pair<std::uint32_t, std::vector<Shape>>> groups;
    std::vector<Shape>& of(std::uint32_t rgb)
    {
        for (auto& g : groups)
            if (g.first == rgb)
                return g.second;
        groups.push_back({rgb, {}});
        return groups.back().second;
    }
};

void drawWallsAndGrid(QPainter& p, const Layout& l, const Mapping& m, const std::vector<Tick>& xTicks,
                      const std::vector<Tick>& yTicks)
{
    const QRectF f = l.front;
    const QRectF b = l.back();
    const QPointF d = l.depth;
    const bool threeD = d != QPointF();
    p.setPen(QPen(Qt::black, 0));
    if (threeD) {
        p.setBrush(QColor(0xF0, 0xF0, 0xF0));
        p.drawPolygon(quad(f.topLeft(), f.bottomLeft(), d));
        p.drawPolygon(quad(f.bottomLeft(), f.bottomRight(), d));
    }
    p.setBrush(Qt::white);
    p.drawRect(b);

    QPen grid(QColor(0xA0, 0xA0, 0xA0), 0, Qt::DotLine);
    p.setPen(grid);
    std::vector<QLineF> lines;
    for (const auto& t : yTicks) {
        const double y = m.Y(t.at);
        lines.emplace_back(b.left(), y + d.y(), b.right(), y + d.y());
        if (threeD)
            lines.emplace_back(f.left(), y, f.left() + d.x(), y + d.y());
    }
    for (const auto& t : xTicks) {
        const double x = m.X(t.at);
        lines.emplace_back(x + d.x(), b.top(), x + d.x(), b.bottom());
        if (threeD)
            lines.emplace_back(x, f.bottom(), x + d.x(), f.bottom() + d.y());
    }
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void drawAxes(QPainter& p, const Layout& l, const Mapping& m, const std::vector<Tick>& xTicks,
              const std::vector<Tick>& yTicks)
{
    const Fonts& f = fonts();
    const QRectF r = l.front;
    p.setPen(QPen(Qt::black, 0));
    std::vector<QLineF> lines{QLineF(r.left(), r.top(), r.left(), r.bottom()),
                              QLineF(r.left(), r.bottom(), r.right(), r.bottom())};
    for (const auto& t : yTicks)
        lines.emplace_back(r.left() - kTickLength, m.Y(t.at), r.left(), m.Y(t.at));
    for (const auto& t : xTicks)
        lines.emplace_back(m.X(t.at), r.bottom(), m.X(t.at), r.bottom() + kTickLength);
    p.drawLines(lines.data(), static_cast<int>(lines.size()));

    p.setFont(f.label);
    const QFontMetricsF metrics(f.label);
    const double labelsRight = r.left() - kTickLength - 2.0;
    for (const auto& t : yTicks) {
        const QString text = qText(t.label);
        const double w = metrics.horizontalAdvance(text);
        p.drawText(QPointF(labelsRight - w, m.Y(t.at) + (f.labelAscent - f.labelDescent) / 2), text);
    }
    for (const auto& t : xTicks) {
        const QString text = qText(t.label);
        const double w = metrics.horizontalAdvance(text);
        p.save();
        p.translate(m.X(t.at) + (f.labelAscent - f.labelDescent) / 2, r.bottom() + kTickLength + kLabelGap + w);
        p.rotate(-90.0);
        p.drawText(QPointF(0.0, 0.0), text);
        p.restore();
    }
}

void drawTitles(QPainter& p, const QRectF& area, const Layout& l, const ChartScene& scene)
{
    const Fonts& f = fonts();
    p.setPen(Qt::black);
    double y = l.inner.top();
    const std::pair<const std::string*, const QFont*> lines[] = {{&scene.titleLine1, &f.title1},
                                                                 {&scene.titleLine2, &f.title2}};
    if (!scene.titleLine1.empty() || !scene.titleLine2.empty()) {
        for (const auto& [text, font] : lines) {
            const QFontMetricsF metrics(*font);
            const QString t = qText(*text);
            p.setFont(*font);
            p.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(t) / 2, y + metrics.ascent()), t);
            y += f.titleLine;
        }
    }
    if (!scene.axisTitle.empty()) {
        const QString t = qText(scene.axisTitle);
        p.setFont(f.axisTitle);
        const double w = QFontMetricsF(f.axisTitle).horizontalAdvance(t);
        p.save();
        p.translate(l.inner.left() + f.axisTitleAscent, l.front.center().y());
        p.rotate(-90.0);
        p.drawText(QPointF(-w / 2, 0.0), t);
        p.restore();
    }
}

// The plot's edges. The series clip themselves to them by their own
// geometry, since not every paint device clips.
struct PlotEdges {
    double left, right, top, bottom;

    explicit PlotEdges(const QRectF& r) : left(r.left()), right(r.right()), top(r.top()), bottom(r.bottom()) {}
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where each point's mark hangs: the top of its bar or its point, or nothing
// when the point lies outside the plot.
struct Anchor {
    QPointF at;
    bool shown = false;
};

std::vector<Anchor> anchorsOf(const std::vector<ChartPoint>& points, const Mapping& m, const PlotEdges& edges)
{
    std::vector<Anchor> anchors(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = m.X(points[i].x);
        const double y = m.Y(points[i].y);
        anchors[i] = {QPointF(x, y), edges.contains(x, y)};
    }
    return anchors;
}

// The space per point on the x axis, in data units: the mean spacing.
double pointSpacing(const std::vector<ChartPoint>& points)
{
    if (points.size() < 2)
        return 0.0;
    double lo = points.front().x, hi = lo;
    for (const auto& pt : points) {
        lo = std::min(lo, pt.x);
        hi = std::max(hi, pt.x);
    }
    return (hi - lo) / static_cast<double>(points.size() - 1);
}

// ---- Bars (the rate) ----

bool hasArea(const QRectF& r)
{
    return r.width() > 0.0 && r.height() > 0.0;
}

// Each point's bar on the front plane, clipped to the plot; empty where
// nothing of it is left. Whole pixels: bars that fall on the same columns
// cover each other exactly, and those hidden behind a later one are left out.
std::vector<QRectF> barRects(const std::vector<ChartPoint>& points, const Mapping& m, const PlotEdges& e, double width)
{
    const double zeroY = std::clamp(m.Y(0.0), e.top, e.bottom);
    const QRectF plot(QPointF(e.left, e.top), QPointF(e.right, e.bottom));
    std::vector<QRectF> bars(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = m.X(points[i].x);
        const double y = m.Y(points[i].y);
        const double barLeft = std::floor(x - width / 2 + 0.5);
        const double a = std::round(std::min(y, zeroY)), b = std::round(std::max(y, zeroY));
        bars[i] = QRectF(QPointF(barLeft, a), QPointF(barLeft + width, b)).intersected(plot);
    }
    return bars;
}

// The 3-D bars' darker right side faces and lighter top faces, over the
// whole depth, behind their fronts.
void drawBarDepth(QPainter& p, const std::vector<QRectF>& bars, const std::vector<ChartPoint>& points,
                  const Mapping& m, double plotTop, QPointF depth)
{
    std::uint32_t shade = 0xFFFFFFFFu;
    QBrush dark, light;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QRectF& bar = bars[i];
        if (!hasArea(bar))
            continue;
        const std::uint32_t rgb = drawnRgb(points[i].colour);
        if (rgb != shade) {
            shade = rgb;
            dark = QBrush(darker(rgbColour(rgb)));
            light = QBrush(lighter(rgbColour(rgb)));
        }
        // The side face below the top of a later bar standing on the
        // same ground right behind it is hidden by that bar.
        double sideBottom = bar.bottom();
        if (i + 1 < points.size() && hasArea(bars[i + 1])) {
            const QRectF& next = bars[i + 1];
            if (next.left() <= bar.right() && next.right() >= bar.right() && next.bottom() == bar.bottom())
                sideBottom = std::min(sideBottom, next.top());
        }
        if (sideBottom > bar.top()) {
            p.setBrush(dark);
            p.drawConvexPolygon(quad(bar.topRight(), QPointF(bar.right(), sideBottom), depth));
        }
        if (m.Y(points[i].y) >= plotTop) {
            p.setBrush(light);
            p.drawConvexPolygon(quad(bar.topLeft(), bar.topRight(), depth));
        }
    }
}

// The bars' fronts in their gradient (`brushOf(rgb)`), outlined in a darker
// shade when they are wide enough to show it; a bar that the next one
// covers whole is left out.
template <typename BrushOf>
void drawBarFronts(QPainter& p, const std::vector<QRectF>& bars, const std::vector<ChartPoint>& points, double width,
                   BrushOf&& brushOf)
{
    const bool outlined = width >= 4.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!hasArea(bars[i]) || (i + 1 < points.size() && hasArea(bars[i + 1]) && bars[i + 1].contains(bars[i])))
            continue;
        const std::uint32_t rgb = drawnRgb(points[i].colour);
        p.setPen(outlined ? QPen(darker(rgbColour(rgb)), 0) : QPen(Qt::NoPen));
        p.setBrush(brushOf(rgb));
        p.drawRect(bars[i]);
    }
}

template <typename BrushOf>
void drawBars(QPainter& p, const ChartScene& scene, const Layout& l, const Mapping& m, BrushOf&& brushOf)
{
    const PlotEdges edges(l.front);
    double spacing = pointSpacing(scene.points) * m.sx;
    if (spacing <= 0.0)
        spacing = l.front.width() / 10.0;
    const double width = std::max(1.0, std::round(spacing * kBarWidthPercent / 100.0));
    const std::vector<QRectF> bars = barRects(scene.points, m, edges, width);
    p.setPen(Qt::NoPen);
    if (scene.threeD)
        drawBarDepth(p, bars, scene.points, m, edges.top, l.depth);
    drawBarFronts(p, bars, scene.points, width, brushOf);
}

// ---- Stairs (counts and dose) ----

// The stairs' lines by colour, and in 3-D the faces of their ribbon.
struct StairShapes {
    ByColour<QLineF> edges;
    std::vector<QPointF> faces;             // four corners each
    std::vector<std::uint32_t> faceShades;  // the colour; bit 24 marks a side face
};

// Along at the previous value, then up or down to this one. Steps within one
// pixel column are drawn as one vertical stretch over all their values (what
// the pixels show anyway), in the last one's colour.
class StairBuilder {
public:
    StairBuilder(const PlotEdges& edges, QPointF depth, bool threeD) : e_(edges), d_(depth), threeD_(threeD) {}

    // The step from (x0, y0) to (x, y), in pixels, in the colour `rgb`.
    void step(double x0, double y0, double x, double y, std::uint32_t rgb)
    {
        const double column = std::floor(x);
        if (run_.open && run_.column == column && std::floor(x0) == column) {
            run_.lo = std::min({run_.lo, y0, y});
            run_.hi = std::max({run_.hi, y0, y});
            run_.rgb = rgb;
            return;
        }
        flush();
        if (y0 >= e_.top && y0 <= e_.bottom) {
            const double a = std::clamp(std::min(x0, x), e_.left, e_.right);
            const double b = std::clamp(std::max(x0, x), e_.left, e_.right);
            if (b > a)
                line(QPointF(a, y0), QPointF(b, y0), rgb, rgb);
        }
        run_ = {x, column, std::min(y0, y), std::max(y0, y), rgb, true};
    }

    StairShapes finish()
    {
        flush();
        return std::move(shapes_);
    }

private:
    // The vertical stretch gathered so far.
    void flush()
    {
        if (!run_.open || run_.x < e_.left || run_.x > e_.right)
            return;
        const double a = std::clamp(run_.lo, e_.top, e_.bottom);
        const double b = std::clamp(run_.hi, e_.top, e_.bottom);
        run_.open = false;
        if (b > a)
            line(QPointF(run_.x, a), QPointF(run_.x, b), run_.rgb, run_.rgb | 0x01000000u);
    }

    // A line on the front plane; in 3-D also its face along the depth and
    // its copy on the back.
    void line(QPointF a, QPointF b, std::uint32_t rgb, std::uint32_t faceShade)
    {
        shapes_.edges.of(rgb).emplace_back(a, b);
        if (!threeD_)
            return;
        shapes_.faces.insert(shapes_.faces.end(), {a, b, b + d_, a + d_});
        shapes_.faceShades.push_back(faceShade);
        shapes_.edges.of(rgb).emplace_back(a + d_, b + d_);
    }

    struct Stretch {
        double x = 0.0, column = 0.0, lo = 0.0, hi = 0.0;
        std::uint32_t rgb = 0;
        bool open = false;
    };

    PlotEdges e_;
    QPointF d_;
    bool threeD_;
    Stretch run_;
    StairShapes shapes_;
};

// Top faces lighter, side faces darker, then the lines over them.
void drawStairShapes(QPainter& p, const StairShapes& shapes)
{
    p.setPen(Qt::NoPen);
    std::uint32_t shade = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < shapes.faceShades.size(); ++i) {
        if (shapes.faceShades[i] != shade) {
            shade = shapes.faceShades[i];
            const QColor c = rgbColour(shade & 0xFFFFFF);
            p.setBrush(shade & 0x01000000u ? darker(c) : lighter(c));
        }
        p.drawConvexPolygon(&shapes.faces[4 * i], 4);
    }
    for (const auto& [rgb, lines] : shapes.edges.groups) {
        p.setPen(QPen(rgbColour(rgb), 0));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
}

// A rectangle at every point within the plot (a small cube in 3-D).
void drawPointers(QPainter& p, const std::vector<ChartPoint>& points, const std::vector<Anchor>& anchors,
                  QPointF depth, bool threeD)
{
    ByColour<QRectF> pointers;
    p.setPen(Qt::NoPen);
    std::uint32_t shade = 0xFFFFFFFFu;
    const QPointF cube = depth * (kPointerHalf / std::max(1.0, std::hypot(depth.x(), depth.y())));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!anchors[i].shown)
            continue;
        const QPointF c = anchors[i].at;
        const QRectF box(c.x() - kPointerHalf, c.y() - kPointerHalf, 2 * kPointerHalf, 2 * kPointerHalf);
        const std::uint32_t rgb = drawnRgb(points[i].colour);
        if (threeD) {
            if (rgb != shade) {
                shade = rgb;
                p.setBrush(darker(rgbColour(rgb)));
            }
            const QPointF hexagon[6] = {box.topLeft(),  box.topLeft() + cube,  box.topRight() + cube,
                                        box.bottomRight() + cube, box.bottomRight(), box.bottomLeft()};
            p.drawConvexPolygon(hexagon, 6);
        }
        pointers.of(rgb).push_back(box);
    }
    for (const auto& [rgb, boxes] : pointers.groups) {
        p.setPen(QPen(darker(rgbColour(rgb)), 0));
        p.setBrush(rgbColour(rgb));
        p.drawRects(boxes.data(), static_cast<int>(boxes.size()));
    }
}

void drawStairs(QPainter& p, const ChartScene& scene, const Layout& l, const std::vector<Anchor>& anchors)
{
    const auto& points = scene.points;
    StairBuilder stairs(PlotEdges(l.front), l.depth, scene.threeD);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF from = anchors[i - 1].at, to = anchors[i].at;
        stairs.step(from.x(), from.y(), to.x(), to.y(), drawnRgb(points[i].colour));
    }
    drawStairShapes(p, stairs.finish());
    drawPointers(p, points, anchors, l.depth, scene.threeD);
}

// ---- Value marks ----

struct Mark {
    QRectF box;
    QLineF arrow;
    QString text;
    double textWidth;
};

// The boxes and arrows of the marks drawn so far, in columns of kMarkBucket
// pixels so a full memory's marks are tested only against their neighbours.
class MarkRoom {
public:
    explicit MarkRoom(const QRectF& area)
        : area_(area), taken_(static_cast<std::size_t>(std::clamp(area.width() / kMarkBucket, 0.0, 4095.0)) + 1)
    {
    }

    // True (and the room taken) when neither the box nor the arrow touches
    // a mark taken before.
    bool take(const QRectF& box, const QRectF& arrow)
    {
        const QRectF probeBox = box.adjusted(-1.0, -1.0, 1.0, 1.0);
        const std::size_t first = bucketOf(std::min(box.left(), arrow.left()));
        const std::size_t last = bucketOf(std::max(box.right(), arrow.right()));
        for (std::size_t b = first; b <= last; ++b)
            for (const auto& t : taken_[b])
                if (t.intersects(probeBox) || t.intersects(arrow))
                    return false;
        for (std::size_t b = first; b <= last; ++b) {
            taken_[b].push_back(box);
            taken_[b].push_back(arrow);
        }
        return true;
    }

private:
    // A mark may reach past the area's right edge: on a narrow picture the
    // box is kept right of the plot's left edge, however little room is left
    // there. It then counts in the last column.
    std::size_t bucketOf(double x) const
    {
        const double last = static_cast<double>(taken_.size() - 1);
        return static_cast<std::size_t>(std::clamp((x - area_.left()) / kMarkBucket, 0.0, last));
    }

    QRectF area_;
    std::vector<std::vector<QRectF>> taken_;
};

// The marks of the shown points in the series' order, less those that would
// touch a mark before them.
std::vector<Mark> thinnedMarks(const std::vector<ChartPoint>& points, const std::vector<Anchor>& anchors,
                               const QRectF& area, const Layout& l, const ChartScene& scene)
{
    const Fonts& f = fonts();
    const double boxHeight = f.markAscent + f.markDescent + 2.0;
    const double plotLeft = l.front.left();
    // Below the titles, even where the plot leaves little room above a point.
    const bool titled = !scene.titleLine1.empty() || !scene.titleLine2.empty();
    const double marksTop = l.inner.top() + (titled ? 2 * f.titleLine : 0.0);
    MarkRoom room(area);
    std::vector<Mark> marks;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!anchors[i].shown)
            continue;
        const QPointF at = anchors[i].at;
        const std::string text = markText(points[i].y);
        const double textWidth = f.markWidth(text);
        QRectF box(at.x() - textWidth / 2 - 3.0, at.y() - kArrowLength - boxHeight, textWidth + 6.0, boxHeight);
        // Within the plot's width (the axis labels stay clear) and the area.
        box.moveLeft(std::clamp(box.left(), plotLeft, std::max(plotLeft, area.right() - kMargin - box.width())));
        if (box.top() < marksTop)
            box.moveTop(marksTop);
        const QRectF arrow(at.x() - 0.5, box.bottom(), 1.0, std::max(0.0, at.y() - box.bottom()));
        if (!room.take(box, arrow))
            continue;
        marks.push_back({box, QLineF(at.x(), at.y(), at.x(), box.bottom()), QString::fromLatin1(text.c_str()),
                         textWidth});
    }
    return marks;
}

// Arrows first, then the boxes over their ends, then the texts.
void drawMarks(QPainter& p, const std::vector<Mark>& marks)
{
    const Fonts& f = fonts();
    std::vector<QLineF> arrows;
    std::vector<QRectF> boxes;
    for (const auto& mk : marks) {
        arrows.push_back(mk.arrow);
        boxes.push_back(mk.box);
    }
    p.setPen(QPen(Qt::black, 0));
    p.drawLines(arrows.data(), static_cast<int>(arrows.size()));
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
    p.setBrush(Qt::white);
    p.drawRects(boxes.data(), static_cast<int>(boxes.size()));
    p.setPen(Qt::black);
    p.setFont(f.mark);
    for (const auto& mk : marks)
        p.drawText(QPointF(mk.box.center().x() - mk.textWidth / 2, mk.box.top() + 1.0 + f.markAscent), mk.text);
}

} // namespace

const QBrush& ChartRenderer::barBrush(std::uint32_t rgb)
{
    auto it = barBrushes_.find(rgb);
    if (it != barBrushes_.end())
        return it->second;
    // Light at the top, the point's own colour over the lower half.
    const QColor c = rgbColour(rgb);
    QLinearGradient g(0.0, 0.0, 0.0, 1.0);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0.0, lighter(c));
    g.setColorAt(0.5, c);
    g.setColorAt(1.0, c);
    return barBrushes_.emplace(rgb, QBrush(g)).first->second;
}

Viewport ChartRenderer::shownView(const ChartScene& scene)
{
    return scene.view ? *scene.view : autoRange(scene.points);
}

QRectF ChartRenderer::plotRect(const QRectF& area, const ChartScene& scene)
{
    return layoutOf(area, scene).front;
}

Viewport ChartRenderer::viewForPixels(const QRectF& area, const ChartScene& scene, const QRectF& pixels)
{
    const Mapping m(shownView(scene), plotRect(area, scene));
    return {{m.dataX(pixels.left()), m.dataX(pixels.right())}, {m.dataY(pixels.bottom()), m.dataY(pixels.top())}};
}

void ChartRenderer::paint(QPainter& painter, const QRectF& area, const ChartScene& scene)
{
    const Fonts& f = fonts();
    const Layout l = layoutOf(area, scene);
    const Mapping m(shownView(scene), l.front);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, Qt::white);

    std::vector<Tick> xTicks, yTicks;
    if (!scene.points.empty() || scene.ticksWithoutPoints) {
        const int labelRoom = static_cast<int>(f.labelHeight * 2);
        xTicks = dateTicks(m.view.x, std::max(1, static_cast<int>(l.front.width()) / labelRoom), scene.monthDayYear);
        yTicks = valueTicks(m.view.y, std::max(1, static_cast<int>(l.front.height()) / labelRoom));
    }
    drawWallsAndGrid(painter, l, m, xTicks, yTicks);

    const std::vector<Anchor> anchors = anchorsOf(scene.points, m, PlotEdges(l.front));
    if (scene.value == ChartValue::Rate)
        drawBars(painter, scene, l, m, [this](std::uint32_t rgb) -> const QBrush& { return barBrush(rgb); });
    else
        drawStairs(painter, scene, l, anchors);

    drawAxes(painter, l, m, xTicks, yTicks);
    if (scene.showMarks && !scene.points.empty())
        drawMarks(painter, thinnedMarks(scene.points, anchors, area, l, scene));
    drawTitles(painter, area, l, scene);
    painter.restore();
}

} // namespace tavrix::chart
