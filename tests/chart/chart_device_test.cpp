// The chart on a paint device of its own kind, as the metafile writer is one:
// what reaches the engine must be plain shapes and text.
#include "chart_render/chart_renderer.h"

#include "qt_support.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using namespace tavrix::chart;

// Records every call by kind, and the brush style each shape was drawn with.
class RecordingEngine : public QPaintEngine {
public:
    // Claims every feature so that QPainter hands gradients, clipping and shapes to the engine as
    // they are. Without that, QPainter would emulate missing features before they arrive here.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Rects, lines and points are counted per item. Polygons, ellipses, paths, texts and images
    // are counted per call.
    std::map<std::string, int> calls;
    int gradientShapes = 0;      // shapes drawn with a gradient brush
    int gradientNonRects = 0;    // of them, anything but rectangles
    // Set as soon as clipping is enabled, or a clip region or path is set with any operation other
    // than Qt::NoClip. Once set, it never resets.
    bool clipped = false;
    std::vector<std::string> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& s) override
    {
        // The brush is remembered so that later shapes can be sorted by whether it carries a
        // gradient.
        if (s.state() & QPaintEngine::DirtyBrush)
            brush_ = s.brush();
        if ((s.state() & QPaintEngine::DirtyClipEnabled) && s.isClipEnabled())
            clipped = true;
        if (s.state() & (QPaintEngine::DirtyClipRegion | QPaintEngine::DirtyClipPath))
            clipped = clipped || s.clipOperation() != Qt::NoClip;
    }
    // Rectangles are marked as rects, so gradient fills on them are not counted in
    // gradientNonRects.
    void drawRects(const QRectF*, int n) override { shape("rects", true, n); }
    void drawRects(const QRect*, int n) override { shape("rects", true, n); }
    void drawLines(const QLineF*, int n) override { calls["lines"] += n; }
    void drawLines(const QLine*, int n) override { calls["lines"] += n; }
    // Polylines and filled polygons are counted apart. Both count as non-rectangles when drawn
    // with a gradient.
    void drawPolygon(const QPointF*, int, PolygonDrawMode mode) override
    {
        shape(mode == PolylineMode ? "polylines" : "polygons", false, 1);
    }
    void drawPolygon(const QPoint*, int, PolygonDrawMode mode) override
    {
        shape(mode == PolylineMode ? "polylines" : "polygons", false, 1);
    }
    void drawEllipse(const QRectF&) override { shape("ellipses", false, 1); }
    // Paths are counted without their brush, because the test requires that none arrive at all.
    void drawPath(const QPainterPath&) override { ++calls["paths"]; }
    void drawPoints(const QPointF*, int n) override { calls["points"] += n; }
    // Keeps each text string, which proves that labels reach the engine as text and not as
    // outlines.
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        ++calls["texts"];
        texts.push_back(item.text().toStdString());
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++calls["pixmaps"]; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        ++calls["images"];
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { ++calls["pixmaps"]; }

private:
    // Adds n to the kind. If the current brush has a gradient, it also adds n to gradientShapes,
    // and to gradientNonRects unless the shape is a rectangle.
    void shape(const char* kind, bool rect, int n)
    {
        calls[kind] += n;
        if (brush_.gradient()) {
            gradientShapes += n;
            if (!rect)
                gradientNonRects += n;
        }
    }
    QBrush brush_;
};

class RecordingDevice : public QPaintDevice {
public:
    // mutable because paintEngine() is const but must hand out a writable engine.
    mutable RecordingEngine engine;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    // Reports 801 × 703 pixels at 96 dpi, the same size as the rectangle the test paints into.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 801;
        case PdmHeight: return 703;
        case PdmWidthMM: return 212;
        case PdmHeightMM: return 186;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }
};

using tavrix::test::guiApp;

// Covers bars and stairs in 2-D and 3-D, and checks that nothing arrives as paths, pixmaps, images
// or clipping. Only Rate charts may use gradients, and then only on rectangles.
TEST(ChartOnAnyDevice, PlainShapesAndTextOnlyBarsGetAGradient)
{
    guiApp();
    struct Case {
        const char* label;
        ChartValue value;
        bool threeD;
    };
    const Case cases[] = {{"rate 2-D", ChartValue::Rate, false}, {"rate 3-D", ChartValue::Rate, true},
                          {"counts 2-D", ChartValue::Counts, false}, {"dose 3-D", ChartValue::Dose, true}};
    for (const auto& c : cases) {
        ChartScene scene;
        scene.value = c.value;
        scene.threeD = c.threeD;
        scene.titleLine1 = "QUIRN.TXT";
        scene.titleLine2 = valueTexts(c.value).titleLine;
        // Thirty points an hour apart (i / 24 days), with y stepping 0.125 through 20.0 to 20.5
        // and colours cycling through ranges 0 to 6.
        for (int i = 0; i < 30; ++i)
            scene.points.push_back({39772.0 + i / 24.0, 20.0 + i % 5 * 0.125, rangeColour(i % 7)});
        // A zoomed view: the device need not clip.
        scene.view = Viewport{{39772.2, 39772.9}, {0.0, 21.0}};
        RecordingDevice device;
        {
            QPainter painter(&device);
            ChartRenderer().paint(painter, QRectF(0, 0, 801, 703), scene);
        }
        auto& calls = device.engine.calls;
        EXPECT_EQ(calls["paths"], 0) << c.label;
        EXPECT_EQ(calls["pixmaps"], 0) << c.label;
        EXPECT_EQ(calls["images"], 0) << c.label;
        EXPECT_FALSE(device.engine.clipped) << c.label;
        EXPECT_GT(calls["rects"], 0) << c.label;
        EXPECT_GT(calls["lines"], 0) << c.label;
        EXPECT_GT(calls["texts"], 0) << c.label;
        EXPECT_EQ(device.engine.gradientNonRects, 0) << c.label;
        // Rate charts draw bars, the only kind of shape that gets a gradient. Counts and Dose
        // charts draw none.
        if (c.value == ChartValue::Rate) {
            EXPECT_GT(device.engine.gradientShapes, 0) << c.label;
        } else {
            EXPECT_EQ(device.engine.gradientShapes, 0) << c.label;
        }
        // The titles and the marks ("20.125" and the like) arrive as text.
        const auto& texts = device.engine.texts;
        EXPECT_TRUE(std::find(texts.begin(), texts.end(), "QUIRN.TXT") != texts.end()) << c.label;
        // Any text starting with "20." counts, since the exact marks depend on how the renderer
        // thins them.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("20.", 0) == 0; }))
            << c.label;
    }
}

} // namespace
