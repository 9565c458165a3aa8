// A far end for protocol tests: answers each command byte with a scripted
// text, paced at 2400 baud 7E1, and can put bytes on the line at set times.
#pragma once

#include "serial/inprocess_backend.h"

#include <functional>
#include <map>
#include <vector>

namespace tavrix::test {

class ScriptedDevice : public serial::SerialFarEnd {
public:
    using TimePoint = serial::SerialFarEnd::TimePoint;

    void receive(std::uint8_t byte, TimePoint at) override
    {
        received.push_back({static_cast<char>(byte), at});
        auto it = answers.find(static_cast<char>(byte));
        if (it != answers.end())
            send(it->second, at);
    }
    void deliver(TimePoint now, std::deque<std::uint8_t>& into, std::size_t room) override
    {
        while (!outgoing.empty() && outgoing.front().second <= now && room-- > 0) {
            into.push_back(outgoing.front().first);
            outgoing.pop_front();
        }
    }
    bool connected(TimePoint) const override { return plugged; }

    // Puts `text` on the line from `start` on, one character every 4.17 ms.
    void send(const std::string& text, TimePoint start)
    {
        TimePoint t = outgoing.empty() || outgoing.back().second < start ? start : outgoing.back().second;
        for (char c : text) {
            t += serial::characterTime(serial::LineSettings{});
            outgoing.push_back({static_cast<std::uint8_t>(c), t});
        }
    }
    // Puts `text` on hand all at once at `at`, faster than any line.
    void burst(const std::string& text, TimePoint at)
    {
        for (char c : text)
            outgoing.push_back({static_cast<std::uint8_t>(c), at});
    }
    std::string receivedText() const
    {
        std::string s;
        for (const auto& r : received)
            s += r.first;
        return s;
    }

    std::map<char, std::string> answers;
    std::vector<std::pair<char, TimePoint>> received;
    std::deque<std::pair<std::uint8_t, TimePoint>> outgoing;
    bool plugged = true;
};

} // namespace tavrix::test
