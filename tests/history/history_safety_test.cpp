// The history under stress: writers side by side, a damaged file, a full
// disk.
#include "full_disk_vfs.h"
#include "history_fixture.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

using namespace tavrix;
using test::utc;

// `count` one-minute rows of a detector from `start` on.
std::vector<history::Interval> rows(const std::string& detector, std::int64_t start, int count,
                                    const std::string& source = "bench.DAT")
{
    // Row i runs from start + 60*i to 60 s later, so start S with count 3 gives S..S+60,
    // S+60..S+120 and S+120..S+180, and two calls whose starts differ by 60*count seconds adjoin
    // without overlap.
    std::vector<history::Interval> out;
    for (int i = 0; i < count; ++i) {
        history::Interval in;
        in.detector = detector;
        in.startLocal = start + 60LL * i;
        in.endLocal = in.startLocal + 60;
        // Pulses cycle through 15..25 by i % 11, so rows 0 and 11 both get 15; cpm equals pulses
        // because each row spans exactly one minute, and cps is pulses over 60, e.g. 15 gives
        // 0.25.
        in.pulses = static_cast<std::uint32_t>(15 + i % 11);
        in.cpm = in.pulses;
        in.cps = in.pulses / 60.0;
        // Derived from cpm by a fixed divisor, e.g. 15 cpm gives about 0.108.
        in.usvh = in.cpm / 138.3;
        // Every row gets the same dump hash; only the source name can differ between calls.
        in.sourceFile = source;
        in.dumpHash = "0123456789abcdef";
        out.push_back(in);
    }
    return out;
}

using Safety = test::HistoryFixture;

// Quirnwatch adding live records while Quirndesk imports: separate
// connections, each waiting its turn; nothing lost.
TEST_F(Safety, ConcurrentWritersLoseNothing)
{
    // Each importer writes 40 batches of 250 rows, 10000 per detector; batch b starts 60*250*b
    // seconds after the first, so batches adjoin and the final count must be exactly 10000.
    constexpr int kBatches = 40;
    constexpr int kPerBatch = 250;
    // Atomic because all three threads increment it.
    std::atomic<int> failures{0};
    auto importer = [&](const std::string& detector) {
        // Each thread opens its own store on the same file, so the writers contend for the file
        // through separate connections instead of sharing one object; a failed open counts as a
        // failure.
        auto own = history::HistoryStore::open(file());
        if (own.problem) {
            ++failures;
            return;
        }
        for (int b = 0; b < kBatches; ++b) {
            const auto batch = rows(detector, utc("2024-01-01T00:00:00Z") + 60LL * kPerBatch * b, kPerBatch);
            if (own.store->importIntervals(batch).problem)
                ++failures;
        }
    };
    auto live = [&] {
        auto own = history::HistoryStore::open(file());
        if (own.problem) {
            ++failures;
            return;
        }
        // The live records lie months after the imported ones, under their own detector name, so
        // they cannot collide with them.
        const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(utc("2024-06-01T00:00:00Z")));
        for (int i = 0; i < 400; ++i) {
            // Each record's time is 10 s after the previous one, so the 400 records have 400
            // distinct times.
            const history::LiveRecord record{"live", t0 + std::chrono::seconds(10 * i), 10, 3};
            // A span of one record: every live record is a separate write that must fit between
            // the importers' batches.
            if (own.store->addLiveRecords({&record, 1}).problem)
                ++failures;
        }
    };
    // All three writers run at the same time.
    std::thread a(importer, "111111"), b(importer, "222222"), c(live);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<history::DetectorStats> stats;
    // Read back through the fixture's store after all threads have joined, so it sees every
    // committed row.
    ASSERT_FALSE(store->stats(stats));
    // The assertions below expect the two imported detectors first and the live one last.
    ASSERT_EQ(stats.size(), 3u);
    // 40 * 250 = 10000 rows for each importer.
    EXPECT_EQ(stats[0].intervals, static_cast<std::size_t>(kBatches * kPerBatch));
    EXPECT_EQ(stats[1].intervals, static_cast<std::size_t>(kBatches * kPerBatch));
    EXPECT_EQ(stats[2].detector, "live");
    EXPECT_EQ(stats[2].intervals, 400u);
}

// Ways a history file can be damaged; each is reported and left unchanged.
struct Damage {
    // The name becomes the test's suffix through the name generator below; spoil edits the file's
    // bytes in place.
    const char* name;
    void (*spoil)(std::string& bytes);
};

