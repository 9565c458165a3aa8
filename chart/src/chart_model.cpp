/*
 * Turns an evaluation's interval table into chart data and works out what is drawn around it:
 * colours per range, the automatic viewport, percent zooms, readable value and date ticks with
 * their labels, mark texts, a default save name and the legend. chartPoints makes the points, and
 * autoRange derives the first viewport from them. valueTicks and dateTicks then place ticks over a
 * span, with dateTicks trying a fixed list of steps from shortest to longest until one fits. Dates
 * are counts of days, decoded and encoded by the evaluation's date-time functions.
 */
#include "chart/chart_model.h"

#include "evaluation/device_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavrix::chart {
namespace {

// Colour values by Range 0..5: red, blue, lime, fuchsia, yellow, black.
constexpr std::uint32_t kRangeColours[6] = {0x000000FF, 0x00FF0000, 0x0000FF00,
                                            0x00FF00FF, 0x0000FFFF, 0x00000000};

// Date-time values decodeDateTime takes as dates (years 1..9999).
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

// Zero-pads to at least two digits, so 7 gives "07" and 12 stays "12".
std::string twoDigits(int v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double readableStep(double raw)
{
    // power is the power of ten at or below raw. For raw 0.37, power is 0.1; 1 and 2 times that
    // fall short, so 0.5 is returned. The 1e-12 slack lets a raw that is exactly 0.2, give or take
    // rounding, pick 0.2 rather than 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1.0 - 1e-12))
            return m * power;
    return 10.0 * power;
}

// Ticks at whole multiples of `step` days (plus `offset`) inside the span.
std::vector<double> evenTicks(const Span& span, double step, double offset)
{
    std::vector<double> at;
    // first is the smallest whole k whose tick is not below span.min; the 1e-9 slack keeps a tick
    // that lies on span.min despite rounding. For span.min 3 with step 2 and offset 0, ceil(1.5)
    // gives k 2 and a first tick at 4.
    const double first = std::ceil((span.min - offset) / step - 1e-9);
    for (double k = first;; k += 1.0) {
        const double x = offset + k * step;
        // The same slack keeps a tick on span.max; the loop only ends because step is positive.
        if (x > span.max + step * 1e-9)
            break;
        at.push_back(x);
    }
    return at;
}

// Ticks on the first day of every `months`-th month (counted from January of
// year 0), inside the span; at most `limit` + 1 of them.
std::vector<double> monthTicks(const Span& span, int months, int limit)
{
    std::vector<double> at;
    const auto start = evaluation::decodeDateTime(span.min);
    // Months counted from January of year 0: March 2024 gives 2024*12+2 = 24290.
    long long index = static_cast<long long>(start.year) * 12 + (start.month - 1);
    // Rounds down to a multiple of months: with 12, 24290 becomes 24288, January 2024, which may
    // lie before span.min and is then skipped below.
    index -= index % months;
    for (; static_cast<int>(at.size()) <= limit; index += months) {
        const auto year = static_cast<int>(index / 12);
        const auto date = evaluation::encodeDate(year, static_cast<int>(index % 12) + 1, 1);
        // An empty result from encodeDate ends the walk just as passing span.max does.
        if (!date || *date > span.max + 1e-9)
            break;
        if (*date >= span.min - 1e-9)
            at.push_back(*date);
    }
    return at;
}

// Either an even step in days or a calendar step in months, told apart by months being 0.
struct DateStep {
    double days;     // the step for even ticks; 0 for month steps
    double offset;   // even ticks: where they start
    int months;      // month steps: months per tick
};

// The readable date steps, shortest first; years follow as multiples of 12 months.
std::vector<DateStep> makeDateSteps()
{
    // Date-times count days, so a minute is 1/1440 of one.
    constexpr double minute = 1.0 / 1440.0;
    std::vector<DateStep> steps;
    for (double m : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 360.0, 720.0})
        steps.push_back({m * minute, 0.0, 0});
    steps.push_back({1.0, 0.0, 0});
    steps.push_back({2.0, 0.0, 0});
    // Day 2 (1 January 1900) was a Monday.
    steps.push_back({7.0, 2.0, 0});
    steps.push_back({14.0, 2.0, 0});
    for (int m : {1, 2, 3, 6})
        steps.push_back({0.0, 0.0, m});
    // Years 1, 10, ... 10000 times 1, 2 and 5 give steps of 12, 24, 60, 120 ... up to 600000
    // months.
    for (int years = 1; years <= 10000; years *= 10)
        for (int f : {1, 2, 5})
            steps.push_back({0.0, 0.0, 12 * years * f});
    return steps;
}

} // namespace

