// Small text helpers of the evaluation's outputs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrix::evaluation {

inline std::string hyphens(std::size_t n)
{
    return std::string(n, '-');
}

// printf into a bounded line; numbers of the C library's integer conversions
// only (floating-point values go through formatFixed, which ignores the locale).
[[gnu::format(printf, 1, 2)]] inline std::string format(const char* fmt, ...)
{
    char line[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0)
        return {};
    return std::string(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

// "%.Nf" with a point, whatever the locale.
std::string formatFixed(double value, int decimals);
// "%.15g" with the given decimal separator, whatever the locale.
std::string formatGeneral15(double value, std::string_view decimalSeparator);

// A C string in a buffer: the characters up to the first NUL.
inline std::string_view upToNul(std::string_view text)
{
    auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

} // namespace tavrix::evaluation
