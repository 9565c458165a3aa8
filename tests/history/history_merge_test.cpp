// Imports into the history: overlapping downloads, the interval completed
// later, conflicts, re-imports, two detectors and the changes of
// daylight-saving time.
#include "history_fixture.h"

#include <set>

namespace {

using namespace tavrix;
using sim::Interval;
using sim::MemoryImage;
using test::utc;

// Minute intervals from 10:00 on 3 February 2025, `count` of them; the
// pulses of interval i are 20 + i % 7 unless `changed` says otherwise.
MemoryImage minutes(int count, std::uint32_t identity = 0x123456, int changedIndex = -1, std::uint32_t changed = 0)
{
    MemoryImage m(identity);
    m.time(0, 10, 3, 2, 25);
    m.interval(Interval::Minute);
    for (int i = 0; i < count; ++i)
        m.count(i == changedIndex ? changed : static_cast<std::uint32_t>(20 + i % 7));
    return m;
}

void expectSummary(const history::ImportResult& r, std::size_t added, std::size_t known, std::size_t completed,
                   std::size_t conflicts)
{
    // A fatal failure returns only from this helper. The counts are then not compared, but the
    // calling test carries on.
    ASSERT_FALSE(r.problem) << r.problem.text;
    EXPECT_EQ(r.summary.added, added);
    EXPECT_EQ(r.summary.known, known);
    EXPECT_EQ(r.summary.completed, completed);
    EXPECT_EQ(r.summary.conflicts, conflicts);
}

using Merge = test::HistoryFixture;

TEST_F(Merge, OverlappingDownloadsStoreEachIntervalOnce)
{
    expectSummary(importImage(minutes(30), "QUIRN_2025_02_03_10-31-00.DAT"), 30, 0, 0, 0);
    // The detector kept its memory: the later download repeats the first 30.
    expectSummary(importImage(minutes(50), "QUIRN_2025_02_03_10-51-00.DAT"), 20, 30, 0, 0);
    // The checks rely on rows coming in start order: front is the first minute from the first
    // download, and back is a minute that only the second download had.
    const auto rows = all();
    ASSERT_EQ(rows.size(), 50u);
    std::set<std::int64_t> starts;
    for (const auto& r : rows) {
        starts.insert(r.startUtc());
        EXPECT_EQ(r.endUtc() - r.startUtc(), 60);
        EXPECT_FALSE(r.conflict);
    }
    // Fifty distinct starts among fifty rows show that no interval was stored twice.
    EXPECT_EQ(starts.size(), 50u);
    EXPECT_EQ(rows.front().startUtc(), utc("2025-02-03T10:00:00Z"));
    EXPECT_EQ(rows.front().sourceFile, "QUIRN_2025_02_03_10-31-00.DAT");
    EXPECT_EQ(rows.back().sourceFile, "QUIRN_2025_02_03_10-51-00.DAT");
}

TEST_F(Merge, ReimportChangesNothing)
{
    expectSummary(importImage(minutes(40), "a.DAT"), 40, 0, 0, 0);
    // The CSV export serves as a snapshot of the whole store, compared again after the re-imports.
    const std::string before = exported(history::ExportFormat::Csv);
    expectSummary(importImage(minutes(40), "a.DAT"), 0, 40, 0, 0);
    // The same dump under another name is the same intervals too.
    expectSummary(importImage(minutes(40), "copy of a.DAT"), 0, 40, 0, 0);
    EXPECT_EQ(exported(history::ExportFormat::Csv), before);
}

// The first download came while an hour was running: the listing ends with
// the part counted so far, a broken interval right after its marker, which
// the evaluation marks as not terminated.
TEST_F(Merge, NotTerminatedIntervalTakesTheCompleteValuesLater)
{
    // Three full hours from 10:00, then a new hour marker with a broken record after it: the part
    // of the fourth hour counted so far.
    MemoryImage early(0x123456);
    early.time(0, 10, 3, 2, 25);
    early.interval(Interval::Hour);
    for (int i = 0; i < 3; ++i)
        early.count(1200);
    early.interval(Interval::Hour);
    early.broken(20, 400);
    MemoryImage later(0x123456);
    later.time(0, 10, 3, 2, 25);
    later.interval(Interval::Hour);
    for (int i = 0; i < 3; ++i)
        later.count(1200);
    later.count(1250);
    later.count(1190);

    // Four rows are added: the three hours and the partial one.
    expectSummary(importImage(early, "early.DAT"), 4, 0, 0, 0);
    auto rows = all();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[3].notTerminated);
    // The partial interval is stored with kind SetTime and the not-terminated flag, not as an
    // hour.
    EXPECT_EQ(rows[3].kind, history::Kind::SetTime);

