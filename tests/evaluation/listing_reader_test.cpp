/*
 * Checks how a device listing becomes a flat buffer of hex digits. The header is either one line
 * containing "TAVRIX Protokoll" or three lines of anything. Each data line puts its 32 digits at
 * the next 32 buffer positions, and reading stops when the buffer is full. The builder tests check
 * that the simulator's listings have the layout the reader expects.
 */
#include "evaluation/listing_reader.h"
#include "sim/listing_builder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace tavrix::evaluation;

// A data line of 16 bytes, each the given two digits.
std::string dataLine(const std::string& pair, const std::string& end = "\r\n")
{
    // With the 6-character address prefix and 15 separators, a line is 6 + 32 + 15 = 53 characters
    // before its end.
    std::string line = "0000: ";
    for (int i = 0; i < 16; ++i)
        line += pair + (i < 15 ? " " : "");
    return line + end;
}

struct Read {
    ListingRead result;
    // kBufferSize bytes, zeroed unless read() fills it with another byte.
    std::array<char, kBufferSize> buffer{};
};

Read read(const std::string& text, char fill = '\0')
{
    Read r;
    // Filling first shows which positions the reader wrote and which it left alone.
    r.buffer.fill(fill);
    std::istringstream in(text);
    r.result = readListing(in, r.buffer);
    return r;
}

std::string digits(const Read& r, std::size_t from, std::size_t count)
{
    return std::string(r.buffer.data() + from, count);
}

TEST(ListingReader, HeaderIsOneProtokollLineOrThreeLines)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t lines;
    };
    // The match is case-sensitive, so "TAVRIX protokoll" is no header and three lines are skipped
    // instead. In every case the 11 line lands at position 0 and the 22 line at 32.
    const Case cases[] = {
        {"Protokoll line", "TAVRIX Protokoll\r\n" + dataLine("11") + dataLine("22"), 2},
        {"Protokoll after other text", "Listing: TAVRIX Protokoll V3\r\n" + dataLine("11") + dataLine("22"), 2},
        {"three header lines whatever they hold", dataLine("aa") + dataLine("bb") + dataLine("cc") + dataLine("11") + dataLine("22"), 2},
        {"lower-case protokoll is no header line", "TAVRIX protokoll\r\nx\r\ny\r\n" + dataLine("11") + dataLine("22"), 2},
    };
    for (const auto& c : cases) {
        const Read r = read(c.text);
        EXPECT_EQ(r.result.dataLines, c.lines) << c.what;
        EXPECT_EQ(digits(r, 0, 4), "1111") << c.what;
        EXPECT_EQ(digits(r, 32, 4), "2222") << c.what;
    }
}

TEST(ListingReader, AcceptsCrLfAndLfAlike)
{
    const std::string body = dataLine("12", "\n") + dataLine("34", "\n");
    const Read lf = read("TAVRIX Protokoll\n" + body);
    const Read crlf = read("TAVRIX Protokoll\r\n" + dataLine("12") + dataLine("34"));
    // Both kinds of line end give the same 64 digits.
    EXPECT_EQ(digits(lf, 0, 64), digits(crlf, 0, 64));
    EXPECT_EQ(lf.result.dataLines, 2u);
}

TEST(ListingReader, LongLinesAreReadInPiecesOf54)
{
    // 53 characters and the line end: one line. 60 characters: a line of 54
    // and a line of 6 (which reaches no digit position).
    const std::string longLine = dataLine("ab", "") + "7777777\r\n";
    // The 54-character piece yields digits 0 to 31. The 6-character rest counts as a data line and
    // fills 32 to 63 with NUL, so the cd line starts at 64.
    const Read r = read("TAVRIX Protokoll\r\n" + longLine + dataLine("cd"));
    EXPECT_EQ(r.result.dataLines, 3u);
    std::string ab;
    for (int i = 0; i < 16; ++i)
        ab += "ab";
    EXPECT_EQ(digits(r, 0, 32), ab);
    EXPECT_EQ(digits(r, 32, 32), std::string(32, '\0'));
    EXPECT_EQ(digits(r, 64, 4), "cdcd");
}

TEST(ListingReader, ShortLinesLeaveNulWhereTheyEnd)
{
    const Read r = read("TAVRIX Protokoll\r\n0000: 12 34\r\n" + dataLine("56"), 'z');
    // Two bytes give four digits; the rest of that line's 32 positions become NUL rather than
    // keeping the fill.
    EXPECT_EQ(digits(r, 0, 5), std::string("1234\0", 5));
    EXPECT_EQ(digits(r, 4, 28), std::string(28, '\0'));
    EXPECT_EQ(digits(r, 32, 2), "56");
    EXPECT_EQ(r.buffer[64], 'z');   // beyond the listing the buffer keeps what it held
}

