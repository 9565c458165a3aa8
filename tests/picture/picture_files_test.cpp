// The chart's picture files: each format written whole through savePicture
// and read back by other programs (Qt's readers, `file`, wmf2svg of the
// libwmf tools); a failed write leaves nothing behind.
#include "chart_render/chart_files.h"

#include "file_faults.h"
#include "qt_support.h"
#include "run_program.h"
#include "temp_dir.h"
#include "unprivileged.h"

#include <QImage>
#include <QLinearGradient>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sys/stat.h>

namespace tavrix {
namespace {

using chart::PictureFormat;
using test::FailingFileCalls;
using test::guiApp;
using test::TempDir;

// The picture size every test saves at; the metafile checks expect its width and height in the
// placeable header, and rendered() draws the SVG into an image of the same size.
constexpr QSize kSize(400, 300);
// Pixel (70, 50), which several tests sample, lies inside this rectangle (x 20 to 120, y 20 to
// 80); in the metafile it must become a rectangle record with left 20, top 20, right 120 and
// bottom 80.
const QRectF kRedRect(20, 20, 100, 60);
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 160, 0);
// Searched for whole in the SVG's text, in the metafile's text record and in wmf2svg's output, so
// the painter must write it as one run.
constexpr const char* kText = "Tavrix 12.5";

// A red rectangle, a blue polyline, a green triangle with a black outline
// and a text turned to read upwards.
void drawShapes(QPainter& p, const QRectF&)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawRect(kRedRect);
    p.setPen(QPen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    const QPointF line[] = {{20, 150}, {80, 120}, {140, 170}, {200, 130}};
    p.drawPolyline(line, 4);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(kGreen);
    const QPointF triangle[] = {{250, 40}, {330, 40}, {290, 110}};
    p.drawPolygon(triangle, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    // Turning by -90 degrees makes the text read upwards from (360, 280); the metafile tests look
    // for this turn as a font escapement of 900 and as wmf2svg's transform matrix.
    p.translate(360, 280);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), QString::fromLatin1(kText));
}

// The Gui application is made first because drawing text needs fonts; a failed save is reported
// but the path is still returned, so the caller's own checks then fail on the file.
std::string saved(const TempDir& dir, const std::string& name, PictureFormat format,
                  const std::function<void(QPainter&, const QRectF&)>& paint = drawShapes)
{
    guiApp();
    const std::string path = dir.file(name);
    const platform::FileResult result = chart::savePicture(path, format, kSize, paint);
    EXPECT_TRUE(result) << name << ": " << result.message();
    return path;
}

// The names of the elements of an XML text, and the attributes of each.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};
// Start elements are kept in document order; character data, including whitespace after an element
// has closed, is appended to the most recently started element, so callers search its text with
// find rather than comparing it whole.
std::vector<XmlElement> xmlElements(const std::string& xml)
{
    std::vector<XmlElement> elements;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            XmlElement e{reader.name().toString().toStdString(), {}, {}};
            for (const auto& a : reader.attributes())
                e.attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
            elements.push_back(e);
        } else if (reader.isCharacters() && !elements.empty()) {
            elements.back().text += reader.text().toString().toStdString();
        }
    }
    // A malformed document fails the test but still returns the elements read before the error.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return elements;
}

// The SVG drawn into an image of its own size.
QImage rendered(const std::string& svg)
{
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    EXPECT_TRUE(renderer.isValid());
    QImage image(kSize, QImage::Format_RGB32);
    // The white fill makes pixels the SVG leaves unpainted compare as white.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(kSize)));
    return image;
}

