/*
 * Decodes the device's count words into counts: each is four hex digits holding a 6-bit exponent
 * field over a 10-bit mantissa. decodeCountWord is the pure decoder and returns a format or
 * floating-point error. DecodeCount wraps it; on an error it informs the user through the host,
 * appends a fixed explanation to the calculation log, sets the evaluation's error flag and returns
 * 0, so the caller carries on with a zero count.
 */
#include "evaluation/count_decoding.h"

#include "evaluation/evaluation_state.h"
#include "text_util.h"

#include <cstdio>

namespace tavrix::evaluation {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr const char* kDecodeBoxText = "WHILE DECODING THE QUIRN-DATA AN ERROR OCCURED !\nTHE SOFTWARE TERMINATES HERE";

} // namespace

CountValue decodeCountWord(std::string_view text)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Fewer than four characters, or a non-hex character among the first four, is a format
        // error.
        const int digit = i < text.size() ? hexValue(text[i]) : -1;
        if (digit < 0)
            return {0, CountError::Format};
        v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    const std::uint32_t exponentField = (v & 0xFC00) >> 10;
    const std::uint32_t mantissa = v & 0x3FF;
    // Fields 1 and 2 both give e = 1. Example: "0C05" has field 3 and mantissa 5, so e = 2 and the
    // count is (1024 + 5) << 1 = 2058.
    const std::uint32_t e = (exponentField + 1) / 2;
    // The cap at 22 keeps the largest result, 2047 << 21, within 32 bits.
    if (e > 22)
        return {0, CountError::FloatingPoint};
    if (e == 0)
        return {mantissa, CountError::None};
    return {(1024 + mantissa) << (e - 1), CountError::None};
}

std::size_t errorAddress(std::size_t position)
{
    // Halving turns a text position, two characters per byte, into a byte address; 68 gives 0020.
    return position / 2 - 2;
}

std::uint32_t DecodeCount(EvaluationState& state, platform::Host& host, std::string_view text,
                          std::size_t position)
{
    const CountValue result = decodeCountWord(text);
    if (result.error == CountError::None)
        return result.value;

    char address[32];
    std::snprintf(address, sizeof address, "%04zx", errorAddress(position));
    auto& log = state.calculationLog;
    if (result.error == CountError::Format) {
        host.setStatus("QUIRN_DATA CORRUPTED, NOT AN AVAILABLE FORMAT!");
        host.beep();
        host.message("ERROR WHILE INTERPRETING THE DATA", kDecodeBoxText, platform::MsgIcon::Error);
        log.push_back(std::string("At Address ") + address + " [Hex] in Tavrixs's memory");
        log.push_back("an error in DATA (FORMAT-ERROR) was recognized.");
    } else {
        host.setStatus("QUIRN_DATA CORRUPTED, FLOATING-POINT-ERROR !");
        host.beep();
        host.message("ERROR WHILE DECONDING THE QUIRN-DATA", kDecodeBoxText, platform::MsgIcon::Error);
        log.push_back(std::string("At Address ") + address + " [Hex] in Tavrix's memory");
        log.push_back("an error in DATA (FLOATING-POINT-VALUE CORRUPTED) occured.");
    }
    log.push_back("The statement of this data record is not reliable !");
    log.push_back("NOTES ON RELIEF :");
    log.push_back("Please clear first Tavrix's memory using this software.");
    log.push_back("Then measure for 1-2 hours minute-values constantly.");
    log.push_back("In this case, the unreliable store positions will be retyped.");
    log.push_back("Please repeat the reading from device and evaluating data.");
    log.push_back(hyphens(60));
    state.gEvaluationError = true;
    return 0;
}

} // namespace tavrix::evaluation
