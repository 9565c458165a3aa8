// The platform's date-time text, as the spreadsheet, the log and the windows
// show dates: the date in the C library locale's format (strftime %x), a
// blank and the time (%X); at exactly midnight the date alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavrix::evaluation {

std::string dateTimeText(const std::tm& time);
// Reads a text of dateTimeText back under the same locale: the date and the
// time, or the date alone for midnight. nullopt when the text is neither.
std::optional<std::tm> parseDateTimeText(const std::string& text);
// A date-time value in days since 30 December 1899.
std::string dateTimeTextOfDays(double value);
// dateTimeTextOfDays for a run of values that repeat (one interval's end is
// the next one's start): the last two texts, the last day's date and the
// times of day already shown are kept. The locale stays as it is meanwhile.
class DateTimeTexts {
public:
    const std::string& of(double value);
    // The same text in Windows-1252, as the spreadsheet file has it.
    const std::string& cp1252Of(double value);

private:
    struct Entry {
        double value = 0.0;
        std::string text;
        bool used = false;
        bool ascii = true;          // text is its own Windows-1252 text
        bool cp1252Made = false;
        std::string cp1252;
    };
    Entry& entryOf(double value);

    Entry entries_[2];
    int next_ = 0;
    // The date part of the day last shown.
    long long dateKey_ = 0;
    bool dateValid_ = false;
    std::string dateText_;
    // "%X": the plain "%H:%M:%S" written here, or the locale's own kept
    // by second of the day (it shows no more).
    enum class TimeFormat { Unknown, Plain, Locale };
    TimeFormat timeFormat_ = TimeFormat::Unknown;
    std::unordered_map<int, std::string> times_;
};

// The locale's decimal separator (localeconv); "." in the C locale.
std::string localeDecimalSeparator();

} // namespace tavrix::evaluation
