/*
 * Builds a simulated device memory and prints it as the hex-dump listing the device sends.
 * MemoryImage sets erased bytes to 0xFF and puts the three identity bytes at the start. Each
 * record method encodes its values and hands the bytes to put, which appends them at end_.
 * memory() copies the buffer and writes the end word into bytes 0x20 and 0x21, so that word is
 * only set in the copy, never in mem_. listingText turns any 2048-byte Memory into header lines
 * plus one text line per 16 bytes.
 */
#include "sim/listing_builder.h"

#include <cstdio>

namespace tavrix::sim {
namespace {

// Keeps only the last two decimal digits, so 2008 becomes 0x08 and 37 becomes 0x37. A negative
// value becomes 0x00.
std::uint8_t bcd(int value)
{
    const int v = value < 0 ? 0 : value % 100;
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

} // namespace

// Counts below 2048 are stored as they are. Larger counts keep 10 mantissa bits below an odd
// exponent field. For 3000, e ends at 2 (1500 < 2048), so the mantissa is 1500 - 1024 = 476 and
// the field is 3, giving 3 << 10 | 476 = 3548.
std::uint16_t encodeCount(std::uint32_t pulses)
{
    if (pulses > kMaxCount)
        pulses = kMaxCount;
    if (pulses < 2048)
        return static_cast<std::uint16_t>(pulses);
    // Find e with 1024 <= pulses >> (e - 1) < 2048.
    unsigned e = 1;
    // This loop always runs at least once here, because pulses is at least 2048. So e is at least
    // 2, and the field is 3 or more, which cannot clash with the raw fields 0 and 1 used by small
    // counts.
    while ((pulses >> (e - 1)) >= 2048)
        ++e;
    const std::uint32_t mantissa = (pulses >> (e - 1)) - 1024;
    const std::uint32_t exponentField = 2 * e - 1;
    return static_cast<std::uint16_t>(exponentField << 10 | mantissa);
}

MemoryImage::MemoryImage(std::uint32_t identity)
{
    // Erased memory reads as 0xFF beyond the records.
    for (std::size_t a = kRecordStart; a < kMemorySize; ++a)
        mem_[a] = 0xFF;
    // The identity is stored low byte first: 0x123456 gives the bytes 56 34 12.
    mem_[0] = static_cast<std::uint8_t>(identity & 0xFF);
    mem_[1] = static_cast<std::uint8_t>(identity >> 8 & 0xFF);
    mem_[2] = static_cast<std::uint8_t>(identity >> 16 & 0xFF);
}

// All or nothing: a record that would pass kRecordLimit writes no byte at all and returns false,
// so a record is never cut in half.
bool MemoryImage::put(std::initializer_list<std::uint8_t> bytes)
{
    if (end_ + bytes.size() > kRecordLimit)
        return false;
    for (std::uint8_t b : bytes)
        mem_[end_++] = b;
    return true;
}

bool MemoryImage::time(int minute, int hour, int day, int month, int twoDigitYear)
{
    // Marker 0xFE, then minute, hour, day, month and year in BCD. For example, (0, 12, 20, 11, 8)
    // gives FE 00 12 20 11 08.
    return put({0xFE, bcd(minute), bcd(hour), bcd(day), bcd(month), bcd(twoDigitYear)});
}

bool MemoryImage::interval(Interval kind)
{
    return put({static_cast<std::uint8_t>(kind)});
}

bool MemoryImage::count(std::uint32_t pulses)
{
    const std::uint16_t w = encodeCount(pulses);
    // The count word is written high byte first.
    return put({static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF)});
}

bool MemoryImage::broken(std::uint32_t minutes, std::uint32_t pulses)
{
    const std::uint16_t d = encodeCount(minutes);
    const std::uint16_t w = encodeCount(pulses);
    // Marker 0xFF, then the minutes word low byte first, then the pulses word high byte first. The
    // two words use opposite byte orders.
    return put({0xFF, static_cast<std::uint8_t>(d & 0xFF), static_cast<std::uint8_t>(d >> 8),
                static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF)});
}

bool MemoryImage::overflow()
{
    return put({0xFC});
}

bool MemoryImage::memoryFull()
{
    return put({0xFD});
}

bool MemoryImage::raw(std::initializer_list<std::uint8_t> bytes)
{
    return put(bytes);
}

Memory MemoryImage::memory() const
{
    Memory m = mem_;
    // If the end word has been overridden, that value is written. Otherwise the end word is the
    // real append position, truncated to 16 bits.
    const std::uint16_t word = endOverridden_ ? endWord_ : static_cast<std::uint16_t>(end_);
    m[0x20] = static_cast<std::uint8_t>(word & 0xFF);
    m[0x21] = static_cast<std::uint8_t>(word >> 8);
    return m;
}

std::string listingText(const Memory& memory, ListingHeader header)
{
    std::string text;
    text.reserve(7200);
    if (header == ListingHeader::Protokoll) {
        // 28 characters and CR LF: with 128 data lines of 53 characters the
        // listing is the 7070 characters the device sends.
        text += "TAVRIX Protokoll Speicher 2K\r\n";
    } else {
        text += "Tavrix Dosimeter\r\n";
        text += "Speicherauszug 2048 Byte\r\n";
        // The column header lines up with the data lines below: six characters of address, then
        // two hex digits and a space for each byte.
        text += "Adr.  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n";
    }
    // Each data line is 6 + 32 + 15 = 53 characters, for example "0020: ff ff …", so it fits into
    // 64 bytes together with the terminating NUL.
    char line[64];
    for (std::size_t row = 0; row < kMemorySize / 16; ++row) {
        // The address is printed in upper-case hex and the bytes in lower case. Row 2 starts with
        // "0020: ". The last byte of a row gets no trailing space.
        int n = std::snprintf(line, sizeof line, "%04zX: ", row * 16);
        for (std::size_t i = 0; i < 16; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), i == 15 ? "%02x" : "%02x ",
                               memory[row * 16 + i]);
        text.append(line, static_cast<std::size_t>(n));
        text += "\r\n";
    }
    return text;
}

// Formats the image's memory(), so the listing includes the end word at 0x20.
std::string listingText(const MemoryImage& image, ListingHeader header)
{
    return listingText(image.memory(), header);
}

} // namespace tavrix::sim
