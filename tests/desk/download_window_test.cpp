// The download, the clearing and the clock setting from the main window,
// against the simulated detector in virtual time.
#include "desk_fixture.h"
#include "locale_scope.h"

#include "evaluation/datetime_text.h"
#include "device/device_link.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QProgressBar>

#include <clocale>

namespace tavrix::test {
namespace {

using platform::MsgAnswer;
using platform::MsgIcon;

class DownloadWindow : public DeskFixture, public ::testing::WithParamInterface<bool> {};

// From the button to the report, in both connection kinds.
TEST_P(DownloadWindow, FromTheButtonToTheReport)
{
    // The parameter picks the connection kind: true runs over RS-232 and false over USB, matching
    // the suite names given at the instantiation below.
    const bool rs232 = GetParam();
    start(rs232);
    download();

    // The command letters the simulated detector received differ by connection kind; the test
    // compares them as one string.
    EXPECT_EQ(device->receivedText(), rs232 ? "sryryb" : "sb");
    // The evaluation's own boxes (the sample memory's counter-tube overflow) may follow.
    const auto seen = captions();
    // At least three boxes are required before the first three are sliced off, so begin() + 3
    // stays inside the vector.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"Preparing the Tavrix ...", "Storing received data ...",
                                        "Save batteries energy ! Please return to measuring mode !"}));
    const std::string dated = main().state().gRawFileName;
    // The virtual clock starts on 2008-11-20 at 14:05:09, so the dated name must carry that day
    // and an hour of 14; only the prefix is checked because the transfer takes virtual time and
    // the minute and second can move on.
    EXPECT_EQ(dated.rfind("QUIRN_2008_11_20_14-0", 0), 0u) << dated;
    // Box 1 is the one captioned "Storing received data ...", whose text names the dated copy.
    EXPECT_EQ(host.boxes()[1].text, "The received data was saved in file \n" + dated + "\n for later use.");
    // The fixed name and the dated copy must both hold the whole 8192-byte memory image, starting
    // with the simulated listing.
    for (const std::string& name : {std::string("QUIRN.DAT"), dated}) {
        const std::string bytes = readFile(dir.path() / name);
        EXPECT_EQ(bytes.size(), 8192u) << name;
        EXPECT_EQ(bytes.substr(0, sim::sampleListing().size()), sim::sampleListing());
    }

    // The listing line by line, then the report, the identity, the log.
    const auto lines = device::DeviceLink::displayLines(sim::sampleListing());
    // The first memo is expected to hold the listing split by displayLines and joined with single
    // newlines.
    QStringList expected;
    for (const auto& l : lines)
        expected << QString::fromStdString(l);
    EXPECT_EQ(main().Memo1->toPlainText(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(main().Label8->text(), QString::fromStdString("File : " + dated));
    const std::string report = readFile(dir.path() / "Quirn.txt");
    EXPECT_NE(report.find("PROCESSED DATA"), std::string::npos);
    // The report file may use CR LF line ends and a final newline that the memo text lacks, so CRs
    // are erased and one trailing newline is dropped before the comparison.
    std::string reportText = report;
    std::erase(reportText, '\r');
    if (!reportText.empty() && reportText.back() == '\n')
        reportText.pop_back();
    EXPECT_EQ(memo(main().Memo2), reportText);
    // The fourth label shows the identity the simulated detector reports.
    EXPECT_EQ(main().Label4->text(), "123456");
    for (const char* name : {"GroupBox3", "GroupBox4", "Label3", "Label4", "Button5", "Button6", "Button7"})
        EXPECT_TRUE(shown(name)) << name;
    for (const char* name : {"ProgressBar1", "Edit1", "Edit2", "Label1", "Label2", "Button1"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(main().Button2->isEnabled());
    EXPECT_TRUE(main().Button3->isEnabled());
    EXPECT_TRUE(main().InfoCSVDateien1->isEnabled());
    EXPECT_TRUE(main().SyncMitPC->isEnabled());
    // After a finished transfer the progress timer is stopped and the port watch timer runs again.
    EXPECT_FALSE(main().Timer1->isActive());
    EXPECT_EQ(main().Timer2->isActive(), true);
    EXPECT_TRUE(logControl<QGroupBox>("GroupBox1")->isVisibleTo(&log()));
    const std::string logText = logControl<QPlainTextEdit>("Memo1")->toPlainText().toStdString();
    EXPECT_NE(logText.find(main().state().gRawFileName), std::string::npos);
    // The log window's memo must equal the evaluation's calculation log joined with newlines; the
    // lambda adds a newline only between lines, never before the first.
    EXPECT_EQ(logText, [&] {
        std::string joined;
        for (const auto& l : main().evaluationState().calculationLog)
            joined += (joined.empty() ? "" : "\n") + l;
        return joined;
    }());
    EXPECT_GT(main().evaluationState().IntervalCount, 100);
    // The CSV file sits next to the dated dump: the last three characters of its name are
    // replaced, so a name ending ".DAT" becomes one ending ".CSV".
    EXPECT_TRUE(std::filesystem::exists(dir.path() / (dated.substr(0, dated.size() - 3) + "CSV")));
    // No file was opened through the host and the program was not ended.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DownloadWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Rs232" : "Usb"; });

// One download failure: how the simulated detector misbehaves and which boxes, final text and
// program end the test then expects.
struct FailureCase {
    const char* title;
    bool rs232;
    bool silent, online;
    // A nonzero value cuts the transfer at that many bytes; zero leaves the option as
    // sampleOptions() set it.
    std::size_t shortTransfer;   // 0: whole memory
    std::vector<std::string> captions;
    // Only the start of the last box's text is compared, so its tail may vary.
    const char* lastTextStart;
    bool ends;
};

// Lets googletest print a case by its title instead of dumping the raw struct bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.title; }

class DownloadFailure : public DeskFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, TellsTheUserAndShowsNothing)
{
    const FailureCase& c = GetParam();
    auto options = sampleOptions();
    options.silent = c.silent;
    options.online = c.online;
    // Only a nonzero length overrides the default, which keeps the whole memory for the other
    // cases.
    if (c.shortTransfer)
        options.shortTransfer = c.shortTransfer;
    start(c.rs232, options);
    download();

    EXPECT_EQ(captions(), c.captions);
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(lastBoxText().rfind(c.lastTextStart, 0), 0u) << lastBoxText();
    EXPECT_EQ(host.boxes().back().icon, MsgIcon::Warning);
    // The fixture's end counter and the main window's own flag must agree on whether the program
    // ended.
    EXPECT_EQ(ends, c.ends ? 1 : 0);
    EXPECT_EQ(main().programEnded(), c.ends);
    EXPECT_FALSE(shown(main().GroupBox3));
    EXPECT_FALSE(shown(main().GroupBox4));
    EXPECT_FALSE(main().Button3->isEnabled());
    EXPECT_TRUE(main().Button2->isEnabled());
    EXPECT_EQ(main().Label8->text(), "");
    // On any failure nothing is written: neither the dump nor the report exists afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "QUIRN.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Quirn.txt"));
    EXPECT_FALSE(main().Timer1->isActive());
    // The port watch runs again unless the program ended.
    EXPECT_EQ(main().Timer2->isActive(), !c.ends);
}

// The two connection kinds carry different error texts, and both are compared only by prefix.
const char* kRs232Text = "Error while reading data from Tavrix !\n\nPlease check actual port setting";
const char* kUsbText = "Error while reading data from Tavrixs !\n\n1.Please check USB cabeling !";

// A silent detector ends the program over USB but not over RS-232; a transfer cut at 5000 bytes
// adds a "Transmission error !" box before the final error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailure,
    ::testing::Values(
        FailureCase{"NoReplyRs232", true, true, false, 0, {"Preparing the Tavrix ...", "Error"}, kRs232Text, false},
        FailureCase{"NoReplyUsb", false, true, false, 0, {"Preparing the Tavrix ...", "Error"}, kUsbText, true},
        FailureCase{"OnlineMode", false, false, true, 0, {"Preparing the Tavrix ...", "Error"},
                    "Your Tavrix is in ONLINE-MODE !", false},
        FailureCase{"ShortTransferRs232", true, false, false, 5000,
                    {"Preparing the Tavrix ...", "Transmission error !", "Error"}, kRs232Text, false}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.title); });

TEST_F(DeskFixture, DownloadCancelledSendsNothing)
{
    start(false);
    // Cancel answers the first box, so no command is sent, the port watch stays on and the
    // progress bar never appears.
    host.answerNext(MsgAnswer::Cancel);
    main().Button2->click();
    EXPECT_EQ(device->receivedText(), "");
    EXPECT_EQ(captions(), std::vector<std::string>{"Preparing the Tavrix ..."});
    EXPECT_TRUE(main().Timer2->isActive());
    EXPECT_FALSE(shown(main().ProgressBar1));
}

TEST_F(DeskFixture, DumpFileThatCannotBeCreatedStopsBeforeTheDisplay)
{
    // The tm fields are seconds, minutes, hour, day, zero-based month and years since 1900, so 10
    // and 108 give November 2008; the loops take every name from 14:05:00 to 14:09:59 with a
    // folder.
    start(true);
    // Every dated name of the next minutes is taken by a folder.
    for (int minute = 5; minute < 10; ++minute)
        for (int second = 0; second < 60; ++second)
            std::filesystem::create_directory(dir.path() / device::DeviceLink::datedName(
                                                               std::tm{second, minute, 14, 20, 10, 108, 0, 0, 0, 0, nullptr},
                                                               ".DAT"));
    download();
    // The dated copy goes to the user's data folder instead, and the user is told where.
    ASSERT_EQ(captions(), (std::vector<std::string>{"Preparing the Tavrix ...", "Error while storing data ...",
                                                    "Storing received data ..."}));
    const std::string name = main().state().gRawFileName;
    // A folder in the way yields the system's "Is a directory" text in an error box, and the dump
    // goes on to the user's data folder.
    EXPECT_EQ(host.boxes()[1].text, "Unable to store received data : \n" + name + "\nIs a directory");
    EXPECT_EQ(host.boxes()[1].icon, MsgIcon::Error);
    const std::filesystem::path kept = platform::userDataFolder() / name;
    EXPECT_EQ(lastBoxText(), "The received data was saved in file \n" + kept.string() + "\n for later use.");
    // The copy kept in the data folder must match the fixed-name dump byte for byte.
    EXPECT_EQ(readFile(kept), readFile(dir.path() / "QUIRN.DAT"));
    EXPECT_EQ(readFile(dir.path() / "QUIRN.DAT").size(), 8192u);
    // Storing failed before the display step, so the memo stays empty and no group box or report
    // appears.
    EXPECT_EQ(memo(main().Memo1), "");
    EXPECT_FALSE(shown(main().GroupBox3));
    EXPECT_FALSE(shown(main().GroupBox4));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Quirn.txt"));
    // RS-232 too: the port watch is switched on again; its ticks do nothing.
    EXPECT_TRUE(main().Timer2->isActive());
}

// The progress controls follow the transfer while the window keeps working.
TEST_F(DeskFixture, ProgressDuringTheReceiveLoop)
{
    start(false);
    int seen = 0, maxCount = 0;
    bool timerRan = false;
    // The host calls this hook whenever the receive loop hands control to the event loop; only
    // calls while the progress bar is shown count.
    host.onProcessEvents = [&] {
        if (!shown(main().ProgressBar1))
            return;
        ++seen;
        // The second edit field carries the running count; its largest value seen tells how far
        // the progress display kept up.
        maxCount = std::max(maxCount, main().Edit2->text().toInt());
        timerRan = timerRan || main().Timer1->isActive();
        // The download button stays disabled for the whole transfer, so a second download cannot
        // start.
        EXPECT_FALSE(main().Button2->isEnabled());
    };
    download();
    // More than 30 event rounds and a count of at least 7000 show the window was updated
    // throughout, not only at the end.
    EXPECT_GT(seen, 30);
    EXPECT_TRUE(timerRan);
    EXPECT_GE(maxCount, 7000);
}

// Until the transfer's first counts arrive, the two count fields are shown empty.
TEST_F(DeskFixture, CountFieldsStartEmpty)
{
    start(true);
    std::vector<QString> first;
    // Only the first event round is recorded, which happens before any count has arrived.
    host.onProcessEvents = [&] {
        if (first.empty())
            first = {main().Edit1->text(), main().Edit2->text()};
    };
    download();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], QString());
    EXPECT_EQ(first[1], QString());
}