    // One row is added (the fifth hour), three are known, and one is completed. The not-terminated
    // fourth row takes the full 1250 instead of being counted as a conflict.
    expectSummary(importImage(later, "later.DAT"), 1, 3, 1, 0);
    rows = all();
    ASSERT_EQ(rows.size(), 5u);
    const history::Interval& done = rows[3];
    // The fourth hour from 10:00 runs from 13:00 to 14:00, read as UTC because the fixture sets
    // that zone.
    EXPECT_EQ(done.startUtc(), utc("2025-02-03T13:00:00Z"));
    EXPECT_EQ(done.endUtc(), utc("2025-02-03T14:00:00Z"));
    EXPECT_FALSE(done.notTerminated);
    EXPECT_FALSE(done.conflict);
    EXPECT_EQ(done.kind, history::Kind::Hour);
    EXPECT_EQ(done.pulses, 1250u);
    EXPECT_EQ(done.sourceFile, "later.DAT");

    // The early dump imported once more changes nothing: the complete
    // interval stays.
    expectSummary(importImage(early, "early.DAT"), 0, 4, 0, 0);
    EXPECT_EQ(all()[3].pulses, 1250u);
}

TEST_F(Merge, DifferingValuesAreBothKeptAndTheLaterMarked)
{
    expectSummary(importImage(minutes(20), "first.DAT"), 20, 0, 0, 0);
    // Only interval 5 differs (99 against 25). Nothing is added, 19 rows are known and there is
    // one conflict, which is kept as an extra row beside the first.
    expectSummary(importImage(minutes(20, 0x123456, 5, 99), "second.DAT"), 0, 19, 0, 1);
    // A range with equal from and to picks every row starting at that instant, here the original
    // and its conflicting twin.
    const auto rows = all({utc("2025-02-03T10:05:00Z"), utc("2025-02-03T10:05:00Z"), std::nullopt});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].conflict);
    EXPECT_EQ(rows[0].pulses, 25u);
    EXPECT_EQ(rows[0].sourceFile, "first.DAT");
    EXPECT_TRUE(rows[1].conflict);
    EXPECT_EQ(rows[1].pulses, 99u);
    EXPECT_EQ(rows[1].sourceFile, "second.DAT");

    // Both dumps again: every interval known, the conflict not repeated.
    expectSummary(importImage(minutes(20, 0x123456, 5, 99), "second.DAT"), 0, 20, 0, 0);
    expectSummary(importImage(minutes(20), "first.DAT"), 0, 20, 0, 0);
    // The 20 intervals plus the single conflict row; the re-imports added neither.
    EXPECT_EQ(all().size(), 21u);

    // Charts and figures take the first values only.
    std::vector<history::Column> columns;
    // One column covering the minute 10:05:00 to 10:05:59 counts one interval, and its max is the
    // first value 25, not 99.
    ASSERT_FALSE(store->columns({utc("2025-02-03T10:05:00Z"), utc("2025-02-03T10:05:59Z"), std::nullopt},
                                history::Value::Counts, 1, columns));
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].intervals, 1u);
    EXPECT_EQ(columns[0].max, 25.0);
    std::vector<history::DetectorStats> stats;
    ASSERT_FALSE(store->stats(stats));
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].intervals, 20u);
    EXPECT_EQ(stats[0].conflicts, 1u);
}