TEST(PictureFiles, FormatFromTheExtensionInAnyCase)
{
    // Only the extension after the last dot of the file name counts, in any case: "png.dir/g" has
    // its dot only in the folder, ".png" is nothing but an extension, and "svgz" and "jpg" are not
    // formats.
    const std::pair<const char*, std::optional<PictureFormat>> cases[] = {
        {"chart.bmp", PictureFormat::Bmp},     {"QUIRN_1.BMP", PictureFormat::Bmp},
        {"a/b.Wmf", PictureFormat::Wmf},       {"c.png", PictureFormat::Png},
        {"d.SVG", PictureFormat::Svg},         {"e.jpg", std::nullopt},
        {"no_extension", std::nullopt},        {"f.svgz", std::nullopt},
        {"png.dir/g", std::nullopt},           {".png", std::nullopt},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(chart::pictureFormatOf(name), format) << name;
}

TEST(PictureFiles, BitmapLoadsInQtAndIsAPcBitmap)
{
    TempDir dir;
    const std::string path = saved(dir, "chart.bmp", PictureFormat::Bmp);
    QImage image(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), kSize);
    // (70, 50) falls inside the red rectangle, and (390, 10) lies outside every shape, so it shows
    // the background.
    EXPECT_EQ(image.pixelColor(70, 50), kRed);
    EXPECT_EQ(image.pixelColor(390, 10), QColor(Qt::white));
    EXPECT_EQ(test::readFile(path).substr(0, 2), "BM");

    const test::ProgramRun file = test::runProgram({"/usr/bin/file", "-b", path});
    ASSERT_EQ(file.status, 0) << "`file` is installed by scripts/setup.sh";
    EXPECT_NE(file.out.find("PC bitmap"), std::string::npos) << file.out;
    EXPECT_NE(file.out.find("400 x 300"), std::string::npos) << file.out;
}

TEST(PictureFiles, PngLoadsInQt)
{
    TempDir dir;
    QImage image(QString::fromStdString(saved(dir, "chart.PNG", PictureFormat::Png)), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), kSize);
    EXPECT_EQ(image.pixelColor(70, 50), kRed);
    // (290, 60) lies inside the green triangle, whose sides at y 60 run from about x 261 to x 319.
    EXPECT_EQ(image.pixelColor(290, 60), kGreen);
}