// ------------------------------------------------------------ clearing

struct ClearCase {
    const char* title;
    std::vector<MsgAnswer> answers;
    bool silent;
    std::string sent;
    std::vector<std::string> captions;
    const char* status;
};

void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.title; }

class Clearing : public DeskFixture, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(Clearing, MessagesAndCancellations)
{
    const ClearCase& c = GetParam();
    auto options = sampleOptions();
    options.silent = c.silent;
    start(false, options);
    for (MsgAnswer a : c.answers)
        host.answerNext(a);
    // The handler is called directly rather than through a button click.
    main().Button5Click();
    EXPECT_EQ(device->receivedText(), c.sent);
    EXPECT_EQ(captions(), c.captions);
    EXPECT_EQ(host.lastStatus(), c.status);
    EXPECT_TRUE(main().Timer2->isActive());
    // The memory flag is checked only with a replying detector: it must be cleared exactly when
    // all five boxes appear and box 2 says the memory was cleared.
    if (!c.silent) {
        EXPECT_EQ(device->cleared(), c.captions.size() == 5 && host.boxes()[2].text == "Memory was cleared ...");
    }
}

// Each Cancel stops before the clearing command; two Oks send it once, and a silent detector then
// ends with an error box and the "no answer" status.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clearing,
    ::testing::Values(
        ClearCase{"CancelFirst", {MsgAnswer::Cancel}, false, "", {"Preparing the Tavrix ..."}, ""},
        ClearCase{"CancelSecond",
                  {MsgAnswer::Ok, MsgAnswer::Cancel},
                  false,
                  "",
                  {"Preparing the Tavrix ...", "Attention !"},
                  "   Clearing of Tavrixs memory was interrupted by user request .... "},
        ClearCase{"Cleared",
                  {MsgAnswer::Ok, MsgAnswer::Ok},
                  false,
                  "z",
                  {"Preparing the Tavrix ...", "Attention !", "Information",
                   "Keep the battery alive ! Change to measuring-mode! ", "Please adjust the measuring rate"},
                  "Memory was cleared !"},
        ClearCase{"NoAnswer",
                  {MsgAnswer::Ok, MsgAnswer::Ok},
                  true,
                  "z",
                  {"Preparing the Tavrix ...", "Attention !", "Error"},
                  "      Error : ... no answer from Tavrix  !"}),
    [](const ::testing::TestParamInfo<ClearCase>& p) { return std::string(p.param.title); });

