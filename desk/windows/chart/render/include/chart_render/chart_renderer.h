// Draws a chart with QPainter on any paint device (a widget, an image, a
// printer, an SVG generator, the metafile writer). Needs only Qt Gui.
#pragma once

#include "chart/chart_model.h"

#include <QPainter>
#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace tavrix::chart {

// Everything one picture of the chart shows.
struct ChartScene {
    ChartValue value = ChartValue::Rate;
    std::vector<ChartPoint> points;      // the series of `value`
    bool threeD = true;
    bool showMarks = true;               // the value marks of the series
    bool monthDayYear = false;           // date-label format
    std::string titleLine1;              // the data name
    std::string titleLine2;              // e.g. "Tavrix 'Rate' over 'Time'"
    std::string axisTitle = kInitialAxisTitle;
    std::optional<Viewport> view;        // nullopt: the automatic range
};

class ChartRenderer {
public:
    // Draws the whole chart (white background, title, axes, series, marks)
    // into `area`.
    void paint(QPainter& painter, const QRectF& area, const ChartScene& scene);

    // The view drawn: `scene.view`, or the automatic range of its points.
    static Viewport shownView(const ChartScene& scene);
    // The plot's inner rectangle (the back wall) within `area`.
    static QRectF plotRect(const QRectF& area, const ChartScene& scene);
    // The data range under a rectangle of pixels within the plot, for
    // mouse zoom and pan.
    static Viewport viewForPixels(const QRectF& area, const ChartScene& scene, const QRectF& pixels);
};

} // namespace tavrix::chart
