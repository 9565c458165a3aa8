// The chart as a picture file: Windows bitmap, placeable Windows metafile
// (vector records, written by our own writer), PNG and SVG.
#pragma once

#include "platform/files.h"

#include <QPainter>
#include <QRectF>
#include <QSize>

#include <filesystem>
#include <functional>
#include <optional>

namespace tavrix::chart {

enum class PictureFormat { Bmp, Wmf, Png, Svg };

// The format named by a file's extension, without regard to case.
std::optional<PictureFormat> pictureFormatOf(const std::filesystem::path& path);

// Paints a picture of `size` pixels (white background) with `paint` and
// writes it to `path` in `format`, through platform::replaceFile.
platform::FileResult savePicture(const std::filesystem::path& path, PictureFormat format, QSize size,
                                 const std::function<void(QPainter&, const QRectF&)>& paint);

} // namespace tavrix::chart
