// Clearing the memory and setting the clock, in virtual time.
#include "link_fixture.h"

using namespace tavrix;
using namespace tavrix::test;
using platform::MsgAnswer;

namespace {

// Fixture for the clearing and clock-setting tests. Only the clock tests call openPort, since
// Button5Click initialises the port itself and reports its own failure.
class Maintenance : public LinkTest {
protected:
    // The clock setting works on the port the main window selected and opened.
    void openPort() { ASSERT_TRUE(link.TestPort(0)); }
};

TEST_F(Maintenance, ClearingWithTheExpectedReplyAndWithAnother)
{
    // `sent` is every byte the device must see, including RS-232 wake-up letters. `verdict` is the
    // text of the third box.
    struct Case { bool rs232; std::string reply; std::string sent; std::string verdict; };
    const Case cases[] = {
        {false, "\r\n Protokollspeicher wieder frei\r\n", "z", "Memory was cleared ..."},
        {true, "\r\n Protokollspeicher wieder frei\r\n", "ryryz", "Memory was cleared ..."},
        {false, "\r\n Speicher?\r\n", "z", "verify clearing of memory  : ...\nPlease check with \nrepeated download an calculation of data."},
        // The right words, but the answer goes on for 12.5 s: too long to be the cleared text.
        {false, "\r\n Protokollspeicher wieder frei\r\n" + std::string(3000, '#'), "z",
         "verify clearing of memory  : ...\nPlease check with \nrepeated download an calculation of data."},
    };
    for (const auto& c : cases) {
        // Both logs are emptied for each case, so box indexes and sent bytes refer to this case
        // alone.
        host.clear();
        device->received.clear();
        c.rs232 ? rs232() : usb();
        state.RS232Com = 0;
        state.USBCom = 0;
        device->answers['z'] = c.reply;
        // Over RS-232 the letters "ryry" go out before 'z'; over USB only 'z' does.
        link.Button5Click();
        EXPECT_EQ(device->receivedText(), c.sent);
        const auto boxes = host.boxes();
        // Five boxes per run: the third carries the verdict, and the last two are the battery and
        // measuring-rate reminders.
        ASSERT_EQ(boxes.size(), 5u);
        EXPECT_EQ(boxes[2].caption, "Information");
        EXPECT_EQ(boxes[2].text, c.verdict);
        EXPECT_EQ(boxes[3].caption, "Keep the battery alive ! Change to measuring-mode! ");
        EXPECT_EQ(boxes[4].caption, "Please adjust the measuring rate");
        EXPECT_TRUE(view.portWatch);
    }
    EXPECT_EQ(view.settingsRead, 1);   // RS-232 reads the settings again
}

TEST_F(Maintenance, CancellingEitherQuestionSendsNothing)
{
    usb();
    // With which 0 the first question is cancelled. With which 1 the first is confirmed and the
    // second cancelled.
    for (int which = 0; which < 2; ++which) {
        host.clear();
        if (which == 1)
            host.answerNext(MsgAnswer::Ok);
        host.answerNext(MsgAnswer::Cancel);
        link.Button5Click();
        // Waiting a second and polling the port lets any paced byte reach the device before the
        // check that none was sent.
        clock.sleepMs(1000);
        ports.SerialCount(0, 0);
        EXPECT_EQ(device->receivedText(), "");
        EXPECT_TRUE(view.portWatch);
        // Only cancelling the second question leaves the interrupted status.
        if (which == 1) {
            EXPECT_EQ(host.lastStatus(), "   Clearing of Tavrixs memory was interrupted by user request .... ");
        }
    }
}

// No answer is scripted for 'z', so the device stays silent.
TEST_F(Maintenance, NoAnswerToZ)
{
    usb();
    link.Button5Click();
    EXPECT_EQ(host.boxes().back().text, "Your Tavrix did not answer the clear-request");
    EXPECT_EQ(host.lastStatus(), "      Error : ... no answer from Tavrix  !");
    EXPECT_TRUE(view.portWatch);
}

// Only the one initialisation box appears, nothing reaches the device and the program ends.
TEST_F(Maintenance, UnusableUsbPortEndsTheProgramBeforeSending)
{
    usb();
    device->plugged = false;
    link.Button5Click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Unable to initialize USB-port !\nApplication terminates !\n\nPlease restart again !");
    EXPECT_TRUE(view.ended);
}

// Every way out of the clearing that stopped the port watch turns it on
// again, after the conversation's last box and before the program ends; a
// USB channel that does not work ends the program before the watch is touched.
struct ClearingExit {
    const char* name;
    bool usbMode;
    bool plugged;
    std::vector<MsgAnswer> answers;
    std::string reply;
    bool cleared;
    // Expected sequence of watch changes and program end, as recorded by WatchOrderView.
    std::vector<std::string> order;
};

void PrintTo(const ClearingExit& e, std::ostream* os) { *os << e.name; }

class ClearingExits : public Maintenance, public ::testing::WithParamInterface<ClearingExit> {
protected:
    WatchOrderView watched{host};
    // Declared after `watched` because it keeps a reference to it; members are built in
    // declaration order.
    device::DeviceLink watchedLink{ports, host, state, watched, dir.path()};
};

TEST_P(ClearingExits, LeaveThePortWatchOn)
{
    const ClearingExit& e = GetParam();
    e.usbMode ? usb() : rs232();
    device->plugged = e.plugged;
    for (MsgAnswer a : e.answers)
        host.answerNext(a);
    device->answers['z'] = e.reply;

    EXPECT_EQ(watchedLink.Button5Click(), e.cleared);
    EXPECT_EQ(watched.order, e.order);
    // Equal counts mean the watch came back on only after the conversation's last box.
    if (!watched.portWatchChanges.empty())
        EXPECT_EQ(watched.boxesAtWatchOn, host.boxes().size());
    EXPECT_FALSE(state.portHeld());
}

// Expected for every exit except the unusable USB channel, which records only "end".
const std::vector<std::string> kOffOn{"watch off", "watch on"};
const std::string kCleared = "\r\n Protokollspeicher wieder frei\r\n";

INSTANTIATE_TEST_SUITE_P(
    Exits, ClearingExits,
    ::testing::Values(
        ClearingExit{"UnusableUsbChannel", true, false, {}, kCleared, false, {"end"}},
        ClearingExit{"FirstQuestionCancelled", true, true, {MsgAnswer::Cancel}, kCleared, false, kOffOn},
        ClearingExit{"SecondQuestionCancelled", true, true, {MsgAnswer::Ok, MsgAnswer::Cancel}, kCleared, false,
                     kOffOn},
        ClearingExit{"UnopenablePortRs232", false, false, {}, kCleared, false, kOffOn},
        ClearingExit{"NoAnswer", true, true, {}, "", false, kOffOn},
        ClearingExit{"AnotherReply", false, true, {}, "\r\n Speicher?\r\n", false, kOffOn},
        ClearingExit{"Cleared", true, true, {}, kCleared, true, kOffOn}),
    [](const ::testing::TestParamInfo<ClearingExit>& p) { return std::string(p.param.name); });

// The scripted answers end each command on its last character, so the device replies once per
// command.
TEST_F(Maintenance, SyncWithThePcClockSendsTimeThenDateASecondPerCharacter)
{
    usb();
    openPort();
    device->answers['v'] = "V3.30 K5\r\n";
    device->answers['5'] = "OK\r\n";   // the last character of U1405
    device->answers['8'] = "OK\r\n";   // the last character of D201108
    link.StelleUhrDatum(true);
    EXPECT_EQ(device->receivedText(), "vU1405D201108");
    // Checks the gaps inside "U1405": each of its five characters follows the previous one by
    // exactly one second.
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_EQ(device->received[i].second - device->received[i - 1].second, std::chrono::seconds(1));
    EXPECT_EQ(state.gMicrocode, "V3.30 K5\r\n");
    EXPECT_EQ(view.settingsWritten, 1);
    std::vector<std::string> texts;
    for (const auto& b : host.boxes())
        texts.push_back(b.text);
    EXPECT_EQ(texts[1], "V3.30 K5\r\n");
    EXPECT_EQ(texts[2], "Time was set !");
    EXPECT_EQ(texts[3], "Date was set !");
    EXPECT_EQ(host.lastStatus(), "Date and time were set !");
}

// 23:59 on tm_mday 7, tm_mon 0, tm_year 99 gives U2359 and D070199. The month is written one-based
// and the year as two digits; the answers key on the last characters '9' and '7'.
TEST_F(Maintenance, PickedDateAndTime)
{
    usb();
    openPort();
    device->answers['v'] = "V";
    device->answers['9'] = "OK";
    device->answers['7'] = "OK";
    std::tm picked{};
    picked.tm_year = 99;   // 1999
    picked.tm_mon = 0;
    picked.tm_mday = 7;
    picked.tm_hour = 23;
    picked.tm_min = 59;
    link.StelleUhrDatum(false, picked);
    EXPECT_EQ(device->receivedText(), "vU2359D070199");
}

// With no answer to 'v', neither the time nor the date command goes out and the settings are not
// saved.
TEST_F(Maintenance, NoVersionSupportSetsNeitherTimeNorDate)
{
    usb();
    openPort();
    link.StelleUhrDatum(true);
    EXPECT_EQ(device->receivedText(), "v");
    ASSERT_EQ(host.boxes().size(), 3u);
    EXPECT_EQ(host.boxes()[1].caption, "Tavrix Microcode Version");
    EXPECT_EQ(host.boxes()[2].caption, "Keep battery alive ! Return to measuring mode ! ");
    EXPECT_EQ(view.settingsWritten, 0);
}

// Three NUL bytes still count as a version reply, shown under a different caption. The missing
// answer to '5' then fails the time.
TEST_F(Maintenance, AllZeroVersionReplyStillCounts)
{
    usb();
    openPort();
    device->answers['v'] = std::string(3, '\0');
    link.StelleUhrDatum(true);
    EXPECT_EQ(state.gMicrocode, "Function not implemented ! NULL byte read.");
    EXPECT_EQ(host.boxes()[1].caption, "Microcode-Version");
    // Setting the time then fails: no reply to U1405.
    EXPECT_EQ(host.boxes()[2].text, "Error while setting time.\n\nProbably this function is not implemented.");
}

} // namespace