TEST(PictureFiles, SvgParsesAndHoldsTheShapes)
{
    TempDir dir;
    const std::string svg = test::readFile(saved(dir, "chart.svg", PictureFormat::Svg));
    const QImage image = rendered(svg);
    EXPECT_EQ(image.pixelColor(70, 50), kRed);
    EXPECT_EQ(image.pixelColor(290, 60), kGreen);

    std::multiset<std::string> names;
    bool text = false;
    for (const XmlElement& e : xmlElements(svg)) {
        names.insert(e.name);
        text = text || e.text.find(kText) != std::string::npos;
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(names.contains("rect"));
    EXPECT_TRUE(names.contains("polyline"));
    EXPECT_TRUE(names.contains("path"));   // the triangle
}

// The records of a metafile after its headers: function and parameters.
struct WmfRecord {
    std::uint16_t function;
    std::string params;
};

std::uint16_t word(const std::string& b, std::size_t at)
{
    // Two bytes read little-endian: 0x2C then 0x01 give 0x012C, 300; each byte goes through
    // unsigned char first so a byte of 0x80 or more is not sign-extended into the high bits.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8);
}
std::uint32_t dword(const std::string& b, std::size_t at)
{
    // The low word comes first: bytes 01 00 02 00 give 0x00020001.
    return word(b, at) | static_cast<std::uint32_t>(word(b, at + 2)) << 16;
}

// Checks the placeable header, the metafile header and the record chain up
// to META_EOF at the file's end; the records.
std::vector<WmfRecord> wmfRecords(const std::string& file, QSize size)
{
    std::vector<WmfRecord> records;
    // 22 bytes of placeable header, 18 of metafile header and 6 for the smallest record; shorter
    // files return no records so the reads below cannot throw out_of_range.
    EXPECT_GE(file.size(), 22u + 18u + 6u);
    if (file.size() < 46)
        return records;
    EXPECT_EQ(dword(file, 0), 0x9AC6CDD7u);
    EXPECT_EQ(word(file, 4), 0);                           // handle
    EXPECT_EQ(word(file, 6), 0);                           // left
    EXPECT_EQ(word(file, 8), 0);                           // top
    EXPECT_EQ(word(file, 10), size.width());               // right
    EXPECT_EQ(word(file, 12), size.height());              // bottom
    EXPECT_EQ(word(file, 14), 96);                         // units per inch
    EXPECT_EQ(dword(file, 16), 0u);
    // The checksum is the XOR of the first ten words, bytes 0 to 19, and is stored in the
    // eleventh.
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= word(file, i);
    EXPECT_EQ(word(file, 20), checksum);

    EXPECT_EQ(word(file, 22), 1);                          // in memory
    EXPECT_EQ(word(file, 24), 9);                          // header words
    EXPECT_EQ(word(file, 26), 0x0300);
    // The size at offset 28 counts 16-bit words from the metafile header on, so doubling it and
    // adding the 22 placeable bytes must give the file length exactly.
    EXPECT_EQ(22 + 2 * std::size_t{dword(file, 28)}, file.size());
    const std::uint16_t objects = word(file, 32);
    // The largest record in words, which bounds every record's size below.
    const std::uint32_t maxRecord = dword(file, 34);

    std::set<int> alive;
    // Records begin right after the two headers, 22 + 18 bytes in.
    std::size_t at = 40;
    while (at + 6 <= file.size()) {
        // Each record opens with its size in words; 3 words, 6 bytes, is a record holding just its
        // size and function with no parameters.
        const std::size_t bytes = 2 * std::size_t{dword(file, at)};
        EXPECT_GE(bytes, 6u);
        EXPECT_LE(bytes / 2, maxRecord);
        // The walk stops here: a size under 6 would not move past this record's own fields and an
        // overlong one would read past the end.
        if (bytes < 6 || at + bytes > file.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        records.push_back({word(file, at + 4), file.substr(at + 6, bytes - 6)});
        const WmfRecord& r = records.back();
        // The object table: every object takes the lowest free index.
        if (r.function == 0x02FA || r.function == 0x02FB || r.function == 0x02FC) {
            int index = 0;
            while (alive.contains(index))
                ++index;
            alive.insert(index);
            EXPECT_LT(index, objects);
        } else if (r.function == 0x01F0) {
            EXPECT_EQ(alive.erase(word(r.params, 0)), 1u) << "deleted an object that is not there";
        } else if (r.function == 0x012D) {
            EXPECT_TRUE(alive.contains(word(r.params, 0))) << "selected an object that is not there";
        }
        at += bytes;
    }
    // The chain must end exactly at the file's end, with no bytes left over.
    EXPECT_EQ(at, file.size());
    EXPECT_FALSE(records.empty());
    if (!records.empty()) {
        EXPECT_EQ(records.back().function, 0x0000) << "META_EOF last";
    }
    // Every object created must have been deleted by the end.
    EXPECT_TRUE(alive.empty()) << "objects left in the table";
    return records;
}

bool hasRecord(const std::vector<WmfRecord>& records, int function)
{
    return std::any_of(records.begin(), records.end(), [&](const WmfRecord& r) { return r.function == function; });
}

TEST(PictureFiles, MetafileHeadersAndVectorRecords)
{
    TempDir dir;
    const std::vector<WmfRecord> records = wmfRecords(test::readFile(saved(dir, "chart.wmf", PictureFormat::Wmf)), kSize);
    // None of the listed bitmap record functions may appear, so the shapes are written as vector
    // records only.
    for (const int bitmap : {0x0922, 0x0B23, 0x0940, 0x0B41, 0x0F43, 0x0D33, 0x061D, 0x0142})
        EXPECT_FALSE(hasRecord(records, bitmap)) << std::hex << bitmap;
    EXPECT_TRUE(hasRecord(records, 0x041B));   // META_RECTANGLE
    EXPECT_TRUE(hasRecord(records, 0x0325));   // META_POLYLINE
    EXPECT_TRUE(hasRecord(records, 0x0324));   // META_POLYGON

    // The red rectangle with a red brush; the turned text with its font.
    bool redBrush = false, rect = false, text = false, turnedFont = false;
    // A colour read as a dword holds red in its low byte and blue from bit 16, so 0x000000FF is
    // the red brush.
    for (const WmfRecord& r : records) {
        if (r.function == 0x02FC && word(r.params, 0) == 0 && dword(r.params, 2) == 0x000000FF)
            redBrush = true;
        // The rectangle's parameters run bottom, right, top, left: 80, 120, 20, 20 from kRedRect,
        // and they count only after the red brush was made.
        if (r.function == 0x041B && redBrush && word(r.params, 0) == 80 && word(r.params, 2) == 120
            && word(r.params, 4) == 20 && word(r.params, 6) == 20)
            rect = true;
        // The font's first word is its height, -14 for the 14-pixel size, and the word at 4 is its
        // escapement in tenths of a degree, 900 for the turn.
        if (r.function == 0x02FB && word(r.params, 4) == 900 && static_cast<std::int16_t>(word(r.params, 0)) == -14)
            turnedFont = true;
        // The text record holds the length and then the characters; it counts only if the turned
        // font came earlier, so text met before that font leaves the flag false.
        if (r.function == 0x0521 && r.params.substr(2, word(r.params, 0)) == kText)
            text = turnedFont;
    }
    EXPECT_TRUE(rect);
    EXPECT_TRUE(text) << "the text, after a font turned by 90 degrees";
}

// What our metafile becomes in libwmf's wmf2svg, an independent reader.
std::vector<XmlElement> throughWmf2svg(const TempDir& dir, const std::string& wmf)
{
    const std::string svg = dir.file("from_wmf.svg");
    // The status is checked, but the output file is read and parsed whatever it is.
    const test::ProgramRun run = test::runProgram({"/usr/bin/wmf2svg", "-o", svg, wmf});
    EXPECT_EQ(run.status, 0) << "wmf2svg (libwmf-bin, installed by scripts/setup.sh): " << run.err;
    return xmlElements(test::readFile(svg));
}

TEST(PictureFiles, MetafileReadByAnIndependentReader)
{
    TempDir dir;
    const std::vector<XmlElement> elements = throughWmf2svg(dir, saved(dir, "chart.wmf", PictureFormat::Wmf));
    std::multiset<std::string> names;
    bool redRect = false, turnedText = false;
    auto attribute = [](const XmlElement& e, const char* name) {
        const auto a = e.attributes.find(name);
        return a == e.attributes.end() ? std::string() : a->second;
    };
    auto near = [&](const XmlElement& e, const char* name, double value) {
        const std::string text = attribute(e, name);
        // A coordinate within 1.5 units passes, leaving room for rounding in the conversion; a
        // missing attribute fails here instead of throwing from stod.
        return !text.empty() && std::abs(std::stod(text) - value) < 1.5;
    };
    for (const XmlElement& e : elements) {
        names.insert(e.name);
        // A later red rectangle overwrites the result of an earlier one, so the last one found
        // decides.
        if (e.name == "rect" && attribute(e, "style").find("fill:red") != std::string::npos)
            redRect = near(e, "x", 20) && near(e, "y", 20) && near(e, "width", 100) && near(e, "height", 60);
        // Read upwards: turned by 90 degrees counter-clockwise.
        if (e.name == "text" && e.text.find(kText) != std::string::npos)
            turnedText = attribute(e, "transform").starts_with("matrix(0.000000 -1.000000 1.000000 0.000000");
    }
    EXPECT_TRUE(redRect);
    EXPECT_TRUE(names.contains("polyline"));
    EXPECT_TRUE(names.contains("polygon"));
    EXPECT_TRUE(turnedText);
}

TEST(PictureFiles, MetafileGradientBecomesSolidBands)
{
    TempDir dir;
    const std::string path = saved(dir, "bands.wmf", PictureFormat::Wmf, [](QPainter& p, const QRectF&) {
        QLinearGradient gradient(0, 0, 0, 1);
        // ObjectMode stretches the gradient over the filled rectangle's own height, red at its top
        // and blue at its bottom.
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, kRed);
        gradient.setColorAt(1, kBlue);
        p.fillRect(QRectF(100, 20, 40, 240), gradient);
    });
    std::vector<std::uint32_t> colours;
    for (const WmfRecord& r : wmfRecords(test::readFile(path), kSize))
        if (r.function == 0x02FC && word(r.params, 0) == 0)
            colours.push_back(dword(r.params, 2));
    // The white background, then bands from red to blue.
    ASSERT_GE(colours.size(), 4u);
    EXPECT_EQ(colours.front(), 0x00FFFFFFu);
    // Starts at 2 because colours[0] is the white background and colours[1] the first band; each
    // later band must hold less red and more blue than the one before.
    for (std::size_t i = 2; i < colours.size(); ++i) {
        EXPECT_LT(colours[i] & 0xFF, colours[i - 1] & 0xFF) << "red falls";
        EXPECT_GT(colours[i] >> 16, colours[i - 1] >> 16) << "blue rises";
    }
}

TEST(PictureFiles, MetafileClipsToARectangle)
{
    TempDir dir;
    const std::string path = saved(dir, "clip.wmf", PictureFormat::Wmf, [](QPainter& p, const QRectF&) {
        p.save();
        p.setClipRect(QRectF(50, 40, 200, 100));
        p.fillRect(QRectF(0, 0, 400, 300), kRed);
        p.restore();
        p.fillRect(QRectF(0, 200, 10, 10), kBlue);   // outside the clip again
    });
    const std::vector<WmfRecord> records = wmfRecords(test::readFile(path), kSize);
    std::vector<std::string> clips;
    std::size_t clipAt = 0, blueAt = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const WmfRecord& r = records[i];
        if (r.function == 0x0416) {   // META_INTERSECTCLIPRECT: bottom, right, top, left
            // Built as "left,top right,bottom", so the clip (50, 40, 200, 100) reads "50,40
            // 250,140".
            clips.push_back(std::to_string(word(r.params, 6)) + "," + std::to_string(word(r.params, 4)) + " "
                            + std::to_string(word(r.params, 2)) + "," + std::to_string(word(r.params, 0)));
            // clipAt keeps the last clip record and blueAt the last blue brush, so the order check
            // below uses those two.
            clipAt = i;
        }
        if (r.function == 0x02FC && dword(r.params, 2) == 0x00FF0000)
            blueAt = i;
    }
    EXPECT_EQ(clips, std::vector<std::string>{"50,40 250,140"});
    // The blue square after the clip was lifted again (META_RESTOREDC).
    ASSERT_GT(blueAt, clipAt);
    // A restore record between the clip and the blue brush shows the clip was lifted before the
    // blue square was drawn.
    EXPECT_TRUE(std::any_of(records.begin() + static_cast<std::ptrdiff_t>(clipAt),
                            records.begin() + static_cast<std::ptrdiff_t>(blueAt),
                            [](const WmfRecord& r) { return r.function == 0x0127; }));
    // wmf2svg must also read the clipped file and give at least one element.
    EXPECT_FALSE(throughWmf2svg(dir, path).empty());
}

