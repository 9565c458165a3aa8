#include "chart_render/history_chart.h"

#include "chart_render/chart_renderer.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace tavrix::chart {
namespace {

// UTC seconds since 1970 as the chart's date values (days since 30 December 1899).
double daysOf(std::int64_t utc)
{
    return 25569.0 + static_cast<double>(utc) / 86400.0;
}

// The renderer's own frame: title, axes, date labels and grid, in 2-D and
// without a series; the columns are drawn into its plot afterwards.
ChartScene frameScene(const HistoryChartScene& scene)
{
    ChartScene frame;
    frame.value = scene.value;
    frame.threeD = false;
    frame.showMarks = false;
    frame.ticksWithoutPoints = true;
    frame.titleLine1 = scene.title.empty() ? std::string("History") : scene.title;
    const ValueTexts texts = valueTexts(scene.value);
    frame.titleLine2 = std::string(texts.titleLine) + " (UTC)";
    frame.axisTitle = texts.axisTitle;
    double top = 0.0, bottom = 0.0;
    for (const HistoryColumn& c : scene.columns) {
        if (c.intervals == 0)
            continue;
        top = std::max(top, c.max);
        bottom = std::min(bottom, c.min);
    }
    // The highest value 8 % below the top, as the renderer's automatic range keeps it.
    const double span = top - bottom;
    Viewport view;
    view.x = {daysOf(scene.fromUtc), daysOf(std::max(scene.toUtc, scene.fromUtc + 60))};
    view.y = {bottom, span > 0.0 ? bottom + span / 0.92 : 1.0};
    frame.view = view;
    return frame;
}

} // namespace

int historyPlotColumns(QSize size)
{
    HistoryChartScene empty;
    const QRectF plot = ChartRenderer::plotRect(QRectF(QPointF(0, 0), QSizeF(size)), frameScene(empty));
    return std::max(1, static_cast<int>(std::floor(plot.width())));
}

void paintHistoryChart(QPainter& painter, const QRectF& area, const HistoryChartScene& scene)
{
    const ChartScene frame = frameScene(scene);
    ChartRenderer renderer;
    renderer.paint(painter, area, frame);

    const QRectF plot = ChartRenderer::plotRect(area, frame);
    const Viewport view = ChartRenderer::shownView(frame);
    const double sy = plot.height() / (view.y.max - view.y.min);
    const double span = static_cast<double>(std::max<std::int64_t>(1, scene.toUtc - scene.fromUtc));
    auto X = [&](std::int64_t utc) {
        return plot.left() + static_cast<double>(utc - scene.fromUtc) / span * plot.width();
    };
    auto Y = [&](double v) { return std::clamp(plot.bottom() - (v - view.y.min) * sy, plot.top(), plot.bottom()); };

    // Minimum to maximum: one light line per column, at least a pixel wide.
    // The means are joined unless the measurements pause for more than a
    // day (and more than four columns): sparse long intervals stay a line.
    std::vector<QRectF> bands;
    QPolygonF means;
    std::vector<QPolygonF> meanRuns;
    std::int64_t lastEnd = 0;
    for (const HistoryColumn& c : scene.columns) {
        if (c.intervals == 0)
            continue;
        const std::int64_t width = c.toUtc - c.fromUtc;
        if (!means.isEmpty() && c.fromUtc - lastEnd > std::max<std::int64_t>(86400, 4 * width))
            meanRuns.push_back(std::exchange(means, {}));
        lastEnd = c.toUtc;
        const double left = std::clamp(X(c.fromUtc), plot.left(), plot.right());
        const double right = std::clamp(X(c.toUtc), left + 1.0, plot.right() + 1.0);
        const double top = Y(c.max);
        bands.emplace_back(QPointF(left, top), QPointF(right, std::max(Y(c.min), top + 1.0)));
        means << QPointF((left + right) / 2, Y(c.mean));
    }
    if (!means.isEmpty())
        meanRuns.push_back(means);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9C, 0xC3, 0xE6));
    painter.drawRects(bands.data(), static_cast<int>(bands.size()));
    painter.setPen(QPen(QColor(0x00, 0x30, 0x80), 0));
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& run : meanRuns) {
        if (run.size() == 1)
            painter.drawPoint(run.front());
        else
            painter.drawPolyline(run);
    }
}

QImage renderHistoryChart(const HistoryChartScene& scene, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintHistoryChart(painter, QRectF(QPointF(0, 0), QSizeF(size)), scene);
    painter.end();
    return image;
}

platform::FileResult saveHistoryChart(const std::filesystem::path& file, PictureFormat format, QSize size,
                                      const HistoryChartScene& scene)
{
    return savePicture(file, format, size,
                       [&](QPainter& painter, const QRectF& area) { paintHistoryChart(painter, area, scene); });
}

} // namespace tavrix::chart
