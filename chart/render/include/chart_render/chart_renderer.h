// Draws a chart with QPainter on any paint device (a widget, an image, a
// printer, an SVG generator, the metafile writer). Needs only Qt Gui.
//
// Like all text layout, it needs the QGuiApplication to exist (for fonts), in
// plotRect and viewForPixels too.
//
// Sizes (fonts of 11 pixels, margins, the arrows of the marks) are in the
// painter's logical pixels, as on the screen. To print at a printer's
// resolution, scale the painter and pass the area in screen pixels; text and
// shapes stay vectors. Only the bars' faces use a gradient brush; everything
// else is a plain pen or brush, polygons, polylines, rectangles and drawText.
//
// The picture, from the outside in: white background; the two title lines
// centred at the top (black, 12 pixels, the data name bold); the left axis with its title (turned to read upwards),
// labels in a column of 77 pixels and ticks; the bottom axis with date-time
// labels turned by 90 degrees; the white back wall with dotted grid lines;
// the series of the scene's value; the value marks.
//
// The 3-D view is an oblique projection: depth runs up and to the right at
// 29 degrees above the horizontal (elevation 331 = 360 - 29), its length 75 %
// of an eighth of the plot's smaller side. The back wall is the front plane
// moved along the depth; the left wall and the floor join the two in a light
// grey. Bars get a lighter top face and a darker right side face over the
// whole depth; stairs become a ribbon of the same depth; the point
// rectangles become small cubes. The horizontal and vertical offsets move the
// front plane 2 pixels right and 11 pixels down within its room. Perspective
// (20) is left out: the projection is parallel, so the mouse maps onto the
// front plane exactly.
//
// Marks ("0.###", bold black 11 pixels on white, an arrow of 20 pixels up
// from the point) are thinned so a full memory stays readable: in the
// series' order, a mark whose box or arrow would touch a mark already drawn
// is left out.
#pragma once

#include "chart/chart_model.h"

#include <QBrush>
#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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
    // Axis labels and grid even without points, over `view` (a picture that
    // draws its own series into plotRect, such as the history's columns).
    bool ticksWithoutPoints = false;
};

class ChartRenderer {
public:
    // Draws the whole chart (white background, title, axes, series, marks)
    // into `area`. Keeps the brushes of the colours drawn for the next call.
    void paint(QPainter& painter, const QRectF& area, const ChartScene& scene);

    // The view drawn: `scene.view`, or the automatic range of its points.
    static Viewport shownView(const ChartScene& scene);
    // The plot's inner rectangle within `area`, onto which the shown view is
    // mapped: the back wall in 2-D, the front plane in 3-D (the back wall
    // lies behind it along the depth).
    static QRectF plotRect(const QRectF& area, const ChartScene& scene);
    // The data range under a rectangle of pixels within the plot, for
    // mouse zoom and pan: the exact inverse of the drawing's mapping, so
    // viewForPixels(area, scene, plotRect(area, scene)) is shownView(scene).
    static Viewport viewForPixels(const QRectF& area, const ChartScene& scene, const QRectF& pixels);

private:
    const QBrush& barBrush(std::uint32_t rgb);

    std::unordered_map<std::uint32_t, QBrush> barBrushes_;
};

} // namespace tavrix::chart
