// The record walk of g_decode, one behaviour per test, on small memories.
#include "evaluation_fixture.h"

#include "evaluation/calibration.h"
#include "evaluation/device_time.h"

#include <cstdio>
#include <random>

namespace {

using namespace tavrix;
using namespace tavrix::evaluation;
using sim::Interval;
using sim::MemoryImage;
using Walk = test::EvaluationFixture;

// Replaces the two digits of one memory byte in a listing text.
std::string setDigits(std::string text, std::size_t address, const std::string& two)
{
    // The listing line starts with the byte's address rounded down to 16, as "%04zX: ". The byte's
    // digits sit at 6 + 3 × (address mod 16): for 0x137 that is line "0130: ", column 27. The line
    // must exist in the text.
    char field[24];
    std::snprintf(field, sizeof field, "%04zX: ", address & ~std::size_t{0xF});
    const std::size_t line = text.find(field);
    text.replace(line + 6 + 3 * (address & 0xF), 2, two);
    return text;
}

double at(int year, int month, int day, int hour, int minute)
{
    // A day number plus the day fraction of the time; both are dereferenced, so only valid dates
    // and times may be passed.
    return *encodeDate(year, month, day) + *encodeTime(hour, minute);
}

TEST_F(Walk, StoppingErrorsEndTheEvaluationAtOnce)
{
    // Each case gives the one box expected and the number of records written before the walk
    // stopped.
    struct Case {
        const char* what;
        MemoryImage image;
        std::string box;
        int records;
    };
    MemoryImage countFirst;
    countFirst.count(20);
    MemoryImage noTime;
    noTime.interval(Interval::Hour);
    noTime.count(20);
    MemoryImage undefinedMarker;
    undefinedMarker.raw({0xF5});
    // The 0xFA marker comes after one complete count record, so one row is written before the
    // stop.
    MemoryImage laterMarker = test::startedImage(Interval::Hour);
    laterMarker.count(20);
    laterMarker.raw({0xFA, 0x00});
    const Case cases[] = {
        {"count word before any marker", countFirst, "Error: Period not defined : 00000000000014ffff", 0},
        {"count word before any time", noTime, "Error: Undefined Time-Date data  : 00000000f20014ffff", 0},
        {"undefined marker", undefinedMarker, "Error: Error in data : f5 at 0000000000f5ffffff", 0},
        {"undefined marker after a record", laterMarker, "Error: Error in data : fa at 0108f20014fa00ffff", 1},
    };
    // For each case: the result is true, there is exactly one error box, the report has no closing
    // 77-dash rule, there is no spreadsheet, no closing log lines and no status line.
    for (const auto& c : cases) {
        host.clear();
        // The label gives the spreadsheet the name stop.CSV, so its absence can be checked by
        // name.
        label = "File : stop.DAT";
        EXPECT_TRUE(evaluate(c.image)) << c.what;
        EXPECT_EQ(boxTexts(), std::vector<std::string>{c.box}) << c.what;
        EXPECT_EQ(host.boxes().at(0).icon, platform::MsgIcon::Error);
        EXPECT_EQ(state.IntervalCount, c.records) << c.what;
        EXPECT_FALSE(report().ends_with(std::string(77, '-') + "\r\n")) << c.what;
        EXPECT_FALSE(exists("stop.CSV")) << c.what;
        EXPECT_FALSE(logHas("The RAW-Data-to-Readable-Data process ended after ")) << c.what;
        EXPECT_TRUE(host.statuses().empty()) << c.what;
    }
}

TEST_F(Walk, HoursFollowTheTimeRecord)
{
    // The clock is set to 12:00 on 1 Jan 08, so row k runs from 11 + k to 12 + k o'clock: row 1 is
    // 12:00 to 13:00.
    MemoryImage image = test::startedImage(Interval::Hour, 0, 12, 1, 1, 8);
    for (std::uint32_t n : {1200u, 1260u, 60000u})
        image.count(n);
    EXPECT_FALSE(evaluate(image));
    ASSERT_EQ(state.IntervalCount, 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(row(k).From, at(2008, 1, 1, 11 + k, 0)) << k;
        EXPECT_EQ(row(k).To, at(2008, 1, 1, 12 + k, 0)) << k;
        EXPECT_EQ(row(k).Range, kKindHour);
        EXPECT_EQ(row(k).Flag, ' ');
    }
    // Even 60000 pulses make an ordinary hourly row, with the same calibration as completeInterval
    // gives.
    EXPECT_EQ(row(3).Pulses, 60000u);
    EXPECT_FLOAT_EQ(row(3).CalFactor, completeInterval(60000, kKindHour).CalFactor);
    // The serial number keeps its trailing newline in gSerNr, while deviceIdentity holds it
    // without one.
    EXPECT_EQ(state.gSerNr, "123456\n");
    EXPECT_EQ(state.deviceIdentity, "123456");
    EXPECT_EQ(host.lastStatus(), "All data was saved to Intermediate-file 'Quirn.txt'");
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(Walk, TenMinutesIntoTheNextCentury)
{
    // The interval starts at 23:55 on 31.12.99 and ends at 00:05 on the next day. Year 99 encodes
    // as 1999 and the rolled-over year 100 as 2100, and the report prints that year as 100.
    MemoryImage image = test::startedImage(Interval::TenMinutes, 55, 23, 31, 12, 99);
    image.count(200);
    EXPECT_FALSE(evaluate(image));
    EXPECT_EQ(row(1).From, at(1999, 12, 31, 23, 55));
    EXPECT_EQ(row(1).To, at(2100, 1, 1, 0, 5));
    EXPECT_NE(report().find("\t23:55 31.12.99\t00:05 01.01.100\t"), std::string::npos);
}

TEST_F(Walk, FlagsForUnterminatedIntervalsAndOverflow)
{
    MemoryImage image = test::startedImage(Interval::Hour);
    image.count(100);                  // 1: blank
    image.interval(Interval::TenMinutes);
    image.broken(7, 50);               // 2: x, the marker was followed by 0xFF
    image.count(30);                   // 3: still x after the broken interval
    image.count(30);                   // 4: blank again
    image.overflow();
    image.count(9000);                 // 5: *
    image.count(30);                   // 6: blank
    EXPECT_FALSE(evaluate(image));
    ASSERT_EQ(state.IntervalCount, 6);
    const char flags[] = {' ', 'x', 'x', ' ', '*', ' '};
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(row(k).Flag, flags[k - 1]) << k;
    // The broken interval follows the one-hour row that ended at 13:00 and lasts 7 minutes: (To −
    // From) × 1440 = 7.
    EXPECT_EQ(row(2).Range, kKindBroken);
    EXPECT_NEAR((row(2).To - row(2).From) * 1440, 7.0, 1e-6);
    EXPECT_NE(report().find("\r\nx2\tSet/Tm.\t13:00 01.01.08\t13:07 01.01.08\t0000000050\t"), std::string::npos);
}

TEST_F(Walk, MemoryFullOnceOverflowEveryTime)
{
    // A second memory-full marker adds no box, but each overflow shows its own box, naming indexes
    // 2 and 3.
    MemoryImage image = test::startedImage(Interval::Minute);
    image.memoryFull();
    image.count(20);
    image.memoryFull();
    image.overflow();
    image.count(20);
    image.overflow();
    EXPECT_FALSE(evaluate(image));
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Memory full recognized !");
    EXPECT_EQ(boxes[0].text, "\n\nMempory full.\n\n\nYour Tavrix cleared memory\nautomatically and restarted !");
    EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Information);
    EXPECT_EQ(boxes[1].caption, "Overflow detected !");
    EXPECT_EQ(boxes[1].text, "At data-index\n2\nan overflow\nof the counter-tube with mote than\n"
                             "'1000 Micro-Sievert per hour'\noccured.\nOverflow of counter-tube's measurement range was detected.\n");
    EXPECT_EQ(boxes[2].text.substr(0, 16), "At data-index\n3\n");
    const std::vector<std::string> expectedLog = {
        "Memory full recognized ...", "All data since last clearing ", "can be shown only partially !", std::string(60, '-'),
        "At measurement index", "2", "an overflow of the counter-tube's ability was detected.",
        "The measured data-range at this index is not reliable.",
        "One or more measurements were bigger than 80 microsievert", "per hour. The limit of the counter-tube's range",
        "has been exceeded. Data in this point might not be valid.", std::string(60, '-'),
        "At measurement index", "3"};
    // The first four log lines are passed over; the expected lines follow them.
    EXPECT_EQ(std::vector<std::string>(state.calculationLog.begin() + 4, state.calculationLog.begin() + 18), expectedLog);
    // Memory full and overflows are told but do not count as evaluation errors.
    EXPECT_FALSE(state.gEvaluationError);
}

TEST_F(Walk, EmptyRecordAreaGivesHeaderAndTrailerOnly)
{
    // An end at, below or just under 0x100 leaves no record area. IntervalCount starts at 99 to
    // show that the walk resets it to 0.
    for (std::uint16_t end : {std::uint16_t{0x0100}, std::uint16_t{0x0000}, std::uint16_t{0x00ff}}) {
        MemoryImage image = test::startedImage(Interval::Minute);
        image.count(20);
        image.overrideEndAddress(end);
        state.IntervalCount = 99;
        label = "File : empty.DAT";
        EXPECT_FALSE(evaluate(image));
        EXPECT_EQ(state.IntervalCount, 0);
        const std::string r = report();
        // The report ends with the table heading, then a 119-dash rule and a 77-dash rule, and the
        // spreadsheet holds only its heading.
        EXPECT_TRUE(r.ends_with("Cal.Factor\r\n" + std::string(119, '-') + "\r\n" + std::string(77, '-') + "\r\n"));
        EXPECT_EQ(test::readFile(dir.path() / "empty.CSV"), spreadsheetHeading());
        EXPECT_TRUE(logHas("0"));
        EXPECT_TRUE(logHas("sets of data with no errors."));
    }
}

TEST_F(Walk, ShortMarkersFrom0x600OnAreReadAsWeek)
{
    MemoryImage image = test::startedImage(Interval::Minute);
    image.raw({0xF3});                 // below 0x600: stays ten minutes
    image.count(20);
    while (image.end() < 0x600)
        image.count(20);
    // The count records must fill exactly up to 0x600 for the two markers below to land at 0x600
    // and 0x603.
    ASSERT_EQ(image.end(), 0x600u);
    image.interval(Interval::TenMinutes);   // even address 0x600
    image.count(20);
    image.interval(Interval::Hour);         // odd address 0x603
    image.count(20);
    EXPECT_FALSE(evaluate(image));
    const int k = state.IntervalCount;
    EXPECT_EQ(row(1).Range, kKindTenMinutes);
    EXPECT_EQ(row(k - 1).Range, kKindWeek);
    EXPECT_EQ(row(k).Range, kKindWeek);
    // The dump keeps the digits as they were read.
    const std::string dump = test::readFile(dir.path() / "Quirn.dmp");
    // Each byte is two hex digits in the dump, so offset 0xC00 is the byte at 0x600 and 0xC06 the
    // byte at 0x603. Both keep their marker digits even though the walk reads both as week.
    EXPECT_EQ(dump.substr(0xC00, 2), "f3");
    EXPECT_EQ(dump.substr(0xC06, 2), "f2");
}

TEST_F(Walk, BrokenIntervalOfNoDurationKeepsItsTimes)
{
    // A broken interval of 0 minutes gives From equal to To, yet 120 pulses still give the finite
    // rate 2.0.
    MemoryImage image = test::startedImage(Interval::Minute, 30, 9);
    image.broken(0, 120);
    EXPECT_FALSE(evaluate(image));
    EXPECT_EQ(row(1).From, row(1).To);
    EXPECT_FLOAT_EQ(row(1).Rate, 2.0f);
}

TEST_F(Walk, BrokenIntervalBeforeAnyMarker)
{
    // Unlike a count word, a broken interval needs only a time, not an interval marker. Its
    // calibration is that of 12000 pulses in 100 minutes, which is 120 a minute.
    MemoryImage image;
    image.time(0, 8, 1, 1, 8);
    image.broken(100, 12000);
    EXPECT_FALSE(evaluate(image));
    EXPECT_EQ(row(1).Range, kKindBroken);
    EXPECT_FLOAT_EQ(row(1).CalFactor, factorForCountsPerMinute(120.0f));
}

TEST_F(Walk, CountDecodingErrorsAreReportedAndCountedAsZero)
{
    // The count words are placed so that the faults land at 0x134 to 0x13a; the bytes are damaged
    // in the listing text after it is built.
    MemoryImage image = test::startedImage(Interval::Minute);
    image.interval(Interval::Minute);
    while (image.end() < 0x134)
        image.count(20);
    image.raw({0xB4, 0x00});     // floating-point error at 0x134
    image.count(20);             // 0x136, its second digit pair damaged below
    image.count(20);             // 0x138
    image.count(20);             // 0x13a, upper-case F below
    label = "File : faulty.DAT";
    std::string text = sim::listingText(image);
    text = setDigits(text, 0x137, "0g");   // format error in the word at 0x136
    text = setDigits(text, 0x13a, "F4");   // upper-case F is no marker
    // Faulty words do not stop the walk: it returns true, logs each address and still writes the
    // spreadsheet.
    EXPECT_TRUE(evaluate(text));
    EXPECT_TRUE(logHas("At Address 0134 [Hex] in Tavrix's memory"));
    EXPECT_TRUE(logHas("At Address 0136 [Hex] in Tavrixs's memory"));
    EXPECT_TRUE(logHas("At Address 013a [Hex] in Tavrix's memory"));
    EXPECT_TRUE(logHas("sets of data with errors."));
    EXPECT_TRUE(exists("faulty.CSV"));
    const int k = state.IntervalCount;
    // Of the last four rows, only the intact word at 0x138 keeps its 20 pulses; each faulty word
    // is counted as 0.
    EXPECT_EQ(row(k - 3).Pulses, 0u);
    EXPECT_EQ(row(k - 2).Pulses, 0u);
    EXPECT_EQ(row(k - 1).Pulses, 20u);
    EXPECT_EQ(row(k).Pulses, 0u);
    EXPECT_NE(report().find("\t0000000000\t"), std::string::npos);
}

TEST_F(Walk, EndAddressThatCannotBeDecoded)
{
    MemoryImage image = test::startedImage(Interval::Minute);
    image.count(20);
    image.overrideEndAddress(0xFFFF);
    // An end address of 0xFFFF gives no rows. The log is cleared and starts with a 62-dash rule,
    // so the step's address line is gone.
    EXPECT_TRUE(evaluate(image));
    EXPECT_EQ(state.IntervalCount, 0);
    // The step's log lines were cleared with the log; its box was shown.
    EXPECT_EQ(host.boxes().at(0).caption, "ERROR WHILE DECONDING THE QUIRN-DATA");
    EXPECT_EQ(state.calculationLog.at(0), std::string(62, '-'));
    EXPECT_FALSE(logHas("At Address 0020 [Hex] in Tavrix's memory"));
}

TEST_F(Walk, RowsThatCannotBeEncodedKeepTheirOldContent)
{
    struct Case {
        const char* what;
        bool broken;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // The index line names k + 1, one more than the row that was refused.
        {"count word", false, {"Error while writing into internal data structure : ", "Index : 2   Hour", std::string(60, '-')}},
        {"broken interval", true, {"Error while writing to internal data structure : ", "Index : 2   Hour", std::string(62, '-')}},
    };
    for (const auto& c : cases) {
        // The clock date 30 February cannot be encoded, so the row stays as preset and the report
        // still prints the device time as read.
        MemoryImage image = test::startedImage(Interval::Hour, 0, 12, 30, 2, 8);   // no 30 February
        if (c.broken)
            image.broken(5, 20);
        else
            image.count(20);
        // Row 1 is preset with marker values so that any overwrite would show in From and Pulses.
        state.IntervalTable[1] = IntervalRecord{1.0, 2.0, 3, 4.0f, 4, '?', 5.0f, 6.0f};
        EXPECT_FALSE(evaluate(image)) << c.what;
        EXPECT_EQ(state.IntervalCount, 1);
        EXPECT_EQ(row(1).From, 1.0) << c.what;
        EXPECT_EQ(row(1).Pulses, 3u) << c.what;
        const auto& log = state.calculationLog;
        EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.begin() + 7), c.log) << c.what;
        EXPECT_NE(report().find("\t12:00 30.02.08\t"), std::string::npos) << c.what;
    }
}

