/*
 * Turns dates and times into text in the locale in force, and reads such text back. Day-count
 * values are split by decodeDateTime and printed as the locale date, with the locale time added
 * only off midnight. DateTimeTexts keeps the text of two values in alternating slots, the date
 * text of the last day formatted and each distinct time of day, so repeats are not formatted
 * again. cp1252Of adds a CP1252 copy built on first request.
 */
#include "evaluation/datetime_text.h"

#include "evaluation/device_time.h"
#include "platform/text.h"

#include <clocale>
#include <cstring>

#ifndef _WIN32
#include <langinfo.h>
#endif

#ifdef _WIN32
#include <iomanip>
#include <locale>
#include <sstream>
#endif

namespace tavrix::evaluation {
namespace {

std::string strftimeText(const char* fmt, const std::tm& time)
{
    char text[128];
    // strftime returns 0 when the text does not fit 128 bytes, so such a text comes back empty.
    const std::size_t n = std::strftime(text, sizeof text, fmt, &time);
    return std::string(text, n);
}

} // namespace

std::string dateTimeText(const std::tm& time)
{
    std::string text = strftimeText("%x", time);
    if (time.tm_hour != 0 || time.tm_min != 0 || time.tm_sec != 0)
        text += " " + strftimeText("%X", time);
    return text;
}

namespace {

// True when `fmt` reads the whole of `text` (blanks at its end allowed).
bool readsWhole(const std::string& text, const char* fmt, std::tm& into)
{
    std::tm t{};
#ifdef _WIN32
    // No strptime in the Windows C library: the C++ library's reader, in the
    // same (global) locale.
    std::istringstream in(text);
    in.imbue(std::locale());
    in >> std::get_time(&t, fmt);
    if (in.fail())
        return false;
    in >> std::ws;
    if (!in.eof())
        return false;
#else
    const char* end = ::strptime(text.c_str(), fmt, &t);
    if (end == nullptr)
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return false;
#endif
    into = t;
    return true;
}

} // namespace

std::optional<std::tm> parseDateTimeText(const std::string& text)
{
    std::tm t{};
    // Date with time is tried first; a bare date leaves hour, minute and second at 0.
    if (!readsWhole(text, "%x %X", t) && !readsWhole(text, "%x", t))
        return std::nullopt;
    t.tm_isdst = -1;
    // Weekday and day of the year from the date.
    std::tm probe = t;
    // mktime works on a copy, so the fields as read are kept; when it fails, weekday and day of
    // the year stay as the reader left them.
    if (std::mktime(&probe) != static_cast<std::time_t>(-1)) {
        t.tm_wday = probe.tm_wday;
        t.tm_yday = probe.tm_yday;
    }
    return t;
}

namespace {

std::tm tmOf(const CalendarTime& c)
{
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_wday = c.weekday;
    t.tm_yday = c.yearDay;
    t.tm_isdst = -1;
    return t;
}

bool atMidnight(const CalendarTime& c)
{
    // Milliseconds count: 00:00:00.400 is not midnight, so its time is printed.
    return c.hour == 0 && c.minute == 0 && c.second == 0 && c.millisecond == 0;
}

} // namespace

std::string dateTimeTextOfDays(double value)
{
    const CalendarTime c = decodeDateTime(value);
    const std::tm t = tmOf(c);
    std::string text = strftimeText("%x", t);
    if (!atMidnight(c))
        text += " " + strftimeText("%X", t);
    return text;
}

const std::string& DateTimeTexts::of(double value)
{
    return entryOf(value).text;
}

const std::string& DateTimeTexts::cp1252Of(double value)
{
    Entry& e = entryOf(value);
    // Text with no byte from 0x80 up needs no conversion and gets no copy.
    if (e.ascii)
        return e.text;
    if (!e.cp1252Made) {
        e.cp1252 = platform::utf8ToCp1252(e.text);
        e.cp1252Made = true;
    }
    return e.cp1252;
}

namespace {

// Whether "%X" is the plain "%H:%M:%S" in the locale now in force: then the
// digits are written here, as strftime would write them.
bool plainTimeOfDay()
{
#ifdef _WIN32
    return false;
#else
    const char* format = ::nl_langinfo(T_FMT);
    return format != nullptr && (std::strcmp(format, "%H:%M:%S") == 0 || std::strcmp(format, "%T") == 0);
#endif
}

void appendTwoDigits(std::string& out, int value)
{
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

DateTimeTexts::Entry& DateTimeTexts::entryOf(double value)
{
    // New values fill slots 0 and 1 in turn, so a reference from of or cp1252Of is overwritten
    // once two other new values have been looked up.
    for (auto& e : entries_)
        if (e.used && e.value == value)
            return e;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % 2;
    e.value = value;
    e.used = true;
    e.cp1252Made = false;
    const CalendarTime c = decodeDateTime(value);
    const std::tm t = tmOf(c);
    // Month below 16 and day below 32 keep keys distinct per date, so dateText_ is reused while
    // consecutive values share a day.
    const long long day = (static_cast<long long>(c.year) * 16 + c.month) * 32 + c.day;
    if (!dateValid_ || day != dateKey_) {
        dateText_ = strftimeText("%x", t);
        dateKey_ = day;
        dateValid_ = true;
    }
    e.text = dateText_;
    if (!atMidnight(c)) {
        e.text += ' ';
        // Checked once per object, at its first time off midnight; a later locale change is not
        // seen.
        if (timeFormat_ == TimeFormat::Unknown)
            timeFormat_ = plainTimeOfDay() ? TimeFormat::Plain : TimeFormat::Locale;
        if (timeFormat_ == TimeFormat::Plain) {
            appendTwoDigits(e.text, c.hour);
            e.text += ':';
            appendTwoDigits(e.text, c.minute);
            e.text += ':';
            appendTwoDigits(e.text, c.second);
        } else {
            // Keyed by second of the day: 13:05:09 is 13·3600 + 5·60 + 9 = 47109.
            auto [time, added] = times_.try_emplace(c.hour * 3600 + c.minute * 60 + c.second);
            if (added)
                time->second = strftimeText("%X", t);
            e.text += time->second;
        }
    }
    e.ascii = true;
    for (const char ch : e.text)
        if (static_cast<unsigned char>(ch) >= 0x80)
            e.ascii = false;
    return e;
}

std::string localeDecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0')
        return ".";
    return conv->decimal_point;
}

} // namespace tavrix::evaluation
