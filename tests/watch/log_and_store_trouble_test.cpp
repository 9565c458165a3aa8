// The service with a log path it cannot use, a log on a full disk and a
// store that stops taking writes: refused at the start, or said once and
// once more when it works again.
#include "watch_fixture.h"
#include "watched_registry.h"

#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>

namespace tavrix::test {
namespace {

using platform::ServiceState;

#ifndef _WIN32
// Every write fails with ENOSPC while `full` is set.
class FullDisk : public platform::FileCalls {
public:
    // While `full` is set, the call stores no byte at all, so an append that meets it has written
    // nothing of its entry; otherwise the write goes on to the base `FileCalls::write` unchanged.
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return platform::FileCalls::write(fd, data, size);
    }
    std::atomic<bool> full{false};
    // Members are built in declaration order and torn down in reverse, so `full` exists before
    // `scope` puts this object in place, and `scope` is gone before `full` is destroyed.
    platform::ScopedFileCalls scope{*this};
};
#endif

// Worker turns until the next record has been handled: the counter is
// written once per record once the interval has been applied.
void nextRecord(watch::QuirnService& service)
{
    // The counter is read before any turn, so a change can only come from a record handled in
    // these turns.
    const auto before = service.counter();
    for (int i = 0; i < 600 && service.counter() == before; ++i)
        ASSERT_TRUE(service.workerTurn());
    // Reached with the counter unchanged only after 600 turns have not produced a record.
    ASSERT_NE(service.counter(), before) << "no record";
}

int eventsWith(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

#ifndef _WIN32
TEST_F(WatchTest, StartRefusesALogPathThatCanNeverBeWritten)
{
    // Gives the `IsFolder` case a real directory to name.
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case { std::string path; const char* type; const char* why; };
    const Case cases[] = {
        {"log.txt", "0", "ist kein vollständiger Pfad"},
        {(dir.path() / "missing" / "log").string(), "1", "liegt in keinem vorhandenen Ordner"},
        {(dir.path() / "folder").string(), "0", "ist ein Ordner"},
    };
    for (const Case& c : cases) {
        // Each case starts with no event lines, so the size check below sees only this case's
        // event.
        std::filesystem::remove(dir.path() / "events.log");
        requests("3", "1", c.path, c.type);
        service = makeService();
        service->ServiceMain();
        EXPECT_EQ(service->status().state, ServiceState::Stopped) << c.path;
        // Type "1" writes CSV, so the message names the path with ".csv" added: ".../missing/log"
        // becomes ".../missing/log.csv".
        const std::string file = std::string(c.type) == "1" ? c.path + ".csv" : c.path;
        const std::string message = "Stop wegen ungültigem Pfad in REQ_LOGFILEPATH: \"" + file + "\" " + c.why + " !";
        EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), message);
        ASSERT_EQ(eventLines().size(), 1u) << c.path;
        // The first tab-separated field of the entry is its event type, here 1.
        EXPECT_EQ(eventLines()[0].substr(0, 2), "1\t");
        EXPECT_NE(eventLines()[0].find(message), std::string::npos);
    }
    // None of the refused starts sent anything to the device.
    EXPECT_TRUE(sentToDevice().empty());
    // No log chosen: the path is not looked at.
    requests("3", "1", "log.txt", "2");
    service = makeService();
    service->ServiceMain();
    EXPECT_EQ(service->status().state, ServiceState::Running);
}

