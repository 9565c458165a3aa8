// The chart control: painting, mouse zoom and pan.
#include "desk_chart/chart_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdlib>

namespace tavrix::desk_chart {
namespace {

// A drag shorter than this on either axis is a click, not a zoom.
constexpr int kMinDrag = 4;
// With kZoomSteps 16, one animated zoom takes about 16 × 12 = 192 ms.
constexpr int kStepMs = 12;

// Moves both ends linearly: t = 0 gives a, t = 1 gives b; a = {0, 10}, b = {2, 4}, t = 0.5 gives
// {1, 7}.
chart::Span between(const chart::Span& a, const chart::Span& b, double t)
{
    return chart::Span{a.min + (b.min - a.min) * t, a.max + (b.max - a.max) * t};
}

} // namespace

ChartPanel::ChartPanel(QWidget* parent) : QWidget(parent), animation_(new QTimer(this))
{
    // Tells Qt the widget paints all of its area itself, so no background is erased before
    // paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    animation_->setInterval(kStepMs);
    connect(animation_, &QTimer::timeout, this, [this] { stepAnimation(); });
}

void ChartPanel::setScene(chart::ChartScene scene)
{
    // Only the scene's own view is dropped; zoom_ is not touched, so a new scene keeps the zoom
    // shown now.
    scene.view.reset();
    scene_ = std::move(scene);
    update();
}

void ChartPanel::setShowMarks(bool show)
{
    scene_.showMarks = show;
    update();
}

chart::ChartScene ChartPanel::shownScene() const
{
    chart::ChartScene shown = scene_;
    // nullopt here lets the renderer choose the automatic range of the points.
    shown.view = zoom_;
    return shown;
}

void ChartPanel::undoZoom()
{
    animation_->stop();
    // Marks the animation as finished, so a tick still queued cannot put an in-between view over
    // the reset.
    step_ = kZoomSteps;
    zoom_.reset();
    update();
}

void ChartPanel::finishAnimation()
{
    if (!animating())
        return;
    animation_->stop();
    step_ = kZoomSteps;
    if (toAutomatic_)
        zoom_.reset();
    else
        zoom_ = to_;
}

void ChartPanel::applyPercentZoom(double percentage)
{
    // A running animation is first jumped to its end, so the percent scales the final view; each
    // call scales the view shown now, not the automatic range.
    finishAnimation();
    if (percentage == 100.0)
        return;
    zoom_ = chart::percentZoom(shownView(), percentage);
    update();
}

void ChartPanel::zoomTo(const chart::Viewport& target)
{
    // Starting from the view drawn now lets a new zoom begin smoothly from the middle of a running
    // one.
    from_ = shownView();
    to_ = target;
    // Cleared here; a caller that wants the animation to end in the automatic range sets the flag
    // after this call.
    toAutomatic_ = false;
    step_ = 0;
    animation_->start();
}

bool ChartPanel::animating() const
{
    return step_ < kZoomSteps;
}

void ChartPanel::stepAnimation()
{
    if (!animating()) {
        animation_->stop();
        return;
    }
    ++step_;
    const double t = static_cast<double>(step_) / kZoomSteps;
    // The last step takes `to_` exactly, free of rounding; at step 8 of 16, t = 0.5 and each end
    // lies halfway.
    zoom_ = step_ == kZoomSteps ? to_ : chart::Viewport{between(from_.x, to_.x, t), between(from_.y, to_.y, t)};
    if (!animating()) {
        animation_->stop();
        // An animation back to the automatic range ends with nullopt, so later scenes are drawn
        // over their own automatic range.
        if (toAutomatic_)
            zoom_.reset();
    }
    // repaint draws at once, so each of the steps is seen and none are merged as update could
    // merge them.
    repaint();
}

void ChartPanel::paintChart(QPainter& painter, const QRectF& target)
{
    renderer_.paint(painter, target, shownScene());
}

void ChartPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChart(painter, area());
    if (dragButton_ == Qt::LeftButton && dragNow_ != dragStart_) {
        // The rubber band: where the zoom goes (or, drawn the other way,
        // that it is undone).
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(QRect(dragStart_, dragNow_).normalized());
    }
}

void ChartPanel::mousePressEvent(QMouseEvent* event)
{
    // A press while a drag runs, or from another button, goes to QWidget; only left and right
    // start a drag.
    if (dragButton_ != Qt::NoButton || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragButton_ = event->button();
    dragStart_ = dragNow_ = event->position().toPoint();
    if (dragButton_ == Qt::RightButton)
        finishAnimation();   // a pan starts from where the animation ends
}

void ChartPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (dragButton_ == Qt::LeftButton) {
        dragNow_ = at;
        update();
    } else if (dragButton_ == Qt::RightButton) {
        // The view follows the mouse: the plot moved by the mouse's way
        // shows what lay under the plot moved the other way.
        const QPoint by = at - dragNow_;
        dragNow_ = at;
        // The view moves by the mouse's distance since the last event: a move of 10 px to the
        // right shifts the plot rectangle 10 px left and takes the view those pixels stand for.
        if (by.isNull())
            return;
        const chart::ChartScene shown = shownScene();
        const QRectF plot = chart::ChartRenderer::plotRect(area(), shown);
        zoom_ = chart::ChartRenderer::viewForPixels(area(), shown, plot.translated(-by));
        update();
    }
}

void ChartPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the release of the button that started the drag ends it.
    if (event->button() != dragButton_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (dragButton_ == Qt::RightButton) {
        // The last step of the pan is taken at the release point.
        mouseMoveEvent(event);
        dragButton_ = Qt::NoButton;
        return;
    }
    dragButton_ = Qt::NoButton;
    dragNow_ = event->position().toPoint();
    const QPoint by = dragNow_ - dragStart_;
    update();
    // Under 4 px on both axes counts as a click: a drag of (3, -2) changes nothing.
    if (std::abs(by.x()) < kMinDrag && std::abs(by.y()) < kMinDrag)
        return;
    // Only a drag down and to the right zooms in; (20, -30) or (-10, 5) go back to the automatic
    // range.
    if (by.x() > 0 && by.y() > 0) {
        const chart::ChartScene shown = shownScene();
        const QRectF pixels = QRectF(QRect(dragStart_, dragNow_).normalized())
                                  .intersected(chart::ChartRenderer::plotRect(area(), shown));
        // The rectangle is clipped to the plot; less than a pixel left in either direction is
        // ignored.
        if (pixels.width() >= 1 && pixels.height() >= 1)
            zoomTo(chart::ChartRenderer::viewForPixels(area(), shown, pixels));
        return;
    }
    // Drawn the other way: back to the automatic range, with the percent zoom.
    chart::ChartScene automatic = scene_;
    // scene_ never keeps a view (setScene resets it), so this gives the automatic range.
    chart::Viewport target = chart::ChartRenderer::shownView(automatic);
    const double p = percent ? percent() : 100.0;
    if (p != 100.0)
        target = chart::percentZoom(target, p);
    zoomTo(target);
    // Set after zoomTo, which clears it; with a percent other than 100 the animation ends on a
    // fixed view that keeps that zoom.
    toAutomatic_ = p == 100.0;
}

} // namespace tavrix::desk_chart
