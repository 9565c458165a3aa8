#include "chart_render/history_chart.h"

namespace tavrix::chart {

int historyPlotColumns(QSize size) { return std::max(1, size.width() - 120); }
void paintHistoryChart(QPainter&, const QRectF&, const HistoryChartScene&) {}
QImage renderHistoryChart(const HistoryChartScene&, QSize size) { return QImage(size, QImage::Format_RGB32); }
platform::FileResult saveHistoryChart(const std::filesystem::path& file, PictureFormat format, QSize size,
                                      const HistoryChartScene& scene)
{
    return savePicture(file, format, size, [&](QPainter& p, const QRectF& a) { paintHistoryChart(p, a, scene); });
}

} // namespace tavrix::chart
