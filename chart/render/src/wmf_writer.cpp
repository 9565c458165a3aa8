/*
 * Records Qt painting as a Windows metafile held in memory: WmfDevice is the paint device, and its
 * WmfPaintEngine turns each draw call into records. Painter state arrives through updateState and
 * is only stored; a drawing call turns what it needs into records, creating, selecting and
 * deleting pens, brushes and fonts through a small object table and reissuing the clip by
 * restoring and saving the device context. Records pile up in one string until one would pass the
 * size cap, after which overflowed_ stays set and nothing more is written. begin must run before
 * any drawing, since it resets the table and writes the mapping records, and bytes() later adds
 * the end record and the two headers in front.
 */
#include "wmf_writer.h"

#include "platform/text.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTextItem>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace tavrix::chart {
namespace {

// Logical units per inch for the placeable header, the font conversion from points and the
// millimetre metrics; a 12 pt font becomes 12 * 96 / 72 = 16 units.
constexpr int kUnitsPerInch = 96;

// Record functions.
enum : std::uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DELETEOBJECT = 0x01F0,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
};

// Under this mapping mode the window origin and extent written in begin let a reader stretch the
// picture to any size.
constexpr std::uint16_t MM_ANISOTROPIC = 8;
constexpr std::uint16_t TRANSPARENT = 1;
constexpr std::uint16_t ALTERNATE = 1, WINDING = 2;
constexpr std::uint16_t TA_BASELINE = 24;
// PS_NULL and BS_NULL are also the defaults of PenKey and BrushKey, so a default key means no
// outline or no fill.
constexpr std::uint16_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5;
constexpr std::uint16_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2;
// Caps per record that keep every count a record stores in one 16-bit word within range: polylines
// are split, polygons thinned and text cut.
constexpr std::size_t kMaxPolylinePoints = 16000;
constexpr std::size_t kMaxPolygonPoints = 32000;
constexpr std::size_t kMaxTextBytes = 1024;

// Little-endian, low byte first: 0x0103 becomes the bytes 03 01.
void putWord(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Low word first, then high word.
void putDword(std::string& out, std::uint32_t v)
{
    putWord(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putWord(out, static_cast<std::uint16_t>(v >> 16));
}

// One record's parameters, collected before its size is known.
class Record {
public:
    // The size word that precedes the function in the output depends on the finished params, so
    // appendRecord writes both only when the record is put.
    explicit Record(std::uint16_t fn) : function(fn) {}
    // Keeps the low 16 bits, so negative values become two's complement: -1 for RESTOREDC is
    // written as 0xFFFF.
    Record& word(int v)
    {
        putWord(params, static_cast<std::uint16_t>(v & 0xFFFF));
        return *this;
    }
    Record& dword(std::uint32_t v)
    {
        putDword(params, v);
        return *this;
    }
    // Bytes padded with a NUL to an even length.
    Record& bytes(std::string_view b)
    {
        params += b;
        // Record sizes are counted in 16-bit words, so an odd byte count would shift every later
        // parameter; a 5-byte text takes 6 bytes.
        if (b.size() % 2)
            params += '\0';
        return *this;
    }

    std::uint16_t function;
    std::string params;
};

// A device coordinate as the format holds it: a whole signed 16-bit number.
int coord(double v)
{
    // NaN and infinities become 0 instead of reaching the integer conversion.
    if (!std::isfinite(v))
        return 0;
    // Rounds half away from zero, then clamps: 40000.4 becomes 32767 and -2.5 becomes -3.
    return static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L));
}

// A colour as 0x00BBGGRR, its transparency blended with white.
std::uint32_t colorRef(const QColor& c, double opacity)
{
    // The effective alpha is the colour's alpha times the painter opacity; pure red at alpha 0.5
    // blends green and blue to round(127.5) = 128, giving 0x008080FF.
    const double a = std::clamp(c.alphaF() * opacity, 0.0, 1.0);
    auto blend = [a](int v) { return static_cast<std::uint32_t>(std::lround(v * a + 255.0 * (1.0 - a))); };
    return blend(c.red()) | blend(c.green()) << 8 | blend(c.blue()) << 16;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    // Interpolates each channel, alpha included; t = 0 gives a and t = 1 gives b.
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(static_cast<float>(lerp(a.redF(), b.redF())),
                            static_cast<float>(lerp(a.greenF(), b.greenF())),
                            static_cast<float>(lerp(a.blueF(), b.blueF())),
                            static_cast<float>(lerp(a.alphaF(), b.alphaF())));
}

