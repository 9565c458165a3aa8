// The platform's date-time text, as the spreadsheet, the log and the windows
// show dates: the date in the C library locale's format (strftime %x), a
// blank and the time (%X); at exactly midnight the date alone.
#pragma once

#include <ctime>
#include <string>

namespace tavrix::evaluation {

std::string dateTimeText(const std::tm& time);
// A date-time value in days since 30 December 1899.
std::string dateTimeTextOfDays(double value);
// The locale's decimal separator (localeconv); "." in the C locale.
std::string localeDecimalSeparator();

} // namespace tavrix::evaluation
