/*
 * Unit tests of the evaluation's output helpers, each fed plain values and compared with exact
 * text. They cover the report's record line and its CR LF conversion, naming the spreadsheet from
 * the label caption, the file name taken from a path, case-blind lookup of fixed names, and
 * locale-bound date-time text with its read-back. They also cover the spreadsheet's heading and
 * rows and the calculation log's closing lines. Tests that need a locale switch through
 * LocaleScope and skip, or pass over, a locale that is not installed.
 */
#include "evaluation/datetime_text.h"
#include "evaluation/device_time.h"
#include "evaluation/file_names.h"
#include "evaluation/outputs.h"
#include "locale_scope.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace tavrix::evaluation;

using tavrix::test::LocaleScope;

TEST(ReportLine, LaysOutTheRecordAsTheReportShowsIt)
{
    // A complete one-minute record: 20 pulses over 60 s give the rate 0.333, and 20 / 138.3 ≈
    // 0.1446 prints as the dose 0.145. The pulses are padded to ten digits.
    ReportLine line;
    line.flag = ' ';
    line.number = 7;
    line.kindName = kindName(kKindMinute);
    line.start = DeviceTime{15, 10, 3, 2, 8};
    line.end = DeviceTime{16, 10, 3, 2, 8};
    line.pulses = 20;
    line.rate = 20.0f / 60.0f;
    line.calFactor = 138.3f;
    line.dose = static_cast<float>(20.0 / 138.3f);
    EXPECT_EQ(reportRecordLine(line), "\n 7\t 1 min\t10:15 03.02.08\t10:16 03.02.08\t0000000020\t0.333 \t0.145   \t138.300");

    // The flag 'x' shows twice, at the line's start and after the dose. The broken kind prints as
    // "Set/Tm.", and an end year of 100 prints whole, so the date field is not cut to two digits.
    line.flag = 'x';
    line.pulses = 0;
    line.kindName = kindName(kKindBroken);
    line.end = DeviceTime{5, 0, 1, 1, 100};
    EXPECT_EQ(reportRecordLine(line), "\nx7\tSet/Tm.\t10:15 03.02.08\t00:05 01.01.100\t0000000000\t0.333 \t0.145 x \t138.300");
}

TEST(Report, TextModeEndsEveryLineWithCrLf)
{
    // Every "\n" becomes "\r\n", even one already preceded by "\r", which ends as "\r\r\n":
    // existing pairs are not recognised.
    EXPECT_EQ(textMode("\na\n\nb\r\n"), "\r\na\r\n\r\nb\r\r\n");
}

TEST(SpreadsheetFileName, FromTheLabelCaption)
{
    // Per these cases, the ".DAT" of the caption's name becomes ".CSV", a colon inside the name is
    // dropped, and a caption with no name after its colon, or with no colon at all, gives an empty
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"File : QUIRN_2008_02_03_10-20-00.DAT", "QUIRN_2008_02_03_10-20-00.CSV"},
        {"Datei : X.DAT", "X.CSV"},
        {"File :X.DAT", "X.CSV"},
        {"File : a:b.DAT", "ab.CSV"},
        {":AB.DAT", "B.CSV"},
        {"File :", ""},
        {"File", ""},
        {"", ""},
    };
    for (auto [caption, name] : cases)
        EXPECT_EQ(spreadsheetFileName(caption), name) << caption;
}

TEST(IsolateFileName, PartAfterTheLastSeparator)
{
    // Backslash and slash both count as separators, so Windows and POSIX paths work alike; a path
    // that ends in a separator gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Data\\QUIRN_2008_02_03_10-20-00.DAT", "QUIRN_2008_02_03_10-20-00.DAT"},
        {"/home/user/data/day.DAT", "day.DAT"},
        {"day.DAT", "day.DAT"},
        {"C:\\Data\\", ""},
        {"", ""},
    };
    for (auto [path, name] : cases)
        EXPECT_EQ(IsolateFileName(path), name) << path;
}

TEST(FileNames, FixedNamesAreFoundWithoutRegardToCase)
{
    // When no file matches, caselessPath returns the name as asked; once one exists, it returns
    // that file's own spelling. removeCaseless must delete every case variant, as both checks
    // below show.
    tavrix::test::TempDir dir;
    EXPECT_EQ(caselessPath(dir.path(), "Quirn.dat"), dir.path() / "Quirn.dat");
    tavrix::test::writeFile(dir.path() / "QUIRN.DAT", "x");
    EXPECT_EQ(caselessPath(dir.path(), "Quirn.dat"), dir.path() / "QUIRN.DAT");
    tavrix::test::writeFile(dir.path() / "quirn.dat", "y");
    removeCaseless(dir.path(), "Quirn.Dat");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "QUIRN.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "quirn.dat"));
}

TEST(DateTimeText, CLocaleDateAndTimeMidnightDateAlone)
{
    // In the C locale a day count prints as month/day/two-digit year. A fraction of 10.25 / 24 is
    // 10:15:00, and a whole day, midnight, prints the date alone.
    LocaleScope c("C");
    ASSERT_TRUE(c.ok());
    const double day = *encodeDate(2008, 2, 3);
    EXPECT_EQ(dateTimeTextOfDays(day + 10.25 / 24), "02/03/08 10:15:00");
    EXPECT_EQ(dateTimeTextOfDays(day), "02/03/08");
    EXPECT_EQ(localeDecimalSeparator(), ".");
}

