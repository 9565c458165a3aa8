// Reading the history: exports against golden files, the per-column
// aggregates of charts, the figures per detector, times and switches.
#include "golden_text.h"
#include "history_fixture.h"

#include "history/history_settings.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "test_paths.h"

namespace {

using namespace tavrix;
using sim::Interval;
using sim::MemoryImage;
using test::utc;

void expectGolden(const std::string& name, const std::string& actual)
{
    // Golden files are read from the source tree, not from the build folder.
    test::expectGolden(std::filesystem::path(test::sourceDir()) / "tests/history/golden" / name, actual);
}

// A small history of everything an export shows: two detectors, an
// interval cut short, an overflow, a conflict, live records; in Berlin's
// summer time.
class Export : public test::HistoryFixture {
protected:
    // Constructed after the base's UTC scope and before SetUp runs, so every import in SetUp reads
    // local times as Berlin summer time.
    test::ZoneScope berlin{"Europe/Berlin"};

    void SetUp() override
    {
        HistoryFixture::SetUp();
        MemoryImage a(0x123456);
        a.time(55, 9, 14, 6, 25);
        a.interval(Interval::Minute);
        a.count(21);
        a.count(19);
        a.interval(Interval::TenMinutes);
        a.broken(3, 70);
        a.overflow();
        a.count(60000);
        a.count(240);
        // A fatal failure ends SetUp, and gtest then skips the test body.
        ASSERT_FALSE(importImage(a, "QUIRN_2025_06_14_10-30-00.DAT").problem);
        // The same start with the second minute at 23 instead of 19 adds a conflict row to the
        // export.
        MemoryImage changed(0x123456);
        changed.time(55, 9, 14, 6, 25);
        changed.interval(Interval::Minute);
        changed.count(21);
        changed.count(23);
        ASSERT_FALSE(importImage(changed, "QUIRN_2025_06_14_11-00-00.DAT").problem);
        MemoryImage b(0x654321);
        b.time(0, 8, 14, 6, 25);
        b.interval(Interval::Hour);
        b.count(1180);
        b.count(1230);
        // The quotes and comma in the name exercise the escaping of the source column in CSV and
        // JSON.
        ASSERT_FALSE(importImage(b, "other \"detector\", copy.DAT").problem);
        const auto end = std::chrono::system_clock::time_point(std::chrono::seconds(utc("2025-06-14T09:00:10Z")));
        const history::LiveRecord live{"123456", end, 10, 4};
        // {&live, 1} passes a one-element view of the single record.
        ASSERT_FALSE(store->addLiveRecords({&live, 1}).problem);
    }
};

TEST_F(Export, CsvAndJsonLinesAsGolden)
{
    expectGolden("export.csv", exported(history::ExportFormat::Csv));
    expectGolden("export.jsonl", exported(history::ExportFormat::JsonLines));
}

TEST_F(Export, RangeAndDetectorChooseTheRows)
{
    // 09:56 to 09:57 local summer time are 07:56 to 07:57 UTC.
    const history::Range range{utc("2025-06-14T07:56:00Z"), utc("2025-06-14T07:57:00Z"), std::string("123456")};
    expectGolden("export_range.csv", exported(history::ExportFormat::Csv, range));
}

TEST_F(Export, NumbersKeepTheirPointInAnyLocale)
{
    // These locales write a decimal comma. Any that is not installed makes setlocale return null
    // and is skipped.
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    const std::string plain = exported(history::ExportFormat::Csv);
    for (const char* name : locales) {
        if (!std::setlocale(LC_ALL, name))
            continue;
        EXPECT_EQ(exported(history::ExportFormat::Csv), plain) << name;
    }
    // The C locale is restored so that later tests in the process are not affected.
    std::setlocale(LC_ALL, "C");
}

using Columns = test::HistoryFixture;

// One-minute rows over 60 days, pulses following a pattern; the columns
// from the hourly aggregates must equal the columns counted row by row.
TEST_F(Columns, AggregatesEqualTheRowsAtEveryScale)
{
    std::vector<history::Interval> rows;
    const std::int64_t t0 = utc("2025-01-01T00:00:00Z");
    // 60 days of 1440 minutes give 86400 rows.
    for (int i = 0; i < 60 * 24 * 60; ++i) {
        history::Interval in;
        in.detector = "123456";
        in.startLocal = t0 + 60LL * i;
        in.endLocal = in.startLocal + 60;
        // (i * 7919) % 31 spreads the pulses over 10 to 40, so min, max and mean differ from
        // column to column.
        in.pulses = static_cast<std::uint32_t>(10 + (i * 7919) % 31);
        in.cps = in.pulses / 60.0;
        in.cpm = in.pulses;
        in.usvh = in.cpm / 138.3;
        in.sourceFile = "synthetic";
        rows.push_back(in);
    }
    ASSERT_FALSE(store->importIntervals(rows).problem);

    struct Case { std::int64_t from, to; int n; };
    const Case cases[] = {
        {t0, t0 + 60LL * 86400 - 1, 30},                 // two days a column: the hourly aggregates
        {t0, t0 + 60LL * 86400 - 1, 60},                 // a day a column
        {t0 + 1800, t0 + 40LL * 86400 + 1799, 20},       // hours cut at both ends
        {t0 + 86400, t0 + 86400 + 3599, 60},             // an hour in minutes: the rows
        {t0 + 86400, t0 + 86400 + 3599, 7},              // uneven columns
    };
    for (const Case& c : cases) {
        std::vector<history::Column> columns;
        ASSERT_FALSE(store->columns({c.from, c.to, std::nullopt}, history::Value::Counts, c.n, columns));
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(c.n));
        const std::int64_t span = c.to - c.from + 1;
        std::vector<std::size_t> n(c.n);
        std::vector<double> lo(c.n, 1e9), hi(c.n, -1e9), sum(c.n, 0.0);
        for (const auto& r : rows) {
            if (r.startUtc() < c.from || r.startUtc() > c.to)
                continue;
            // Whole hours belong to the column their start falls in.
            const bool wholeHours = span / c.n >= 86400;
            const std::int64_t h = r.startUtc() / 3600 * 3600;
            const bool inner = h >= c.from && h + 3599 <= c.to;
            const std::int64_t at = wholeHours && inner ? h : r.startUtc();
            // For example, in the third case the span is 40 days (3456000 s) over 20 columns. A
            // row at t0 + 1800 has its hour start at t0, before from, so it keeps its own start
            // and lands in k = 0.
            const auto k = static_cast<std::size_t>((at - c.from) * c.n / span);
            ++n[k];
            lo[k] = std::min(lo[k], static_cast<double>(r.pulses));
            hi[k] = std::max(hi[k], static_cast<double>(r.pulses));
            sum[k] += r.pulses;
        }
        for (int k = 0; k < c.n; ++k) {
            const auto& col = columns[static_cast<std::size_t>(k)];
            ASSERT_EQ(col.intervals, n[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(col.min, lo[static_cast<std::size_t>(k)]);
            EXPECT_EQ(col.max, hi[static_cast<std::size_t>(k)]);
            EXPECT_NEAR(col.mean, sum[static_cast<std::size_t>(k)] / static_cast<double>(n[static_cast<std::size_t>(k)]), 1e-9);
        }
        EXPECT_EQ(columns.front().fromUtc, c.from);
        // The columns cover [from, to + 1), because to is inclusive.
        EXPECT_EQ(columns.back().toUtc, c.to + 1);
    }
}

TEST_F(Columns, StatsFindGapsAndTheLargestDoseRate)
{
    std::vector<history::Interval> rows;
    const std::int64_t t0 = utc("2025-01-01T00:00:00Z");
    // Hours on 1 and 2 January, a pause of three days, hours on 6 January,
    // a pause of exactly a day (no gap), hours on 7 and 8 January.
    for (std::int64_t start : {t0, t0 + 86400, t0 + 5 * 86400, t0 + 7 * 86400 - 3600}) {
        for (int h = 0; h < 23; ++h) {
            history::Interval in;
            in.detector = "123456";
            in.startLocal = start + 3600LL * h;
            in.endLocal = in.startLocal + 3600;
            in.kind = history::Kind::Hour;
            // Only hour 7 of 6 January gets 1.1; every other hour has 0.1.
            in.usvh = 0.1 + (start == t0 + 5 * 86400 && h == 7 ? 1.0 : 0.0);
            rows.push_back(in);
        }
    }
    ASSERT_FALSE(store->importIntervals(rows).problem);
    std::vector<history::DetectorStats> stats;
    ASSERT_FALSE(store->stats(stats));
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].intervals, 92u);
    EXPECT_EQ(stats[0].firstUtc, t0);
    EXPECT_EQ(stats[0].gapsOverDay, 1u);
    EXPECT_DOUBLE_EQ(stats[0].maxUsvh, 1.1);
    EXPECT_EQ(stats[0].maxUsvhAtUtc, t0 + 5 * 86400 + 7 * 3600);
}

