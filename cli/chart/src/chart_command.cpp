// quirn chart, drawn by the program quirn-chart (quirn runs it in its own
// place): the chart of a listing as a picture file, without a window.
//
//   quirn chart [--value rate|counts|dose] [--2d] [--mdy] [--size WxH] [--] LISTING OUT
//
// The listing is evaluated as "Load raw data" and "Calculate" do, but in a
// private temporary folder that is removed afterwards, so neither the
// working folder nor the listing's folder gets "QUIRN.DAT", "Quirn.txt",
// "Quirn.dmp" or a spreadsheet file. The chart is the one the chart window
// shows: 3-D unless --2d, dates as "dd.mm.yyyy hh:nn" unless --mdy (then
// "mm/dd/yyyy - hh:nn"), marks on, the automatic range. Its first title line
// is the data name the program gives a loaded listing (`gTextFileName`): the
// file name with its last three characters replaced by "TXT". Without
// --value it is the chart as the window first opens (rate, left-axis title
// "Rate  [cps]"); with --value as after that value's button (its title line
// and left-axis title). OUT's extension (.png, .svg, .bmp, .wmf, any case)
// names the format; the picture is 801 x 703 pixels unless --size gives
// another, from 160 x 120 to 4096 x 4096.
//
// Nothing goes to standard output. Standard error: the evaluation's boxes
// and the messages below. Exit status 0 when OUT was written whole; 1 when
// the evaluation failed, the listing holds fewer than two intervals ("The
// amount of data-sets is not enough\nto show an adequate display !", as the
// window says it) or OUT could not be written; 2 for bad arguments or a
// LISTING that cannot be read.
#include "cli_chart/chart_command.h"

#include "cli_host/cli_host.h"

#include "chart/chart_model.h"
#include "chart_render/chart_files.h"
#include "chart_render/chart_renderer.h"
#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QGuiApplication>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace tavrix::cli {
namespace {

constexpr const char* kUsage = "usage: quirn chart [--value rate|counts|dose] [--2d] [--mdy] [--size WxH] [--] "
                               "LISTING OUT (OUT ending in .png, .svg, .bmp or .wmf)";
constexpr QSize kDefaultSize(801, 703);
// The picture's bounds. Below 160 x 120 the axis labels and dates leave no
// plot to speak of. Above 4096 on a side nobody looks at a chart, and the
// picture is held whole in memory while it is drawn (4 bytes a pixel, 64 MiB
// at 4096 x 4096, several times that for the BMP and PNG encoders), so each
// side is bounded there, which bounds the area at 16.8 million pixels.
constexpr QSize kSmallestSize(160, 120);
constexpr int kLargestSide = 4096;
const std::string kSizeUsage = "usage: quirn chart --size WxH: from 160x120 (the smallest chart that shows its axes "
                               "and dates) to 4096x4096";

struct ChartOptions {
    bool sizeOutOfBounds = false;
    std::optional<chart::ChartValue> value;
    bool twoD = false;
    bool monthDayYear = false;
    QSize size = kDefaultSize;
    std::string listing;
    std::string out;
};

std::optional<chart::ChartValue> parseValue(const std::string& text)
{
    if (text == "rate")
        return chart::ChartValue::Rate;
    if (text == "counts")
        return chart::ChartValue::Counts;
    if (text == "dose")
        return chart::ChartValue::Dose;
    return std::nullopt;
}

// "WxH" with whole numbers from 1 to kMaxPictureSide.
std::optional<QSize> parseSize(const std::string& text)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    auto side = [](std::string_view digits) -> std::optional<int> {
        int v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || v < 1
            || v > chart::kMaxPictureSide)
            return std::nullopt;
        return v;
    };
    const auto w = side(std::string_view(text).substr(0, x));
    const auto h = side(std::string_view(text).substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return QSize(*w, *h);
}