TEST_F(Walk, TimeRecordJustBeforeTheEndIsReadWhole)
{
    // The end address lies one byte past the start of the last time record, yet all five of its
    // fields reach currentTime.
    MemoryImage image = test::startedImage(Interval::Minute);
    image.count(20);
    const std::size_t timeAt = image.end();
    image.time(45, 17, 9, 10, 11);
    image.overrideEndAddress(static_cast<std::uint16_t>(timeAt + 1));
    EXPECT_FALSE(evaluate(image));
    EXPECT_EQ(state.currentTime, (DeviceTime{45, 17, 9, 10, 11}));
}

TEST_F(Walk, SecondEvaluationSeesWhatTheFirstLeft)
{
    // The first evaluation fills 40 rows and a dump, which the second is compared against.
    MemoryImage full = test::startedImage(Interval::Minute);
    for (int i = 0; i < 40; ++i)
        full.count(20 + i);
    EXPECT_FALSE(evaluate(full));
    const std::string firstDump = test::readFile(dir.path() / "Quirn.dmp");
    const IntervalRecord row30 = row(30);

    // Twenty data lines, two records, no time record: the broken intervals
    // go on from the clock the first evaluation left, all but its minute,
    // which every evaluation starts undefined; such rows cannot be encoded.
    MemoryImage shortImage;
    shortImage.broken(60, 100);
    shortImage.broken(60, 100);
    std::string text = sim::listingText(shortImage);
    text = text.substr(0, text.find("0140: "));
    EXPECT_FALSE(evaluate(text));
    EXPECT_EQ(state.IntervalCount, 2);
    // The undefined minute prints as 255 in both times.
    EXPECT_NE(report().find("\t12:255 01.01.08\t14:195 01.01.08\t"), std::string::npos);
    EXPECT_TRUE(logHas("Error while writing to internal data structure : "));
    EXPECT_EQ(row(1).From, at(2008, 1, 1, 12, 0));
    // Rows and buffer bytes past what the second listing covers keep the first evaluation's
    // values.
    EXPECT_EQ(row(30).Pulses, row30.Pulses);
    const std::string secondDump = test::readFile(dir.path() / "Quirn.dmp");
    ASSERT_EQ(secondDump.size(), kBufferSize);
    EXPECT_EQ(secondDump.substr(640), firstDump.substr(640));
    EXPECT_NE(secondDump.substr(0, 640), firstDump.substr(0, 640));
}