// The colour of a gradient at t (0 to 1) from its stops.
QColor gradientColorAt(const QGradient& gradient, double t)
{
    const QGradientStops stops = gradient.stops();
    if (stops.isEmpty())
        return Qt::black;
    // Before the first stop the first colour holds, after the last stop the last colour.
    if (t <= stops.front().first)
        return stops.front().second;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].first) {
            // Between stops at 0.2 (red) and 0.6 (blue), t = 0.5 lies (0.5 - 0.2) / 0.4 = 0.75 of
            // the way to blue; two stops at one position give the later colour.
            const double span = stops[i].first - stops[i - 1].first;
            return span > 0 ? mix(stops[i - 1].second, stops[i].second, (t - stops[i - 1].first) / span)
                            : stops[i].second;
        }
    }
    return stops.back().second;
}

QColor averageColor(const QImage& image)
{
    if (image.isNull())
        return Qt::white;
    // Smooth scaling to one pixel averages the whole image into that pixel; a null image gives
    // white.
    return image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
}

// The colour a brush fills with where the format has no equivalent.
QColor plainColor(const QBrush& brush)
{
    // Gradients fall back to their colour at the midpoint, textures to their average, every other
    // style to the brush colour.
    if (const QGradient* g = brush.gradient())
        return gradientColorAt(*g, 0.5);
    if (brush.style() == Qt::TexturePattern)
        return averageColor(brush.textureImage());
    return brush.color();
}

// What a pen record holds; the defaulted equality lets select reuse the current pen when nothing
// changed.
struct PenKey {
    std::uint16_t style = PS_NULL;
    int width = 0;
    std::uint32_t color = 0;
    bool operator==(const PenKey&) const = default;
};

struct BrushKey {
    std::uint16_t style = BS_NULL;
    std::uint32_t color = 0;
    std::uint16_t hatch = 0;
    bool operator==(const BrushKey&) const = default;
};

// As selectFont fills it, height is negative and escapement is in tenths of a degree.
struct FontKey {
    int height = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    std::string face;
    bool operator==(const FontKey&) const = default;
};

} // namespace

class WmfPaintEngine final : public QPaintEngine {
public:
    // Claiming every feature makes QPainter pass gradients, transforms and images straight to the
    // overrides below instead of converting them first.
    explicit WmfPaintEngine(QSize size) : QPaintEngine(QPaintEngine::AllFeatures), size_(size) {}

    bool begin(QPaintDevice*) override
    {
        // Each begin starts a fresh record stream, so the table, selections and caches from an
        // earlier painting are dropped.
        records_.clear();
        // Three words is the size of a record without parameters, the smallest maximum the header
        // can report.
        maxRecordWords_ = 3;
        overflowed_ = false;
        used_.clear();
        for (auto& object : current_)
            object.reset();
        put(Record(META_SETMAPMODE).word(MM_ANISOTROPIC));
        put(Record(META_SETWINDOWORG).word(0).word(0));
        // Parameters go in reverse order, y before x, as in every record here: the extent is
        // height then width.
        put(Record(META_SETWINDOWEXT).word(size_.height()).word(size_.width()));
        // Saved after the mapping records, so each RESTOREDC(-1) in prepareDraw returns to this
        // state with the mapping kept.
        put(Record(META_SAVEDC));
        forgetDcState();
        emittedClip_.reset();
        clip_.reset();
        clipEnabled_ = false;
        pen_ = QPen();
        brush_ = QBrush();
        font_ = QFont();
        transform_ = QTransform();
        opacity_ = 1.0;
        return true;
    }

    bool end() override
    {
        // Returns to the state saved in begin, which leaves none of the created objects selected
        // before they are deleted.
        put(Record(META_RESTOREDC).word(-1));
        // Delete what is still in the object table: the stock objects are
        // selected again after the restore.
        for (std::size_t i = 0; i < used_.size(); ++i)
            if (used_[i])
                put(Record(META_DELETEOBJECT).word(static_cast<int>(i)));
        // used_ is kept so that bytes() still reports the table size the records need.
        for (auto& object : current_)
            object.reset();
        return true;
    }

    Type type() const override { return QPaintEngine::User; }

