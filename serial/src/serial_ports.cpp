/*
 * SerialPorts keeps one SerialBackend per Port in ports_ and forwards each Serial* call to it,
 * turning the backend's answer into 1 or 0. A slot is filled either by attach or, on the first
 * SerialOpen, by the factory. Until one of these has run for a port, every other call on it
 * returns 0, except SerialIsEmpty, which returns 1. SerialDelay only sleeps on the clock given at
 * construction.
 */
#include "serial/serial.h"

namespace tavrix::serial {

SerialPorts::SerialPorts(platform::Clock& clock, Factory factory)
    : clock_(clock), factory_(std::move(factory))
{
}

void SerialPorts::attach(Port port, std::unique_ptr<SerialBackend> backend)
{
    ports_[port] = std::move(backend);
}

int SerialPorts::SerialOpen(Port port)
{
    // The factory runs only while the slot is empty, so a backend survives a failed open and later
    // opens reuse it with its receive queue.
    if (!ports_[port] && factory_)
        ports_[port] = factory_(port);
    return ports_[port] && ports_[port]->open() ? 1 : 0;
}

int SerialPorts::SerialSetLine(Port port, int baud, int dataBits, int stopBits, char parity, int flow)
{
    // The loose arguments are packed in LineSettings field order: baud, data bits, stop bits,
    // parity, flow.
    return SerialSetLine(port, LineSettings{baud, dataBits, stopBits, parity, flow});
}

int SerialPorts::SerialSetLine(Port port, const LineSettings& settings)
{
    auto* b = ports_[port].get();
    return b && b->setLine(settings) ? 1 : 0;
}

int SerialPorts::SerialIsReady(Port port)
{
    auto* b = ports_[port].get();
    return b && b->isReady() ? 1 : 0;
}

int SerialPorts::SerialClear(Port port, int direction)
{
    auto* b = ports_[port].get();
    if (!b)
        return 0;
    b->clear(direction);
    return 1;
}

// The direction is ignored: the count always covers received bytes only.
int SerialPorts::SerialCount(Port port, int /*direction*/)
{
    auto* b = ports_[port].get();
    return b ? b->count() : 0;
}

int SerialPorts::SerialReadByte(Port port, std::uint8_t* byte)
{
    auto* b = ports_[port].get();
    if (!b || !byte)
        return 0;
    std::uint8_t got = 0;
    if (!b->readByte(got))
        return 0;   // nothing waiting: the caller's byte stays as it was
    *byte = got;
    return 1;
}

int SerialPorts::SerialWriteByte(Port port, std::uint8_t byte)
{
    auto* b = ports_[port].get();
    return b && b->writeByte(byte) ? 1 : 0;
}

int SerialPorts::SerialUnreadByte(Port port, std::uint8_t byte)
{
    auto* b = ports_[port].get();
    return b && b->unreadByte(byte) ? 1 : 0;
}

int SerialPorts::SerialIsEmpty(Port port, int /*direction*/)
{
    auto* b = ports_[port].get();
    // A port that is not there holds nothing to send.
    return !b || b->isEmpty() ? 1 : 0;
}

void SerialPorts::SerialDelay(int milliseconds)
{
    clock_.sleepMs(milliseconds);
}

} // namespace tavrix::serial
