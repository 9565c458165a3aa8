// A paint device that records QPainter's drawing as a placeable Windows
// metafile: vector records only, no bitmap inside.
//
// What it writes:
//   - the 22-byte placeable header (key 0x9AC6CDD7, bounding box 0,0 to the
//     size in pixels, 96 units per inch, XOR checksum of its first ten words),
//     the 18-byte metafile header, and the records, ended by META_EOF;
//   - mapping: META_SETMAPMODE (anisotropic), META_SETWINDOWORG 0,0 and
//     META_SETWINDOWEXT of the size, so one unit is one pixel of the picture;
//   - pens (META_CREATEPENINDIRECT: solid, dash, dot, dash-dot,
//     dash-dot-dot, null), brushes (META_CREATEBRUSHINDIRECT: solid, null,
//     and the six hatches of Qt's line patterns) and fonts
//     (META_CREATEFONTINDIRECT: face, height, weight, italic, underline,
//     strike-out, and the escapement of a turned painter), selected with
//     META_SELECTOBJECT and deleted with META_DELETEOBJECT once replaced;
//   - rectangles and ellipses on an unturned painter as META_RECTANGLE and
//     META_ELLIPSE, other shapes and paths as META_POLYGON or
//     META_POLYPOLYGON (with META_SETPOLYFILLMODE for the fill rule), lines
//     and open paths as META_POLYLINE;
//   - text as META_TEXTOUT in Windows-1252 (characters outside it become
//     '?'), at the baseline's start (META_SETTEXTALIGN baseline, left), with
//     META_SETTEXTCOLOR of the pen and META_SETBKMODE transparent;
//   - a rectangular clip as META_INTERSECTCLIPRECT between META_SAVEDC and
//     META_RESTOREDC.
//
// How it degrades where the format or this writer has no equivalent:
//   - a linear gradient on an unturned rectangle becomes a few solid bands
//     across the gradient's direction (the colour at each band's middle); any
//     other gradient fills with its colour halfway;
//   - transparency is blended with white (the picture's background);
//   - a clip that is not a rectangle clips to its bounding rectangle;
//   - an image or pixmap becomes a rectangle of its average colour;
//   - coordinates are whole pixels within -32768 to 32767; a polyline of more
//     than 16000 points goes out in pieces, a polygon of more is thinned;
//   - composition modes, brush transforms, dash offsets, pen caps and joins
//     and other texture brushes are not kept (textures fill with their
//     average colour).
#pragma once

#include <QPaintDevice>
#include <QSize>

#include <memory>
#include <string>

namespace tavrix::chart {

class WmfPaintEngine;

class WmfDevice final : public QPaintDevice {
public:
    // The most bytes one metafile may reach; drawing beyond it is dropped
    // and overflowed() says so.
    static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;
    // Sides of at most 32767 pixels.
    explicit WmfDevice(QSize size);
    ~WmfDevice() override;
    WmfDevice(const WmfDevice&) = delete;
    WmfDevice& operator=(const WmfDevice&) = delete;

    QPaintEngine* paintEngine() const override;

    // The whole file: the headers, the records drawn so far and META_EOF.
    std::string bytes() const;
    // Whether drawing was dropped at kMaxBytes.
    bool overflowed() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    std::unique_ptr<WmfPaintEngine> engine_;
};

} // namespace tavrix::chart
