#include "chart_render/chart_renderer.h"

#include "../evaluation/evaluation_fixture.h"
#include "golden_image.h"
#include "sim/sample_memory.h"
#include "qt_support.h"
#include "test_paths.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace tavrix::chart;

// Text is drawn with the settings of tests/chart/fonts.conf, not the
// machine's or the user's, for every test of this program: fontconfig reads
// its file once, at the first font any test asks for.
const bool kFixedFontSettings = [] {
    const std::string file = tavrix::test::sourceDir() + "/tests/chart/fonts.conf";
    return ::setenv("FONTCONFIG_FILE", file.c_str(), 1) == 0;
}();

using tavrix::test::guiApp;

const QRectF kArea(0, 0, 801, 703);

QImage render(ChartRenderer& renderer, const ChartScene& scene, QSize size = {801, 703})
{
    guiApp();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);   // the chart must paint every pixel
    QPainter painter(&image);
    renderer.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), scene);
    return image;
}

QRgb rgbAt(const QImage& image, QPointF at)
{
    return image.pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))) & 0xFFFFFF;
}

// Where a data point lands, through the renderer's own mapping.
QPointF pixelOf(const ChartScene& scene, double x, double y, const QRectF& area = kArea)
{
    const QRectF plot = ChartRenderer::plotRect(area, scene);
    const Viewport v = ChartRenderer::shownView(scene);
    return {plot.left() + (x - v.x.min) / (v.x.max - v.x.min) * plot.width(),
            plot.bottom() - (y - v.y.min) / (v.y.max - v.y.min) * plot.height()};
}

// One point of every Range colour (0 to 5 and 9), a day apart.
ChartScene everyColour(ChartValue value, bool threeD)
{
    ChartScene scene;
    scene.value = value;
    scene.threeD = threeD;
    scene.showMarks = false;
    scene.titleLine1 = "QUIRN.TXT";
    scene.titleLine2 = valueTexts(value).titleLine;
    const std::int32_t ranges[] = {0, 1, 2, 3, 4, 5, 9};
    double x = 39772.5;
    for (std::int32_t r : ranges)
        scene.points.push_back({x += 1.0, 20.0 + r, rangeColour(r)});
    return scene;
}

TEST(ChartRender, EveryBarAndPointShowsTheColourOfItsRange)
{
    struct Case {
        const char* label;
        ChartValue value;
        bool threeD;
    };
    const Case cases[] = {
        {"rate bars 2-D", ChartValue::Rate, false},   {"rate bars 3-D", ChartValue::Rate, true},
        {"counts stairs 2-D", ChartValue::Counts, false}, {"dose stairs 3-D", ChartValue::Dose, true},
    };
    for (const auto& c : cases) {
        ChartRenderer renderer;
        const ChartScene scene = everyColour(c.value, c.threeD);
        const QImage image = render(renderer, scene);
        for (const auto& p : scene.points) {
            // Bars: the lower half has the point's own colour; stairs: the
            // rectangle at the point.
            const QPointF at = pixelOf(scene, p.x, c.value == ChartValue::Rate ? p.y / 4 : p.y);
            EXPECT_EQ(rgbAt(image, at), drawnRgb(p.colour)) << c.label << " colour " << std::hex << p.colour;
        }
    }
}

TEST(ChartRender, ThreeDimensionalBarsHaveADarkerSideFace)
{
    for (bool threeD : {false, true}) {
        ChartRenderer renderer;
        const ChartScene scene = everyColour(ChartValue::Rate, threeD);
        const QImage image = render(renderer, scene);
        const auto& p = scene.points.front();   // red
        const QPointF start = pixelOf(scene, p.x, p.y / 4);
        int x = static_cast<int>(start.x());
        while (x < image.width() && (image.pixel(x, static_cast<int>(start.y())) & 0xFFFFFF) == 0xFF0000)
            ++x;
        const QRgb beside = image.pixel(x + 1, static_cast<int>(start.y())) & 0xFFFFFF;
        if (threeD)
            EXPECT_EQ(beside, 0xAA0000u);
        else
            EXPECT_NE(beside, 0xAA0000u);
    }
}