// ------------------------------------------------------------ clock

TEST_F(DeskFixture, SyncWithPcSendsTheComputersTime)
{
    start(true);
    host.answerNext(MsgAnswer::Ok);
    main().SyncMitPC->trigger();
    // The text is "v", then "U" with hour and minute, then "D" with day, month and two-digit year,
    // so 14:05 on 20 November 2008 gives "vU1405D201108".
    EXPECT_EQ(device->receivedText(), "vU1405D201108");
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparation to adjust date and time ...", "Microcode-Version",
                                                    "Set time on Tavrix", "Set date on Tavrix",
                                                    "Keep battery alive ! Return to measuring mode ! "}));
    EXPECT_EQ(host.lastStatus(), "Date and time were set !");
    // The microcode answer is kept with its CR LF pairs as received.
    EXPECT_EQ(main().state().gMicrocode, "\r\nTAVRIX Microcode V 4.12\r\n");
}

TEST_F(DeskFixture, SyncCancelledOrWithoutVersionSupport)
{
    auto options = sampleOptions();
    // Without a microcode answer the clock setting stops after the version request.
    options.microcode = std::nullopt;
    start(true, options);
    host.answerNext(MsgAnswer::Cancel);
    main().SyncMitPCClick();
    EXPECT_EQ(device->receivedText(), "");
    EXPECT_EQ(captions(), std::vector<std::string>{"Preparation to adjust date and time ..."});

    // The second run starts with an empty box record and no queued answer; only "v" goes out and
    // neither time nor date is set.
    host.clear();
    main().SyncMitPCClick();
    EXPECT_EQ(device->receivedText(), "v");
    EXPECT_EQ(captions(), (std::vector<std::string>{"Preparation to adjust date and time ...", "Tavrix Microcode Version",
                                                    "Keep battery alive ! Return to measuring mode ! "}));
}

