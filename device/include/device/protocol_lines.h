// The online window's protocol lines, shared by the window and `quirn online`.
#pragma once

#include "device/online_stream.h"

#include <chrono>
#include <string>

namespace tavrix::device {

inline constexpr const char* kProtocolHeading = "Tavrix ONLINE protokol";
inline constexpr const char* kFaultyFirstByte = "First received byte was faulty, wait while syncronising the process ....";

// "yyyy-mm-dd hh:nn:ss" in local time.
std::string timeStampText(std::chrono::system_clock::time_point when);

// The line of a decoded record: cyclic or interim.
std::string recordLine(const std::string& stamp, const device::OnlineRecord& record);
std::string interimRequestedLine(const std::string& stamp);
// seconds: 10, 30 or 60.
std::string intervalSetLine(const std::string& stamp, int seconds);

} // namespace tavrix::device
