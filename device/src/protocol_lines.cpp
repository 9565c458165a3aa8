/*
 * Builds the online-log lines: a local "YYYY-MM-DD hh:mm:ss" stamp, then record, interim-request
 * and interval-set lines that each begin with that stamp.
 */
#include "device/protocol_lines.h"

#include <cstdio>
#include <ctime>

namespace tavrix::device {

std::string timeStampText(std::chrono::system_clock::time_point when)
{
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; localtime_r applies the
    // local time zone.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string recordLine(const std::string& stamp, const device::OnlineRecord& r)
{
    char buf[160];
    // Kind 'S' prints interval, elapsed seconds and pulses; any other kind is a cyclic record
    // without elapsed time. snprintf cuts a line longer than 159 characters.
    if (r.kind == 'S')
        std::snprintf(buf, sizeof buf, "%s    Interval %d after %d sec. -> pulse count : %d", stamp.c_str(),
                      static_cast<int>(r.interval), static_cast<int>(r.elapsedSeconds), static_cast<int>(r.pulses));
    else
        std::snprintf(buf, sizeof buf, "%s    Cyclically received data -> Interval : %d sec.,  pulse count : %d",
                      stamp.c_str(), static_cast<int>(r.interval), static_cast<int>(r.pulses));
    return buf;
}

std::string interimRequestedLine(const std::string& stamp)
{
    return stamp + "    Aquired an intermediate value ";
}

std::string intervalSetLine(const std::string& stamp, int seconds)
{
    return stamp + "    Interval was set to " + std::to_string(seconds) + " seconds";
}

} // namespace tavrix::device
