// Small text helpers of the evaluation's outputs.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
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

// formatFixed(value, 3) and formatGeneral15(value, separator) for the numbers
// of one output, the texts of recent values kept: a detector's counts repeat,
// and so do their rates, doses and factors. A view stays valid until the next
// call.
class NumberTexts {
public:
    explicit NumberTexts(std::string_view decimalSeparator = ".") : separator_(decimalSeparator) {}

    std::string_view fixed3(double value) { return lookup(fixed_, value, true); }
    std::string_view general15(double value) { return lookup(general_, value, false); }

private:
    struct Slot {
        std::uint64_t bits = 0;
        bool used = false;
        std::uint8_t length = 0;
        char text[54];
    };
    using Slots = std::array<Slot, 256>;
    std::string_view lookup(Slots& slots, double value, bool fixed);

    Slots fixed_{};
    Slots general_{};
    std::string separator_;
    std::string long_;   // a text too long for a slot
};

// Appends `number` in decimal with at least `width` digits (leading zeros
// after a minus sign), as "%0Nd" of a non-negative number.
void appendNumber(std::string& out, long long number, int width);

// Appends `text` with every "\n" turned into "\r\n" (see textMode).
void appendTextMode(std::string& out, std::string_view text);

// A C string in a buffer: the characters up to the first NUL.
inline std::string_view upToNul(std::string_view text)
{
    auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

} // namespace tavrix::evaluation
