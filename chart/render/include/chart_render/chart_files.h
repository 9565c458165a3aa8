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

// The longest side of a picture, in pixels.
inline constexpr int kMaxPictureSide = 8192;

// Paints a picture of `size` pixels (white background) with `paint` and
// writes it to `path` in `format`, through platform::replaceFile. `paint`
// gets the area (0, 0) to `size`; one unit is one pixel in every format (the
// metafile and the SVG at 96 units per inch). A size outside 1 to
// kMaxPictureSide is EINVAL, a picture that cannot be made ENOMEM (no
// memory for the image), EIO (not encoded) or EFBIG (a metafile over
// WmfDevice::kMaxBytes); nothing is written then. A bitmap is 24-bit, without
// compression; the metafile is placeable, with vector records only (see
// src/wmf_writer.h for what it keeps and how it degrades).
platform::FileResult savePicture(const std::filesystem::path& path, PictureFormat format, QSize size,
                                 const std::function<void(QPainter&, const QRectF&)>& paint);

} // namespace tavrix::chart
