// The serial operations shared by Quirndesk and Quirnwatch.
//
// SerialPorts is the serial library of one program: a table of ports, 0-based
// (0 = COM1), each driven by a backend. The ten operations keep the names and
// guarantees the callers rely on:
//   - SerialOpen may be called again on a port already in use;
//   - SerialCount and SerialReadByte never block, and a read with nothing
//     waiting leaves the caller's byte unchanged;
//   - SerialUnreadByte puts a byte back at the head of the receive queue;
//   - a port whose device has gone fails quietly: no blocking, no signal.
// Every delay goes through the program's Clock.
#pragma once

#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrix::serial {

using Port = std::uint8_t;

constexpr int kDirReceive = 0;
constexpr int kDirTransmit = 1;

// A port's line. The defaults are the detector's line, 2400 baud 7E1 without
// flow control, the only one any program here sets: write LineSettings{}.
struct LineSettings {
    int baud = 2400;
    int dataBits = 7;
    int stopBits = 1;
    char parity = 'E';
    int flow = 0;
    bool operator==(const LineSettings&) const = default;
};

// Time one character takes on the line: start bit, data bits, parity, stop
// bits. A line without a baud rate counts as the detector's.
constexpr platform::Clock::Duration characterTime(const LineSettings& s)
{
    const int bits = 1 + s.dataBits + (s.parity == 'N' || s.parity == 'n' ? 0 : 1) + s.stopBits;
    const int baud = s.baud > 0 ? s.baud : LineSettings{}.baud;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bits) * 1'000'000'000LL / baud);
}

// One port's transport. Implementations: POSIX termios (posix_backend.h), the
// in-process far end (inprocess_backend.h); a Win32 one where Windows builds.
class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // Makes the port usable; again on an open port it is a no-op, on a port
    // whose device went away it tries to open it afresh.
    virtual bool open() = 0;
    virtual bool setLine(const LineSettings& settings) = 0;
    virtual bool isReady() = 0;
    virtual void clear(int direction) = 0;
    virtual int count() = 0;
    virtual bool readByte(std::uint8_t& byte) = 0;
    virtual bool writeByte(std::uint8_t byte) = 0;
    virtual bool unreadByte(std::uint8_t byte) = 0;
    virtual bool isEmpty() = 0;
};

class SerialPorts {
public:
    // Makes the backend of a port the first time it is opened; may return nullptr.
    using Factory = std::function<std::unique_ptr<SerialBackend>(Port)>;

    SerialPorts(platform::Clock& clock, Factory factory);

    // Puts a backend in a port's slot, replacing whatever was there.
    void attach(Port port, std::unique_ptr<SerialBackend> backend);
    SerialBackend* backend(Port port) { return ports_[port].get(); }
    platform::Clock& clock() { return clock_; }

    int SerialOpen(Port port);
    int SerialSetLine(Port port, int baud, int dataBits, int stopBits, char parity, int flow);
    // The same with the settings in one piece: LineSettings{} for the detector.
    int SerialSetLine(Port port, const LineSettings& settings);
    int SerialIsReady(Port port);
    int SerialClear(Port port, int direction);
    int SerialCount(Port port, int direction);
    int SerialReadByte(Port port, std::uint8_t* byte);
    int SerialWriteByte(Port port, std::uint8_t byte);
    int SerialUnreadByte(Port port, std::uint8_t byte);
    int SerialIsEmpty(Port port, int direction);
    void SerialDelay(int milliseconds);

private:
    platform::Clock& clock_;
    Factory factory_;
    std::array<std::unique_ptr<SerialBackend>, 256> ports_;
};

} // namespace tavrix::serial