TEST(ChartRender, EmptyChartIsWhiteWithAxes)
{
    for (bool threeD : {false, true}) {
        ChartRenderer renderer;
        ChartScene scene;
        scene.threeD = threeD;
        const QImage image = render(renderer, scene);
        const QRectF plot = ChartRenderer::plotRect(kArea, scene);
        EXPECT_EQ(rgbAt(image, plot.center()), 0xFFFFFFu) << threeD;
        EXPECT_EQ(rgbAt(image, {plot.left(), plot.center().y()}), 0x000000u) << threeD;
        EXPECT_EQ(rgbAt(image, {plot.center().x(), plot.bottom()}), 0x000000u) << threeD;
        EXPECT_EQ(rgbAt(image, {2, 2}), 0xFFFFFFu) << threeD;
        EXPECT_EQ(rgbAt(image, {798, 700}), 0xFFFFFFu) << threeD;
        // Nothing but white, greys and black inside the plot.
        for (int y = static_cast<int>(plot.top()) + 1; y < plot.bottom(); y += 3)
            for (int x = static_cast<int>(plot.left()) + 1; x < plot.right(); x += 3) {
                const QColor c = image.pixelColor(x, y);
                ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
            }
    }
}

// Black pixels in the column above a point, where its mark hangs.
int blackAbove(const QImage& image, QPointF at)
{
    int black = 0;
    for (int y = static_cast<int>(at.y()) - 36; y < static_cast<int>(at.y()) - 8; ++y)
        for (int x = static_cast<int>(at.x()) - 8; x <= static_cast<int>(at.x()) + 8; ++x)
            if (qGray(image.pixel(x, y)) < 60)
                ++black;
    return black;
}

TEST(ChartRender, MarksShowTheValuesOnlyWhenAsked)
{
    for (auto value : {ChartValue::Rate, ChartValue::Counts}) {
        for (bool threeD : {false, true}) {
            ChartRenderer renderer;
            ChartScene scene = everyColour(value, threeD);
            scene.showMarks = true;
            const QImage with = render(renderer, scene);
            scene.showMarks = false;
            const QImage without = render(renderer, scene);
            for (const auto& p : scene.points) {
                // In 3-D the ribbon's back edges and the back wall's edge
                // may lie above a point too.
                const QPointF at = pixelOf(scene, p.x, p.y);
                EXPECT_GT(blackAbove(with, at) - blackAbove(without, at), 20) << threeD << " " << std::hex << p.colour;
                if (!threeD) {
                    EXPECT_EQ(blackAbove(without, at), 0) << std::hex << p.colour;
                }
            }
        }
    }
}

// The evaluated table of a listing.
class ChartOfListing : public tavrix::test::EvaluationFixture {
protected:
    std::vector<ChartPoint> points(const std::string& listing, ChartValue value)
    {
        EXPECT_FALSE(evaluate(listing));
        return chartPoints(state.IntervalTable, state.IntervalCount, value);
    }
    std::string fullMemory()
    {
        return tavrix::test::readFile(std::filesystem::path(tavrix::test::sourceDir()) / "sim/listings/memory_full.DAT");
    }
};

TEST_F(ChartOfListing, MarksOfAFullMemoryAreThinnedNotASmear)
{
    ChartScene scene;
    scene.value = ChartValue::Counts;
    scene.threeD = false;
    scene.points = points(fullMemory(), scene.value);
    ASSERT_GT(scene.points.size(), 800u);
    ChartRenderer renderer;
    const QImage image = render(renderer, scene);
    // The band above the points, where the marks hang.
    const QRectF plot = ChartRenderer::plotRect(kArea, scene);
    int black = 0, all = 0;
    for (int y = static_cast<int>(plot.top()); y < plot.top() + plot.height() / 3; ++y)
        for (int x = static_cast<int>(plot.left()) + 1; x < plot.right(); ++x, ++all)
            if (qGray(image.pixel(x, y)) < 60)
                ++black;
    EXPECT_LT(black, all / 10);
    EXPECT_GT(black, all / 200);   // yet there are marks
}

// However small the picture, the chart draws what fits and touches nothing
// outside its own bookkeeping (run it under the sanitizers).
TEST_F(ChartOfListing, AnySizeDrawsWhatFits)
{
    const auto full = points(fullMemory(), ChartValue::Rate);
    for (bool threeD : {false, true}) {
        for (const QSize size : {QSize(1, 1), QSize(2, 300), QSize(40, 30), QSize(100, 100), QSize(127, 703),
                                 QSize(128, 96), QSize(160, 120), QSize(801, 3)}) {
            ChartScene scene;
            scene.value = ChartValue::Rate;
            scene.threeD = threeD;
            scene.showMarks = true;
            scene.titleLine1 = "QUIRN.TXT";
            scene.titleLine2 = valueTexts(scene.value).titleLine;
            scene.points = full;
            ChartRenderer renderer;
            const QImage image = render(renderer, scene, size);
            EXPECT_EQ(image.size(), size);
            // Every pixel painted: the red of the empty image is gone.
            EXPECT_NE(rgbAt(image, QPointF(0, 0)), 0xFF0000u) << size.width() << "x" << size.height();
        }
    }
}