std::optional<ChartOptions> parseOptions(const std::vector<std::string>& args)
{
    ChartOptions options;
    std::vector<std::string> files;
    bool named = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (named && a == "--") {
            named = false;
        } else if (named && a == "--2d") {
            options.twoD = true;
        } else if (named && a == "--mdy") {
            options.monthDayYear = true;
        } else if (named && a == "--value" && hasValue) {
            options.value = parseValue(args[++i]);
            if (!options.value)
                return std::nullopt;
        } else if (named && a == "--size" && hasValue) {
            const auto size = parseSize(args[++i]);
            if (!size)
                return std::nullopt;
            options.size = *size;
            options.sizeOutOfBounds = size->width() < kSmallestSize.width() || size->height() < kSmallestSize.height()
                                   || size->width() > kLargestSide || size->height() > kLargestSide;
        } else if (named && a.starts_with("-")) {
            return std::nullopt;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        return std::nullopt;
    options.listing = files[0];
    options.out = files[1];
    return options;
}

// The evaluation's boxes on standard error; its status texts and beeps,
// which belong to the main window, are left out.
class ChartHost final : public platform::Host {
public:
    explicit ChartHost(CliHost& cli) : cli_(cli) {}
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override
    {
        return cli_.messageBox(request);
    }
    void setStatus(const std::string&) override {}
    void beep() override {}
    void processEvents() override {}
    std::optional<std::string> askFileName(const platform::FileDialogRequest&) override { return std::nullopt; }

private:
    CliHost& cli_;
};

// A folder of our own under the system's temporary folder, removed with
// everything in it at the end.
class PrivateFolder {
public:
    PrivateFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "quirn-chart-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            error_ = errno;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int error() const { return error_; }

private:
    std::filesystem::path path_;
    int error_ = 0;
};

// Evaluates the listing in `folder`; true when its interval table is ready.
bool evaluate(CliHost& host, const std::string& listing, const std::filesystem::path& folder,
              evaluation::EvaluationState& state)
{
    if (const std::error_code copied = evaluation::copyToWorkingListing(listing, folder)) {
        host.message("Error",
                     "Unable to copy the raw-data to 'QUIRN.DAT' !\nThe calculation is not possible.\n"
                         + copied.message(),
                     platform::MsgIcon::Error);
        return false;
    }
    ChartHost quiet(host);
    const evaluation::EvaluationEnv env{quiet, platform::SystemClock::instance(), folder,
                                        "File : " + evaluation::IsolateFileName(listing), evaluation::kVersionText, {}};
    return evaluation::calculate(state, env) == evaluation::CalculateResult::ReportReady;
}

chart::ChartScene sceneOf(const ChartOptions& options, const evaluation::EvaluationState& state)
{
    chart::ChartScene scene;
    scene.value = options.value.value_or(chart::ChartValue::Rate);
    scene.points = chart::chartPoints(state.IntervalTable, state.IntervalCount, scene.value);
    scene.threeD = !options.twoD;
    scene.monthDayYear = options.monthDayYear;
    scene.titleLine1 = evaluation::withExtension(evaluation::IsolateFileName(options.listing), "TXT");
    const chart::ValueTexts texts = chart::valueTexts(scene.value);
    scene.titleLine2 = texts.titleLine;
    scene.axisTitle = options.value ? texts.axisTitle : chart::kInitialAxisTitle;
    return scene;
}

// Qt's own remarks (such as where it keeps its runtime folder when the
// session names none) are not for the user of a command-line tool, whose
// standard error carries only boxes and notes.
void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Drawing text needs the application's fonts: an application on the
// offscreen platform when the process has none yet.
platform::FileResult render(const ChartOptions& options, chart::PictureFormat format, const chart::ChartScene& scene)
{
    const QtMessageHandler previous = qInstallMessageHandler(dropQtMessages);
    std::unique_ptr<QGuiApplication> app;
    int argc = 3;
    char name[] = "quirn-chart", platformOption[] = "-platform", offscreen[] = "offscreen";
    char* argv[] = {name, platformOption, offscreen, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, argv);
    chart::ChartRenderer renderer;
    const platform::FileResult written = chart::savePicture(
        options.out, format, options.size,
        [&](QPainter& painter, const QRectF& area) { renderer.paint(painter, area, scene); });
    app.reset();
    qInstallMessageHandler(previous);
    return written;
}

} // namespace

int drawChart(const std::vector<std::string>& args, std::ostream& err)
{
    CliHost host(err);
    const std::optional<ChartOptions> options = parseOptions(args);
    if (!options) {
        host.note(kUsage);
        return 2;
    }
    if (options->sizeOutOfBounds) {
        host.note(kSizeUsage);
        return 2;
    }
    const std::optional<chart::PictureFormat> format = chart::pictureFormatOf(options->out);
    if (!format) {
        host.note("the picture's format comes from its extension: .png, .svg, .bmp or .wmf, not '" + options->out
                  + "'");
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options->listing, ec) || !std::ifstream(options->listing, std::ios::binary)) {
        host.note("cannot read " + options->listing);
        return 2;
    }

    evaluation::EvaluationState state;
    {
        const PrivateFolder folder;
        if (folder.path().empty()) {
            host.message("Error",
                         "No temporary folder for the calculation\n" + platform::FileResult{folder.error()}.message(),
                         platform::MsgIcon::Error);
            return 1;
        }
        if (!evaluate(host, options->listing, folder.path(), state))
            return 1;
    }
    if (state.IntervalCount < 2) {
        host.message("Error", "The amount of data-sets is not enough\nto show an adequate display !",
                     platform::MsgIcon::Error);
        return 1;
    }

    if (const platform::FileResult written = render(*options, *format, sceneOf(*options, state)); !written) {
        host.message("Error", "Could not write the file \n" + options->out + "\n" + written.message(),
                     platform::MsgIcon::Error);
        return 1;
    }
    return 0;
}

} // namespace tavrix::cli
