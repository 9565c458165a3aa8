#include "text_util.h"

#include <charconv>
#include <cmath>

namespace tavrix::evaluation {

std::string formatFixed(double value, int decimals)
{
    char text[400];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{})
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return std::string(text, end);
}

std::string formatGeneral15(double value, std::string_view decimalSeparator)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    if (ec != std::errc{})
        return {};
    std::string out;
    for (const char* p = text; p != end; ++p) {
        if (*p == '.')
            out += decimalSeparator;
        else
            out += *p;
    }
    return out;
}

} // namespace tavrix::evaluation
