// Small helpers of the Windows backends.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::platform::win {

// UTF-8 to UTF-16 and back, for the wide API calls (paths, service names).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's text for an error code of GetLastError(), without the line end.
std::string errorText(unsigned long code);

// One argument of a command line as CommandLineToArgvW and the C runtime
// read it back: quoted when it is empty or holds a blank, tab or quote, with
// the backslashes before a quote (and before the closing quote) doubled.
std::wstring quoteArgument(std::wstring_view arg);

} // namespace tavrix::platform::win
