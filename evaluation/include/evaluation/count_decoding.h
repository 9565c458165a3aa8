// The device's 16-bit floating count format.
//
// A stored count is a word of a 6-bit exponent field E (bits 15..10) and a
// 10-bit mantissa m. With e = (E + 1) / 2 the value is m for e = 0, and
// (1024 + m) * 2^(e-1) otherwise; e above 22 does not fit in 32 bits.
#pragma once

#include "platform/host.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrix::evaluation {

struct EvaluationState;

enum class CountError { None, Format, FloatingPoint };

struct CountValue {
    std::uint32_t value = 0;   // 0 after an error
    CountError error = CountError::None;
};

// Decodes four hexadecimal digits (either case), most significant first.
// Fewer than four characters is a format error.
CountValue decodeCountWord(std::string_view text);

// The memory address an error report names for a word whose digits end just
// before buffer position `position`: (position / 2) - 2.
std::size_t errorAddress(std::size_t position);

// Decodes like decodeCountWord and reports an error to the user: status line,
// beep, message box and calculation-log lines; sets gEvaluationError. The
// evaluation goes on with the result 0.
std::uint32_t DecodeCount(EvaluationState& state, platform::Host& host, std::string_view text,
                          std::size_t position);

} // namespace tavrix::evaluation
