// The online data stream of ONLINE models: cyclic "I" records at the end of
// each online interval, interim "S" records on request, and the one-byte
// commands that change the interval or ask for an interim record.
#pragma once

#include "serial/serial.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix::device {

enum class OnlineCommand : std::uint8_t {
    Interval10s = 0x31,
    Interval30s = 0x32,
    Interval60s = 0x33,
    Interim = 0x73,
};

constexpr std::size_t kCyclicRecordLength = 13;
constexpr std::size_t kInterimRecordLength = 17;
// The reader keeps at most this much of one poll's bytes; the rest is read
// and discarded like any other surplus.
constexpr std::size_t kOnlineTextLimit = 1024;

struct OnlineRead {
    enum class Result {
        Nothing,    // nothing waiting, or not yet a whole record: the bytes stay queued
        Record,     // text holds the raw record (all characters read)
        Discarded,  // the first byte was neither I nor S: the queue was cleared
    } result = Result::Nothing;
    std::string text;
};

// One poll of the receive queue; never waits.
OnlineRead ReadOnlineRecord(serial::SerialPorts& ports, serial::Port port);

struct OnlineRecord {
    char kind = 0;                 // 'I' or 'S'
    std::string text;              // the characters read without the last three
    long interval = 0;             // positions 2-5
    long elapsedSeconds = 0;       // positions 6-9, interim records only
    long pulses = 0;               // positions 6-11 (cyclic) or 10-15 (interim)
    long coveredSeconds = 0;       // interval (cyclic) or elapsed seconds (interim)
    std::chrono::system_clock::time_point timeStamp;
};

// Decodes a raw record whose first character is I or S. Fields convert like
// the C library's base-16 string-to-long: up to the first non-hex character.
OnlineRecord DecodeOnlineRecord(std::string_view raw, std::chrono::system_clock::time_point now);

// The service's check before decoding: every character from position 2 to
// position length - 3 (1-based) is a hexadecimal digit.
bool ValidateOnlineRecord(std::string_view raw);

inline int SendOnlineCommand(serial::SerialPorts& ports, serial::Port port, OnlineCommand command)
{
    return ports.SerialWriteByte(port, static_cast<std::uint8_t>(command));
}

} // namespace tavrix::device