TEST_F(Merge, TwoDetectorsAtTheSameTimesAreKeptApart)
{
    expectSummary(importImage(minutes(10, 0x111111), "one.DAT"), 10, 0, 0, 0);
    expectSummary(importImage(minutes(10, 0x222222), "two.DAT"), 10, 0, 0, 0);
    const auto rows = all();
    ASSERT_EQ(rows.size(), 20u);
    // With equal starts the two detectors' rows alternate, so rows[0] and rows[1] come from
    // different detectors.
    const std::string first = rows[0].detector;
    const std::string second = rows[1].detector;
    EXPECT_NE(first, second);
    // The third member of Range filters by detector.
    EXPECT_EQ(all({std::nullopt, std::nullopt, first}).size(), 10u);
    std::vector<history::DetectorStats> stats;
    ASSERT_FALSE(store->stats(stats));
    ASSERT_EQ(stats.size(), 2u);
    for (const auto& s : stats) {
        EXPECT_EQ(s.intervals, 10u);
        EXPECT_EQ(s.firstUtc, utc("2025-02-03T10:00:00Z"));
        // lastUtc is 10:10, the end of the tenth minute, not its start.
        EXPECT_EQ(s.lastUtc, utc("2025-02-03T10:10:00Z"));
    }
}

// The detector's clock has no zone. Each case: hourly intervals around a
// change in Berlin, with or without the detector's clock set again.
struct ZoneCase {
    // Also used as the test's name by the instantiation's name generator.
    const char* name;
    std::vector<std::pair<int, int>> clock;   // (hour the time record sets, hourly intervals after it)
    int day, month;
    std::vector<const char*> starts;          // UTC
    std::vector<int> offsets;                 // hours
};

class DaylightSaving : public test::HistoryFixture, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(DaylightSaving, IntervalsNeverCollide)
{
    // Destroyed before the fixture's own UTC scope, so the zones are restored in reverse order.
    const test::ZoneScope berlin("Europe/Berlin");
    const ZoneCase& c = GetParam();
    MemoryImage m(0x123456);
    m.interval(Interval::Hour);
    // Each pair writes a time record and then that many hourly counts. A second pair models the
    // detector's clock being set again.
    for (const auto& [hour, count] : c.clock) {
        m.time(0, hour, c.day, c.month, 25);
        for (int i = 0; i < count; ++i)
            m.count(static_cast<std::uint32_t>(1000 + i));
    }
    const auto listing = sim::listingText(m);
    const auto first = importListing(listing, "dst.DAT");
    ASSERT_FALSE(first.problem) << first.problem.text;
    // Every hour must be a distinct instant. If two local times were mapped to one UTC start, the
    // second would come back as known or as a conflict.
    EXPECT_EQ(first.summary.added, c.starts.size());
    const auto rows = all();
    ASSERT_EQ(rows.size(), c.starts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(history::isoUtc(rows[i].startUtc()), c.starts[i]) << i;
        EXPECT_EQ(rows[i].utcOffset, c.offsets[i] * 3600) << i;
    }
    // The same dump again, later in the year: the same instants.
    expectSummary(importListing(listing, "dst.DAT"), 0, c.starts.size(), 0, 0);
}