TEST(DateTimeText, GermanLocale)
{
    LocaleScope de("de_DE.UTF-8");
    if (!de.ok())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    const double day = *encodeDate(2008, 2, 3);
    EXPECT_EQ(dateTimeTextOfDays(day + 10.25 / 24), "03.02.2008 10:15:00");
    EXPECT_EQ(localeDecimalSeparator(), ",");
    // From at midnight prints the date alone, and To an hour later prints with its time. The float
    // 1/3 widened to double prints as 0,333333343267441, with the locale's comma.
    IntervalRecord row;
    row.From = day;
    row.To = day + 1.0 / 24;
    row.Rate = 1.0f / 3.0f;
    row.Flag = ' ';
    EXPECT_EQ(spreadsheetRow(1, row, localeDecimalSeparator()), "1;03.02.2008;03.02.2008 01:00:00;0;0,333333343267441;0; ;0;\n");
}

// The date and time dialog hands its choice over as this text; the clock
// setting reads it back under the same locale.
TEST(DateTimeText, ReadBackInEveryLocale)
{
    struct Case {
        int year, month, day, hour, minute, second;
    };
    // A locale that is not installed is passed over with continue, not skipped, so the cases still
    // run under the locales that are present.
    for (const char* name : {"C", "de_DE.UTF-8", "en_GB.UTF-8"}) {
        LocaleScope scope(name);
        if (!scope.ok())
            continue;
        // The years 1998 and 2008 to 2010 must come back to the right century from whatever year
        // form the locale prints. Midnight and the last second of a day are included.
        for (const Case c : {Case{2008, 11, 20, 14, 5, 9}, Case{1998, 1, 1, 16, 7, 27}, Case{2010, 12, 31, 0, 0, 0},
                             Case{2009, 6, 30, 23, 59, 59}}) {
            std::tm t{};
            t.tm_year = c.year - 1900;
            t.tm_mon = c.month - 1;
            t.tm_mday = c.day;
            t.tm_hour = c.hour;
            t.tm_min = c.minute;
            t.tm_sec = c.second;
            const std::string text = dateTimeText(t);
            const auto back = parseDateTimeText(text);
            ASSERT_TRUE(back.has_value()) << name << " " << text;
            EXPECT_EQ(back->tm_year, t.tm_year) << text;
            EXPECT_EQ(back->tm_mon, t.tm_mon) << text;
            EXPECT_EQ(back->tm_mday, t.tm_mday) << text;
            EXPECT_EQ(back->tm_hour, t.tm_hour) << text;
            EXPECT_EQ(back->tm_min, t.tm_min) << text;
            EXPECT_EQ(back->tm_sec, t.tm_sec) << text;
        }
    }
    // Empty text, a time alone, missing seconds, trailing text and a word must all fail rather
    // than give a partly filled tm.
    LocaleScope c("C");
    for (const char* bad : {"", "14:05:09", "11/20/08 14:05", "11/20/08 14:05:09 x", "tomorrow"})
        EXPECT_FALSE(parseDateTimeText(bad).has_value()) << bad;
}

TEST(Spreadsheet, HeadingAndRows)
{
    EXPECT_EQ(spreadsheetHeading(),
              "Number;     from     ;     to     ;Pulses;Rate;Intervall;Overflow-Flag(*) or Intervall-Interruption(+);Rate;\n");
    // The C locale makes the dates month/day/year and matches the "." passed as separator.
    LocaleScope c("C");
    IntervalRecord row;
    row.From = *encodeDate(2008, 2, 3) + 10.25 / 24;
    row.To = *encodeDate(2008, 2, 4);
    row.Pulses = 3000000000u;   // beyond 31 bits, still a count
    row.Rate = 1.0f / 3.0f;
    row.Range = 3;
    row.Flag = '*';
    row.Dose = 0.0f;
    // From prints with its time, and To at midnight prints as the date alone. The count above 2^31
    // prints unsigned, and a zero dose prints as "0".
    EXPECT_EQ(spreadsheetRow(12, row, "."),
              "12;02/03/08 10:15:00;02/04/08;3000000000;0.333333343267441;3;*;0;\n");
}

TEST(CalculationLog, ClosingLines)
{
    // With a sheet name there are 16 lines: the sheet's three lines with the name quoted, a
    // 63-dash rule, the count split over two lines, the no-errors line and a 66-dash rule. The
    // last eight are not checked here.
    const auto withSheet = logClosingLines(std::string("X.CSV"), 3, false);
    const std::vector<std::string> head = {"The MS-Excel compatible file", "\"X.CSV\"", "has been made and saved.",
                                           std::string(63, '-'), "The RAW-Data-to-Readable-Data process ended after ",
                                           "3", "sets of data with no errors.", std::string(66, '-')};
    EXPECT_EQ(std::vector<std::string>(withSheet.begin(), withSheet.begin() + 8), head);
    EXPECT_EQ(withSheet.size(), 16u);

    // With no sheet and the error flag set, the lines start at the count and the errors sentence,
    // followed by the request to read the messages.
    const auto noSheet = logClosingLines(std::nullopt, 0, true);
    EXPECT_EQ(noSheet.at(0), "The RAW-Data-to-Readable-Data process ended after ");
    EXPECT_EQ(noSheet.at(1), "0");
    EXPECT_EQ(noSheet.at(2), "sets of data with errors.");
    EXPECT_EQ(noSheet.at(3), "Please have a look at the error-messages !");
}

} // namespace
