/*
 * Turns a paint callback into a picture file. The format comes from the file's extension, and the
 * picture is painted onto a QImage (bitmap, PNG), a QSvgGenerator or a WmfDevice, with a white
 * background laid first. The encoded bytes are gathered in memory and handed to
 * platform::replaceFile only after painting and encoding both succeed. Failures come back as errno
 * codes and write nothing: EINVAL for a bad size, ENOMEM when the image cannot be made or painted,
 * EIO when it cannot be encoded, EFBIG for a metafile that overflowed.
 */
#include "chart_render/chart_files.h"

#include "wmf_writer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace tavrix::chart {
namespace {

// Passed to the image writer for both the bitmap and the PNG.
constexpr int kPngQuality = 80;

// Paints the white background and the picture on `device`.
bool paintOn(QPaintDevice& device, QSize size, const std::function<void(QPainter&, const QRectF&)>& paint)
{
    QPainter painter;
    // When the painter cannot begin on the device, nothing is painted and the caller reports its
    // own error code.
    if (!painter.begin(&device))
        return false;
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // The background is laid before the callback, so a picture that paints nothing still comes out
    // white.
    painter.fillRect(area, Qt::white);
    paint(painter, area);
    // The result of end() counts too, so a device that fails while finishing fails the whole
    // picture.
    return painter.end();
}

// A raster picture, encoded by Qt's image writer of `format`; `error` says
// why there is none.
std::optional<QByteArray> rasterBytes(QSize size, const char* format,
                                      const std::function<void(QPainter&, const QRectF&)>& paint, int& error)
{
    QImage image(size, QImage::Format_RGB32);
    // A null image means it could not be allocated: at the largest size, 8192 × 8192 at 4 bytes a
    // pixel, it needs 256 MiB. A paint failure is reported as ENOMEM as well.
    if (image.isNull() || !paintOn(image, size, paint)) {
        error = ENOMEM;
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // PNG: zlib's fastest level. A chart is mostly flat colour; the file is
    // about a quarter larger than at the default level, made in half the time.
    writer.setQuality(kPngQuality);
    if (!writer.write(image)) {
        error = EIO;
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> svgBytes(QSize size, const std::function<void(QPainter&, const QRectF&)>& paint,
                                   int& error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // The view box equals the size, so one SVG unit is one pixel of `size`.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle(QStringLiteral("Tavrix chart"));
    if (!paintOn(svg, size, paint)) {
        error = EIO;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<PictureFormat> pictureFormatOf(const std::filesystem::path& path)
{
    // The extension keeps its dot and is lowered before comparing: "Chart.PNG" gives ".png", so
    // Png. A name without an extension gives an empty string and nullopt.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".bmp")
        return PictureFormat::Bmp;
    if (extension == ".wmf")
        return PictureFormat::Wmf;
    if (extension == ".png")
        return PictureFormat::Png;
    if (extension == ".svg")
        return PictureFormat::Svg;
    return std::nullopt;
}

platform::FileResult savePicture(const std::filesystem::path& path, PictureFormat format, QSize size,
                                 const std::function<void(QPainter&, const QRectF&)>& paint)
{
    // Checked before any image is allocated: a width of 0 or of 8193 returns EINVAL.
    if (size.width() < 1 || size.height() < 1 || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return platform::FileResult{EINVAL};
    std::optional<QByteArray> bytes;
    // The default when a helper fails without setting its own code.
    int error = EIO;
    switch (format) {
    case PictureFormat::Bmp: bytes = rasterBytes(size, "BMP", paint, error); break;
    case PictureFormat::Png: bytes = rasterBytes(size, "PNG", paint, error); break;
    case PictureFormat::Svg: bytes = svgBytes(size, paint, error); break;
    case PictureFormat::Wmf: {
        WmfDevice metafile(size);
        // The metafile writes its own bytes and returns from inside the switch. Overflow is
        // checked only after painting ends, so an oversized picture writes nothing.
        if (!paintOn(metafile, size, paint))
            return platform::FileResult{EIO};
        if (metafile.overflowed())
            return platform::FileResult{EFBIG};
        return platform::replaceFile(path, metafile.bytes());
    }
    }
    // The failed helper has already set `error` to ENOMEM or EIO.
    if (!bytes)
        return platform::FileResult{error};
    return platform::replaceFile(path, std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
}

} // namespace tavrix::chart
