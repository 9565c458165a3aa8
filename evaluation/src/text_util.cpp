/*
 * Formats numbers without regard to the locale and keeps a per-output cache of their texts. Also
 * appends zero-padded integers and converts newlines to "\r\n".
 */
#include "text_util.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrix::evaluation {

std::string formatFixed(double value, int decimals)
{
    char text[400];
    // std::to_chars ignores the locale, so the decimal point is always '.'.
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
    // Each '.' becomes the whole separator: 1.5 with "," gives "1,5", and an exponent as in
    // "1e+20" passes unchanged.
    for (const char* p = text; p != end; ++p) {
        if (*p == '.')
            out += decimalSeparator;
        else
            out += *p;
    }
    return out;
}

std::string_view NumberTexts::lookup(Slots& slots, double value, bool fixed)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The value's bit pattern picks one of 256 slots through the top eight bits of a multiplied
    // mix. A colliding value overwrites the slot, which remembers only its latest value.
    Slot& slot = slots[((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull) >> 56];
    // Matching on bits keeps 0.0 and -0.0 apart.
    if (slot.used && slot.bits == bits)
        return {slot.text, slot.length};
    std::string text = fixed ? formatFixed(value, 3) : formatGeneral15(value, separator_);
    // A text longer than a slot's 54 characters is not cached; long_ holds it only until the next
    // such text.
    if (text.size() > sizeof slot.text) {
        long_ = std::move(text);
        return long_;
    }
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = static_cast<std::uint8_t>(text.size());
    slot.bits = bits;
    slot.used = true;
    return {slot.text, slot.length};
}

void appendNumber(std::string& out, long long value, int width)
{
    // 7 gives "7" at width 1 and "07" at width 2.
    if (value >= 0 && value < 100 && width <= 2) {
        if (value >= 10 || width == 2)
            out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
        return;
    }
    // 24 characters hold all 20 digits of the largest unsigned long long.
    char digits[24];
    // The magnitude as unsigned: the most negative value has no positive.
    const unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    (void)ec;
    const auto length = static_cast<int>(end - digits);
    if (value < 0)
        out += '-';
    // Zeros pad the digits only, after the sign: -5 at width 3 gives "-005".
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, end);
}

void appendTextMode(std::string& out, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t line = text.find('\n');
        // Text after the last newline is appended unchanged.
        if (line == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.data(), line);
        out += "\r\n";
        text.remove_prefix(line + 1);
    }
}

} // namespace tavrix::evaluation
