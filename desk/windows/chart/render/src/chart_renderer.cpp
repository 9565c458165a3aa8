// Placeholder bodies; the renderer's work replaces them.
#include "chart_render/chart_renderer.h"

namespace tavrix::chart {

void ChartRenderer::paint(QPainter& painter, const QRectF& area, const ChartScene&)
{
    painter.fillRect(area, Qt::white);
}

Viewport ChartRenderer::shownView(const ChartScene& scene)
{
    // A set view is used as it is. Otherwise the automatic range of the scene's points is used.
    return scene.view ? *scene.view : autoRange(scene.points);
}

QRectF ChartRenderer::plotRect(const QRectF& area, const ChartScene&)
{
    return area;
}

Viewport ChartRenderer::viewForPixels(const QRectF&, const ChartScene& scene, const QRectF&)
{
    return shownView(scene);
}

} // namespace tavrix::chart
