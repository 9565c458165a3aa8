// A drawn picture compared with a golden PNG, with a tolerance for text.
//
// Text is anti-aliased, and a different FreeType or font build may shade a
// glyph's edge a little differently; the shapes (walls, bars, stairs,
// marks' boxes and arrows) are drawn without anti-aliasing and come out the
// same. So a pixel counts as different only when one of its channels is
// more than `channel` away from the golden one, and the picture matches
// while at most `share` of its pixels differ. A missing series, a shifted
// axis or a wrong colour changes thousands of pixels; a changed digit in a
// mark may stay within the tolerance (the texts have tests of their own).
//
// On a mismatch the actual picture is written beside the golden file as
// <name>.actual.png, with <name>.diff.png (differing pixels red, the rest
// the golden picture faded), and the assertion names both.
//
// TAVRIX_UPDATE_GOLDEN=1 writes the golden files from the actual pictures
// instead (the same switch as the evaluation's golden files); look at them
// before committing them.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrix::test {

struct ImageTolerance {
    int channel = 40;        // largest difference of a channel still taken as equal
    double share = 0.001;    // share of the pixels that may differ beyond it
};

inline QString qPath(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

// The largest channel difference of two pixels.
inline int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

inline ::testing::AssertionResult matchesGolden(const QImage& picture, const std::filesystem::path& golden,
                                                ImageTolerance tolerance = {})
{
    namespace fs = std::filesystem;
    const std::string stem = (golden.parent_path() / golden.stem()).string();
    const fs::path actualPath = stem + ".actual.png", diffPath = stem + ".diff.png";
    std::error_code ec;
    fs::remove(actualPath, ec);
    fs::remove(diffPath, ec);
    const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
    if (const char* update = std::getenv("TAVRIX_UPDATE_GOLDEN"); update && *update) {
        fs::create_directories(golden.parent_path());
        if (!actual.save(qPath(golden), "PNG"))
            return ::testing::AssertionFailure() << "could not write " << golden;
        return ::testing::AssertionSuccess() << "wrote " << golden;
    }

    const QImage expected = QImage(qPath(golden)).convertToFormat(QImage::Format_RGB32);
    long long differing = 0;
    int largest = 0;
    QImage diff(actual.size(), QImage::Format_RGB32);
    const bool sameSize = !expected.isNull() && expected.size() == actual.size();
    if (sameSize) {
        for (int y = 0; y < actual.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
            const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            auto* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
            for (int x = 0; x < actual.width(); ++x) {
                const int delta = channelDifference(a[x], e[x]);
                largest = std::max(largest, delta);
                if (delta > tolerance.channel) {
                    ++differing;
                    d[x] = qRgb(255, 0, 0);
                } else {
                    const int grey = 192 + qGray(e[x]) / 4;
                    d[x] = qRgb(grey, grey, grey);
                }
            }
        }
        const double allowed = tolerance.share * static_cast<double>(actual.width()) * actual.height();
        if (static_cast<double>(differing) <= allowed)
            return ::testing::AssertionSuccess();
    }

    const bool savedActual = actual.save(qPath(actualPath), "PNG");
    const bool savedDiff = sameSize && diff.save(qPath(diffPath), "PNG");
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (expected.isNull())
        failure << golden << " is missing or unreadable (TAVRIX_UPDATE_GOLDEN=1 writes it)";
    else if (!sameSize)
        failure << golden << " is " << expected.width() << "x" << expected.height() << ", the picture "
                << actual.width() << "x" << actual.height();
    else
        failure << golden << ": " << differing << " of " << actual.width() * actual.height()
                << " pixels differ by more than " << tolerance.channel << " (largest difference " << largest
                << "; at most " << static_cast<long long>(tolerance.share * actual.width() * actual.height())
                << " may)";
    failure << "; the picture: " << (savedActual ? actualPath.string() : "(could not be written)");
    if (sameSize)
        failure << ", the differences in red: " << (savedDiff ? diffPath.string() : "(could not be written)");
    return failure;
}

} // namespace tavrix::test