// ------------------------------------------------------------ date and time dialog

using tavrix::test::LocaleScope;

class DateTimeDialog : public DeskFixture {
protected:
    // The dialog is the windows object's own date and time form, shared by every test of this
    // group.
    windows::TfrmDateTime& dialog() { return *windows->frmDateTime; }
    QString edit1() { return dialog().findChild<QLineEdit*>("Edit1")->text(); }
    // Setting the selection is not a click, so the click handler is called by hand to run the
    // dialog's range check and text update.
    void clickDay(QDate day)
    {
        dialog().findChild<QCalendarWidget*>("MonthCalendar1")->setSelectedDate(day);
        dialog().MonthCalendar1Click();
    }
    void setTime(QTime time) { dialog().findChild<QDateTimeEdit*>("DateTimePicker1")->setTime(time); }
    // "&Adjust", answering the clock setting's first box.
    void adjust()
    {
        // The first box of the clock setting is answered Ok before the button is clicked, so the
        // command goes out.
        host.answerNext(MsgAnswer::Ok);
        QTest::mouseClick(dialog().findChild<QPushButton*>("Button2"), Qt::LeftButton);
    }
    // Month and year are taken in calendar form and converted to tm's zero-based month and years
    // since 1900; the result is formatted by the same routine the dialog uses, so expectations
    // follow the current locale.
    static std::string text(int y, int mo, int d, int h, int mi, int s)
    {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return evaluation::dateTimeText(t);
    }
};