std::uint32_t rangeColour(std::int32_t range)
{
    // Ranges outside 0..5 are drawn in kGrayText.
    return range >= 0 && range <= 5 ? kRangeColours[range] : kGrayText;
}

// The table holds colours as 0x00BBGGRR, with red 0x000000FF; the low and high bytes swap to give
// 0xRRGGBB, so 0x000000FF becomes 0xFF0000. A colour with any bit set in its top byte comes out as
// kGrayTextRgb.
std::uint32_t drawnRgb(std::uint32_t colour)
{
    if (colour & 0xFF000000u)
        return kGrayTextRgb;
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

std::vector<ChartPoint> chartPoints(const std::vector<evaluation::IntervalRecord>& table, int count,
                                    ChartValue value)
{
    std::vector<ChartPoint> points;
    if (count < 2)
        return points;
    // Row 0 is never charted; rows 1..count are, capped at the table's last row. A count of 5 with
    // 4 rows gives rows 1..3.
    const auto last = std::min<std::size_t>(static_cast<std::size_t>(count), table.empty() ? 0 : table.size() - 1);
    points.reserve(last);
    for (std::size_t i = 1; i <= last; ++i) {
        const auto& row = table[i];
        // Rate is the default for any value other than Counts and Dose.
        double y = row.Rate;
        if (value == ChartValue::Counts)
            y = static_cast<double>(row.Pulses);
        else if (value == ChartValue::Dose)
            y = row.Dose;
        points.push_back({row.To, y, rangeColour(row.Range)});
    }
    return points;
}

ValueTexts valueTexts(ChartValue value)
{
    switch (value) {
    case ChartValue::Counts:
        return {"Tavrix 'Counts' over 'Time'", "Counts"};
    case ChartValue::Dose:
        return {"Tavrix 'Dose' over 'Time'", "Dose, microSievert per hour"};
    case ChartValue::Rate:
        break;
    }
    return {"Tavrix 'Rate' over 'Time'", "Rate [cps] Counts per second"};
}

void FineZoom::plus()
{
    // percent_ is first brought into 100..102, so a press after zooming out restarts at 100.05.
    // After two minus presses, 99.9 and -2 become 100.05 and -1; steps_ keeps counting presses all
    // the same.
    if (percent_ < 100.0)
        percent_ = 100.0;
    if (percent_ > 102.0)
        percent_ = 102.0;
    percent_ += 0.05;
    ++steps_;
    edit_ = std::to_string(steps_);
}

void FineZoom::minus()
{
    // Mirror of plus: percent_ is brought into 98..100 before the step, so it never goes below
    // 97.95.
    if (percent_ > 100.0)
        percent_ = 100.0;
    if (percent_ < 98.0)
        percent_ = 98.0;
    percent_ -= 0.05;
    --steps_;
    edit_ = std::to_string(steps_);
}

void FineZoom::zoom100()
{
    percent_ = 100.0;
    steps_ = 0;
    edit_ = "+/-0";
}

std::string dateLabel(double days, bool monthDayYear)
{
    // Seconds are dropped; only hours and minutes appear.
    const auto c = evaluation::decodeDateTime(days);
    const std::string year = std::to_string(c.year);
    const std::string time = twoDigits(c.hour) + ":" + twoDigits(c.minute);
    if (monthDayYear)
        return twoDigits(c.month) + "/" + twoDigits(c.day) + "/" + year + " - " + time;
    return twoDigits(c.day) + "." + twoDigits(c.month) + "." + year + " " + time;
}

Viewport autoRange(const std::vector<ChartPoint>& points)
{
    Viewport v{{0.0, 1.0}, {0.0, 1.0}};
    if (points.empty())
        return v;
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    // Both y ends start at 0, so the y span always takes in zero.
    double minY = 0.0;
    double maxY = 0.0;
    for (const auto& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // No finite point at all leaves the unit viewport.
    if (minX > maxX)
        return v;
    // Half the mean gap between points, counted over all points, finite or not: 5 points spread
    // over 4 days give 4/4/2 = 0.5 day at each side. A single x value gets one hour (1/24 day) at
    // each side.
    const double pad = maxX > minX ? (maxX - minX) / static_cast<double>(points.size() - 1) / 2.0 : 1.0 / 24.0;
    v.x = {minX - pad, maxX + pad};
    if (maxY <= minY)
        maxY = minY + 1.0;
    else
        maxY += (maxY - minY) * 8.0 / 92.0;
    v.y = {minY, maxY};
    return v;
}

Viewport percentZoom(const Viewport& view, double percent)
{
    const auto zoom = [percent](const Span& s) {
        // Above 100 each end moves inward by that percentage of the width: 102 turns 0..100 into
        // 2..98. Below 100 the span widens.
        const double d = (s.max - s.min) * (percent - 100.0) / 100.0;
        return Span{s.min + d, s.max - d};
    };
    return {zoom(view.x), zoom(view.y)};
}

std::vector<Tick> valueTicks(const Span& span, int maxTicks)
{
    std::vector<Tick> ticks;
    const double width = span.max - span.min;
    if (!std::isfinite(width) || width <= 0.0)
        return ticks;
    const int limit = std::max(1, maxTicks);
    double step = readableStep(width / limit);
    if (!std::isfinite(step) || step <= 0.0)
        return ticks;
    // Both ends of the span may fall on a tick: then the next step.
    std::vector<double> at = evenTicks(span, step, 0.0);
    if (static_cast<int>(at.size()) > limit) {
        step = readableStep(step * 1.5);
        at = evenTicks(span, step, 0.0);
    }
    // Decimals follow the step: 0.05 gives 2, and any step of 1 or more gives 0.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    for (double x : at) {
        // A tick a rounding error away from zero would print as "-0.00"; it is set to exact zero
        // instead.
        if (std::abs(x) < step * 1e-9)
            x = 0.0;
        char text[400];
        std::snprintf(text, sizeof text, "%.*f", decimals, x);
        ticks.push_back({x, text});
    }
    return ticks;
}

std::vector<Tick> dateTicks(const Span& span, int maxTicks, bool monthDayYear)
{
    std::vector<Tick> ticks;
    const double width = span.max - span.min;
    // Spans outside years 1..9999 get no ticks.
    if (!std::isfinite(width) || width <= 0.0 || span.min < kFirstDay || span.max > kLastDay)
        return ticks;
    const int limit = std::max(1, maxTicks);
    // Built once and shared by every later call.
    static const std::vector<DateStep> steps = makeDateSteps();
    for (const auto& step : steps) {
        // A month is taken as 30.4 days for this quick check; steps that would need more than
        // limit+1 ticks are skipped, and the rest are counted exactly.
        const double approx = step.months ? step.months * 30.4 : step.days;
        if (width / approx > limit + 1)
            continue;
        const auto at = step.months ? monthTicks(span, step.months, limit) : evenTicks(span, step.days, step.offset);
        if (static_cast<int>(at.size()) > limit)
            continue;
        for (double x : at)
            ticks.push_back({x, dateLabel(x, monthDayYear)});
        // The first, shortest step that fits wins; if none fits, no ticks are returned.
        break;
    }
    return ticks;
}

std::string markText(double value)
{
    if (!std::isfinite(value))
        return "0";
    char text[400];
    // Three decimals with trailing zeros and the point dropped: 2.5 gives "2.5", 3 gives "3", and
    // -0.0004 passes through "-0" to "0".
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

std::string defaultSaveName(const std::string& gTextFileName, const std::string& extension3)
{
    if (gTextFileName.empty())
        return "Chart." + extension3;
    if (gTextFileName.size() < 3)
        return gTextFileName + "." + extension3;
    // Swaps the last three characters for the extension: "DATA.TXT" with "png" gives "DATA.png".
    // Names shorter than three characters get ".png" appended, and an empty name gives
    // "Chart.png".
    return gTextFileName.substr(0, gTextFileName.size() - 3) + extension3;
}

std::vector<std::string> legendLines()
{
    return {"Colors :",
            "",
            "Week       red",
            "Day          blue ",
            "Hour         green",
            "10 min.      magenta",
            "1   min       yellow",
            "Set/Tm.     black",
            "",
            "Display can be ",
            "zoomed-unzoomed",
            "by using left mouse-",
            "button. ",
            "Display can be ",
            "moved by using right",
            "mouse-button.",
            "",
            "Quirndesk, the Tavrix",
            "desktop program of the",
            "Tavrix suite",
            ""};
}

} // namespace tavrix::chart
