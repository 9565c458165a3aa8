// A day in virtual time: 10-second records, the detector pulled out every
// hour for five minutes and plugged in again, and every fourth hour the
// log's disk full for ten minutes. Every record sent while the detector is
// there is logged, whole and in order, those of a full disk once it has room
// again; each pull and each full disk is told once, and once more when it is
// over; the process does not grow (label "slow": about two minutes).
#include "watch_fixture.h"

#include "file_faults.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;

long residentKiB()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The store in memory where the machine has /dev/shm: each pass writes its
// heartbeat, and a day has 432,000 passes.
struct MemoryFolder {
    MemoryFolder()
    {
        char pattern[] = "/dev/shm/tavrix-soak-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(pattern))
            path = pattern;
    }
    ~MemoryFolder()
    {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    std::filesystem::path path;
};

TEST_F(WatchTest, ADayWithTheDetectorPulledEveryHourLosesOnlyWhatItSentWhileAway)
{
    MemoryFolder memory;
    if (!memory.path.empty())
        registry = openTestStore((memory.path / "store.sqlite3").string());
    ASSERT_TRUE(registry);
    started("1", "1");   // 10 s, the CSV log: one row per record
    const auto start = pluggedInAt;
    auto until = [this](platform::Clock::TimePoint t) {
        while (clock.now() < t)
            ASSERT_TRUE(service->workerTurn());
    };
    // The detector's records end every 10 s from its start; pulled at
    // hh:30:05 and back at hh:35:05, it loses the 30 that end in between.
    long residentAfterFirstHours = 0;
    int fullDisks = 0;
    for (int hour = 0; hour < 24; ++hour) {
        const auto h = start + std::chrono::hours(hour);
        if (hour % 4 == 2) {
            until(h + 10min);
            FullDiskFileCalls full;
            until(h + 20min);
            ++fullDisks;
        }
        until(h + 30min + 5s);
        pull();
        until(h + 35min + 5s);
        plugIn();
        if (hour == 1)
            residentAfterFirstHours = residentKiB();
    }
    until(start + 24h);
    // The record ending at the day's end arrives a character time later.
    until(start + 24h + 500ms);

    const int expected = 24 * (360 - 30);
    const std::string csv = readFile(logPath() + ".csv");
    const long rows = std::count(csv.begin(), csv.end(), '\n') - 1;
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(csv.find("Ung"), std::string::npos) << "no record rejected";
    // Whole rows only, and in the order of their time stamps.
    std::istringstream lines(csv);
    std::string line, previous;
    std::getline(lines, line);   // the header
    int row = 0;
    while (std::getline(lines, line)) {
        ++row;
        ASSERT_EQ(std::count(line.begin(), line.end(), ';'), 10) << "row " << row << ": " << line;
        const auto fields = [&line] {
            std::vector<std::string> f;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, ';');)
                f.push_back(field);
            return f;
        }();
        ASSERT_GE(fields.size(), 6u);
        EXPECT_LE(previous, fields[5]) << "row " << row << " out of order";   // RES_TS
        previous = fields[5];
    }
    EXPECT_EQ(eventsContaining("Fehler beim Schreiben der Logdatei"), static_cast<std::size_t>(fullDisks));
    EXPECT_EQ(eventsContaining("aufbewahrte Datens"), static_cast<std::size_t>(fullDisks));
    EXPECT_EQ(eventsContaining("Verbindung zum Detektor verloren"), 24u);
    EXPECT_EQ(eventsContaining("Verbindung zum Detektor wiederhergestellt"), 24u);
    EXPECT_EQ(eventsContaining("Keine Daten vom Detektor"), 0u);
    // Nothing kept per pass or per record: a few MiB of allocator and store
    // cache at most.
    const long grown = residentKiB() - residentAfterFirstHours;
    EXPECT_LT(grown, 4 * 1024) << "KiB grown over 22 hours";
    service.reset();
    registry.reset();   // before its folder goes
}

} // namespace
} // namespace tavrix::test