TEST_F(DateTimeDialog, AdjustAtOnceSendsTheMomentOfTheOpening)
{
    start(true);
    dialog().show();
    EXPECT_EQ(edit1().toStdString(), text(2008, 11, 20, 14, 5, 9));
    // Two hours pass before the click, yet "1405" is sent: the moment is taken when the dialog
    // opens, not when Adjust is pressed.
    clock.advance(std::chrono::hours(2));
    adjust();
    EXPECT_EQ(device->receivedText(), "vU1405D201108");
    EXPECT_FALSE(dialog().isVisible());
}

struct ChoiceCase {
    const char* title;
    QDate day;          // clicked first, when valid
    QTime time;         // then set in the picker, when valid
    std::string sent;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.title; }

class DateTimeChoice : public DateTimeDialog, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DateTimeChoice, SendsTheChosenMoment)
{
    const ChoiceCase& c = GetParam();
    start(true);
    dialog().show();
    if (c.day.isValid())
        clickDay(c.day);
    if (c.time.isValid())
        setTime(c.time);
    adjust();
    EXPECT_EQ(device->receivedText(), c.sent);
}

// Without a set time the time sent is 16:07; the years go out as two digits, so 1998 gives "98"
// and 2079 gives "79", the two ends of the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeChoice,
    ::testing::Values(ChoiceCase{"DayAtTheInitialTime", QDate(2009, 3, 15), QTime(), "vU1607D150309"},
                      ChoiceCase{"DayThenTime", QDate(2009, 3, 15), QTime(8, 30, 0), "vU0830D150309"},
                      ChoiceCase{"MidnightGivesTheDateAlone", QDate(2010, 12, 31), QTime(0, 0, 0), "vU0000D311210"},
                      ChoiceCase{"FirstDayOfTheRange", QDate(1998, 1, 1), QTime(), "vU1607D010198"},
                      ChoiceCase{"DayOf2026", QDate(2026, 6, 15), QTime(9, 45, 0), "vU0945D150626"},
                      ChoiceCase{"LastDayOfTheRange", QDate(2079, 12, 31), QTime(), "vU1607D311279"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.title); });

TEST_F(DateTimeDialog, MidnightTextAndDatesOutsideTheRange)
{
    start(true);
    dialog().show();
    clickDay(QDate(2009, 3, 15));
    setTime(QTime(0, 0, 0));
    const std::string midnight = text(2009, 3, 15, 0, 0, 0);
    EXPECT_EQ(edit1().toStdString(), midnight);
    // A midnight moment is written as the date alone, with no time part.
    EXPECT_EQ(midnight.find(':'), std::string::npos);

    // Each day outside the range gives exactly one error box and leaves the text at the earlier
    // midnight value.
    for (QDate outside : {QDate(2080, 1, 1), QDate(1997, 12, 31)}) {
        host.clear();
        clickDay(outside);
        ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
        EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
        EXPECT_EQ(edit1().toStdString(), midnight);
    }
    // The box record was cleared before each click, so the one box left comes from 1997-12-31 and
    // names the minimum.
    EXPECT_EQ(lastBoxText(), "Date is less than minimum of " + text(1998, 1, 1, 0, 0, 0));
    EXPECT_EQ(host.boxes().size(), 1u);

    // The picker keeps its time of day to the next opening; the calendar and
    // the text start again from the computer's clock.
    dialog().hide();
    dialog().show();
    EXPECT_EQ(edit1().toStdString(), text(2008, 11, 20, 14, 5, 9));
    EXPECT_EQ(dialog().findChild<QDateTimeEdit*>("DateTimePicker1")->time(), QTime(0, 0, 0));
    // A computer clock beyond the picker's range (in a locale that writes the
    // whole year): a change of the time is refused.
    LocaleScope german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    // 72 × 366 days is 26352 days, which takes 2008-11-20 to about 2081-01-13, past the last
    // accepted year.
    clock.advance(std::chrono::hours(24 * 366 * 72));
    dialog().hide();
    dialog().show();
    host.clear();
    setTime(QTime(9, 0, 0));
    EXPECT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), "Date exceeds maximum of " + text(2079, 12, 31, 0, 0, 0));
}

