// A day in virtual time: 10-second records, the detector pulled out every
// hour for five minutes and plugged in again. Every record sent while it is
// there is logged; each pull is told once as lost and once as back; the
// process does not grow (label "slow": about two minutes).
#include "watch_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    for (int hour = 0; hour < 24; ++hour) {
        const auto h = start + std::chrono::hours(hour);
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
