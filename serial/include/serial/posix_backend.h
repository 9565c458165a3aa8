// Serial ports through POSIX termios: real UARTs, USB-serial cables and
// pseudo-terminals.
#pragma once

#include "serial/serial.h"

#include <deque>
#include <functional>
#include <string>

namespace tavrix::platform {
class Registry;
}

namespace tavrix::serial {

// Bytes the port keeps for its caller. The kernel's own tty buffer holds only
// 4 KiB, less than one memory transfer, so the backend drains it into this
// queue whenever it is asked for the count or a byte.
constexpr std::size_t kReceiveQueueLimit = 64 * 1024;
// Bytes that SerialUnreadByte may put back at once.
constexpr std::size_t kUnreadLimit = 64;

class PosixSerialBackend final : public SerialBackend {
public:
    // `path` is asked for the device path at every (re)open.
    explicit PosixSerialBackend(std::function<std::string()> path);
    explicit PosixSerialBackend(std::string path);
    ~PosixSerialBackend() override;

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
    void drain();
    bool alive();
    void markGone();

    std::function<std::string()> path_;
    std::string currentPath_;
    int fd_ = -1;
    bool configured_ = false;
    std::deque<std::uint8_t> rx_;
};

// The device path of a port on Linux: COMn opens /dev/ttyS(n-1), unless the
// store's key "\SOFTWARE\TAVRIX\Ports" holds a text value "COMn" naming another
// path (for example /dev/ttyUSB0). `registry` may be null.
std::string devicePathForPort(Port port, platform::Registry* registry);

constexpr const char* kPortsKey = "\\SOFTWARE\\TAVRIX\\Ports";

// The factory of a program's real ports: POSIX backends whose paths come
// from devicePathForPort, read again at every open.
SerialPorts::Factory posixPortFactory(platform::Registry* registry);

} // namespace tavrix::serial
