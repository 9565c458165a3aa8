/*
 * Formats service events and hands them to a log. ReportServiceEvent gathers five strings and
 * passes them to an EventLog: who, with the last system error, then the text, the date, the time
 * and a maker line. On POSIX that EventLog is either syslog or a file of tab-separated lines
 * appended to. The texts travel as Windows-1252, and syslog converts them back to UTF-8.
 */
#include "watch/event_log.h"

#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <syslog.h>
#endif

namespace tavrix::watch {

namespace {

// Writes all of `bytes` to `fd`; false on the first failure.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::tm localTimeOf(platform::Clock::WallTime t)
{
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    ::localtime_r(&s, &local);
    return local;
}

std::string eventDateText(const std::tm& local)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d ", local.tm_mday, local.tm_mon + 1, local.tm_year);
    return buf;
}

std::string eventTimeText(const std::tm& local)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

void ReportServiceEvent(EventLog& log, platform::Clock& clock, const std::string& text, EventType type)
{
#ifdef _WIN32
    // Taken first, before snprintf or the clock can change it.
    const int lastError = static_cast<int>(::GetLastError());
#else
    const int lastError = errno;
#endif
    char who[64];
    std::snprintf(who, sizeof who, "%s Meldung : %d", "Quirnwatch", lastError);
    const std::tm local = localTimeOf(clock.wallNow());
    log.write(type, EventStrings{who, text, eventDateText(local), eventTimeText(local),
                                 platform::utf8ToCp1252(kEventMakerLine)});
}

#ifndef _WIN32
void SyslogEventLog::write(EventType type, const EventStrings& s)
{
    int priority = LOG_INFO;
    if (type == EventType::Error)
        priority = LOG_ERR;
    else if (type == EventType::Warning)
        priority = LOG_WARNING;
    std::string line;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Index 3 is the time, which follows the date text directly because that text already ends
        // in a space.
        if (i)
            line += i == 3 ? "" : " | ";
        line += platform::cp1252ToUtf8(s[i]);
    }
    ::openlog("Quirnwatch.exe", LOG_PID, LOG_DAEMON);
    ::syslog(LOG_DAEMON | priority, "%s", line.c_str());
    ::closelog();
}
#endif

void FileEventLog::write(EventType type, const EventStrings& strings)
{
    std::string line = std::to_string(static_cast<int>(type));
    for (const auto& s : strings)
        line += "\t" + s;
    line += "\n";
    // The line is built before the lock; the lock keeps lines from concurrent writers whole, and
    // an open that fails drops the line unreported.
    std::lock_guard lock(mutex_);
    const int fd = ::open(file_.string().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, line);
    ::close(fd);
}

} // namespace tavrix::watch
