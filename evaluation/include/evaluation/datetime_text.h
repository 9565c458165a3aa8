// The platform's date-time text, as the spreadsheet, the log and the windows
// show dates: the date in the C library locale's format (strftime %x), a
// blank and the time (%X); at exactly midnight the date alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tavrix::evaluation {

std::string dateTimeText(const std::tm& time);
// Reads a text of dateTimeText back under the same locale: the date and the
// time, or the date alone for midnight. nullopt when the text is neither.
std::optional<std::tm> parseDateTimeText(const std::string& text);
// A date-time value in days since 30 December 1899.
std::string dateTimeTextOfDays(double value);
// dateTimeTextOfDays for a run of values that repeat (one interval's end is
// the next one's start): the last two texts and the last day's date are kept.
class DateTimeTexts {
public:
    const std::string& of(double value);

private:
    struct Entry {
        double value = 0.0;
        std::string text;
        bool used = false;
    };
    Entry entries_[2];
    int next_ = 0;
    // The date part of the day last shown.
    long long dateKey_ = 0;
    bool dateValid_ = false;
    std::string dateText_;
};

// The locale's decimal separator (localeconv); "." in the C locale.
std::string localeDecimalSeparator();

} // namespace tavrix::evaluation