TEST_F(Walk, LinewiseShowsEveryRecord)
{
    MemoryImage image = test::startedImage(Interval::Minute);
    image.count(20);
    image.count(20);
    // gLinewise gives one box per loop; for two count records the test expects four, with dataset
    // 0 shown twice.
    state.gLinewise = true;
    EXPECT_FALSE(evaluate(image));
    const std::vector<std::string> expected = {"Show number of loops: Dataset : 0\n", "Show number of loops: Dataset : 0\n",
                                               "Show number of loops: Dataset : 1\n", "Show number of loops: Dataset : 2\n"};
    EXPECT_EQ(boxTexts(), expected);
}

TEST_F(Walk, DebugWritesTracesAndShowsThem)
{
    MemoryImage image = test::startedImage(Interval::Minute);
    image.count(20);
    state.gDebug = true;
    // An old lower-case qx.TXT must be replaced by QX.txt and QXall.txt. The editor callback
    // records the names it is handed, which come in upper case.
    test::writeFile(dir.path() / "qx.TXT", "old");
    std::vector<std::string> shown;
    auto e = env();
    e.openInEditor = [&](const std::string& name) { shown.push_back(name); };
    test::writeFile(dir.path() / "QUIRN.DAT", sim::listingText(image));
    EXPECT_FALSE(g_decode(state, e));
    EXPECT_EQ(host.boxes().at(0).caption, "Cleared Dump");
    EXPECT_EQ(host.boxes().at(0).text.substr(0, 8), "56341200");
    EXPECT_FALSE(exists("qx.TXT"));
    EXPECT_TRUE(exists("QX.txt"));
    EXPECT_TRUE(exists("QXall.txt"));
    EXPECT_EQ(shown, (std::vector<std::string>{"QX.TXT", "QXALL.TXT"}));
}