TEST(HistoryTime, IsoTextsBothWays)
{
    struct Case { const char* text; std::optional<const char*> utc; };
    // An offset is subtracted to reach UTC: 03:00 at +02:00 is 01:00Z, and 03:00:30 at -01:30 is
    // 04:30:30Z. 2024 is a leap year, so 29 February parses there, but not in 2025.
    const Case cases[] = {
        {"2025-03-30T01:00:00Z", "2025-03-30T01:00:00Z"},
        {"2025-03-30", "2025-03-30T00:00:00Z"},
        {"2025-03-30T03:00+02:00", "2025-03-30T01:00:00Z"},
        {"2025-03-30 03:00:30-01:30", "2025-03-30T04:30:30Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-01-01T24:00", std::nullopt},
        {"2025-01-01T10", std::nullopt},
        {"2025-01-01Zx", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = history::parseTime(c.text);
        ASSERT_EQ(parsed.has_value(), c.utc.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(history::isoUtc(*parsed), *c.utc) << c.text;
        }
    }
}

TEST(HistoryPath, FollowsTheDataFolder)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/data/here", 1);
    // An absolute XDG_DATA_HOME is used as the base folder, with tavrix/history.sqlite3 beneath
    // it.
    EXPECT_EQ(history::defaultHistoryPath(), "/data/here/tavrix/history.sqlite3");
    ::setenv("XDG_DATA_HOME", "relative", 1);   // not absolute: ignored, as the XDG rules say
    ::setenv("HOME", "/home/someone", 1);
    // With the relative value ignored, the path falls back to HOME/.local/share.
    EXPECT_EQ(history::defaultHistoryPath(), "/home/someone/.local/share/tavrix/history.sqlite3");
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(HistorySettings, DefaultsAndStoredValues)
{
    test::TempDir dir;
    auto registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    ASSERT_TRUE(registry);
    auto s = history::readHistorySettings(*registry);
    // Without a stored key, Calculate defaults to on and Live to off.
    EXPECT_TRUE(s.calculate);
    EXPECT_FALSE(s.live);
    auto key = registry->openKey(history::kHistoryKeyPath, platform::Registry::Open::Create);
    ASSERT_TRUE(key);
    struct Case { std::uint32_t calculate, live; bool wantCalculate, wantLive; };
    // Any nonzero DWORD reads as true, so 7 and 2 both turn their switch on.
    for (const Case& c : {Case{0, 1, false, true}, Case{1, 0, true, false}, Case{7, 2, true, true}}) {
        ASSERT_TRUE(key->writeDword("Calculate", c.calculate));
        ASSERT_TRUE(key->writeDword("Live", c.live));
        s = history::readHistorySettings(*registry);
        EXPECT_EQ(s.calculate, c.wantCalculate);
        EXPECT_EQ(s.live, c.wantLive);
    }
    // A value of the wrong type keeps the default.
    ASSERT_TRUE(key->writeText("Live", "1"));
    EXPECT_FALSE(history::readHistorySettings(*registry).live);
}

} // namespace
