#include "serial/posix_backend.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrix::serial {
namespace {

speed_t speedFor(int baud)
{
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

} // namespace

PosixSerialBackend::PosixSerialBackend(std::function<std::string()> path) : path_(std::move(path)) {}

PosixSerialBackend::PosixSerialBackend(std::string path)
    : path_([p = std::move(path)] { return p; })
{
}

PosixSerialBackend::~PosixSerialBackend()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PosixSerialBackend::markGone()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    configured_ = false;
    rx_.clear();
}

bool PosixSerialBackend::alive()
{
    if (fd_ < 0)
        return false;
    struct pollfd p {fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return errno == EINTR;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // Bytes that arrived before the hang-up still belong to the caller.
        drain();
        return false;
    }
    struct termios t {};
    return ::tcgetattr(fd_, &t) == 0;
}

bool PosixSerialBackend::open()
{
    if (fd_ >= 0) {
        if (alive())
            return true;
        markGone();
    }
    currentPath_ = path_ ? path_() : std::string{};
    if (currentPath_.empty())
        return false;
    // O_NOCTTY: the port never becomes our controlling terminal, so its
    // hang-up cannot send SIGHUP to the program.
    int fd = ::open(currentPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!::isatty(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    configured_ = false;
    rx_.clear();
    return true;
}

bool PosixSerialBackend::setLine(const LineSettings& s)
{
    if (fd_ < 0)
        return false;
    speed_t speed = speedFor(s.baud);
    if (speed == 0 || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    struct termios t {};
    if (::tcgetattr(fd_, &t) != 0) {
        markGone();
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case 'E': case 'e': t.c_cflag |= PARENB; break;
    case 'O': case 'o': t.c_cflag |= PARENB | PARODD; break;
    default: break;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flow == 1)
        t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // A pseudo-terminal takes these settings and reads back 8 bits without
    // parity; that is no failure, so nothing is read back and compared.
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        // A pseudo-terminal has no parity or character size of its own; the
        // C library then reports EINVAL because the settings read back differ
        // from those asked for. The line is usable when the speed and the raw
        // mode took effect.
        struct termios back {};
        if (errno != EINVAL || ::tcgetattr(fd_, &back) != 0 || ::cfgetospeed(&back) != speed
            || (back.c_lflag & ICANON) != 0)
            return false;
    }
    configured_ = true;
    return true;
}

bool PosixSerialBackend::isReady()
{
    return configured_ && alive();
}

void PosixSerialBackend::drain()
{
    if (fd_ < 0)
        return;
    std::uint8_t buf[1024];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            // Beyond the queue's limit bytes are dropped, as a full UART drops them.
            for (ssize_t i = 0; i < n && rx_.size() < kReceiveQueueLimit; ++i)
                rx_.push_back(buf[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // EIO and friends: the device has gone. Keep what arrived, close the line.
            ::close(fd_);
            fd_ = -1;
            configured_ = false;
        }
        return;
    }
}

void PosixSerialBackend::clear(int direction)
{
    if (direction == kDirReceive) {
        rx_.clear();
        if (fd_ >= 0)
            ::tcflush(fd_, TCIFLUSH);
    } else if (fd_ >= 0) {
        ::tcflush(fd_, TCOFLUSH);
    }
}

int PosixSerialBackend::count()
{
    drain();
    std::size_t waiting = rx_.size();
    if (fd_ >= 0) {
        int inKernel = 0;
        if (::ioctl(fd_, FIONREAD, &inKernel) == 0 && inKernel > 0)
            waiting += static_cast<std::size_t>(inKernel);
    }
    return static_cast<int>(waiting);
}

bool PosixSerialBackend::readByte(std::uint8_t& byte)
{
    if (rx_.empty())
        drain();
    if (rx_.empty())
        return false;
    byte = rx_.front();
    rx_.pop_front();
    return true;
}

bool PosixSerialBackend::writeByte(std::uint8_t byte)
{
    if (fd_ < 0)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The kernel's transmit buffer is full: wait a moment, never long.
            struct pollfd p {fd_, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return false;
            continue;
        }
        markGone();
        return false;
    }
    return false;
}

bool PosixSerialBackend::unreadByte(std::uint8_t byte)
{
    if (rx_.size() >= kReceiveQueueLimit + kUnreadLimit)
        return false;
    rx_.push_front(byte);
    return true;
}

bool PosixSerialBackend::isEmpty()
{
    if (fd_ < 0)
        return true;   // nothing can be pending on a line that is gone
    int pending = 0;
    if (::ioctl(fd_, TIOCOUTQ, &pending) != 0)
        return true;
    return pending == 0;
}

std::string devicePathForPort(Port port, platform::Registry* registry)
{
    const int com = port + 1;
    if (registry) {
        if (auto key = registry->openKey(kPortsKey, platform::Registry::Open::Existing)) {
            auto v = key->readText("COM" + std::to_string(com));
            if (v.ok() && !v.value.empty())
                return platform::cp1252ToUtf8(v.value);   // the store's texts are Windows-1252
        }
    }
    return "/dev/ttyS" + std::to_string(com - 1);
}

SerialPorts::Factory posixPortFactory(platform::Registry* registry)
{
    return [registry](Port port) -> std::unique_ptr<SerialBackend> {
        return std::make_unique<PosixSerialBackend>([registry, port] { return devicePathForPort(port, registry); });
    };
}

} // namespace tavrix::serial
