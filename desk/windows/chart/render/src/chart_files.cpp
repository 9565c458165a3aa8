// Placeholder bodies; the picture files' work replaces them.
#include "chart_render/chart_files.h"

#include <cerrno>

namespace tavrix::chart {

std::optional<PictureFormat> pictureFormatOf(const std::filesystem::path&)
{
    return std::nullopt;
}

platform::FileResult savePicture(const std::filesystem::path&, PictureFormat, QSize,
                                 const std::function<void(QPainter&, const QRectF&)>&)
{
    return platform::FileResult{ENOSYS};
}

} // namespace tavrix::chart
