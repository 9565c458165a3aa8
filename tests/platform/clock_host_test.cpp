/*
 * These tests cover the platform layer's time, dialogs and text. The virtual clock moves only when
 * something sleeps on it, while the system clock really waits. The scripted host answers dialogs
 * from a queue, falls back to the default answer, and records every event in order. Further tests
 * cover the default button per button set, escaping text onto one line, CP-1252 conversion and
 * CRLF line ends.
 */
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/scripted_host.h"
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace tavrix::platform;
using namespace std::chrono_literals;

namespace {

TEST(VirtualClock, MovesOnlyWhenSleptOn)
{
    const auto start = std::chrono::sys_days{std::chrono::year{2008} / 11 / 20} + 14h + 5min;
    VirtualClock clock(start);
    // now() counts from zero; only wallNow() is tied to the start time given.
    EXPECT_EQ(clock.now().time_since_epoch(), 0ns);
    clock.sleepMs(10'000);
    clock.sleep(4'166'666ns);
    // 10'000 ms plus 4'166'666 ns gives 10'004'166'666 ns.
    EXPECT_EQ(clock.elapsed(), 10'004'166'666ns);
    EXPECT_EQ(clock.now().time_since_epoch(), 10'004'166'666ns);
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(clock.wallNow()), start + 10s);
    clock.sleep(-5ms);   // a negative wait is no wait
    EXPECT_EQ(clock.elapsed(), 10'004'166'666ns);
}

TEST(SystemClock, SleepsForReal)
{
    auto& clock = SystemClock::instance();
    auto t0 = clock.now();
    clock.sleepMs(20);
    // Only a lower bound is checked, since a real sleep can run long.
    EXPECT_GE(clock.now() - t0, 20ms);
}

TEST(ScriptedHost, AnswersFromScriptThenDefaultsAndRecordsInOrder)
{
    ScriptedHost host;
    host.answerNext(MsgAnswer::No);
    host.setStatus("Reading ...");
    // The queued No is used up here; the next YesNo question falls back to its default, Yes.
    EXPECT_EQ(host.message("Q", "Really?", MsgIcon::Question, MsgButtons::YesNo), MsgAnswer::No);
    host.beep();
    EXPECT_EQ(host.message("Q", "Again?", MsgIcon::Question, MsgButtons::YesNo), MsgAnswer::Yes);
    MessageBoxRequest second{"R", "Retry?", MsgIcon::Error, MsgButtons::RetryCancel, MsgAnswer::Cancel};
    // A request that names its own default answer gets that answer, here Cancel.
    EXPECT_EQ(host.messageBox(second), MsgAnswer::Cancel);

    // Five events in order: status, message, beep, message, box; three of them are dialogs.
    ASSERT_EQ(host.events().size(), 5u);
    EXPECT_EQ(host.events()[0].kind, ScriptedHost::Event::Kind::Status);
    EXPECT_EQ(host.events()[1].answer, MsgAnswer::No);
    EXPECT_EQ(host.events()[2].kind, ScriptedHost::Event::Kind::Beep);
    EXPECT_EQ(host.boxes().size(), 3u);
    EXPECT_EQ(host.lastStatus(), "Reading ...");
    EXPECT_EQ(host.beeps(), 1);
}

TEST(Host, DefaultAnswerIsTheFirstButtonUnlessNamed)
{
    struct Case { MsgButtons buttons; MsgAnswer expected; };
    const Case cases[] = {
        {MsgButtons::Ok, MsgAnswer::Ok},
        {MsgButtons::OkCancel, MsgAnswer::Ok},
        {MsgButtons::YesNo, MsgAnswer::Yes},
        {MsgButtons::YesNoCancel, MsgAnswer::Yes},
        {MsgButtons::RetryCancel, MsgAnswer::Retry},
        {MsgButtons::AbortRetryIgnore, MsgAnswer::Abort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultAnswerOf({"c", "t", MsgIcon::None, c.buttons, std::nullopt}), c.expected)
            << toString(c.buttons);
}

TEST(Host, OneLineEscapes)
{
    EXPECT_EQ(escapeForOneLine("a\nb\tc\r\nd"), "a\\nb\\tc\\r\\nd");
    // A backslash that is already in the text is not doubled.
    EXPECT_EQ(escapeForOneLine("plain \\ text"), "plain \\ text");
}

TEST(Text, Cp1252RoundTrip)
{
    const std::string utf8 = "Grüße € “quoted” – Tavrix ©";
    const std::string cp = utf8ToCp1252(utf8);
    EXPECT_EQ(cp, "Gr\xFC\xDF" "e \x80 \x93quoted\x94 \x96 Tavrix \xA9");
    EXPECT_EQ(cp1252ToUtf8(cp), utf8);
    EXPECT_EQ(utf8ToCp1252("日本"), "??");
    EXPECT_EQ(utf8ToCp1252("\xC3"), "?");   // cut-off sequence
    // A byte the code page does not map decodes to a replacement sequence instead of being
    // dropped.
    EXPECT_EQ(cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");
}

TEST(Text, CrLf)
{
    EXPECT_EQ(toCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(toCrLf("\n"), "\r\n");
    // Empty input stays empty.
    EXPECT_EQ(toCrLf(""), "");
}

} // namespace