    // Only stores state; nothing is written until a drawing needs it. The transform is taken
    // first, so a clip arriving in the same update is mapped with the new transform.
    void updateState(const QPaintEngineState& s) override
    {
        const DirtyFlags dirty = s.state();
        if (dirty & DirtyTransform)
            transform_ = s.transform();
        if (dirty & DirtyPen)
            pen_ = s.pen();
        if (dirty & DirtyBrush)
            brush_ = s.brush();
        if (dirty & DirtyFont)
            font_ = s.font();
        if (dirty & DirtyOpacity)
            opacity_ = s.opacity();
        if (dirty & DirtyClipEnabled)
            clipEnabled_ = s.isClipEnabled();
        if (dirty & DirtyClipRegion)
            setClip(s.clipOperation(), transform_.map(regionPath(s.clipRegion())));
        if (dirty & DirtyClipPath)
            setClip(s.clipOperation(), transform_.map(s.clipPath()));
    }

    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // Rotated or sheared rectangles go as four-point polygons, which drawPolygon maps
            // point by point.
            if (!axisAligned()) {
                drawPolygon(QPolygonF(rects[i]).constData(), 4, OddEvenMode);
                continue;
            }
            const QRectF r = transform_.mapRect(rects[i].normalized());
            if (!prepareDraw(r))
                continue;
            // When fillBands declines (a zero-length gradient or less than 8 units across), the
            // rectangle is filled plainly with the colour plainColor takes at the gradient's
            // midpoint.
            if (brush_.style() == Qt::LinearGradientPattern && fillBands(rects[i], r)) {
                // The outline alone.
                const PenKey pen = penKey();
                // The bands have drawn the fill, so only a null brush, BrushKey{}, goes with the
                // outline.
                if (pen.style != PS_NULL && selectPen(pen) && selectBrush(BrushKey{}))
                    putBox(META_RECTANGLE, r);
            } else if (selectPen() && selectBrush()) {
                putBox(META_RECTANGLE, r);
            }
        }
    }

    void drawEllipse(const QRectF& rect) override
    {
        // Under rotation or shear the ellipse becomes a path that drawPath flattens into polygons.
        if (!axisAligned()) {
            QPainterPath path;
            path.addEllipse(rect);
            drawPath(path);
            return;
        }
        const QRectF r = transform_.mapRect(rect.normalized());
        if (prepareDraw(r) && selectPen() && selectBrush())
            putBox(META_ELLIPSE, r);
    }

    void drawLines(const QLineF* lines, int count) override
    {
        // Each line is its own two-point polyline record.
        for (int i = 0; i < count; ++i)
            polyline({transform_.map(lines[i].p1()), transform_.map(lines[i].p2())});
    }

    void drawPoints(const QPointF* points, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QPointF p = transform_.map(points[i]);
            // A point is drawn as a one-unit line to the right, since no point record is used.
            polyline({p, p + QPointF(1, 0)});
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon << transform_.map(points[i]);
        // PolylineMode draws the outline only, without fill.
        if (mode == PolylineMode) {
            polyline(polygon);
            return;
        }
        if (polygon.size() < 2 || !prepareDraw(polygon.boundingRect()))
            return;
        // Winding mode maps to WINDING; odd-even and convex modes both use ALTERNATE.
        setFillMode(mode == WindingMode ? WINDING : ALTERNATE);
        if (selectPen() && selectBrush())
            putPoints(META_POLYGON, thinned(polygon));
    }

    void drawPath(const QPainterPath& path) override
    {
        // Flattens curves into polygons already mapped to device coordinates.
        const QList<QPolygonF> polygons = path.toSubpathPolygons(transform_);
        if (polygons.isEmpty())
            return;
        const QRectF bounds = transform_.mapRect(path.boundingRect());
        if (!prepareDraw(bounds))
            return;
        const bool allClosed = std::all_of(polygons.begin(), polygons.end(),
                                           [](const QPolygonF& p) { return p.isClosed(); });
        setFillMode(path.fillRule() == Qt::WindingFill ? WINDING : ALTERNATE);
        if (brush_.style() != Qt::NoBrush) {
            // The fill; closed outlines go with it, open ones follow as lines.
            const bool withPen = allClosed ? selectPen() : selectPen(PenKey{});
            if (withPen && selectBrush())
                putPolyPolygon(polygons);
            if (allClosed)
                return;
        }
        // Also the path taken with no brush: each subpath is stroked, a closed one ending on its
        // first point.
        for (const QPolygonF& p : polygons)
            polyline(p);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        std::string text = platform::utf8ToCp1252(item.text().toStdString());
        if (text.empty())
            return;
        // Text is cut to kMaxTextBytes after conversion to code page 1252.
        text.resize(std::min(text.size(), kMaxTextBytes));
        if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush)
            return;
        const QPointF at = transform_.map(p);
        // The text box in logical coordinates, ascent above the baseline at p and descent below
        // it, used only for the clip test.
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        if (!prepareDraw(transform_.mapRect(box)))
            return;
        const std::uint32_t color = colorRef(plainColor(pen_.brush()), opacity_);
        if (!selectFont(item.font()))
            return;
        if (textColor_ != color) {
            put(Record(META_SETTEXTCOLOR).dword(color));
            textColor_ = color;
        }
        // Transparent background and baseline alignment are written once per device-context state;
        // forgetDcState clears the flag after every restore so they are issued again.
        if (!textModeSet_) {
            put(Record(META_SETBKMODE).word(TRANSPARENT));
            put(Record(META_SETTEXTALIGN).word(TA_BASELINE));
            textModeSet_ = true;
        }
        // Byte count, the padded text, then the position in reverse order, y before x.
        put(Record(META_TEXTOUT)
                .word(static_cast<int>(text.size()))
                .bytes(text)
                .word(coord(at.y()))
                .word(coord(at.x())));
    }

    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override
    {
        drawImage(r, pixmap.toImage(), source, Qt::AutoColor);
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& source, Qt::ImageConversionFlags) override
    {
        // An image is drawn as a rectangle without outline, filled with the average colour of its
        // source part; pen and brush are put back afterwards so later calls see the painter's
        // state.
        const QPen pen = pen_;
        const QBrush brush = brush_;
        pen_ = Qt::NoPen;
        brush_ = averageColor(image.copy(source.toAlignedRect()));
        drawRects(&r, 1);
        pen_ = pen;
        brush_ = brush;
    }

    std::string bytes() const
    {
        // Works on copies, so the end record only goes into the output and records_ stays as it
        // is.
        std::string records = records_;
        std::size_t maxWords = maxRecordWords_;
        appendRecord(records, maxWords, Record(META_EOF));
        // The file size in words: the 9-word metafile header plus the records; the placeable
        // header is not counted.
        const std::size_t sizeWords = 9 + records.size() / 2;

        std::string out;
        // The placeable header.
        putDword(out, 0x9AC6CDD7u);
        putWord(out, 0);   // handle, always 0 in a file
        putWord(out, 0);
        putWord(out, 0);
        // Width and height form the bounding box's right and bottom, with left and top 0.
        putWord(out, static_cast<std::uint16_t>(size_.width()));
        putWord(out, static_cast<std::uint16_t>(size_.height()));
        putWord(out, kUnitsPerInch);
        putDword(out, 0);
        // The checksum is the XOR of the first ten words of the placeable header.
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(out[i])
                                                    | static_cast<unsigned char>(out[i + 1]) << 8);
        putWord(out, checksum);
        // The metafile header: in memory, 9 words, version 3.0.
        putWord(out, 1);
        putWord(out, 9);
        putWord(out, 0x0300);
        putDword(out, static_cast<std::uint32_t>(sizeWords));
        // The number of object table slots, at least 1, followed by the largest record in words
        // and an unused word.
        putWord(out, static_cast<std::uint16_t>(std::max<std::size_t>(used_.size(), 1)));
        putDword(out, static_cast<std::uint32_t>(maxWords));
        putWord(out, 0);
        return out + records;
    }

    bool overflowed() const { return overflowed_; }

