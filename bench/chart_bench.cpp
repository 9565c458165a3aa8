// The chart drawn into an 801 x 703 image, as the chart window shows it: a
// full table of 2048 intervals with their value marks, in 2-D and 3-D, and
// one step of the zoom animation (a redraw at a view between the full range
// and one day).
#include "chart_render/chart_renderer.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

using namespace tavrix::chart;

// 2048 intervals: ten-minute values, then hours with a broken interval now
// and then, about 20 counts a minute.
std::vector<ChartPoint> fullTable(ChartValue value)
{
    std::mt19937 random(7);
    std::vector<ChartPoint> points;
    double x = 39508.5;
    for (int i = 0; i < 2048; ++i) {
        const bool tenMinutes = i < 400;
        const int range = i % 97 == 96 ? 5 : tenMinutes ? 3 : 2;
        const double minutes = tenMinutes ? 10.0 : 60.0;
        x += minutes / 1440.0;
        const double counts = minutes * 20.0 + static_cast<double>(random() % 200) - 100.0;
        const double y = value == ChartValue::Rate ? counts / minutes / 60.0 : value == ChartValue::Counts ? counts : counts / minutes / 60.0 / 2.9;
        points.push_back({x, y, rangeColour(range)});
    }
    return points;
}

ChartScene sceneOf(ChartValue value, bool threeD)
{
    ChartScene scene;
    scene.value = value;
    scene.threeD = threeD;
    scene.points = fullTable(value);
    scene.titleLine1 = "QUIRN_2008_03_20_14-05-09.TXT";
    scene.titleLine2 = valueTexts(value).titleLine;
    scene.axisTitle = valueTexts(value).axisTitle;
    return scene;
}

void redraw(benchmark::State& state, ChartScene scene, bool zoomSteps)
{
    QImage image(801, 703, QImage::Format_RGB32);
    const QRectF area(0, 0, 801, 703);
    ChartRenderer renderer;
    const Viewport full = ChartRenderer::shownView(scene);
    // The last day of the table, reached in 16 steps.
    const Viewport day{{full.x.max - 1.0, full.x.max}, {full.y.min, full.y.max * 0.5}};
    int step = 0;
    for (auto _ : state) {
        if (zoomSteps) {
            const double t = (step++ % 16 + 1) / 16.0;
            const auto mix = [t](double a, double b) { return a + (b - a) * t; };
            scene.view = Viewport{{mix(full.x.min, day.x.min), mix(full.x.max, day.x.max)},
                                  {mix(full.y.min, day.y.min), mix(full.y.max, day.y.max)}};
        }
        QPainter painter(&image);
        renderer.paint(painter, area, scene);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Redraw2D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Rate, false), false); }
void BM_Redraw3D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Rate, true), false); }
void BM_RedrawCounts2D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Counts, false), false); }
void BM_RedrawCounts3D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Counts, true), false); }
void BM_ZoomStep2D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Rate, false), true); }
void BM_ZoomStep3D(benchmark::State& state) { redraw(state, sceneOf(ChartValue::Rate, true), true); }

#define CHART_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
CHART_BENCH(BM_Redraw2D);
CHART_BENCH(BM_Redraw3D);
CHART_BENCH(BM_RedrawCounts2D);
CHART_BENCH(BM_RedrawCounts3D);
CHART_BENCH(BM_ZoomStep2D);
CHART_BENCH(BM_ZoomStep3D);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
