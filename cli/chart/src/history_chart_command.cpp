// quirn history chart, drawn by quirn-chart --history:
//
//   [--from T] [--to T] [--detector ID] [--value rate|counts|dose] [--size WxH] OUT
//
// The range (open ends: the first and last stored interval) is cut into as
// many columns as the plot has pixels; the history aggregates each column
// (minimum, mean, maximum) itself, so a decade never passes through memory
// row by row. OUT's extension names the format, as for quirn chart; the
// picture is 1201 x 601 pixels unless --size gives another.
#include "cli_chart/chart_command.h"

#include "chart_render/history_chart.h"
#include "history/history_store.h"

#include <QGuiApplication>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace tavrix::cli {
namespace {

constexpr const char* kUsage = "usage: quirn history chart [--from T] [--to T] [--detector ID] "
                               "[--value rate|counts|dose] [--size WxH] OUT (OUT ending in .png, .svg, .bmp or .wmf)";
constexpr QSize kDefaultSize(1201, 601);
constexpr QSize kSmallestSize(160, 120);
constexpr int kLargestSide = 4096;

// A range whose from or to is never set keeps that end open.
struct Options {
    history::Range range;
    chart::ChartValue value = chart::ChartValue::Rate;
    QSize size = kDefaultSize;
    std::string out;
};

// The whole text must be a number that fits an int; bounds are checked by the caller.
std::optional<int> side(std::string_view digits)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return v;
}

bool parseValueName(const std::string& text, chart::ChartValue& value)
{
    if (text == "rate")
        value = chart::ChartValue::Rate;
    else if (text == "counts")
        value = chart::ChartValue::Counts;
    else if (text == "dose")
        value = chart::ChartValue::Dose;
    else
        return false;
    return true;
}

bool parseTimeOption(const std::string& name, const std::string& text, history::Range& range)
{
    auto t = history::parseTime(text);
    if (!t)
        return false;
    // A ten-character text is taken as a date alone; for --to, 86399 seconds move the end to
    // 23:59:59 of that day.
    if (name == "--to" && text.size() == 10)
        *t += 86399;   // a date alone: to the end of that day
    (name == "--from" ? range.fromUtc : range.toUtc) = t;
    return true;
}

// Later options replace earlier ones. Exactly one argument must be left over, OUT, and with no
// "--" here OUT cannot begin with "-".
std::optional<Options> parse(const std::vector<std::string>& args)
{
    Options o;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "--from" || a == "--to") && hasValue) {
            if (!parseTimeOption(a, args[++i], o.range))
                return std::nullopt;
        } else if (a == "--detector" && hasValue) {
            o.range.detector = args[++i];
        } else if (a == "--value" && hasValue) {
            if (!parseValueName(args[++i], o.value))
                return std::nullopt;
        } else if (a == "--size" && hasValue) {
            const std::string& text = args[++i];
            const auto x = text.find('x');
            const auto w = x == std::string::npos ? std::nullopt : side(std::string_view(text).substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : side(std::string_view(text).substr(x + 1));
            // Sizes outside 160x120..4096x4096 are usage errors rather than being clamped.
            if (!w || !h || *w < kSmallestSize.width() || *h < kSmallestSize.height() || *w > kLargestSide
                || *h > kLargestSide)
                return std::nullopt;
            o.size = QSize(*w, *h);
        } else if (a.starts_with("-")) {
            return std::nullopt;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1)
        return std::nullopt;
    o.out = files[0];
    return o;
}

// Installed while drawing so that Qt's own remarks stay off standard error.
void dropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

std::string titleOf(const Options& o, const std::vector<history::Column>& columns)
{
    std::string title = "History";
    if (o.range.detector)
        title += " of " + *o.range.detector;
    if (!columns.empty())
        title += ": " + history::isoUtc(columns.front().fromUtc).substr(0, 10) + " to "
               + history::isoUtc(columns.back().toUtc - 1).substr(0, 10);
    return title;
}

} // namespace

int drawHistoryChart(const std::vector<std::string>& args, std::ostream& err)
{
    const auto options = parse(args);
    if (!options) {
        err << kUsage << '\n';
        return 2;
    }
    const auto format = chart::pictureFormatOf(options->out);
    if (!format) {
        err << "quirn history chart: the picture's format comes from its extension: .png, .svg, .bmp or .wmf, not '"
            << options->out << "'\n";
        return 2;
    }
    // The store is opened read-only before Qt is started, so a missing or unreadable history fails
    // with status 1 without drawing anything.
    auto opened = history::HistoryStore::open(history::defaultHistoryPath(), history::Access::ReadOnly);
    if (opened.problem) {
        err << "quirn history chart: " << opened.problem.text << '\n';
        return 1;
    }

    // Fonts need an application; one on the offscreen platform is created only when the process
    // has none. It is destroyed and the old message handler restored once the file is written.
    const QtMessageHandler previous = qInstallMessageHandler(dropQtMessages);
    int argc = 3;
    char name[] = "quirn-chart", platformOption[] = "-platform", offscreen[] = "offscreen";
    char* argv[] = {name, platformOption, offscreen, nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, argv);

    const auto value = options->value == chart::ChartValue::Counts ? history::Value::Counts
                     : options->value == chart::ChartValue::Dose   ? history::Value::Dose
                                                                   : history::Value::Rate;
    std::vector<history::Column> columns;
    // One column per plot pixel, so the store aggregates each column's minimum, mean and maximum
    // itself.
    const int n = chart::historyPlotColumns(options->size);
    if (const auto problem = opened.store->columns(options->range, value, n, columns)) {
        err << "quirn history chart: " << problem.text << '\n';
        return 1;
    }
    // Columns can exist with no intervals in them; if every one is empty, no chart is drawn and
    // the status is 1.
    if (std::none_of(columns.begin(), columns.end(), [](const history::Column& c) { return c.intervals > 0; })) {
        err << "quirn history chart: the history holds no interval in that range\n";
        return 1;
    }
    chart::HistoryChartScene scene;
    scene.value = options->value;
    // The time axis runs from the first column's start to the last column's end.
    scene.fromUtc = columns.front().fromUtc;
    scene.toUtc = columns.back().toUtc;
    scene.title = titleOf(*options, columns);
    for (const auto& c : columns)
        scene.columns.push_back({c.fromUtc, c.toUtc, c.intervals, c.min, c.mean, c.max});
    const platform::FileResult written = chart::saveHistoryChart(options->out, *format, options->size, scene);
    app.reset();
    qInstallMessageHandler(previous);
    if (!written) {
        err << "quirn history chart: could not write " << options->out << ": " << written.message() << '\n';
        return 1;
    }
    return 0;
}

} // namespace tavrix::cli
