// Calendar arithmetic and the machine's zone rules for the history.
#pragma once

#include <cstdint>
#include <optional>

namespace tavrix::history::detail {

// Seconds since 1970-01-01 00:00 of a proleptic Gregorian date and time.
std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second);

struct Civil {
    int year, month, day, hour, minute, second;
};
Civil civilFrom(std::int64_t seconds);

// The zone rules as they stand when it is made (it reads TZ once); it keeps
// the last quarter hour's answer, since intervals come in order.
class OffsetRules {
public:
    OffsetRules();
    std::int32_t offsetFor(std::int64_t local, std::optional<std::int64_t> notBeforeUtc,
                           std::optional<std::int32_t> previousOffset);
    // The offset at a UTC instant.
    static std::int32_t offsetAt(std::int64_t utc);

private:
    struct Candidates {
        std::int32_t before = 0, after = 0;
        bool beforeValid = true, afterValid = true;
    };
    Candidates candidates(std::int64_t local) const;

    std::int64_t cachedSlot_ = INT64_MIN;
    Candidates cached_;
};

} // namespace tavrix::history::detail