TEST(PictureFiles, SizeOutsideTheLimitsWritesNothing)
{
    guiApp();
    TempDir dir;
    // Zero width, negative height and one past the largest side each give EINVAL, and the empty
    // folder afterwards shows that no file or temporary was made.
    for (const QSize size : {QSize(0, 10), QSize(10, -1), QSize(chart::kMaxPictureSide + 1, 10)}) {
        const auto result = chart::savePicture(dir.file("x.png"), PictureFormat::Png, size, drawShapes);
        EXPECT_EQ(result.error, EINVAL);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

const std::pair<const char*, PictureFormat> kFormats[] = {
    {"chart.bmp", PictureFormat::Bmp},
    {"chart.wmf", PictureFormat::Wmf},
    {"chart.png", PictureFormat::Png},
    {"chart.svg", PictureFormat::Svg},
};

TEST(PictureFiles, FullDiskLeavesTheEarlierFileWhole)
{
    guiApp();
    const std::pair<const char*, FailingFileCalls::Step> steps[] = {
        {"write", FailingFileCalls::Step::Write},
        {"sync", FailingFileCalls::Step::Sync},
        {"close", FailingFileCalls::Step::Close},
    };
    for (const auto& [name, format] : kFormats) {
        for (const auto& [label, step] : steps) {
            TempDir dir;
            // The earlier file that each failed save must leave untouched.
            test::writeFile(dir.path() / name, "earlier");
            platform::FileResult result;
            {
                // The faults' object lives only in this block, so its destructor runs before the
                // file is read back.
                FailingFileCalls full(step, 1);
                result = chart::savePicture(dir.path() / name, format, kSize, drawShapes);
            }
            // Every failing step, even the final close, must show as ENOSPC, keep "earlier" whole
            // and leave the earlier file as the only entry in the folder.
            EXPECT_EQ(result.error, ENOSPC) << name << ", " << label;
            EXPECT_EQ(test::readFile(dir.path() / name), "earlier") << name << ", " << label;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
                << name << ", " << label << ": no temporary left";
        }
    }
}

TEST(PictureFiles, FolderThatCannotBeWritten)
{
    guiApp();
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    for (const auto& [name, format] : kFormats) {
        // A missing folder gives ENOENT before the permissions come into play.
        const auto missing = chart::savePicture(dir.path() / "missing" / name, format, kSize, drawShapes);
        EXPECT_EQ(missing.error, ENOENT) << name;
    }
    // Without text: the child of a fork draws no fonts.
    const int status = test::runUnprivileged([&] {
        for (const auto& [name, format] : kFormats) {
            const auto result = chart::savePicture(dir.path() / name, format, kSize,
                                                   [](QPainter& p, const QRectF&) { p.fillRect(kRedRect, kRed); });
            if (result.error != EACCES)
                return 1;
        }
        return 0;
    });
    ::chmod(dir.path().c_str(), 0700);
    if (status == test::kCannotDropRoot)
        GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace tavrix
