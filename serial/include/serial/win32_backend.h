// Serial ports on Windows: CreateFile on "\\.\COMn", a DCB for the line
// settings, timeouts that return at once, ClearCommError for the counts.
#pragma once

#include "serial/serial.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace tavrix::platform {
class Registry;
}

namespace tavrix::serial {

// The system calls behind one port, so that a test can stand in for a port.
class CommDevice {
public:
    virtual ~CommDevice() = default;
    virtual bool open(const std::string& path) = 0;              // CreateFile
    virtual void close() = 0;
    virtual bool configure(const LineSettings& settings) = 0;    // SetupComm, DCB, COMMTIMEOUTS
    // ClearCommError: bytes waiting in the driver in each direction.
    virtual bool status(std::uint32_t& received, std::uint32_t& queued) = 0;
    // Reads what is there, at most `max` bytes, without waiting; -1 on failure.
    virtual long read(std::uint8_t* into, std::uint32_t max) = 0;
    virtual bool write(std::uint8_t byte) = 0;
    virtual bool purge(bool receive) = 0;                        // PurgeComm
};

#ifdef _WIN32
std::unique_ptr<CommDevice> win32CommDevice();
#endif

class Win32SerialBackend final : public SerialBackend {
public:
    static constexpr std::size_t kReceiveQueueLimit = 64 * 1024;
    static constexpr std::size_t kUnreadLimit = 64;

    // `path` is asked for the device name at every (re)open.
    Win32SerialBackend(std::function<std::string()> path, std::unique_ptr<CommDevice> device);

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
    void markGone();

    std::function<std::string()> path_;
    std::unique_ptr<CommDevice> device_;
    bool open_ = false;
    bool configured_ = false;
    std::deque<std::uint8_t> rx_;
};

// The device name of a port: "\\.\COMn" for port n-1, unless the store's key
// "\SOFTWARE\TAVRIX\Ports" names another for "COMn". `registry` may be null.
std::string comPathForPort(Port port, platform::Registry* registry);

#ifdef _WIN32
// The factory of a program's real ports on Windows.
SerialPorts::Factory win32PortFactory(platform::Registry* registry);
#endif

} // namespace tavrix::serial