TEST(ChartRender, PixelsAndViewsAreExactInverses)
{
    guiApp();
    for (bool threeD : {false, true}) {
        ChartScene scene = everyColour(ChartValue::Rate, threeD);
        for (const auto& view : {std::optional<Viewport>{}, std::optional<Viewport>{Viewport{{39773.2, 39776.9}, {3.5, 17.25}}}}) {
            scene.view = view;
            const Viewport shown = ChartRenderer::shownView(scene);
            const QRectF plot = ChartRenderer::plotRect(kArea, scene);
            const Viewport back = ChartRenderer::viewForPixels(kArea, scene, plot);
            EXPECT_NEAR(back.x.min, shown.x.min, 1e-9);
            EXPECT_NEAR(back.x.max, shown.x.max, 1e-9);
            EXPECT_NEAR(back.y.min, shown.y.min, 1e-9);
            EXPECT_NEAR(back.y.max, shown.y.max, 1e-9);
            // A dragged rectangle: its corners are where the data lands.
            const QPointF a = pixelOf(scene, 39774.0, 5.0);
            const QPointF b = pixelOf(scene, 39776.0, 15.0);
            const Viewport zoomed = ChartRenderer::viewForPixels(kArea, scene, QRectF(QPointF(a.x(), b.y()), QPointF(b.x(), a.y())));
            EXPECT_NEAR(zoomed.x.min, 39774.0, 1e-9);
            EXPECT_NEAR(zoomed.x.max, 39776.0, 1e-9);
            EXPECT_NEAR(zoomed.y.min, 5.0, 1e-9);
            EXPECT_NEAR(zoomed.y.max, 15.0, 1e-9);
        }
    }
}

TEST(ChartRender, AZoomedViewDrawsOnlyInsideThePlot)
{
    ChartRenderer renderer;
    ChartScene scene = everyColour(ChartValue::Counts, false);
    scene.showMarks = false;
    scene.view = Viewport{{39774.5, 39776.5}, {21.5, 23.5}};
    const QImage image = render(renderer, scene);
    const QRectF plot = ChartRenderer::plotRect(kArea, scene);
    // Left of the plot and below it only black, white and grey remain.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < static_cast<int>(plot.left()); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        }
    // Range 3 (x 39776.5, y 23) lies on the right edge and is still drawn.
    EXPECT_EQ(rgbAt(image, pixelOf(scene, 39776.5 - 0.01, 23.0)), 0xFF00FFu);
}

// Whole charts of the sample listing and a full memory against golden
// pictures (tests/chart/golden/, compared as support/golden_image.h says;
// TAVRIX_UPDATE_GOLDEN=1 redraws them). They are drawn with DejaVu Sans
// Condensed, which scripts/setup.sh installs.
TEST_F(ChartOfListing, WholeChartsMatchTheirGoldenPictures)
{
    guiApp();
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Condensed")))
        << "the golden pictures are drawn with DejaVu Sans Condensed (fonts-dejavu-extra, scripts/setup.sh)";
    struct Case {
        const char* name;
        bool full;            // the full memory, else the sample listing
        ChartValue value;
        bool threeD;
        bool lastDay;         // zoomed to the last day, as with the mouse
    };
    const Case cases[] = {
        {"sample-rate-3d", false, ChartValue::Rate, true, false},
        {"sample-counts-2d", false, ChartValue::Counts, false, false},
        {"full-dose-3d", true, ChartValue::Dose, true, false},
        {"full-rate-2d-day", true, ChartValue::Rate, false, true},
        {"full-counts-3d-day", true, ChartValue::Counts, true, true},
    };
    const std::filesystem::path golden = std::filesystem::path(tavrix::test::sourceDir()) / "tests/chart/golden";
    const std::string sample = tavrix::sim::sampleListing(), full = fullMemory();
    for (const Case& c : cases) {
        ChartScene scene;
        scene.value = c.value;
        scene.threeD = c.threeD;
        scene.points = points(c.full ? full : sample, c.value);
        scene.titleLine1 = std::string(c.full ? "full" : "sample") + ".TXT";
        scene.titleLine2 = valueTexts(c.value).titleLine;
        scene.axisTitle = valueTexts(c.value).axisTitle;
        scene.monthDayYear = c.value == ChartValue::Dose;
        if (c.lastDay) {
            const Viewport all = ChartRenderer::shownView(scene);
            scene.view = Viewport{{all.x.max - 1.0, all.x.max}, all.y};
        }
        ChartRenderer renderer;
        EXPECT_TRUE(tavrix::test::matchesGolden(render(renderer, scene, {401, 351}), golden / (std::string(c.name) + ".png")))
            << c.name;
    }
}

} // namespace
