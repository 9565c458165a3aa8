// The event entry's strings and the log formats.
#include "watch/event_log.h"
#include "watch/log_file.h"

#include "file_faults.h"
#include "platform/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

namespace tavrix::test {
namespace {

TEST(WatchEvent, DateCarriesTheYearMinus1900)
{
    std::tm t{};
    t.tm_mday = 23;
    t.tm_mon = 10;
    t.tm_year = 104;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(watch::eventDateText(t), "23.11.104 ");
    EXPECT_EQ(watch::eventTimeText(t), "09:05:07");
}

TEST(WatchEvent, EntryHasFiveStrings)
{
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    platform::VirtualClock clock(sys_days{year{2004} / 11 / 23} + 14h + 5min + 9s);
    TempDir dir;
    watch::FileEventLog log(dir.path() / "e.log");
#ifdef _WIN32
    ::SetLastError(2);   // the system's last error code, which Windows keeps apart from errno
#else
    errno = 2;
#endif
    watch::ReportServiceEvent(log, clock, platform::utf8ToCp1252("Der QUIRN-ONLINE-Service-Dienst führt seine Aufgabe fort"),
                              watch::EventType::Information);
    EXPECT_EQ(readFile(dir.path() / "e.log"),
              "4\tQuirnwatch Meldung : 2\tDer QUIRN-ONLINE-Service-Dienst f\xfchrt seine Aufgabe fort\t23.11.104 \t14:05:09\t" +
                  std::string(watch::kEventMakerLine) + "\n");
}

// GCC 12 warns, wrongly, that the short strings assigned below may be read
// uninitialised (its known false positive in std::string's inlined copy).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(WatchLog, TextEntryAndCsvRow)
{
    watch::ExchangeValues v;
    v.RES_COUNTER = "41";
    v.RES_INTERVALL = "10";
    v.RES_PULSES = "3";
    v.RES_SERVICE_MESSAGE = "Zyklisch empfangene Daten : \"I000A000003\" ";
    v.RES_SERVICE_TIMESTAMP = "2008-11-20 14:05:21";
    v.RES_TS = "2008-11-20 14:05:21";
    v.RES_TSOLD = "";
    v.REQ_COMNUM = "3";
    v.REQ_INTERVALL = "1";
    v.REQ_LOGFILEPATH = "/tmp/q";
    v.REQ_LOGFILETYPE = "0";
    EXPECT_EQ(watch::textLogEntry(v),
              "RES_COUNTER           : 41\r\n"
              "RES_INTERVALL         : 10\r\n"
              "RES_PULSES            : 3\r\n"
              "RES_SERVICE_MESSAGE   : Zyklisch empfangene Daten : \"I000A000003\" \r\n"
              "RES_SERVICE_TIMESTAMP : 2008-11-20 14:05:21\r\n"
              "RES_TS                : 2008-11-20 14:05:21\r\n"
              "RES_TSOLD             : \r\n"
              "REQ_COMNUM            : 3\r\n"
              "REQ_INTERVALL         : 1\r\n"
              "REQ_LOGFILEPATH       : /tmp/q\r\n"
              "REQ_LOGFILETYPE       : 0\r\n"
              "----------------------------------------------------------------------------------\r\n");
    EXPECT_EQ(watch::csvLogRow(v),
              "41;10;3;Zyklisch empfangene Daten : \"I000A000003\" ;2008-11-20 14:05:21;2008-11-20 14:05:21;;3;1;/tmp/q;0\r\n");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#ifndef _WIN32
// The path comes from the key as Windows-1252 text (Quirnpanel and
// `quirn reg set` store it so); the file gets the UTF-8 name the user typed,
// and the entry inside keeps the key's bytes.
TEST(WatchLog, PathWithUmlautsNamesTheFileInUtf8)
{
    TempDir dir;
    watch::ExchangeValues v;
    v.REQ_LOGFILEPATH = (dir.path() / "Me\xDFwerte J\xFCrgen").string();
    for (const char* type : {"0", "1"}) {
        v.REQ_LOGFILETYPE = type;
        EXPECT_EQ(watch::AppendLogFile(v), watch::AppendResult::Written) << type;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Meßwerte Jürgen"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Meßwerte Jürgen.csv"));
    EXPECT_NE(readFile(dir.path() / "Meßwerte Jürgen").find("Me\xDFwerte J\xFCrgen\r\n"), std::string::npos);
}
#endif

TEST(WatchLog, UnopenableLogIsSkipped)
{
    watch::ExchangeValues v;
    v.REQ_LOGFILETYPE = "0";
    v.REQ_LOGFILEPATH = "/nonexistent-folder/q.log";
    EXPECT_EQ(watch::AppendLogFile(v), watch::AppendResult::NotOpened);
    v.REQ_LOGFILETYPE = "2";
    EXPECT_EQ(watch::AppendLogFile(v), watch::AppendResult::NotOpened);
}


#ifndef _WIN32
// A disk that is full while `full` is set: a write stores `room` bytes at
// most (a short write when it could take more) and then fails with ENOSPC.
class FullDisk : public platform::FileCalls {
public:
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        if (!full)
            return platform::FileCalls::write(fd, data, size);
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(room, size);
        room -= n;
        return platform::FileCalls::write(fd, data, n);
    }
    bool full = false;
    std::size_t room = 0;
    platform::ScopedFileCalls scope{*this};
};

watch::ExchangeValues record(int n, const std::string& path, const char* type)
{
    watch::ExchangeValues v;
    v.RES_COUNTER = std::to_string(n);
    v.RES_PULSES = "3";
    v.RES_SERVICE_MESSAGE = "Zyklisch empfangene Daten : \"I000A000003\" ";
    v.REQ_LOGFILEPATH = path;
    v.REQ_LOGFILETYPE = type;
    return v;
}

// Whatever the disk does to a write, the file keeps whole entries only: the
// bytes before the failed append, and afterwards the next entry whole.
TEST(WatchLog, AFailedAppendLeavesNoPartOfItsEntry)
{
    struct Case {
        const char* label;
        std::function<std::unique_ptr<platform::FileCalls>()> fault;
    };
    const Case cases[] = {
        {"half written, then ENOSPC",
         [] { return std::make_unique<FailingFileCalls>(FailingFileCalls::Step::Write, 1); }},
        {"short writes, then ENOSPC",
         [] {
             auto d = std::make_unique<FullDisk>();
             d->full = true;
             d->room = 40;
             return d;
         }},
        {"sync fails", [] { return std::make_unique<FailingFileCalls>(FailingFileCalls::Step::Sync, 1); }},
    };
    for (const Case& c : cases)
        for (const char* type : {"0", "1"}) {
            TempDir dir;
            const std::string path = (dir.path() / "log").string();
            const std::filesystem::path file = std::string(type) == "0" ? path : path + ".csv";
            ASSERT_EQ(watch::AppendLogFile(record(1, path, type)), watch::AppendResult::Written);
            const std::string before = readFile(file);
            {
                auto fault = c.fault();
                EXPECT_EQ(watch::AppendLogFile(record(2, path, type)), watch::AppendResult::Failed)
                    << c.label << " " << type;
            }
            EXPECT_EQ(readFile(file), before) << c.label << " " << type;
            ASSERT_EQ(watch::AppendLogFile(record(3, path, type)), watch::AppendResult::Written);
            const watch::ExchangeValues third = record(3, path, type);
            EXPECT_EQ(readFile(file), before + (std::string(type) == "0" ? watch::textLogEntry(third)
                                                                         : watch::csvLogRow(third)))
                << c.label << " " << type;
        }
}

// The first CSV append that fails leaves an empty file: the header comes
// with the next row that is written, not never.
TEST(WatchLog, CsvHeaderGoesIntoAnEmptyFile)
{
    TempDir dir;
    const std::string path = (dir.path() / "log").string();
    {
        FailingFileCalls fault(FailingFileCalls::Step::Write, 1);
        EXPECT_EQ(watch::AppendLogFile(record(1, path, "1")), watch::AppendResult::Failed);
    }
    EXPECT_EQ(readFile(path + ".csv"), "");
    ASSERT_EQ(watch::AppendLogFile(record(2, path, "1")), watch::AppendResult::Written);
    EXPECT_EQ(readFile(path + ".csv"), watch::csvLogHeader() + watch::csvLogRow(record(2, path, "1")));
}

// Records that meet a full disk are held and written in order once it has
// room again; beyond the limit the oldest are dropped and counted.
TEST(WatchLog, WriterHoldsRecordsUntilTheDiskHasRoom)
{
    TempDir dir;
    const std::string path = (dir.path() / "log").string();
    FullDisk disk;
    watch::LogWriter writer(3);
    ASSERT_EQ(writer.AppendLogFile(record(1, path, "1")), watch::AppendResult::Written);
    disk.full = true;
    for (int n = 2; n <= 6; ++n)
        EXPECT_EQ(writer.AppendLogFile(record(n, path, "1")), watch::AppendResult::Failed) << n;
    EXPECT_TRUE(writer.failing());
    EXPECT_EQ(writer.error(), ENOSPC);
    EXPECT_EQ(writer.held(), 3u);
    EXPECT_EQ(writer.dropped(), 2u);
    disk.full = false;
    ASSERT_EQ(writer.AppendLogFile(record(7, path, "1")), watch::AppendResult::Written);
    EXPECT_FALSE(writer.failing());
    EXPECT_EQ(writer.caughtUp(), 3u);
    EXPECT_EQ(writer.takeDropped(), 2u);
    EXPECT_EQ(writer.held(), 0u);
    std::string expected = watch::csvLogHeader();
    for (int n : {1, 4, 5, 6, 7})
        expected += watch::csvLogRow(record(n, path, "1"));
    EXPECT_EQ(readFile(path + ".csv"), expected);
}

// The log is written where its path names a regular file, never through a
// link at that name; unusable paths are told apart before the start.
TEST(WatchLog, PathsThatAreRefused)
{
    TempDir dir;
    const auto target = dir.path() / "target";
    writeFile(target, "kept");
    std::filesystem::create_symlink(target, dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        std::string path;
        watch::LogPathProblem atStart;
        watch::AppendResult append;
    };
    const Case cases[] = {
        {(dir.path() / "log.txt").string(), watch::LogPathProblem::None, watch::AppendResult::Written},
        {(dir.path() / "missing" / "log.txt").string(), watch::LogPathProblem::NoFolder,
         watch::AppendResult::NotOpened},
        {(dir.path() / "folder").string(), watch::LogPathProblem::IsFolder, watch::AppendResult::NotOpened},
        {"log.txt", watch::LogPathProblem::Relative, watch::AppendResult::NotOpened},
        {(dir.path() / "link").string(), watch::LogPathProblem::None, watch::AppendResult::NotOpened},
        {(dir.path() / "dangling").string(), watch::LogPathProblem::None, watch::AppendResult::NotOpened},
    };
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() / "folder");   // where a relative path would land
    for (const Case& c : cases) {
        const watch::ExchangeValues v = record(1, c.path, "0");
        std::string file;
        EXPECT_EQ(watch::checkLogPath(v, file), c.atStart) << c.path;
        EXPECT_EQ(file, c.path);
        if (c.atStart == watch::LogPathProblem::None) {
            EXPECT_EQ(watch::AppendLogFile(v), c.append) << c.path;
        }
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "folder" / "log.txt"));
    // No log chosen: the path does not matter.
    std::string file;
    EXPECT_EQ(watch::checkLogPath(record(1, "log.txt", "2"), file), watch::LogPathProblem::None);
}
#endif

} // namespace
} // namespace tavrix::test
