// What quirn adds on a terminal: the download's progress line, on standard
// error only when that is a terminal (a script or a log file gets none of it),
// and the live records as JSON lines for scripts.
#pragma once

#include "device/online_stream.h"
#include "platform/clock.h"

#include <ostream>
#include <string>

namespace tavrix::cli {

// True when `stream` is quirn's standard error (or output) and that is a
// terminal. A stream of any other kind (a string, a file) is no terminal.
bool writesToTerminal(const std::ostream& stream);

// One line that the memory download rewrites in place (with a carriage
// return) while the dump arrives: bytes received of the dump's expected
// size, and the time left at the rate seen so far. Ends with a line break
// when the transfer ends. Writes nothing unless `shown`.
class DownloadProgress {
public:
    DownloadProgress(std::ostream& err, platform::Clock& clock, bool shown);

    // The transfer's receive loop starts and ends.
    void start();
    void finish();
    // The bytes received so far; ignored outside start() .. finish().
    void update(int received);

    // The line for `received` bytes with `left` to go (without the carriage
    // return), padded so it covers a longer line before it.
    static std::string line(int received, platform::Clock::Duration left);

private:
    std::ostream& err_;
    platform::Clock& clock_;
    bool shown_;
    bool active_ = false;
    bool drawn_ = false;
    platform::Clock::TimePoint firstSeen_{};
    int firstReceived_ = -1;
};

// One live record as one JSON object (no line break): its time in ISO 8601
// (UTC), kind, pulses, seconds covered, counts per minute and microsievert
// per hour, rated as Quirnwatch publishes them.
std::string onlineRecordJson(const device::OnlineRecord& record);

} // namespace tavrix::cli
