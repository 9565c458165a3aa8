// A port whose far end lives in the same process, on the program's clock.
//
// The far end (the simulated detector, or a test's scripted peer) receives
// each byte the computer sends at the moment its last bit would have left the
// wire, and hands over the bytes it has sent by the time the computer looks.
// Under a VirtualClock a whole conversation runs without real waiting.
#pragma once

#include "platform/clock.h"
#include "serial/serial.h"

#include <deque>
#include <memory>

namespace tavrix::serial {

class SerialFarEnd {
public:
    using TimePoint = platform::Clock::TimePoint;
    virtual ~SerialFarEnd() = default;
    // The computer configured the line.
    virtual void lineChanged(const LineSettings& settings) { (void)settings; }
    // A byte from the computer has arrived at `at`.
    virtual void receive(std::uint8_t byte, TimePoint at) = 0;
    // Appends the bytes that have fully arrived at the computer by `now`,
    // at most `room` of them; the rest stay with the far end.
    virtual void deliver(TimePoint now, std::deque<std::uint8_t>& into, std::size_t room) = 0;
    // False while the device is unplugged: the port stops working.
    virtual bool connected(TimePoint now) const { (void)now; return true; }
};

class InProcessSerialBackend final : public SerialBackend {
public:
    InProcessSerialBackend(platform::Clock& clock, std::shared_ptr<SerialFarEnd> farEnd,
                           std::size_t receiveLimit = 64 * 1024);

    bool open() override;
    bool setLine(const LineSettings& settings) override;
    bool isReady() override;
    void clear(int direction) override;
    int count() override;
    bool readByte(std::uint8_t& byte) override;
    bool writeByte(std::uint8_t byte) override;
    bool unreadByte(std::uint8_t byte) override;
    bool isEmpty() override;

private:
    bool present();
    void pump();

    platform::Clock& clock_;
    std::shared_ptr<SerialFarEnd> farEnd_;
    std::size_t receiveLimit_;
    bool open_ = false;
    bool configured_ = false;
    LineSettings line_{};
    std::deque<std::uint8_t> rx_;
    struct Pending {
        std::uint8_t byte;
        platform::Clock::TimePoint leaves;
    };
    std::deque<Pending> tx_;
};

} // namespace tavrix::serial