TEST_F(Walk, MissingListingAndUnwritableReport)
{
    // With no listing in the folder, the open fails and the box names Quirn.dat.
    EXPECT_TRUE(g_decode(state, env()));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error: Could not open the file \nQuirn.dat\nThe intermediate-file is missing ..."});

    host.clear();
    // A non-empty folder named Quirn.txt blocks the report, which gives its own open-failure box.
    std::filesystem::create_directories(dir.path() / "Quirn.txt" / "blocked");
    EXPECT_TRUE(evaluate(test::startedImage(Interval::Minute)));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error: Could not open the file \nQuirn.txt ..."});
}

TEST_F(Walk, NoSpreadsheetWithoutANameFromTheLabel)
{
    MemoryImage image = test::startedImage(Interval::Minute);
    image.count(20);
    // "File :" gives an empty spreadsheet name, so the sheet lines are left out while the closing
    // count lines remain.
    label = "File :";
    EXPECT_FALSE(evaluate(image));
    EXPECT_FALSE(logHas("The MS-Excel compatible file"));
    EXPECT_TRUE(logHas("The RAW-Data-to-Readable-Data process ended after "));
}

TEST_F(Walk, DamagedListingsNeverReadOrWritePastTheBuffer)
{
    // A full memory is the base that each damaged form below is built from.
    MemoryImage image = test::startedImage(Interval::Minute);
    while (image.count(20)) {
    }
    const std::string good = sim::listingText(image);
    std::string oversized = good;
    for (int i = 0; i < 200; ++i)
        oversized += good.substr(good.find("0100: "), 55);
    MemoryImage farEnd = test::startedImage(Interval::Minute);
    farEnd.count(20);
    farEnd.overrideEndAddress(0xB3FF);   // 4292870144
    MemoryImage oddEnd = test::startedImage(Interval::Minute);
    // This end address equals the buffer's size of 4000 bytes.
    oddEnd.overrideEndAddress(0x0FA0);  // exactly the buffer's 4000 bytes
    std::mt19937 random(7);
    std::string noise(9000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string hexNoise = good;
    for (std::size_t i = 100; i < hexNoise.size(); i += 7)
        hexNoise[i] = "0123456789abcdefFX \r\n"[random() % 21];

    const std::pair<const char*, std::string> cases[] = {
        {"truncated", good.substr(0, 3000)},
        {"oversized", oversized},
        {"end beyond the buffer", sim::listingText(farEnd)},
        {"end at the buffer's end", sim::listingText(oddEnd)},
        {"random bytes", noise},
        {"scrambled digits", hexNoise},
        {"lines of 54 and more", [&] {
             std::string t = good;
             for (std::size_t p = t.find("\r\n0200"); p != std::string::npos && p < 5000; p = t.find("\r\n", p + 3))
                 t.erase(p, 2);
             return t;
         }()},
    };
    for (const auto& [what, text] : cases) {
        host.clear();
        evaluate(text);
        // Whatever the damage, the row count stays within 1872 and the dump stays exactly
        // kBufferSize long.
        EXPECT_LE(state.IntervalCount, 1872) << what;
        EXPECT_EQ(test::readFile(dir.path() / "Quirn.dmp").size(), kBufferSize) << what;
    }
}

} // namespace