// The range ends with the device's last year, 2079, whether the locale writes
// the year with four digits or two; with two, the year read back is the
// device's (80 is 1980).
struct RangeCase {
    const char* title;
    const char* locale;
    QDate day;
    const char* refusal;   // nullptr: taken; else the start of the error text
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.title; }

class DateTimeRange : public DateTimeDialog, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DateTimeRange, TakesOrRefusesTheDay)
{
    const RangeCase& c = GetParam();
    LocaleScope scope(c.locale);
    if (!scope.ok())
        GTEST_SKIP() << "locale " << c.locale << " is not installed";
    start(true);
    dialog().show();
    // The text shown before the click is kept, since a refused day must leave it unchanged.
    const std::string shown = edit1().toStdString();
    host.clear();
    clickDay(c.day);
    if (!c.refusal) {
        EXPECT_TRUE(host.boxes().empty());
        // An accepted day keeps the dialog's current time of day, 16:07:27.
        EXPECT_EQ(edit1().toStdString(), text(c.day.year(), c.day.month(), c.day.day(), 16, 7, 27));
        return;
    }
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    // The bound in the message follows the refusal kind: the maximum for texts that say "maximum",
    // otherwise the minimum.
    const std::string bound = std::string(c.refusal).find("maximum") != std::string::npos ? text(2079, 12, 31, 0, 0, 0)
                                                                                            : text(1998, 1, 1, 0, 0, 0);
    EXPECT_EQ(lastBoxText(), c.refusal + bound);
    EXPECT_EQ(edit1().toStdString(), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeRange,
    ::testing::Values(RangeCase{"FourDigits2026", "de_DE.UTF-8", QDate(2026, 6, 15), nullptr},
                      RangeCase{"FourDigitsLastDay", "de_DE.UTF-8", QDate(2079, 12, 31), nullptr},
                      RangeCase{"FourDigits2080", "de_DE.UTF-8", QDate(2080, 1, 1), "Date exceeds maximum of "},
                      RangeCase{"TwoDigits2026", "C", QDate(2026, 6, 15), nullptr},
                      RangeCase{"TwoDigits2070", "C", QDate(2070, 2, 1), nullptr},
                      RangeCase{"TwoDigitsLastDay", "C", QDate(2079, 12, 31), nullptr},
                      RangeCase{"TwoDigits2080IsTheDevices1980", "C", QDate(2080, 1, 1),
                                "Date is less than minimum of "}),
    [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.title); });

TEST_F(DateTimeDialog, OpenedModallyFromTheMenuAndClosed)
{
    start(true);
    bool wasModal = false;
    // The menu action blocks while the modal dialog runs, so this zero-delay callback fires inside
    // the dialog's loop, records its modality and closes it with the first button.
    QTimer::singleShot(0, [&] {
        wasModal = dialog().isVisible() && dialog().isModal();
        QTest::mouseClick(dialog().findChild<QPushButton*>("Button1"), Qt::LeftButton);
    });
    main().Setasdesired1->trigger();
    EXPECT_TRUE(wasModal);
    // Closing with the first button hides the dialog, sends nothing and shows no box.
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_EQ(device->receivedText(), "");
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(DateTimeDialog, ATextThatIsNoDateSendsNothing)
{
    start(true);
    dialog().show();
    dialog().findChild<QLineEdit*>("Edit1")->setText(QStringLiteral("no date"));
    // Calling the clock setting directly with text that cannot be read gives an error box that
    // quotes the text, and no command goes out.
    main().StelleUhrDatum(false);
    EXPECT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), "'no date' is not a valid date and time");
    EXPECT_EQ(device->receivedText(), "");
}

} // namespace
} // namespace tavrix::test
