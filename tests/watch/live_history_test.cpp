// Quirnwatch's cyclic records into the history: each one there as a live
// interval, a history that cannot take them said once while the log goes
// on, and no lock of the service held while the history writes.
#include "watch_fixture.h"

#include "watch/service_note.h"
#include "watch_history/history_feed.h"

#include <future>

namespace {

using namespace tavrix;
using platform::ServiceState;
using test::readFile;
using test::writeFile;

// Worker turns until the next record was handled: its time stamp moves.
void nextRecord(watch::QuirnService& service)
{
    // Up to 600 worker turns, each of which must succeed, until RES_TS changes; an unchanged stamp
    // fails the test.
    const auto before = service.values().RES_TS;
    for (int i = 0; i < 600 && service.values().RES_TS == before; ++i)
        ASSERT_TRUE(service.workerTurn());
    ASSERT_NE(service.values().RES_TS, before) << "no record";
}

int eventsWith(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    // Counts the lines that contain the text, not the number of times it occurs.
    for (const auto& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

class LiveHistory : public test::WatchTest {
protected:
    watch::ServiceNote note;

    void start(watch::LiveHistory& history)
    {
        requests("3", "1", logPath(), "1");
        // The note and the history are passed through the context, so the test can read what the
        // service wrote to them.
        service = std::make_unique<watch::QuirnService>(
            watch::ServiceContext{*registry, ports, clock, events, {}, false, nullptr, &note, &history});
        service->ServiceMain();
        ASSERT_EQ(service->status().state, ServiceState::Running);
    }
    std::vector<history::Interval> stored(const std::filesystem::path& file)
    {
        // Each call opens the file anew, read-only; a failed open or read is reported as a test
        // failure and gives no rows.
        auto opened = history::HistoryStore::open(file, history::Access::ReadOnly);
        EXPECT_FALSE(opened.problem) << opened.problem.text;
        std::vector<history::Interval> rows;
        if (opened.store) {
            EXPECT_FALSE(opened.store->intervals({}, rows));
        }
        return rows;
    }
};

TEST_F(LiveHistory, EveryCyclicRecordIsALiveInterval)
{
    const auto file = dir.path() / "data" / "history.sqlite3";
    watch::HistoryFeed feed(file);
    start(feed);
    std::vector<std::string> pulses;
    for (int i = 0; i < 3; ++i) {
        nextRecord(*service);
        pulses.push_back(service->values().RES_PULSES);
    }
    const auto rows = stored(file);
    // One row for each of the three records handled.
    ASSERT_EQ(rows.size(), 3u);
    const auto& last = rows.back();
    EXPECT_EQ(last.detector, watch::kLiveDetector);
    EXPECT_EQ(last.kind, history::Kind::Live);
    EXPECT_EQ(std::to_string(last.pulses), pulses.back());
    // A row spans exactly the record's interval in seconds and ends at the virtual wall clock's
    // current second.
    EXPECT_EQ(last.endUtc() - last.startUtc(), std::stol(service->values().RES_INTERVALL));
    EXPECT_EQ(last.endUtc(), std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count());
    // Start times strictly increase, so no two rows cover the same live interval start.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].startUtc(), rows[i].startUtc());
}

TEST_F(LiveHistory, AHistoryThatTakesNothingIsSaidOnceAndTheLogGoesOn)
{
    // The history's folder is a file: nothing can be made there.
    writeFile(dir.path() / "blocked", "");
    watch::HistoryFeed feed(dir.path() / "blocked" / "history.sqlite3");
    start(feed);
    for (int i = 0; i < 3; ++i)
        nextRecord(*service);
    // Three failing records give a single event, not one per record.
    EXPECT_EQ(eventsWith(eventLines(), "Live-Datensätze können nicht in die Historie geschrieben werden: "), 1);
    EXPECT_NE(note.text().find("history: cannot add live records to the history: "), std::string::npos) << note.text();
    const std::string csv = readFile(logPath() + ".csv");
    // The CSV log still takes every record: a header and three rows make four line ends.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;   // header and three rows
    EXPECT_EQ(service->status().state, ServiceState::Running);

    // Once the folder can be made, only the two records after that reach the history; the three
    // earlier ones are not added later.
    std::filesystem::remove(dir.path() / "blocked");
    std::filesystem::create_directories(dir.path() / "blocked");
    nextRecord(*service);
    nextRecord(*service);
    EXPECT_EQ(eventsWith(eventLines(), "Live-Datensätze werden wieder in die Historie geschrieben"), 1);
    // Recovery empties the note again.
    EXPECT_EQ(note.text(), "");
    EXPECT_EQ(stored(dir.path() / "blocked" / "history.sqlite3").size(), 2u);
}

// While the history writes, another thread can read the service's state.
class LockProbe final : public watch::LiveHistory {
public:
    watch::QuirnService* service = nullptr;
    int calls = 0;
    int blocked = 0;
    std::string add(const device::OnlineRecord&) override
    {
        ++calls;
        // The read runs on another thread. If the service held its lock during add, values() would
        // block, and the 5 s wait would count it as blocked.
        auto reader = std::async(std::launch::async, [this] { return service->values().RES_PULSES; });
        if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            ++blocked;
        // An empty text is returned, as for an accepted record.
        return {};
    }
};

TEST_F(LiveHistory, NoLockOfTheServiceIsHeldWhileTheHistoryWrites)
{
    LockProbe probe;
    start(probe);
    // The service pointer is set after start; records reach add only in the worker turns driven by
    // nextRecord below.
    probe.service = service.get();
    nextRecord(*service);
    nextRecord(*service);
    // At least two records passed through add, so the lock check ran at least twice.
    EXPECT_GE(probe.calls, 2);
    EXPECT_EQ(probe.blocked, 0);
}

} // namespace
