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
// The colour drawn for a colour value, as 0xRRGGBB (kGrayText becomes a grey).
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
class FineZoom {
public:
    void plus();
    void minus();
    // Zoom100: the click count starts again (see the note on the percentage
    // in the implementation).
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
// The automatic range of the points (both axes), never empty.
Viewport autoRange(const std::vector<ChartPoint>& points);
// The percent zoom: [min + d, max - d] with d = (max - min) * (percent - 100) / 100 on both axes.
Viewport percentZoom(const Viewport& view, double percent);

// Ticks with readable steps: values (1, 2, 5 times a power of ten) and
// dates (minutes to years).
struct Tick {
    double at = 0.0;
    std::string label;
};
std::vector<Tick> valueTicks(const Span& span, int maxTicks);
std::vector<Tick> dateTicks(const Span& span, int maxTicks, bool monthDayYear);

// The save dialogs' default name: `gTextFileName` with its last three
// characters replaced by `extension3` ("BMP", "WMF", "PNG", "SVG").
std::string defaultSaveName(const std::string& gTextFileName, const std::string& extension3);

// The legend memo's lines.
std::vector<std::string> legendLines();

} // namespace tavrix::chart
