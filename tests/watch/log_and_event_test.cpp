// The event entry's strings and the log formats.
#include "watch/event_log.h"
#include "watch/log_file.h"

#include "platform/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>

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

} // namespace
} // namespace tavrix::test
