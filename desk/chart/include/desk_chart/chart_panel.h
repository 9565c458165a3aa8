// The chart control of the chart window (Chart1): paints a chart scene with
// the chart renderer, and lets the mouse zoom and pan it. A left-button drag
// from upper left to lower right zooms into the rectangle, animated in
// kZoomSteps repaints; a drag the other way returns to the automatic range
// (with the percent zoom); a right-button drag moves the view.
#pragma once

#include "chart_render/chart_renderer.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace tavrix::desk_chart {

class ChartPanel : public QWidget {
public:
    static constexpr int kZoomSteps = 16;

    explicit ChartPanel(QWidget* parent = nullptr);

    // What is drawn; its `view` is ignored: the zoom below decides it.
    void setScene(chart::ChartScene scene);
    const chart::ChartScene& scene() const { return scene_; }
    void setShowMarks(bool show);

    // The zoom: nullopt is the automatic range of the points.
    const std::optional<chart::Viewport>& zoom() const { return zoom_; }
    // The scene as it is drawn, with the view shown now.
    chart::ChartScene shownScene() const;
    chart::Viewport shownView() const { return chart::ChartRenderer::shownView(shownScene()); }
    // Undoes every zoom at once: the automatic range.
    void undoZoom();
    // The percent zoom on the view shown now (100: nothing changes).
    void applyPercentZoom(double percent);
    // Moves to `target` in kZoomSteps repaints, driven by animationTimer.
    void zoomTo(const chart::Viewport& target);
    bool animating() const;
    // One step of the zoom animation (the timer's tick).
    void stepAnimation();
    QTimer* animationTimer() const { return animation_; }

    // The percent zoom a drag back to the automatic range applies.
    std::function<double()> percent;

    // The whole chart into `area` of any painter (screen, printer, file).
    void paintChart(QPainter& painter, const QRectF& area);
    QRectF area() const { return QRectF(rect()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Jumps to the end of a running animation.
    void finishAnimation();

    chart::ChartRenderer renderer_;
    chart::ChartScene scene_;
    std::optional<chart::Viewport> zoom_;
    QTimer* animation_;
    chart::Viewport from_{};
    chart::Viewport to_{};
    int step_ = kZoomSteps;
    bool toAutomatic_ = false;   // the animation ends in the automatic range
    Qt::MouseButton dragButton_ = Qt::NoButton;
    QPoint dragStart_;
    QPoint dragNow_;
};

} // namespace tavrix::desk_chart