private:
    // Indexes current_, one entry per kind of object.
    enum Kind { Pen, Brush, Font, kKinds };
    // An object in the table: its slot, the key it was made from (only the one for its kind is
    // filled) and whether it is selected in the current device-context state.
    struct Selected {
        int index = -1;
        PenKey pen;
        BrushKey brush;
        FontKey font;
        bool inDc = false;
    };

    static void appendRecord(std::string& out, std::size_t& maxWords, const Record& r)
    {
        // Three words of size and function plus the parameters; SETMAPMODE with one parameter is 4
        // words.
        const std::size_t words = 3 + r.params.size() / 2;
        putDword(out, static_cast<std::uint32_t>(words));
        putWord(out, r.function);
        out += r.params;
        maxWords = std::max(maxWords, words);
    }

    void put(const Record& r)
    {
        // Six bytes cover the size and function; the 64 bytes held back exceed the 46 that bytes()
        // adds for headers and end record. After the first refusal even small records are dropped,
        // so the stream stops at a record boundary.
        if (overflowed_ || records_.size() + r.params.size() + 6 > WmfDevice::kMaxBytes - 64) {
            overflowed_ = true;
            return;
        }
        appendRecord(records_, maxRecordWords_, r);
    }

    static QPainterPath regionPath(const QRegion& region)
    {
        QPainterPath path;
        path.addRegion(region);
        return path;
    }

    // Translation and scaling only, so rectangles stay axis-aligned rectangles.
    bool axisAligned() const { return transform_.type() <= QTransform::TxScale; }

    // The geometric mean of the axis scales: scales of 2 and 3 give sqrt(6), about 2.45, used for
    // pen widths and font heights.
    double scale() const { return std::sqrt(std::abs(transform_.determinant())); }

    // The clip in device coordinates, kept as its bounding rectangle.
    void setClip(Qt::ClipOperation op, const QPainterPath& devicePath)
    {
        // A region or path is reduced to its bounding rectangle, so a non-rectangular clip clips
        // to its bounds.
        const QRectF r = devicePath.boundingRect();
        if (op == Qt::NoClip) {
            clip_.reset();
            return;
        }
        // IntersectClip narrows the current clip only while it is enabled; otherwise, and for
        // ReplaceClip, the new rectangle replaces it. Any operation but NoClip enables clipping.
        clip_ = op == Qt::IntersectClip && clip_ && clipEnabled_ ? clip_->intersected(r) : r;
        clipEnabled_ = true;
    }

    // Brings the clip of the device context up to date; false when nothing
    // of `bounds` can show.
    bool prepareDraw(const QRectF& bounds)
    {
        std::optional<QRect> wanted;
        if (clip_ && clipEnabled_) {
            const QRectF c = *clip_;
            // Rounded outwards to whole units; QRect's right and bottom are inclusive, hence the
            // -1: a clip from 10.3 to 20.6 spans 10 to 20.
            wanted = QRect(QPoint(coord(std::floor(c.left())), coord(std::floor(c.top()))),
                           QPoint(coord(std::ceil(c.right())) - 1, coord(std::ceil(c.bottom())) - 1));
            // Drawing is skipped for an empty clip or when the bounds, with one unit of slack each
            // side, miss the clip.
            if (wanted->isEmpty() || !QRectF(*wanted).adjusted(-1, -1, 1, 1).intersects(bounds.adjusted(-1, -1, 1, 1)))
                return false;
        }
        // A clip can only be narrowed in the device context, so a different clip needs the state
        // saved in begin restored and saved again before the new intersect; the restore also drops
        // selections and modes, hence forgetDcState.
        if (wanted != emittedClip_) {
            put(Record(META_RESTOREDC).word(-1));
            put(Record(META_SAVEDC));
            if (wanted)
                put(Record(META_INTERSECTCLIPRECT)
                        .word(wanted->bottom() + 1)
                        .word(wanted->right() + 1)
                        .word(wanted->top())
                        .word(wanted->left()));
            emittedClip_ = wanted;
            forgetDcState();
        }
        return true;
    }

    // After META_RESTOREDC the stock objects and default modes are back.
    void forgetDcState()
    {
        // The objects stay in the table but are no longer selected; inDc false makes select write
        // SELECTOBJECT again.
        for (auto& object : current_)
            if (object)
                object->inDc = false;
        textColor_.reset();
        textModeSet_ = false;
        // Zero matches neither mode, so the next setFillMode writes its record.
        fillMode_ = 0;
    }

    void setFillMode(std::uint16_t mode)
    {
        if (fillMode_ != mode) {
            put(Record(META_SETPOLYFILLMODE).word(mode));
            fillMode_ = mode;
        }
    }

    int newObjectIndex()
    {
        // Takes the lowest free slot, like the format's reader, so indices written in records
        // match the slots a reader assigns; a slot freed by select is reused first.
        auto free = std::find(used_.begin(), used_.end(), false);
        if (free != used_.end()) {
            *free = true;
            return static_cast<int>(free - used_.begin());
        }
        used_.push_back(true);
        return static_cast<int>(used_.size() - 1);
    }

    // Selects the object `same` finds current, or creates it with `create`,
    // selects it and deletes the one it replaces.
    template <typename Same, typename Fill>
    bool select(Kind kind, Same same, Record create, Fill fill)
    {
        std::optional<Selected>& current = current_[kind];
        if (current && same(*current)) {
            if (!current->inDc) {
                put(Record(META_SELECTOBJECT).word(current->index));
                current->inDc = true;
            }
            // False once overflowed, so callers stop before writing a shape whose object was not
            // recorded.
            return !overflowed_;
        }
        // The new object is created and selected before the old one is deleted, so the context
        // never holds a deleted object; the freed slot goes to the next creation.
        put(create);
        Selected next;
        next.index = newObjectIndex();
        fill(next);
        put(Record(META_SELECTOBJECT).word(next.index));
        next.inDc = true;
        if (current) {
            put(Record(META_DELETEOBJECT).word(current->index));
            used_[current->index] = false;
        }
        current = next;
        return !overflowed_;
    }

    PenKey penKey() const
    {
        PenKey key;
        const QColor color = plainColor(pen_.brush());
        // No pen, a pen without brush or a fully transparent colour yields the PS_NULL key.
        if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush || color.alphaF() * opacity_ <= 0.0)
            return key;
        switch (pen_.style()) {
        case Qt::DashLine:
        // Custom dash patterns become plain dashes; solid lines and any other style fall to
        // PS_SOLID.
        case Qt::CustomDashLine: key.style = PS_DASH; break;
        case Qt::DotLine: key.style = PS_DOT; break;
        case Qt::DashDotLine: key.style = PS_DASHDOT; break;
        case Qt::DashDotDotLine: key.style = PS_DASHDOTDOT; break;
        default: key.style = PS_SOLID; break;
        }
        // Cosmetic widths are already in device units; others are scaled, so width 1.5 under a
        // scale of 2 becomes 3, and width 0 becomes 1.
        const double width = pen_.isCosmetic() ? pen_.widthF() : pen_.widthF() * scale();
        key.width = std::clamp(static_cast<int>(std::lround(width)), 1, 32767);
        key.color = colorRef(color, opacity_);
        return key;
    }

    bool selectPen() { return selectPen(penKey()); }

    bool selectPen(const PenKey& key)
    {
        // The width is stored as a point whose second word is 0, followed by the colour.
        return select(
            Pen, [&](const Selected& s) { return s.pen == key; },
            Record(META_CREATEPENINDIRECT).word(key.style).word(key.width).word(0).dword(key.color),
            [&](Selected& s) { s.pen = key; });
    }

    BrushKey brushKey() const
    {
        BrushKey key;
        const Qt::BrushStyle style = brush_.style();
        // No brush or a fully transparent colour gives the BS_NULL key.
        if (style == Qt::NoBrush)
            return key;
        const QColor color = plainColor(brush_);
        if (color.alphaF() * opacity_ <= 0.0)
            return key;
        key.color = colorRef(color, opacity_);
        // Qt's line patterns map to the format's hatch numbers; any other style not handled below
        // is solid.
        static constexpr std::array<std::pair<Qt::BrushStyle, std::uint16_t>, 6> kHatches{{
            {Qt::HorPattern, 0},
            {Qt::VerPattern, 1},
            {Qt::FDiagPattern, 2},
            {Qt::BDiagPattern, 3},
            {Qt::CrossPattern, 4},
            {Qt::DiagCrossPattern, 5},
        }};
        key.style = BS_SOLID;
        for (const auto& [pattern, hatch] : kHatches)
            if (style == pattern) {
                key.style = BS_HATCHED;
                key.hatch = hatch;
            }
        if (style >= Qt::Dense1Pattern && style <= Qt::Dense7Pattern) {
            // The share of the pattern's dots, on white.
            static constexpr std::array<double, 7> kCover{0.94, 0.88, 0.63, 0.5, 0.37, 0.12, 0.06};
            // A dense pattern is filled solid, faded towards white by its dot share: black
            // Dense4Pattern gives round(255 * 0.5) = 128 per channel, 0x00808080.
            key.color = colorRef(color, opacity_ * kCover[style - Qt::Dense1Pattern]);
        }
        return key;
    }

    bool selectBrush() { return selectBrush(brushKey()); }

    bool selectBrush(const BrushKey& key)
    {
        return select(
            Brush, [&](const Selected& s) { return s.brush == key; },
            Record(META_CREATEBRUSHINDIRECT).word(key.style).dword(key.color).word(key.hatch),
            [&](Selected& s) { s.brush = key; });
    }

    bool selectFont(const QFont& font)
    {
        FontKey key;
        // Pixel size when set, otherwise points converted at 96 units per inch: 9 pt gives 12
        // units, then scaled.
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kUnitsPerInch / 72.0;
        key.height = -std::clamp(static_cast<int>(std::lround(pixels * scale())), 1, 32767);
        // Tenths of a degree counter-clockwise; the painter's y axis points down.
        const double degrees = -std::atan2(transform_.m12(), transform_.m11()) * 180.0 / std::numbers::pi;
        // A transform with m11 = 0 and m12 = 1 gives -90 degrees, and lround(-900 + 3600) % 3600 =
        // 2700.
        key.escapement = static_cast<int>(std::lround(degrees * 10.0 + 3600.0)) % 3600;
        // QFont weights share the 1 to 1000 scale, so Bold stays 700.
        key.weight = std::clamp(static_cast<int>(font.weight()), 1, 1000);
        key.italic = font.italic();
        key.underline = font.underline();
        key.strikeOut = font.strikeOut();
        // Cut to 31 bytes and padded to 32 with NULs, so the face name always ends in a NUL.
        key.face = platform::utf8ToCp1252(font.family().toStdString()).substr(0, 31);

        std::string face = key.face;
        face.resize(32, '\0');
        Record create(META_CREATEFONTINDIRECT);
        // Height, width 0, escapement and orientation both set to the angle, then the weight.
        create.word(key.height).word(0).word(key.escapement).word(key.escapement).word(key.weight);
        // After the style flags and character set, output precision, clip precision, quality and
        // pitch are left at 0.
        create.bytes(std::string{static_cast<char>(key.italic), static_cast<char>(key.underline),
                                 static_cast<char>(key.strikeOut), 0 /* ANSI */, 0, 0, 0, 0});
        create.bytes(face);
        return select(
            Font, [&](const Selected& s) { return s.font == key; }, create, [&](Selected& s) { s.font = key; });
    }

    // A linear gradient over a rectangle as solid bands across its
    // direction, without outline; false when it is not worth bands.
    bool fillBands(const QRectF& logical, const QRectF& device)
    {
        // Called only when the brush style is LinearGradientPattern.
        const auto* g = static_cast<const QLinearGradient*>(brush_.gradient());
        QPointF start = g->start(), stop = g->finalStop();
        // Object modes give the gradient points as fractions of the rectangle: (0,0) to (0,1) runs
        // from its top to its bottom.
        if (g->coordinateMode() == QGradient::ObjectBoundingMode || g->coordinateMode() == QGradient::ObjectMode) {
            auto inRect = [&](QPointF p) {
                return QPointF(logical.left() + p.x() * logical.width(), logical.top() + p.y() * logical.height());
            };
            start = transform_.map(inRect(start));
            stop = transform_.map(inRect(stop));
        } else if (g->coordinateMode() == QGradient::StretchToDeviceMode) {
            // StretchToDeviceMode gives fractions of the whole device.
            start = QPointF(start.x() * size_.width(), start.y() * size_.height());
            stop = QPointF(stop.x() * size_.width(), stop.y() * size_.height());
        } else {
            start = transform_.map(start);
            stop = transform_.map(stop);
        }
        const QPointF d = stop - start;
        const double length2 = QPointF::dotProduct(d, d);
        // Bands are cut across the gradient's dominant axis.
        const bool across = std::abs(d.x()) >= std::abs(d.y());
        const double extent = across ? device.width() : device.height();
        if (length2 <= 0.0 || extent < 8.0)
            return false;
        // Bands at least 4 units wide and at most six: 20 units across give 5 bands, 100 units
        // give 6.
        const int bands = std::min(6, static_cast<int>(extent / 4.0));
        const PenKey noPen;
        for (int i = 0; i < bands; ++i) {
            QRectF band = device;
            if (across) {
                band.setLeft(device.left() + device.width() * i / bands);
                band.setWidth(device.width() / bands);
            } else {
                band.setTop(device.top() + device.height() * i / bands);
                band.setHeight(device.height() / bands);
            }
            // Each band's colour comes from projecting its centre onto the gradient vector; the
            // clamp extends the end colours beyond the gradient.
            const double t = std::clamp(QPointF::dotProduct(band.center() - start, d) / length2, 0.0, 1.0);
            const QColor color = gradientColorAt(*g, t);
            // True even when selection fails, so the caller draws no plain fill on top.
            if (!selectPen(noPen) || !selectBrush(BrushKey{BS_SOLID, colorRef(color, opacity_), 0}))
                return true;
            // Without a pen the format leaves out the right and bottom edges.
            putBox(META_RECTANGLE, band.adjusted(0, 0, 1, 1));
        }
        return true;
    }

    void putBox(std::uint16_t function, const QRectF& r)
    {
        // Box records hold bottom, right, top, left.
        put(Record(function).word(coord(r.bottom())).word(coord(r.right())).word(coord(r.top())).word(coord(r.left())));
    }

    void putPoints(std::uint16_t function, const QPolygonF& points)
    {
        Record r(function);
        // The point count, then x and y for each point.
        r.word(static_cast<int>(points.size()));
        for (const QPointF& p : points)
            r.word(coord(p.x())).word(coord(p.y()));
        put(r);
    }

    void putPolyPolygon(const QList<QPolygonF>& polygons)
    {
        if (polygons.size() == 1) {
            // A single subpath goes as one polygon record.
            putPoints(META_POLYGON, thinned(polygons.front()));
            return;
        }
        std::vector<QPolygonF> parts;
        for (const QPolygonF& p : polygons)
            if (p.size() >= 2)
                parts.push_back(thinned(p));
        // One record of at most 32000 points and polygons.
        std::size_t i = 0;
        while (i < parts.size()) {
            std::size_t points = 0, n = 0;
            // Each record takes at least one polygon: parts of 20000, 10000 and 5000 points give
            // one record of 30000 points and one of 5000.
            while (i + n < parts.size() && n < kMaxPolygonPoints
                   && (n == 0 || points + parts[i + n].size() <= kMaxPolygonPoints))
                points += parts[i + n++].size();
            Record r(META_POLYPOLYGON);
            r.word(static_cast<int>(n));
            for (std::size_t k = 0; k < n; ++k)
                r.word(static_cast<int>(parts[i + k].size()));
            for (std::size_t k = 0; k < n; ++k)
                for (const QPointF& p : parts[i + k])
                    r.word(coord(p.x())).word(coord(p.y()));
            put(r);
            i += n;
        }
    }

    // A polygon of at most kMaxPolygonPoints points: every k-th point.
    static QPolygonF thinned(const QPolygonF& polygon)
    {
        const auto limit = static_cast<qsizetype>(kMaxPolygonPoints);
        if (polygon.size() <= limit)
            return polygon;
        // The step is the point count divided by the cap, rounded up: 40000 points give step 2 and
        // 20000 points.
        const qsizetype step = (polygon.size() + limit - 1) / limit;
        QPolygonF out;
        for (qsizetype i = 0; i < polygon.size(); i += step)
            out << polygon[i];
        return out;
    }

    // An open line with the pen, in pieces of at most kMaxPolylinePoints.
    void polyline(const QPolygonF& points)
    {
        if (points.size() < 2 || !prepareDraw(points.boundingRect()))
            return;
        const PenKey key = penKey();
        if (key.style == PS_NULL || !selectPen(key))
            return;
        const auto limit = static_cast<qsizetype>(kMaxPolylinePoints);
        // Pieces overlap by one point so the line stays joined: 20000 points go as points 0 to
        // 15999 and 15999 to 19999.
        for (qsizetype from = 0; from + 1 < points.size(); from += limit - 1) {
            const qsizetype n = std::min(limit, points.size() - from);
            putPoints(META_POLYLINE, points.mid(from, n));
        }
    }

    QSize size_;
    std::string records_;
    std::size_t maxRecordWords_ = 3;
    bool overflowed_ = false;
    std::vector<bool> used_;   // the object table's slots
    // For each kind, the object last created and not yet deleted, or empty before the first.
    std::array<std::optional<Selected>, kKinds> current_;

    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    QFont font_;
    double opacity_ = 1.0;
    std::optional<QRectF> clip_;
    bool clipEnabled_ = false;
    // The clip last written to the device context; empty means none since the last save.
    std::optional<QRect> emittedClip_;
    std::optional<std::uint32_t> textColor_;
    bool textModeSet_ = false;
    // Zero means the mode is unknown after a restore.
    std::uint16_t fillMode_ = 0;
};

// The engine gets the same size, which it writes as the window extent and header bounds.
WmfDevice::WmfDevice(QSize size) : size_(size), engine_(std::make_unique<WmfPaintEngine>(size)) {}

WmfDevice::~WmfDevice() = default;

QPaintEngine* WmfDevice::paintEngine() const
{
    return engine_.get();
}

std::string WmfDevice::bytes() const
{
    return engine_->bytes();
}

bool WmfDevice::overflowed() const
{
    return engine_->overflowed();
}

int WmfDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    // Millimetres at 96 units per inch: 800 units give 800 * 25.4 / 96 = 211.67, rounded to 212.
    case PdmWidthMM: return static_cast<int>(std::lround(size_.width() * 25.4 / kUnitsPerInch));
    case PdmHeightMM: return static_cast<int>(std::lround(size_.height() * 25.4 / kUnitsPerInch));
    case PdmNumColors: return 0x7FFFFFFF;
    case PdmDepth: return 24;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    // Logical and physical resolution are both 96, so one logical unit is one device unit.
    case PdmPhysicalDpiY: return kUnitsPerInch;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
    }
}

} // namespace tavrix::chart
