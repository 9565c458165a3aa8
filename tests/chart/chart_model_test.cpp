/*
 * Unit tests for the chart model's pure functions. They cover colours by range, points taken from
 * an evaluated interval table, title and axis texts, fine-zoom stepping, percentage zoom of a
 * view, date labels, automatic ranges, value and date ticks, mark text, default save names and the
 * legend. The helper at() builds a date-time value from the evaluation encoders. row() builds a
 * one-hour record ending at that value.
 */
#include "chart/chart_model.h"

#include "evaluation/device_time.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tavrix::chart;
using tavrix::evaluation::IntervalRecord;

double at(int year, int month, int day, int hour, int minute)
{
    // Both encoders are dereferenced without a check, so the arguments must form a valid date and
    // time.
    return *tavrix::evaluation::encodeDate(year, month, day) + *tavrix::evaluation::encodeTime(hour, minute);
}

IntervalRecord row(double to, std::uint32_t pulses, float rate, std::int32_t range, float dose)
{
    IntervalRecord r;
    // From always lies one hour (1/24 day) before To.
    r.From = to - 1.0 / 24.0;
    r.To = to;
    r.Pulses = pulses;
    r.Rate = rate;
    r.Range = range;
    r.Dose = dose;
    return r;
}

TEST(ChartColours, ByRange)
{
    struct Case {
        const char* label;
        std::int32_t range;
        std::uint32_t value;
        std::uint32_t drawn;
    };
    // rangeColour returns values with blue in the high byte. drawnRgb turns them into RGB: range
    // 0, 0x000000FF, is drawn 0xFF0000 red. Any range outside 0 to 5 (here 9, -1 and 255) gives
    // the grey text colour.
    const Case cases[] = {
        {"week red", 0, 0x000000FF, 0xFF0000},       {"day blue", 1, 0x00FF0000, 0x0000FF},
        {"hour lime", 2, 0x0000FF00, 0x00FF00},      {"ten minutes fuchsia", 3, 0x00FF00FF, 0xFF00FF},
        {"minute yellow", 4, 0x0000FFFF, 0xFFFF00},  {"broken black", 5, 0x00000000, 0x000000},
        {"other grey text", 9, kGrayText, kGrayTextRgb}, {"negative grey text", -1, kGrayText, kGrayTextRgb},
        {"undefined grey text", 255, kGrayText, kGrayTextRgb},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeColour(c.range), c.value) << c.label;
        EXPECT_EQ(drawnRgb(rangeColour(c.range)), c.drawn) << c.label;
    }
    // The grey is a real grey, apart from the black of broken intervals.
    EXPECT_NE(kGrayTextRgb, 0u);
}

TEST(ChartPoints, OneRowIsNoChartTwoRowsAreTwoPoints)
{
    // Rows beyond those set stay default-constructed.
    std::vector<IntervalRecord> table(2048);
    table[1] = row(at(2008, 11, 20, 13, 0), 1200, 20.0f, 2, 0.1f);
    table[2] = row(at(2008, 11, 20, 14, 0), 1260, 21.0f, 5, 0.105f);
    table[3] = row(at(2008, 11, 20, 15, 0), 9999, 99.0f, 0, 9.0f);   // beyond the count

    // A count of 1 or 0 gives no points at all, not one point.
    EXPECT_TRUE(chartPoints(table, 1, ChartValue::Rate).empty());
    EXPECT_TRUE(chartPoints(table, 0, ChartValue::Rate).empty());

    struct Case {
        const char* label;
        ChartValue value;
        double y1, y2;
    };
    const Case cases[] = {
        {"rate", ChartValue::Rate, 20.0, 21.0},
        {"counts", ChartValue::Counts, 1200.0, 1260.0},
        {"dose", ChartValue::Dose, 0.1f, 0.105f},
    };
    for (const auto& c : cases) {
        // With a count of 2, the points come from rows 1 and 2, not row 0. Row 3 lies past the
        // count and is left out.
        const auto points = chartPoints(table, 2, c.value);
        ASSERT_EQ(points.size(), 2u) << c.label;
        EXPECT_EQ(points[0].x, table[1].To) << c.label;
        EXPECT_EQ(points[1].x, table[2].To) << c.label;
        EXPECT_EQ(points[0].y, c.y1) << c.label;
        EXPECT_EQ(points[1].y, c.y2) << c.label;
        // Row 1 has range 2 (lime) and row 2 has range 5 (black).
        EXPECT_EQ(points[0].colour, 0x0000FF00u) << c.label;
        EXPECT_EQ(points[1].colour, 0x00000000u) << c.label;
    }
    // A count beyond the table's rows stops at its last row.
    EXPECT_EQ(chartPoints(std::vector<IntervalRecord>(4), 100, ChartValue::Rate).size(), 3u);
}

