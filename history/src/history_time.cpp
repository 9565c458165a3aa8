// Times of the history: the detector's local time, the machine's zone, and
// the ISO 8601 texts of exports and options.
#include "history_time.h"

#include "history/history_store.h"
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tavrix::history {
namespace detail {

// Days from civil (H. Hinnant's algorithm), valid for every year here.
std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // January and February are counted at the end of the previous year, so the leap day falls last
    // in the counted year. For example, 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe
    // 135080 and days 0.
    const int y = year - (month <= 2 ? 1 : 0);
    // Division is floored for negative years, so era is always the 400-year cycle that holds y.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The fields are added without range checks, so an hour of 24 simply rolls into the next day.
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

Civil civilFrom(std::int64_t seconds)
{
    // Splits the seconds into days and seconds of the day with flooring: -1 becomes day -1 and
    // 86399 seconds, which is 1969-12-31 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 to the start of the March-based year that the steps below count in.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<int>(days - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the following year,
    // which the year below adds back.
    const int month = mp < 10 ? mp + 3 : mp - 9;
    const int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
    const int r = static_cast<int>(rest);
    return {year, month, day, r / 3600, r / 60 % 60, r % 60};
}

OffsetRules::OffsetRules()
{
    ::tzset();
}

std::int32_t OffsetRules::offsetAt(std::int64_t utc)
{
    const auto t = static_cast<std::time_t>(utc);
    std::tm tm{};
    // If the conversion fails, the offset is 0 and the instant is treated as UTC.
    if (!::localtime_r(&t, &tm))
        return 0;
    // tm_gmtoff is in seconds east of UTC, so local time minus this value gives UTC.
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// A change of offset lies within a day of a local time when it matters: the
// offsets a day before and a day after are the only ones it can have.
OffsetRules::Candidates OffsetRules::candidates(std::int64_t local) const
{
    Candidates c;
    c.before = offsetAt(local - 86400);
    c.after = offsetAt(local + 86400);
    // An offset is valid when applying it to local gives an instant at which the zone really has
    // that offset. A skipped local time fails both checks, and a repeated one passes both.
    c.beforeValid = offsetAt(local - c.before) == c.before;
    c.afterValid = c.after == c.before ? c.beforeValid : offsetAt(local - c.after) == c.after;
    return c;
}

std::int32_t OffsetRules::offsetFor(std::int64_t local, std::optional<std::int64_t> notBeforeUtc,
                                    std::optional<std::int32_t> previousOffset)
{
    // Floor division into quarter-hour slots: -1 falls into slot -1 and 899 into slot 0, so the
    // slots stay even across zero.
    const std::int64_t slot = local >= 0 ? local / 900 : (local - 899) / 900;
    if (slot != cachedSlot_) {
        // The slot keeps the candidates of the first local time seen in it, and later times in the
        // same slot reuse them.
        cached_ = candidates(local);
        cachedSlot_ = slot;
    }
    const Candidates& c = cached_;
    // In the order of preference: the zone's offset (in a repeated hour its
    // first pass, then its second), then the offset of the interval before.
    std::int32_t choices[3];
    int count = 0;
    // One candidate covers three cases: a steady zone, a time valid only before the change, and a
    // skipped time that fits neither offset.
    if (c.before == c.after || (c.beforeValid && !c.afterValid) || (!c.beforeValid && !c.afterValid)) {
        choices[count++] = c.before;   // also a local time the change skipped
    } else if (!c.beforeValid) {
        choices[count++] = c.after;
    } else {
        // In a repeated hour the larger offset gives the earlier UTC instant, so it is the first
        // pass. With offsets 7200 and 3600, local-7200 comes before local-3600.
        choices[count++] = std::max(c.before, c.after);
        choices[count++] = std::min(c.before, c.after);
    }
    if (previousOffset)
        choices[count++] = *previousOffset;
    // Returns the first choice whose UTC instant is not earlier than notBeforeUtc.
    for (int i = 0; i < count; ++i)
        if (!notBeforeUtc || local - choices[i] >= *notBeforeUtc)
            return choices[i];
    // When every choice lands too early, the most preferred one is used anyway.
    return choices[0];
}

} // namespace detail

std::int32_t utcOffsetFor(std::int64_t local, std::optional<std::int64_t> notBeforeUtc,
                          std::optional<std::int32_t> previousOffset)
{
    // Each call gets a fresh OffsetRules, which runs tzset again and starts with an empty cache,
    // so nothing is reused between calls.
    detail::OffsetRules rules;
    return rules.offsetFor(local, notBeforeUtc, previousOffset);
}

std::string isoUtc(std::int64_t utc)
{
    const detail::Civil c = detail::civilFrom(utc);
    // 32 bytes hold the 20-character result and also years wider than four digits; snprintf
    // truncates anything longer.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return text;
}

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, int& value)
{
    // On any failure pos is left unchanged, though value may hold some of the digits.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char ch = text[pos + i];
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    pos += count;
    return true;
}

bool literal(std::string_view text, std::size_t& pos, char ch)
{
    if (pos < text.size() && text[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

int monthLength(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must already lie in 1..12; parseTime checks this before calling.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::optional<std::int64_t> parseTime(std::string_view text)
{
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !literal(text, pos, '-') || !digits(text, pos, 2, month)
        || !literal(text, pos, '-') || !digits(text, pos, 2, day))
        return std::nullopt;
    // Rejects days past the end of the month, such as February 29 in a year that is not a leap
    // year.
    if (month < 1 || month > 12 || day < 1 || day > monthLength(year, month))
        return std::nullopt;
    // The time part is optional and defaults to midnight; within it, the seconds are optional too.
    if (literal(text, pos, 'T') || literal(text, pos, ' ')) {
        if (!digits(text, pos, 2, hour) || !literal(text, pos, ':') || !digits(text, pos, 2, minute))
            return std::nullopt;
        if (literal(text, pos, ':') && !digits(text, pos, 2, second))
            return std::nullopt;
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    // Z means UTC, and so does having no suffix at all.
    if (literal(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        // The offset must use the colon form, such as +02:00, with at most 14 hours.
        if (!digits(text, pos, 2, oh) || !literal(text, pos, ':') || !digits(text, pos, 2, om) || oh > 14 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    // Any trailing text makes the whole text invalid.
    if (pos != text.size())
        return std::nullopt;
    // Subtracting the offset gives UTC: 1970-01-01T02:00+02:00 gives 7200 - 7200 = 0.
    return detail::civilSeconds(year, month, day, hour, minute, second) - offset;
}

std::filesystem::path defaultHistoryPath()
{
    // Without a home folder the history lies in the working folder.
    std::filesystem::path folder = platform::userDataFolder();
    if (folder.empty())
        folder = std::filesystem::path(".") / "tavrix";
    return folder / "history.sqlite3";
}

const char* kindText(Kind kind)
{
    switch (kind) {
    case Kind::Week: return "week";
    case Kind::Day: return "day";
    case Kind::Hour: return "hour";
    case Kind::TenMinutes: return "10min";
    case Kind::Minute: return "1min";
    case Kind::SetTime: return "settime";
    case Kind::Live: return "live";
    }
    // Reached only for a value outside the listed enumerators.
    return "undefined";
}

std::string dumpHash(std::string_view bytes)
{
    // FNV-1a, 64 bits: enough to tell two dumps apart, with no library.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    // Holds sixteen hex digits plus the terminator; the zero padding gives every hash the same
    // width.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace tavrix::history
