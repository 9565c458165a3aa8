// The history's chart: one column per pixel of the plot, a light bar from
// the column's minimum to its maximum and the mean as a line across them,
// over a time axis in UTC. Drawn in the look of the chart renderer (white
// background, title lines, turned date labels, dotted grid).
//
// Needs only Qt Gui, and the QGuiApplication for its fonts.
#pragma once

#include "chart/chart_model.h"
#include "chart_render/chart_files.h"
#include "platform/files.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::chart {

// One column's aggregate; times are UTC seconds since 1970.
struct HistoryColumn {
    std::int64_t fromUtc = 0;
    std::int64_t toUtc = 0;
    std::size_t intervals = 0;   // 0: an empty column, not drawn
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
};

struct HistoryChartScene {
    ChartValue value = ChartValue::Rate;
    std::vector<HistoryColumn> columns;
    std::int64_t fromUtc = 0;    // the time axis
    std::int64_t toUtc = 0;
    std::string title;           // the first title line (e.g. the range or detector)
};

// The number of columns the plot of a picture of `size` has room for: one
// per pixel; the caller aggregates the range into that many.
int historyPlotColumns(QSize size);

void paintHistoryChart(QPainter& painter, const QRectF& area, const HistoryChartScene& scene);
QImage renderHistoryChart(const HistoryChartScene& scene, QSize size);
// The picture file of savePicture (PNG, SVG, bitmap, metafile): written
// whole through a temporary file and a rename, or not at all.
platform::FileResult saveHistoryChart(const std::filesystem::path& file, PictureFormat format, QSize size,
                                      const HistoryChartScene& scene);

} // namespace tavrix::chart