TEST(ChartValueTexts, TitleAndAxisOfEachValue)
{
    struct Case {
        ChartValue value;
        const char* title;
        const char* axis;
    };
    const Case cases[] = {
        {ChartValue::Rate, "Tavrix 'Rate' over 'Time'", "Rate [cps] Counts per second"},
        {ChartValue::Counts, "Tavrix 'Counts' over 'Time'", "Counts"},
        {ChartValue::Dose, "Tavrix 'Dose' over 'Time'", "Dose, microSievert per hour"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(valueTexts(c.value).titleLine, c.title) << c.title;
        EXPECT_STREQ(valueTexts(c.value).axisTitle, c.axis) << c.title;
    }
    // Note the two spaces, unlike the Rate axis title in the table above.
    EXPECT_STREQ(kInitialAxisTitle, "Rate  [cps]");
}

TEST(ChartFineZoom, ClickSequences)
{
    struct Case {
        const char* label;
        const char* clicks;   // '+', '-', '0' for "&Zoom 100 %"
        double percent;
        int steps;
        const char* edit;
    };
    // Each click moves the percentage by 0.05. Changing direction restarts the percentage from 100
    // but keeps counting steps: "+++++-" gives 99.95 with 4 steps. Before any "&Zoom 100 %", the
    // edit shows "100". After one, it shows "+/-0".
    const Case cases[] = {
        {"untouched", "", 100.0, 0, "100"},
        {"five plus", "+++++", 100.25, 5, "5"},
        {"five plus then minus starts again from 100", "+++++-", 99.95, 4, "4"},
        {"one minus", "-", 99.95, -1, "-1"},
        {"minus then plus", "--+", 100.05, -1, "-1"},
        {"zoom 100 after fine zooming", "++++0", 100.0, 0, "+/-0"},
        {"plus after zoom 100 counts from one", "++++0+", 100.05, 1, "1"},
    };
    for (const auto& c : cases) {
        FineZoom zoom;
        for (const char* k = c.clicks; *k; ++k) {
            if (*k == '+')
                zoom.plus();
            else if (*k == '-')
                zoom.minus();
            else
                zoom.zoom100();
        }
        EXPECT_NEAR(zoom.percent(), c.percent, 1e-9) << c.label;
        EXPECT_EQ(zoom.steps(), c.steps) << c.label;
        EXPECT_EQ(zoom.editText(), c.edit) << c.label;
    }
}

TEST(ChartFineZoom, EightyClicksStopAtTheBoundsWhileTheCountGoesOn)
{
    FineZoom in;
    FineZoom out;
    for (int i = 0; i < 80; ++i) {
        in.plus();
        out.minus();
    }
    // The percentage stops at 102.05 and 97.95, 41 steps of 0.05, while steps and edit text go on
    // to ±80.
    EXPECT_NEAR(in.percent(), 102.05, 1e-9);
    EXPECT_EQ(in.editText(), "80");
    EXPECT_NEAR(out.percent(), 97.95, 1e-9);
    EXPECT_EQ(out.editText(), "-80");
    in.zoom100();
    EXPECT_EQ(in.editText(), "+/-0");
    EXPECT_EQ(in.steps(), 0);
    EXPECT_EQ(in.percent(), 100.0);
}

TEST(ChartPercentZoom, NarrowsAboveAndWidensBelowAHundred)
{
    const Viewport view{{10.0, 30.0}, {0.0, 200.0}};
    const auto same = percentZoom(view, 100.0);
    EXPECT_EQ(same.x.min, 10.0);
    EXPECT_EQ(same.y.max, 200.0);
    // Each end moves inward by span × (percent − 100) / 100. For the x span of 20 at 102.05, that
    // is 0.41, giving 10.41 and 29.59. The y span of 200 moves by 4.1.
    const auto in = percentZoom(view, 102.05);
    EXPECT_NEAR(in.x.min, 10.41, 1e-9);
    EXPECT_NEAR(in.x.max, 29.59, 1e-9);
    EXPECT_NEAR(in.y.min, 4.1, 1e-9);
    EXPECT_NEAR(in.y.max, 195.9, 1e-9);
    const auto out = percentZoom(view, 99.95);
    // Below 100 the ends move outward: 20 × 0.0005 = 0.01.
    EXPECT_NEAR(out.x.min, 9.99, 1e-9);
    EXPECT_NEAR(out.x.max, 30.01, 1e-9);
}

TEST(ChartDateLabel, BothFormats)
{
    const double lastOf2008 = at(2008, 12, 31, 23, 10);
    // Day.month.year with a space, or month/day/year with " - " before the time.
    EXPECT_EQ(dateLabel(lastOf2008, false), "31.12.2008 23:10");
    EXPECT_EQ(dateLabel(lastOf2008, true), "12/31/2008 - 23:10");
    EXPECT_EQ(dateLabel(at(2009, 1, 2, 3, 4), false), "02.01.2009 03:04");
    EXPECT_EQ(dateLabel(at(2009, 1, 2, 3, 4), true), "01/02/2009 - 03:04");
}

TEST(ChartAutoRange, CoversThePointsWithRoomForBarsAndMarks)
{
    const std::vector<ChartPoint> two{{100.0, 4.0, 0}, {102.0, 46.0, 0}};
    const auto v = autoRange(two);
    EXPECT_DOUBLE_EQ(v.x.min, 99.0);
    EXPECT_DOUBLE_EQ(v.x.max, 103.0);
    EXPECT_DOUBLE_EQ(v.y.min, 0.0);
    // The y range starts at 0, and 46 / 50 = 0.92. The x range of 100 to 102 gets one unit of room
    // on each side.
    EXPECT_DOUBLE_EQ(v.y.max, 50.0);   // 46 stands 8 % below the top

    const auto one = autoRange({{100.0, 0.0, 0}});
    EXPECT_LT(one.x.min, 100.0);
    EXPECT_GT(one.x.max, 100.0);
    EXPECT_EQ(one.y.min, 0.0);
    // A single point at y 0 still gets a y range of 0 to 1, and an x range around its x.
    EXPECT_EQ(one.y.max, 1.0);

    const auto none = autoRange({});
    // With no points at all, both spans are still non-empty.
    EXPECT_LT(none.x.min, none.x.max);
    EXPECT_LT(none.y.min, none.y.max);
}

TEST(ChartTicks, ValueStepsAreOneTwoFiveWithTheirDecimals)
{
    struct Case {
        const char* label;
        Span span;
        int maxTicks;
        std::vector<std::string> labels;
    };
    // Steps are 1, 2 or 5 times a power of ten, and labels carry the step's decimals. A span of
    // 0.13 with at most 8 ticks gets a step of 0.02 and seven labels. An empty span gives no
    // ticks.
    const Case cases[] = {
        {"rates", {0.0, 54.0}, 6, {"0", "10", "20", "30", "40", "50"}},
        {"doses", {0.0, 0.13}, 8, {"0.00", "0.02", "0.04", "0.06", "0.08", "0.10", "0.12"}},
        {"counts", {0.0, 65000.0}, 8, {"0", "10000", "20000", "30000", "40000", "50000", "60000"}},
        {"around zero", {-0.3, 0.3}, 3, {"-0.2", "0.0", "0.2"}},
        {"empty span", {5.0, 5.0}, 3, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        for (const auto& t : valueTicks(c.span, c.maxTicks))
            labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels) << c.label;
    }
}

TEST(ChartTicks, DateStepsAreReadableFromMinutesToYears)
{
    struct Case {
        const char* label;
        Span span;
        int maxTicks;
        const char* first;
        const char* last;
        std::size_t count;
    };
    const Case cases[] = {
        {"minutes", {at(2008, 2, 3, 10, 3), at(2008, 2, 3, 10, 58)}, 12, "03.02.2008 10:05", "03.02.2008 10:55", 11},
        {"quarter hours", {at(2008, 2, 3, 10, 3), at(2008, 2, 3, 12, 58)}, 12, "03.02.2008 10:15",
         "03.02.2008 12:45", 11},
        {"hours", {at(2008, 2, 3, 0, 30), at(2008, 2, 4, 0, 30)}, 12, "03.02.2008 02:00", "04.02.2008 00:00", 12},
        {"days", {at(2008, 11, 20, 12, 0), at(2008, 12, 1, 13, 0)}, 12, "21.11.2008 00:00", "01.12.2008 00:00", 11},
        {"weeks on Mondays", {at(2008, 1, 1, 0, 0), at(2008, 3, 20, 0, 0)}, 12, "07.01.2008 00:00",
         "17.03.2008 00:00", 11},
        {"months", {at(2008, 1, 15, 0, 0), at(2008, 11, 20, 0, 0)}, 12, "01.02.2008 00:00", "01.11.2008 00:00",
         10},
        {"quarters", {at(2006, 5, 15, 0, 0), at(2008, 11, 20, 0, 0)}, 12, "01.07.2006 00:00", "01.10.2008 00:00",
         10},
        {"years", {at(2001, 3, 5, 0, 0), at(2009, 7, 1, 0, 0)}, 10, "01.01.2002 00:00", "01.01.2009 00:00", 8},
        {"decades", {at(1950, 3, 5, 0, 0), at(2030, 7, 1, 0, 0)}, 10, "01.01.1960 00:00", "01.01.2030 00:00", 8},
    };
    for (const auto& c : cases) {
        const auto ticks = dateTicks(c.span, c.maxTicks, false);
        ASSERT_FALSE(ticks.empty()) << c.label;
        EXPECT_EQ(ticks.front().label, c.first) << c.label;
        EXPECT_EQ(ticks.back().label, c.last) << c.label;
        EXPECT_EQ(ticks.size(), c.count) << c.label;
        std::set<std::string> distinct;
        // Every tick lies inside the span, ticks strictly increase, and no two labels are the
        // same.
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].at, c.span.min) << c.label;
            EXPECT_LE(ticks[i].at, c.span.max) << c.label;
            if (i > 0) {
                EXPECT_GT(ticks[i].at, ticks[i - 1].at) << c.label;
            }
            distinct.insert(ticks[i].label);
        }
        EXPECT_EQ(distinct.size(), ticks.size()) << c.label;
    }
    const auto mdy = dateTicks({at(2008, 12, 31, 22, 58), at(2008, 12, 31, 23, 12)}, 3, true);
    ASSERT_FALSE(mdy.empty());
    EXPECT_EQ(mdy.back().label, "12/31/2008 - 23:10");
}