TEST_F(WatchTest, FullDiskIsSaidOnceAndTheRecordsFollowWhenThereIsRoom)
{
    FullDisk disk;
    watch::ServiceNote note;
    requests("3", "1", logPath(), "1");
    service = std::make_unique<watch::QuirnService>(
        watch::ServiceContext{*registry, ports, clock, events, {}, false, nullptr, &note});
    service->ServiceMain();
    ASSERT_EQ(service->status().state, ServiceState::Running);
    // The first record lands while the disk has room: the header and one row.
    untilRecord();
    disk.full = true;
    for (int i = 0; i < 3; ++i)
        nextRecord(*service);
    const std::string csv = logPath() + ".csv";
    const std::string whileFull = readFile(csv);
    EXPECT_EQ(std::count(whileFull.begin(), whileFull.end(), '\n'), 2) << whileFull;   // header and one row
    // Three failing records give a single event.
    EXPECT_EQ(eventsWith(eventLines(), "Fehler beim Schreiben der Logdatei \"" + csv + "\": No space left on device"), 1);
    EXPECT_NE(note.text().find("log: cannot write " + csv + ": No space left on device; 3 records held"),
              std::string::npos) << note.text();
    EXPECT_EQ(service->status().state, ServiceState::Running);

    disk.full = false;
    // With room again, this record brings the three held ones along: the header plus five rows
    // makes six newlines.
    nextRecord(*service);
    const std::string after = readFile(csv);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 6) << after;   // header and five rows
    std::istringstream rows(after);
    std::string line, lastCounter;
    // Skips the header line.
    std::getline(rows, line);
    for (int i = 0; std::getline(rows, line); ++i) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 10) << line;   // eleven fields, none glued on
        // `lastCounter` starts empty, so the first row passes; each later row's counter must
        // compare greater as a string, which keeps the held rows in order.
        EXPECT_GT(line.substr(0, line.find(';')), lastCounter);
        lastCounter = line.substr(0, line.find(';'));
    }
    const std::string back = "Logdatei \"" + csv + "\" wieder beschreibbar: 3 aufbewahrte Datensätze nachgetragen !";
    EXPECT_EQ(eventsWith(eventLines(), back), 1);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), back);
    // The note is cleared once the log can be written again.
    EXPECT_EQ(note.text(), "");
    nextRecord(*service);
    // A further good record adds no event: only the failure and the recovery remain.
    EXPECT_EQ(eventsWith(eventLines(), "Logdatei"), 2);
}

TEST_F(WatchTest, ALinkAtTheLogPathIsNotWrittenThroughAndSaidOnce)
{
    writeFile(dir.path() / "elsewhere", "kept");
    // The link sits at the log path before the start, and the service still starts; the appends
    // are what refuse it.
    std::filesystem::create_symlink(dir.path() / "elsewhere", logPath());
    started("1", "0");
    untilRecord();
    nextRecord(*service);
    nextRecord(*service);
    EXPECT_EQ(readFile(dir.path() / "elsewhere"), "kept");
    // Two records through the link produce one event.
    EXPECT_EQ(eventsWith(eventLines(), "Fehler beim Schreiben der Logdatei \"" + logPath() + "\""), 1);
}
#endif

// WriteExchangeKey is one write of the store: the panel reads the record
// before it or after it, never half of it.
TEST_F(WatchTest, WriteAllIsOneWriteOfTheStore)
{
    StoreWatch watch;
    WatchedRegistry watched(*registry, watch);
    requests("3", "1", "/x", "0");
    watch::ExchangeKey key(watched);
    key.ReadExchangeKey();
    key.copy.RES_TS = "2008-11-20 14:05:09";
    key.copy.RES_SERVICE_MESSAGE = "Zyklisch empfangene Daten : \"I000A000003\" ";
    // Reset after `requests` and `ReadExchangeKey`, so only the one `WriteExchangeKey` is counted.
    watch.writes = 0;
    EXPECT_TRUE(key.WriteExchangeKey());
    EXPECT_EQ(watch.writes.load(), 1);
    EXPECT_EQ(stored("RES_TS"), "2008-11-20 14:05:09");
    // Values left untouched in `copy` go back as they were read.
    EXPECT_EQ(stored("RES_COUNTER"), "0");
    EXPECT_EQ(stored("REQ_COMNUM"), "3");
    watch.failing = true;
    EXPECT_FALSE(key.WriteExchangeKey());
}

TEST_F(WatchTest, AStoreThatTakesNoWritesIsSaidOnce)
{
    StoreWatch watch;
    WatchedRegistry watched(*registry, watch);
    watch::ServiceNote note;
    requests("3", "1", logPath(), "0");
    service = std::make_unique<watch::QuirnService>(
        watch::ServiceContext{watched, ports, clock, events, {}, false, nullptr, &note});
    service->ServiceMain();
    ASSERT_EQ(service->status().state, ServiceState::Running);
    untilRecord();
    watch.failing = true;
    nextRecord(*service);
    // Two failing records, one event.
    nextRecord(*service);
    EXPECT_EQ(eventsWith(eventLines(), "Fehler beim Schreiben in die Registry"), 1);
    EXPECT_NE(note.text().find("store: cannot write the settings store"), std::string::npos);
    watch.failing = false;
    nextRecord(*service);
    // The recovery is told once and the note is emptied.
    EXPECT_EQ(eventsWith(eventLines(), "Die Registry ist wieder beschreibbar"), 1);
    EXPECT_EQ(note.text(), "");
}

} // namespace
} // namespace tavrix::test
