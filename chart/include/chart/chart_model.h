// The chart window's model, without Qt: the points of the interval table,
// their colours, the texts of the three values, the fine zoom, the date
// labels, axis ranges and ticks, and the default save names.
#pragma once

#include "evaluation/evaluation_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::chart {

// The three values a chart shows; exactly one at a time.
enum class ChartValue { Rate, Counts, Dose };

// Colours as the original program kept them: 0x00BBGGRR. Any other Range
// than 0 to 5 gets the system's grey-text colour value.
inline constexpr std::uint32_t kGrayText = 0x80000011;
std::uint32_t rangeColour(std::int32_t range);
// The grey drawn for kGrayText, as 0xRRGGBB.
inline constexpr std::uint32_t kGrayTextRgb = 0x808080;
// The colour drawn for a colour value, as 0xRRGGBB (kGrayText becomes
// kGrayTextRgb; any other system colour too).
std::uint32_t drawnRgb(std::uint32_t colour);

// One point: x is the interval's end (`To`, days since 30 December 1899).
struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
    std::uint32_t colour = 0;
};

// The points of rows 1..count of the table for `value`, in row order
// (Rate, Pulses or Dose as y). Empty when count is below 2.
std::vector<ChartPoint> chartPoints(const std::vector<evaluation::IntervalRecord>& table, int count,
                                    ChartValue value);

// The second title line and the left-axis title of each value.
struct ValueTexts {
    const char* titleLine;
    const char* axisTitle;
};
ValueTexts valueTexts(ChartValue value);
// The left-axis title until a value button sets another.
inline constexpr const char* kInitialAxisTitle = "Rate  [cps]";

// The fine zoom ("&+", "&-", "&Zoom 100 %"): gFineZoom and gFineZoomSteps.
// "&+" first brings a percentage below 100 up to 100 and one above 102 down
// to 102, then adds 0.05; "&-" is the mirror (100, 98, minus 0.05). So the
// percentage stays within 97.95 to 102.05 while the click count is unbounded.
class FineZoom {
public:
    void plus();
    void minus();
    // Zoom100: the click count starts again at 0 ("+/-0") and the percentage
    // returns to 100. A kept percentage would let the next redraw (the date
    // format box, a click on "&+") zoom a view the user has just reset, with
    // "+/-0" or "1" beside it: so "&Zoom 100 %" means 100 % in both.
    void zoom100();
    double percent() const { return percent_; }
    int steps() const { return steps_; }
    // Edit1's text: the click count, or "+/-0" after zoom100.
    const std::string& editText() const { return edit_; }

private:
    double percent_ = 100.0;
    int steps_ = 0;
    std::string edit_ = "100";
};

// A date-time value as a bottom-axis label: "dd.mm.yyyy hh:nn", or with
// month-day-year "mm/dd/yyyy - hh:nn".
std::string dateLabel(double days, bool monthDayYear);

// An axis range and the two ranges of a view.
struct Span {
    double min = 0.0;
    double max = 1.0;
};
struct Viewport {
    Span x;
    Span y;
};
// The automatic range of the points (both axes), never empty. x runs from
// the first to the last end time, widened by half the mean spacing of the
// points on each side so the outer bars show whole (an hour each side for a
// single time). y runs from 0 (or a lower value) to the highest value, which
// stands 8 % of the height below the top (the left axis's start position 8),
// leaving room for its mark; [0, 1] when every value is 0. No points: the
// range of 30 December 1899 and [0, 1].
Viewport autoRange(const std::vector<ChartPoint>& points);
// The percent zoom: [min + d, max - d] with d = (max - min) * (percent - 100) / 100 on both axes.
Viewport percentZoom(const Viewport& view, double percent);

// The ticks inside a span at the smallest readable step that gives at most
// maxTicks of them (a span narrower than one step may have none): values at
// 1, 2 or 5 times a power of ten, labelled with as many decimals as the step
// needs; dates at 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12 hours,
// 1 or 2 days, 1 or 2 weeks (Mondays), 1, 2, 3, 6 months (first days) or
// 1, 2, 5, 10, ... years (1 January), labelled by dateLabel.
struct Tick {
    double at = 0.0;
    std::string label;
};
std::vector<Tick> valueTicks(const Span& span, int maxTicks);
std::vector<Tick> dateTicks(const Span& span, int maxTicks, bool monthDayYear);

// A value as its mark shows it: "0.###", up to three decimals, no trailing
// zeros, "." as separator ("12.5", "3", "0.001", "-2").
std::string markText(double value);

// The save dialogs' default name: `gTextFileName` with its last three
// characters replaced by `extension3` ("BMP", "WMF", "PNG", "SVG"). A name
// shorter than three characters keeps all of them and gets "." and the
// extension ("ab" gives "ab.BMP"); an empty name gives "Chart." and the
// extension.
std::string defaultSaveName(const std::string& gTextFileName, const std::string& extension3);

// The legend memo's lines. Ten-minute intervals are drawn magenta, and the
// legend says so.
std::vector<std::string> legendLines();

} // namespace tavrix::chart
