// What the service accepts in its requests, for the service and for the
// panel that stores them. The service sends the first character of
// REQ_INTERVALL to the detector as it stands, so only the three interval
// commands may pass: any other byte is a command of its own ("z" clears the
// memory of a detector that is not in online mode). A port number outside
// 1-255 would be cut to eight bits and open another port.
#pragma once

#include <optional>
#include <string_view>

namespace tavrix::watch {

// True for a REQ_INTERVALL whose first character is 1, 2 or 3 (10, 30,
// 60 s; "30" counts as 3), and for the empty text, which stands for 1.
inline bool validIntervalRequest(std::string_view value)
{
    return value.empty() || (value.front() >= '1' && value.front() <= '3');
}

// The interval command byte of a valid REQ_INTERVALL.
inline char intervalCommand(std::string_view value)
{
    return value.empty() ? '1' : value.front();
}

// The interval in seconds that a valid REQ_INTERVALL asks for.
inline int intervalSeconds(std::string_view value)
{
    switch (intervalCommand(value)) {
    case '2': return 30;
    case '3': return 60;
    default: return 10;
    }
}

// The COM number of a REQ_COMNUM: decimal digits only, 1 to 255; nullopt
// for anything else.
inline std::optional<int> comPortRequest(std::string_view value)
{
    if (value.empty() || value.size() > 3)
        return std::nullopt;
    int n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 255)
        return std::nullopt;
    return n;
}

} // namespace tavrix::watch
