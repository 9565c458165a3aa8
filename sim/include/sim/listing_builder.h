// Builds the Tavrix's memory and the listing text it sends on "b".
//
// The memory holds 2048 bytes: the identity in bytes 0..2, the end address
// (low byte first) in bytes 0x20 and 0x21, and from 0x100 on the records one
// after the other: time records, interval markers, count words, broken
// intervals, overflow and memory-full marks. The listing is a header (one
// "TAVRIX Protokoll" line, or three lines) and 128 data lines of 16 bytes,
// byte i as two lower-case hexadecimal digits at positions 6 + 3i, each line
// ended by CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tavrix::sim {

constexpr std::size_t kMemorySize = 0x800;
constexpr std::size_t kRecordStart = 0x100;
// The device keeps its end address below 0x800: records end at 0x7FF at most
// (an end word of 0x0800 would read as 1024 through the count decoding).
constexpr std::size_t kRecordLimit = 0x7FF;

// The largest pulse count the count word holds: 2047 * 2^21.
constexpr std::uint32_t kMaxCount = 4292870144u;

// The 16-bit floating count word of a pulse count: values up to 2047 stand
// as they are; larger ones keep 11 significant bits (rounded down) with the
// exponent field 2e - 1. Counts above kMaxCount give kMaxCount's word.
std::uint16_t encodeCount(std::uint32_t pulses);

enum class Interval : std::uint8_t { Week = 0xF0, Day = 0xF1, Hour = 0xF2, TenMinutes = 0xF3, Minute = 0xF4 };

using Memory = std::array<std::uint8_t, kMemorySize>;

class MemoryImage {
public:
    // The identity shows as six digits: 0x123456 is stored as 56 34 12.
    explicit MemoryImage(std::uint32_t identity = 0x123456);

    // Each record goes to the next free address; false (and nothing written)
    // when it does not end at or below kRecordLimit.
    bool time(int minute, int hour, int day, int month, int twoDigitYear);
    bool interval(Interval kind);
    bool count(std::uint32_t pulses);
    bool broken(std::uint32_t minutes, std::uint32_t pulses);
    bool overflow();
    bool memoryFull();
    // Bytes as they stand, for damaged records.
    bool raw(std::initializer_list<std::uint8_t> bytes);

    // The address just past the last record.
    std::size_t end() const { return end_; }
    std::size_t freeBytes() const { return kRecordLimit - end_; }
    // Stores this word as the end address instead of end().
    void overrideEndAddress(std::uint16_t word) { endWord_ = word; endOverridden_ = true; }

    // The memory with the end address filled in.
    Memory memory() const;

private:
    bool put(std::initializer_list<std::uint8_t> bytes);

    Memory mem_{};
    std::size_t end_ = kRecordStart;
    std::uint16_t endWord_ = 0;
    bool endOverridden_ = false;
};

enum class ListingHeader {
    Protokoll,    // one line holding "TAVRIX Protokoll"
    ThreeLines,   // three lines without it
};

// The listing text of a memory, as the device sends it (CR LF line ends).
std::string listingText(const Memory& memory, ListingHeader header = ListingHeader::Protokoll);
std::string listingText(const MemoryImage& image, ListingHeader header = ListingHeader::Protokoll);

} // namespace tavrix::sim