TEST(ListingReader, NeverWritesPastTheBuffer)
{
    // 250 lines of 32 digits fill exactly kBufferSize, so the 99 lines are neither stored nor
    // counted, and truncated is set.
    std::string text = "TAVRIX Protokoll\r\n";
    for (int i = 0; i < 300; ++i)
        text += dataLine(i < 250 ? "01" : "99");
    const Read r = read(text);
    EXPECT_EQ(r.result.dataLines, 250u);
    EXPECT_EQ(r.result.digits, kBufferSize);
    EXPECT_TRUE(r.result.truncated);
    EXPECT_EQ(digits(r, kBufferSize - 2, 2), "01");
}

TEST(ListingReader, EmptyAndHeaderOnlyInputs)
{
    // Empty input, a header with no data lines, two lines too few for the three-line header, and
    // bare NULs all give zero data lines.
    for (const std::string& text : std::vector<std::string>{"", "TAVRIX Protokoll", "a\r\nb\r\n", std::string(3, '\0')}) {
        const Read r = read(text);
        EXPECT_EQ(r.result.dataLines, 0u);
    }
}

TEST(ListingReader, IdentityAndEndAddress)
{
    tavrix::sim::MemoryImage image(0x123456);
    // Forcing the end address to 0580 lets the reader's value be checked without adding records.
    image.overrideEndAddress(0x0580);
    const Read r = read(tavrix::sim::listingText(image));
    // Both texts come from fixed buffer positions; a full image gives 128 data lines.
    EXPECT_EQ(identityText(r.buffer), "123456");
    EXPECT_EQ(endAddressText(r.buffer), "0580");
    EXPECT_EQ(r.result.dataLines, 128u);
}

TEST(ListingBuilder, ListingHasTheDevicesLayout)
{
    tavrix::sim::MemoryImage image(0x654321);
    image.time(15, 10, 3, 2, 8);
    image.interval(tavrix::sim::Interval::Minute);
    image.count(20);
    const std::string text = tavrix::sim::listingText(image);
    // The device sends 7070 characters: one header line and 128 data lines.
    EXPECT_EQ(text.size(), 7070u);
    // 30 header characters plus 128 lines of 55 make 7070.
    EXPECT_EQ(text.substr(0, 30), "TAVRIX Protokoll Speicher 2K\r\n");
    const std::size_t line16 = text.find("0100: ");
    ASSERT_NE(line16, std::string::npos);
    // The identity 0x654321 is stored low byte first, as 21 43 65. The time, interval and count
    // records begin at address 0100, followed by ff bytes.
    EXPECT_EQ(text.substr(line16, 55), "0100: fe 15 10 03 02 08 f4 00 14 ff ff ff ff ff ff ff\r\n");
    EXPECT_EQ(text.substr(text.find("0000: "), 55), "0000: 21 43 65 00 00 00 00 00 00 00 00 00 00 00 00 00\r\n");
    EXPECT_EQ(text.substr(text.find("0020: "), 14), "0020: 09 01 00");

    const std::string three = tavrix::sim::listingText(image, tavrix::sim::ListingHeader::ThreeLines);
    EXPECT_EQ(three.find("TAVRIX Protokoll"), std::string::npos);
    std::istringstream in(three);
    std::array<char, kBufferSize> buffer{};
    EXPECT_EQ(readListing(in, buffer).dataLines, 128u);
    // Address 0x100 lands at buffer offset 0x200, because each byte takes two digits and the
    // spaces are dropped.
    EXPECT_EQ(std::string(buffer.data() + 0x200, 18), "fe1510030208f40014");
}

TEST(ListingBuilder, RecordsThatDoNotFitAreRefused)
{
    tavrix::sim::MemoryImage image;
    int counts = 0;
    // count() returns false once a record no longer fits; 895 counts of 20 fit, leaving the end at
    // 0x7FE.
    while (image.count(20))
        ++counts;
    EXPECT_EQ(counts, 895);
    EXPECT_EQ(image.end(), 0x7FEu);
    EXPECT_TRUE(image.overflow());
    // overflow() reports true only on its first call after the refusal.
    EXPECT_FALSE(image.overflow());
}

} // namespace
