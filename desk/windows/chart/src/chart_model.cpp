// Placeholder bodies; the chart model's work replaces them.
#include "chart/chart_model.h"

namespace tavrix::chart {

std::uint32_t rangeColour(std::int32_t) { return kGrayText; }
std::uint32_t drawnRgb(std::uint32_t) { return 0x808080; }
std::vector<ChartPoint> chartPoints(const std::vector<evaluation::IntervalRecord>&, int, ChartValue) { return {}; }
ValueTexts valueTexts(ChartValue) { return {"", ""}; }
void FineZoom::plus() {}
void FineZoom::minus() {}
void FineZoom::zoom100() {}
std::string dateLabel(double, bool) { return {}; }
// autoRange returns the default Span of 0 to 1 on both axes, whatever the points are.
Viewport autoRange(const std::vector<ChartPoint>&) { return {}; }
// percentZoom returns the view it is given, whatever the percent.
Viewport percentZoom(const Viewport& view, double) { return view; }
std::vector<Tick> valueTicks(const Span&, int) { return {}; }
std::vector<Tick> dateTicks(const Span&, int, bool) { return {}; }
std::string defaultSaveName(const std::string& name, const std::string&) { return name; }
std::vector<std::string> legendLines() { return {}; }

} // namespace tavrix::chart
