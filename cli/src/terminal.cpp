/*
 * Helps the command-line tool with terminal output. It tells whether cout or cerr goes to a
 * terminal. DownloadProgress redraws a single progress line on err with a carriage return; start
 * must come before update, and finish ends the line. onlineRecordJson turns one online record into
 * a JSON object with its rate and dose.
 */
#include "cli/terminal.h"

#include "device/device_link.h"
#include "platform/clock.h"
#include "evaluation/live_rate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tavrix::cli {
namespace {

bool isTerminal(int fd)
{
#ifdef _WIN32
    return ::_isatty(fd) != 0;
#else
    return ::isatty(fd) != 0;
#endif
}

// Six significant digits, as Quirnwatch publishes its rates; never the
// locale's decimal comma, which would break the JSON.
std::string number(double v)
{
    // NaN and infinity become 0, so the JSON stays valid.
    if (!std::isfinite(v))
        return "0";
    char buf[32];
    // For example, 0.123456789 becomes "0.123457".
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr;
    return std::string(buf, end);
}

} // namespace

bool writesToTerminal(const std::ostream& stream)
{
    // Streams are matched by their buffer; any stream other than cout or cerr, such as a string
    // stream, counts as not a terminal.
    if (stream.rdbuf() == std::cerr.rdbuf())
        return isTerminal(2);
    if (stream.rdbuf() == std::cout.rdbuf())
        return isTerminal(1);
    return false;
}

DownloadProgress::DownloadProgress(std::ostream& err, platform::Clock& clock, bool shown)
    : err_(err), clock_(clock), shown_(shown)
{
}

void DownloadProgress::start()
{
    active_ = true;
    // -1 marks the next update as the first, which restarts the rate measurement.
    firstReceived_ = -1;
}

void DownloadProgress::finish()
{
    // A newline only after something was drawn, so later output starts on a fresh line.
    if (drawn_)
        err_ << '\n' << std::flush;
    active_ = false;
    drawn_ = false;
}

void DownloadProgress::update(int received)
{
    if (!shown_ || !active_)
        return;
    const auto now = clock_.now();
    if (firstReceived_ < 0) {
        firstReceived_ = received;
        firstSeen_ = now;
    }
    // Clamped at 0, so receiving more than expected shows nothing left.
    const int remaining = std::max(device::kExpectedDumpBytes - received, 0);
    // The rate seen so far once a second of it is known; before that, the
    // line's own speed.
    platform::Clock::Duration left = device::limits::kCharacterTime * remaining;
    const auto seen = now - firstSeen_;
    const int arrived = received - firstReceived_;
    if (seen >= std::chrono::seconds(1) && arrived > 0)
        left = seen * remaining / arrived;
    err_ << '\r' << line(received, left) << std::flush;
    drawn_ = true;
}

std::string DownloadProgress::line(int received, platform::Clock::Duration left)
{
    // Rounds up, so 61.2 s shows as "1:02".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "received %d of %d bytes, %lld:%02lld left", received, device::kExpectedDumpBytes,
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    std::string text = buf;
    // Wide enough for the longest line, so a shorter one covers it.
    constexpr std::size_t kWidth = 44;
    if (text.size() < kWidth)
        text.append(kWidth - text.size(), ' ');
    return text;
}

std::string onlineRecordJson(const device::OnlineRecord& record)
{
    const evaluation::LiveRate rate = evaluation::liveRateAndDose(record.pulses, record.coveredSeconds);
    // Any kind other than 'I' or 'S' is written as an empty string.
    std::string kind = record.kind == 'I' || record.kind == 'S' ? std::string(1, record.kind) : std::string();
    return "{\"time\":\"" + platform::isoUtcText(record.timeStamp) + "\",\"kind\":\"" + kind
         + "\",\"pulses\":" + std::to_string(record.pulses) + ",\"seconds\":" + std::to_string(record.coveredSeconds)
         + ",\"cpm\":" + number(rate.countsPerMinute) + ",\"usvh\":" + number(rate.microsievertsPerHour) + "}";
}

} // namespace tavrix::cli