// For example, in AutumnClockSetBack the clock is set to 01:00 on 26 October, so its hours 01:00
// and 02:00 are CEST, 23:00Z and 00:00Z. It is then set back to 02:00, and 02:00 and 03:00 are
// CET, 01:00Z and 02:00Z. In AutumnClockLeft the third hour reads 03:00, taken as CET, 02:00Z, so
// 01:00Z stays empty.
INSTANTIATE_TEST_SUITE_P(
    Berlin, DaylightSaving,
    ::testing::Values(
        ZoneCase{"AutumnClockSetBack", {{1, 2}, {2, 2}}, 26, 10,
                 {"2025-10-25T23:00:00Z", "2025-10-26T00:00:00Z", "2025-10-26T01:00:00Z", "2025-10-26T02:00:00Z"},
                 {2, 2, 1, 1}},
        ZoneCase{"AutumnClockLeft", {{1, 4}}, 26, 10,
                 {"2025-10-25T23:00:00Z", "2025-10-26T00:00:00Z", "2025-10-26T02:00:00Z", "2025-10-26T03:00:00Z"},
                 {2, 2, 1, 1}},
        ZoneCase{"SpringClockLeft", {{0, 5}}, 30, 3,
                 {"2025-03-29T23:00:00Z", "2025-03-30T00:00:00Z", "2025-03-30T01:00:00Z", "2025-03-30T02:00:00Z",
                  "2025-03-30T03:00:00Z"},
                 {1, 1, 1, 1, 1}},
        ZoneCase{"SpringClockSetForward", {{0, 2}, {3, 2}}, 30, 3,
                 {"2025-03-29T23:00:00Z", "2025-03-30T00:00:00Z", "2025-03-30T01:00:00Z", "2025-03-30T02:00:00Z"},
                 {1, 1, 2, 2}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Merge, LiveRecordsHaveTheirOwnKind)
{
    const auto end = std::chrono::system_clock::time_point(std::chrono::seconds(utc("2025-02-03T12:00:10Z")));
    // Each record gives the detector text, the end time, a duration of 10 seconds and a pulse
    // count, so the first one spans 12:00:00 to 12:00:10.
    const std::vector<history::LiveRecord> records{{"123456", end, 10, 5},
                                                   {"123456", end + std::chrono::seconds(10), 10, 7}};
    expectSummary(store->addLiveRecords(records), 2, 0, 0, 0);
    // The same records again are all recognised as known.
    expectSummary(store->addLiveRecords(records), 0, 2, 0, 0);
    const auto rows = all();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, history::Kind::Live);
    EXPECT_EQ(rows[0].startUtc(), utc("2025-02-03T12:00:00Z"));
    // 5 pulses in 10 s give 0.5 cps and 30 cpm, and the dose rate is cpm divided by 138.3.
    EXPECT_DOUBLE_EQ(rows[0].cps, 0.5);
    EXPECT_DOUBLE_EQ(rows[0].cpm, 30.0);
    EXPECT_NEAR(rows[0].usvh, 30.0 / 138.3, 1e-6);
}

TEST_F(Merge, ImportFileEvaluatesTheListingWithoutWritingBesideIt)
{
    const std::string listing = sim::listingText(minutes(12));
    // The listing is written into the history's own folder, so any stray output of the evaluation
    // would show up in the directory count below.
    test::writeFile(dir.path() / "QUIRN_2025_02_03_10-13-00.DAT", listing);
    const auto r = store->importFile(dir.path() / "QUIRN_2025_02_03_10-13-00.DAT");
    expectSummary(r, 12, 0, 0, 0);
    EXPECT_EQ(all().front().dumpHash, history::dumpHash(listing));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // The listing and the history with its two companions, nothing else.
    EXPECT_LE(files, 4u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Quirn.txt"));

    test::writeFile(dir.path() / "notes.txt", "no listing here\n");
    const auto bad = store->importFile(dir.path() / "notes.txt");
    // A file with no listing and a file that does not exist are both reported as Unreadable, and
    // neither adds rows.
    EXPECT_EQ(bad.problem.status, history::Status::Unreadable);
    const auto missing = store->importFile(dir.path() / "absent.DAT");
    EXPECT_EQ(missing.problem.status, history::Status::Unreadable);
    EXPECT_EQ(all().size(), 12u);
}

} // namespace
