// Quirnwatch's event entries: an event type, and five insertion strings
// (who and the last error, the message, the date, the time, the maker).
// On Linux they go to the system log through syslog(3), which the journal
// takes; tests read them from a file sink instead.
#pragma once

#include "platform/clock.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

namespace tavrix::watch {

enum class EventType { Error = 1, Warning = 2, Information = 4 };

using EventStrings = std::array<std::string, 5>;

class EventLog {
public:
    virtual ~EventLog() = default;
    // The strings are Windows-1252 texts.
    virtual void write(EventType type, const EventStrings& strings) = 0;
};

// syslog(3) under the ident "Quirnwatch.exe": error as LOG_ERR, warning as
// LOG_WARNING, information as LOG_INFO; the texts in UTF-8.
class SyslogEventLog final : public EventLog {
public:
    void write(EventType type, const EventStrings& strings) override;
};

#ifdef _WIN32
// The Windows event log: ReportEvent under the source "Quirnwatch.exe",
// registered and deregistered again for every entry; category 0, event
// identifier 0, no user, no data, the five strings in the ANSI code page.
class WindowsEventLog final : public EventLog {
public:
    void write(EventType type, const EventStrings& strings) override;
};
#endif

// One line per entry, appended to a file: the type number and the five
// strings, each after a tab, the bytes as they are, LF at the end.
class FileEventLog final : public EventLog {
public:
    explicit FileEventLog(std::filesystem::path file) : file_(std::move(file)) {}
    void write(EventType type, const EventStrings& strings) override;

private:
    std::mutex mutex_;
    std::filesystem::path file_;
};

// The third insertion string: "%02d.%02d.%02d " with day, month and the
// year minus 1900 (2004 gives 104).
std::string eventDateText(const std::tm& local);
// The fourth: "%02d:%02d:%02d".
std::string eventTimeText(const std::tm& local);

// The fifth, naming the system's maker.
inline constexpr const char* kEventMakerLine = "Tavrix-Suite - Quirnwatch, der Online-Dienst des Tavrix-Detektors";

// Builds and writes one entry: "Quirnwatch Meldung : <errno of this thread>",
// the text, and the clock's local date and time.
void ReportServiceEvent(EventLog& log, platform::Clock& clock, const std::string& text, EventType type);

// The clock's calendar time as local time.
std::tm localTimeOf(platform::Clock::WallTime t);

} // namespace tavrix::watch
