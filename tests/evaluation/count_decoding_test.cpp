/*
 * Checks how the listing's four-digit hex count words decode into pulse counts. Decoding is tested
 * as a pure function returning a value and an error kind, and through DecodeCount, which also
 * reports a bad word to the host and the calculation log. A round trip through the simulator's
 * encoder ties the decoder to the words the test listings contain.
 */
#include "evaluation/count_decoding.h"
#include "evaluation/evaluation_state.h"
#include "platform/scripted_host.h"
#include "sim/listing_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace tavrix::evaluation;

TEST(DecodeCount, WorkedValues)
{
    struct Case {
        std::string_view text;
        std::uint32_t value;
        CountError error;
    };
    // Digits decode alike in either case. A non-hex character, a three-character word, an embedded
    // NUL or a leading space is a Format error with value 0, and each listed word from b400 upward
    // is a FloatingPoint error. Some values have two spellings: 0400 and 0800 both give 1024.
    const Case cases[] = {
        {"0000", 0, CountError::None},          {"03ff", 1023, CountError::None},
        {"03FF", 1023, CountError::None},       {"0400", 1024, CountError::None},
        {"07ff", 2047, CountError::None},       {"0800", 1024, CountError::None},
        {"0c00", 2048, CountError::None},       {"1000", 2048, CountError::None},
        {"13ff", 4094, CountError::None},       {"1400", 4096, CountError::None},
        {"5a3c", 1634304, CountError::None},    {"b000", 2147483648u, CountError::None},
        {"b3ff", 4292870144u, CountError::None}, {"b400", 0, CountError::FloatingPoint},
        {"ffff", 0, CountError::FloatingPoint}, {"F100", 0, CountError::FloatingPoint},
        {"03fg", 0, CountError::Format},        {"03f", 0, CountError::Format},
        {std::string_view("03\0f", 4), 0, CountError::Format},
        {" 3ff", 0, CountError::Format},
    };
    for (const auto& c : cases) {
        const CountValue v = decodeCountWord(c.text);
        EXPECT_EQ(v.value, c.value) << c.text;
        EXPECT_EQ(v.error, c.error) << c.text;
    }
}

TEST(DecodeCount, EncodedCountsDecodeBack)
{
    // Exactly representable counts come back as they were; others lose at
    // most the bits below the 11 significant ones, never more.
    const std::uint32_t counts[] = {0, 1, 20, 1023, 1024, 2047, 2048, 2049, 4095, 4096, 60000, 1108800,
                                    1634304, 2147483648u, 4292870144u, 4294967295u};
    for (std::uint32_t n : counts) {
        char text[8];
        // The encoded word is printed as four lower-case hex digits, the form the listing holds;
        // the buffer has room for them and the NUL.
        std::snprintf(text, sizeof text, "%04x", tavrix::sim::encodeCount(n));
        const CountValue v = decodeCountWord(text);
        ASSERT_EQ(v.error, CountError::None) << n;
        // Counts above kMaxCount can only come back as kMaxCount, so they are compared with it.
        const std::uint32_t expected = n > tavrix::sim::kMaxCount ? tavrix::sim::kMaxCount : n;
        EXPECT_LE(v.value, expected) << n;
        // The allowed loss is below 1/1024 of the count plus one. For 4095 that is fewer than 4
        // pulses; for 1108800 it is fewer than 1083.
        EXPECT_LT(expected - v.value, expected / 1024 + 1) << n;
    }
    EXPECT_EQ(tavrix::sim::encodeCount(0x580), 0x0580);
}

TEST(DecodeCount, ReportsFormatAndFloatingErrorsAndGoesOn)
{
    struct Case {
        const char* text;
        const char* status;
        const char* caption;
        const char* addressLine;
        const char* secondLine;
    };
    // Each bad word yields three host events (one status, one beep and one error box) and nine log
    // lines ending in a rule of 60 dashes. The two kinds differ only in status, caption and the
    // first two log lines.
    const Case cases[] = {
        {"03fg", "QUIRN_DATA CORRUPTED, NOT AN AVAILABLE FORMAT!", "ERROR WHILE INTERPRETING THE DATA",
         "At Address 0134 [Hex] in Tavrixs's memory", "an error in DATA (FORMAT-ERROR) was recognized."},
        {"b400", "QUIRN_DATA CORRUPTED, FLOATING-POINT-ERROR !", "ERROR WHILE DECONDING THE QUIRN-DATA",
         "At Address 0134 [Hex] in Tavrix's memory", "an error in DATA (FLOATING-POINT-VALUE CORRUPTED) occured."},
    };
    for (const auto& c : cases) {
        EvaluationState state;
        tavrix::platform::ScriptedHost host;
        // A bad word decodes as 0 and raises gEvaluationError, and the call returns instead of
        // stopping its caller.
        EXPECT_EQ(DecodeCount(state, host, c.text, 0x26C), 0u);
        EXPECT_TRUE(state.gEvaluationError);
        ASSERT_EQ(host.events().size(), 3u);
        EXPECT_EQ(host.statuses(), std::vector<std::string>{c.status});
        EXPECT_EQ(host.beeps(), 1);
        const auto box = host.boxes().at(0);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, "WHILE DECODING THE QUIRN-DATA AN ERROR OCCURED !\nTHE SOFTWARE TERMINATES HERE");
        EXPECT_EQ(box.icon, tavrix::platform::MsgIcon::Error);
        const std::vector<std::string> log = {
            c.addressLine,
            c.secondLine,
            "The statement of this data record is not reliable !",
            "NOTES ON RELIEF :",
            "Please clear first Tavrix's memory using this software.",
            "Then measure for 1-2 hours minute-values constantly.",
            "In this case, the unreliable store positions will be retyped.",
            "Please repeat the reading from device and evaluating data.",
            std::string(60, '-'),
        };
        EXPECT_EQ(state.calculationLog, log);
    }
}

TEST(DecodeCount, GoodWordsLeaveNoTrace)
{
    EvaluationState state;
    tavrix::platform::ScriptedHost host;
    // A good word returns its count, 0c00 giving 2048, and touches neither the error flag, the
    // host nor the log.
    EXPECT_EQ(DecodeCount(state, host, "0c00", 0x26C), 2048u);
    EXPECT_FALSE(state.gEvaluationError);
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(state.calculationLog.empty());
}

} // namespace
