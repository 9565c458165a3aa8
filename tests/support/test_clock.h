// The computer's clock in the tests of the device conversations and of
// Quirndesk's windows.
#pragma once

#include "platform/clock.h"

#include <chrono>

namespace tavrix::test {

// 20 November 2008, 14:05:09 UTC.
inline platform::Clock::WallTime testWallStart()
{
    using namespace std::chrono;
    return sys_days{year{2008} / 11 / 20} + 14h + 5min + 9s;
}

} // namespace tavrix::test
