// The history's chart: one column per plot pixel, the band from minimum to
// maximum, the mean across it, nothing where a column is empty.
#include "chart_render/chart_renderer.h"
#include "chart_render/history_chart.h"

#include "qt_support.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace tavrix;
using tavrix::test::guiApp;

// Columns of a day each over `n` days; the values of column i from i to 2i
// (mean 1.5i), every third empty.
chart::HistoryChartScene scene(int n)
{
    chart::HistoryChartScene s;
    s.value = chart::ChartValue::Dose;
    s.fromUtc = 1735689600;   // 2025-01-01
    s.toUtc = s.fromUtc + 86400LL * n;
    for (int i = 0; i < n; ++i) {
        const std::int64_t from = s.fromUtc + 86400LL * i;
        const bool empty = i % 3 == 2;
        s.columns.push_back({from, from + 86400, empty ? 0u : 10u, 1.0 * i, 1.5 * i, 2.0 * i});
    }
    return s;
}

TEST(HistoryChart, ColumnsFillThePlotOnePerPixel)
{
    guiApp();
    const QSize size(640, 360);
    const int n = chart::historyPlotColumns(size);
    ASSERT_GT(n, 400);
    const auto s = scene(n);
    const QImage image = chart::renderHistoryChart(s, size);
    ASSERT_EQ(image.size(), size);

    chart::ChartScene frame;
    frame.threeD = false;
    frame.titleLine1 = "t";
    const QRectF plot = chart::ChartRenderer::plotRect(QRectF(0, 0, size.width(), size.height()), frame);
    const double step = plot.width() / n;
    auto middleOf = [&](int column) { return static_cast<int>(plot.left() + (column + 0.5) * step); };
    // A late column's band reaches well up the plot.
    const int full = (n - 1) % 3 == 2 ? n - 2 : n - 1;
    int coloured = 0;
    for (int y = static_cast<int>(plot.top()) + 1; y < static_cast<int>(plot.bottom()); ++y)
        coloured += image.pixelColor(middleOf(full), y) != QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(coloured, static_cast<int>(plot.height() * 0.4));
    // An empty column has no band.
    const int empty = n - 1 - (n - 1 + 1) % 3;
    ASSERT_EQ(empty % 3, 2);
    int band = 0;
    for (int y = static_cast<int>(plot.top()) + 1; y < static_cast<int>(plot.bottom()); ++y)
        band += image.pixelColor(middleOf(empty), y) == QColor(0x9C, 0xC3, 0xE6) ? 1 : 0;
    EXPECT_EQ(band, 0);
}

TEST(HistoryChart, SavesAPictureWholeOrNothing)
{
    guiApp();
    const auto dir = std::filesystem::temp_directory_path() / "tavrix-history-chart-test";
    std::filesystem::create_directories(dir);
    const auto written = chart::saveHistoryChart(dir / "h.png", chart::PictureFormat::Png, QSize(400, 300), scene(60));
    EXPECT_TRUE(written) << written.message();
    EXPECT_FALSE(QImage(QString::fromStdString((dir / "h.png").string())).isNull());
    const auto refused =
        chart::saveHistoryChart(dir / "missing" / "h.png", chart::PictureFormat::Png, QSize(400, 300), scene(60));
    EXPECT_FALSE(refused);
    std::filesystem::remove_all(dir);
}

} // namespace