TEST(ChartTicks, NeverMoreThanAskedAndNeverTooFewOverEverySpan)
{
    // Spans from two minutes to eighty years, for axes of 4 to 30 labels: the
    // steps lie at most 3.5 apart (2 days to a week), so a span never gets
    // fewer than a quarter of the labels it has room for.
    const double start = at(2008, 11, 20, 12, 7);
    // The span grows by a factor of 1.37 per round, from 2 minutes up to 80 years.
    for (double minutes = 2.0; minutes < 80 * 365.25 * 1440; minutes *= 1.37) {
        for (int maxTicks : {4, 7, 12, 30}) {
            const Span span{start, start + minutes / 1440.0};
            const auto ticks = dateTicks(span, maxTicks, false);
            EXPECT_LE(static_cast<int>(ticks.size()), maxTicks) << minutes << " " << maxTicks;
            // This lower bound is checked only when there are at least as many minutes as allowed
            // ticks. For 30 ticks, at least 7 are needed, since 7 × 4 = 28 ≥ 26.
            if (minutes >= maxTicks) {
                EXPECT_GE(static_cast<int>(ticks.size()) * 4, maxTicks - 4) << minutes << " " << maxTicks;
            }
            const auto values = valueTicks({0.0, minutes}, maxTicks);
            EXPECT_LE(static_cast<int>(values.size()), maxTicks) << minutes << " " << maxTicks;
            // Value ticks must reach at least a fifth of the allowed number: for 30, at least 6.
            EXPECT_GE(static_cast<int>(values.size()) * 5, maxTicks) << minutes << " " << maxTicks;
        }
    }
}