class DamagedFile : public test::HistoryFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsReportedAndNeverModified)
{
    // 500 rows give the file real content before it is spoilt.
    ASSERT_FALSE(store->importIntervals(rows("123456", utc("2025-01-01T00:00:00Z"), 500)).problem);
    store.reset();   // checkpoints and removes the log
    // The store is already closed here, so the bytes read are the complete file.
    std::string bytes = test::readFile(file());
    GetParam().spoil(bytes);
    test::writeFile(file(), bytes);

    // Both access modes must refuse the file the same way, and the message must tell the user to
    // move it aside.
    for (auto access : {history::Access::ReadWrite, history::Access::ReadOnly}) {
        auto opened = history::HistoryStore::open(file(), access);
        EXPECT_FALSE(opened.store);
        EXPECT_EQ(opened.problem.status, history::Status::Damaged);
        EXPECT_NE(opened.problem.text.find("Move it aside"), std::string::npos) << opened.problem.text;
    }
    // The file must be byte for byte as spoilt after both attempts, and no write-ahead log may
    // have been started beside it.
    EXPECT_EQ(test::readFile(file()), bytes);
    EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
}

// The generator returns Damage::name, so a case is reported as e.g.
// Spoilt/DamagedFile.IsReportedAndNeverModified/Truncated.
INSTANTIATE_TEST_SUITE_P(
    Spoilt, DamagedFile,
    ::testing::Values(Damage{"HeaderOverwritten", [](std::string& b) { b.replace(0, 16, "not a history!!!"); }},
                      Damage{"PageSizeBroken", [](std::string& b) { b[16] = 0x01; b[17] = 0x23; }},
                      Damage{"Truncated", [](std::string& b) { b.resize(b.size() / 3); }},
                      Damage{"TextFile", [](std::string& b) { b = "detector,start\r\n123456,2025\r\n"; }}),
    [](const auto& param) { return std::string(param.param.name); });

// A valid SQLite database holding someone else's table must be reported as damaged, and no table
// of the history may be added to it.
TEST_F(Safety, AnotherProgramsDatabaseIsLeftAlone)
{
    // Releases the fixture's connection before its file is removed.
    store.reset();
    std::filesystem::remove(file());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string bytes = test::readFile(file());
    auto opened = history::HistoryStore::open(file());
    EXPECT_EQ(opened.problem.status, history::Status::Damaged);
    // Byte-identical: opening it must not have written anything.
    EXPECT_EQ(test::readFile(file()), bytes);
}

TEST_F(Safety, FullDiskTakesTheImportBackWhole)
{
    // 1000 rows that the full-disk import below partly repeats.
    ASSERT_FALSE(store->importIntervals(rows("123456", utc("2025-01-01T00:00:00Z"), 1000)).problem);
    // The CSV export is the baseline that must survive the failed import unchanged.
    const std::string before = exported(history::ExportFormat::Csv);
    store.reset();
    {
        // A few pages go to the log, then the disk is full.
        const test::FullDiskVfs full(8);
        // Declared after the full-disk object, so it is destroyed first when the block ends.
        auto opened = history::HistoryStore::open(file());
        ASSERT_FALSE(opened.problem) << opened.problem.text;
        // 20000 rows from the same start: the first 1000 match the rows already stored.
        const auto r = opened.store->importIntervals(rows("123456", utc("2025-01-01T00:00:00Z"), 20000, "big.DAT"));
        EXPECT_EQ(r.problem.status, history::Status::Full);
        EXPECT_NE(r.problem.text.find("disk is full"), std::string::npos) << r.problem.text;
        // Nothing added: the whole import is taken back, not only its unwritten part.
        EXPECT_EQ(r.summary.added, 0u);
        // Proves the disk-full path was actually hit.
        EXPECT_GT(full.refused(), 0);
    }
    // Reopened outside the block, with normal room.
    store = open();
    EXPECT_EQ(exported(history::ExportFormat::Csv), before);
    // With room again the same import goes through.
    const auto again = store->importIntervals(rows("123456", utc("2025-01-01T00:00:00Z"), 20000, "big.DAT"));
    ASSERT_FALSE(again.problem) << again.problem.text;
    // 20000 - 1000 = 19000 new rows; the 1000 with the same detector and start count as known
    // although their source file differs.
    EXPECT_EQ(again.summary.added, 19000u);
    EXPECT_EQ(again.summary.known, 1000u);
}

} // namespace