TEST(ChartMarkText, ZeroPointHashHashHash)
{
    struct Case {
        double value;
        const char* text;
    };
    // At most three decimals, with trailing zeros dropped. Rounding goes to the nearest: 0.12351 →
    // 0.124. A tiny negative becomes "0", not "-0". 99999.9996 carries over to "100000".
    const Case cases[] = {{20.0, "20"},   {20.5, "20.5"},     {0.1234, "0.123"}, {0.12351, "0.124"},
                          {0.0004, "0"},  {-0.0004, "0"},     {-2.25, "-2.25"},  {1260.0, "1260"},
                          {0.001, "0.001"}, {99999.9996, "100000"}};
    for (const auto& c : cases)
        EXPECT_EQ(markText(c.value), c.text) << c.value;
}

TEST(ChartSaveNames, LastThreeCharactersReplaced)
{
    struct Case {
        const char* name;
        const char* ext;
        const char* expected;
    };
    // The last three characters are replaced whether or not a dot precedes them, so "abc" becomes
    // just "SVG". Shorter names get "." and the extension, and an empty name becomes "Chart." with
    // the extension.
    const Case cases[] = {
        {"QUIRN_2008_11_20_14-05-09.TXT", "BMP", "QUIRN_2008_11_20_14-05-09.BMP"},
        {"QUIRN_2008_11_20_14-05-09.TXT", "WMF", "QUIRN_2008_11_20_14-05-09.WMF"},
        {"Quirn.txt", "PNG", "Quirn.PNG"},
        {"abc", "SVG", "SVG"},
        {"ab", "BMP", "ab.BMP"},
        {"a", "WMF", "a.WMF"},
        {"", "BMP", "Chart.BMP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultSaveName(c.name, c.ext), c.expected) << c.name << " " << c.ext;
}

TEST(ChartLegend, LinesAndTheTenMinuteColourAgreeWithTheDrawing)
{
    const auto lines = legendLines();
    // There are 21 lines: the first 17 are compared exactly, spaces included, and the last must be
    // empty.
    ASSERT_EQ(lines.size(), 21u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 17);
    const std::vector<std::string> expected{
        "Colors :",        "",          "Week       red",       "Day          blue ", "Hour         green",
        "10 min.      magenta", "1   min       yellow", "Set/Tm.     black", "",   "Display can be ",
        "zoomed-unzoomed", "by using left mouse-", "button. ", "Display can be ", "moved by using right",
        "mouse-button.",   ""};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(lines.back(), "");
    // Ten-minute intervals are drawn magenta, and the legend says magenta.
    EXPECT_EQ(drawnRgb(rangeColour(tavrix::evaluation::kKindTenMinutes)), 0xFF00FFu);
}

} // namespace
