/*
 * Win32SerialBackend puts the SerialBackend calls over a CommDevice. open asks path_ for the
 * device name and opens it, setLine configures it, and received bytes are moved from the driver
 * into rx_, a local queue capped at kReceiveQueueLimit, from which readByte serves and into which
 * unreadByte pushes back. A failing status, read or write goes through markGone, which closes the
 * device and clears open_ and configured_, so later calls fail until open succeeds again.
 * comPathForPort names the device from a "COMn" text in the store, or else from the COM number.
 */
#include "serial/win32_backend.h"

#include "platform/registry.h"

namespace tavrix::serial {

Win32SerialBackend::Win32SerialBackend(std::function<std::string()> path, std::unique_ptr<CommDevice> device)
    : path_(std::move(path)), device_(std::move(device))
{
}

bool Win32SerialBackend::open()
{
    // Opening again a port in use keeps it as it is.
    if (open_)
        return true;
    // Each fresh open drops the old queue and needs a new setLine before isReady holds; path_ is
    // asked again, so a changed store entry takes effect here.
    configured_ = false;
    rx_.clear();
    open_ = device_->open(path_());
    return open_;
}

bool Win32SerialBackend::setLine(const LineSettings& settings)
{
    if (!open_)
        return false;
    // configured_ follows the last attempt only: a failed setLine makes a port that was configured
    // before not ready.
    configured_ = device_->configure(settings);
    return configured_;
}

bool Win32SerialBackend::isReady()
{
    // The device is not asked here; a lost line shows only after a later status, read or write
    // fails.
    return open_ && configured_;
}

// rx_ is kept, so bytes received before the failure can still be read.
void Win32SerialBackend::markGone()
{
    device_->close();
    open_ = false;
    configured_ = false;
}

// Moves what the driver holds into the port's own queue, up to its bound.
void Win32SerialBackend::drain()
{
    if (!open_)
        return;
    std::uint32_t received = 0, queued = 0;
    if (!device_->status(received, queued)) {
        markGone();
        return;
    }
    std::uint8_t chunk[4096];
    // The chunk size and the room left in rx_ bound each read; with room to spare, 10000 waiting
    // bytes come in reads of 4096, 4096 and 1808.
    while (received > 0 && rx_.size() < kReceiveQueueLimit) {
        std::uint32_t want = received < sizeof chunk ? received : static_cast<std::uint32_t>(sizeof chunk);
        if (want > kReceiveQueueLimit - rx_.size())
            want = static_cast<std::uint32_t>(kReceiveQueueLimit - rx_.size());
        const long n = device_->read(chunk, want);
        if (n < 0) {
            markGone();
            return;
        }
        // A read that returns nothing ends the loop even if the status counted more bytes.
        if (n == 0)
            break;
        rx_.insert(rx_.end(), chunk, chunk + n);
        received -= static_cast<std::uint32_t>(n);
    }
}

void Win32SerialBackend::clear(int direction)
{
    // Direction 0 is the receive side; any other value purges the transmit side.
    if (direction == 0) {
        rx_.clear();
        if (open_)
            device_->purge(true);
    } else if (open_) {
        device_->purge(false);
    }
}

int Win32SerialBackend::count()
{
    drain();
    std::uint32_t received = 0, queued = 0;
    // The driver's count is added only once rx_ is full, because below that drain has already
    // taken what the driver reported; the sum is capped at 0x7FFFFFFF so the cast to int cannot
    // turn negative.
    if (open_ && rx_.size() >= kReceiveQueueLimit && device_->status(received, queued)) {
        const std::size_t total = rx_.size() + received;
        return static_cast<int>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    }
    return static_cast<int>(rx_.size());
}

bool Win32SerialBackend::readByte(std::uint8_t& byte)
{
    if (rx_.empty())
        drain();
    if (rx_.empty())
        return false;   // nothing waiting: the byte stays as it was
    byte = rx_.front();
    rx_.pop_front();
    return true;
}

bool Win32SerialBackend::writeByte(std::uint8_t byte)
{
    if (!open_)
        return false;
    if (device_->write(byte))
        return true;
    markGone();
    return false;
}

bool Win32SerialBackend::unreadByte(std::uint8_t byte)
{
    // Pushed-back bytes may exceed the receive limit by kUnreadLimit, so a byte read from a full
    // queue can still be returned.
    if (rx_.size() >= kReceiveQueueLimit + kUnreadLimit)
        return false;
    rx_.push_front(byte);
    return true;
}

bool Win32SerialBackend::isEmpty()
{
    if (!open_)
        return true;   // nothing can be pending on a line that is gone
    std::uint32_t received = 0, queued = 0;
    // A status that cannot be read is reported as empty.
    if (!device_->status(received, queued))
        return true;
    // queued is the driver's count of bytes still waiting to be transmitted.
    return queued == 0;
}

std::string comPathForPort(Port port, platform::Registry* registry)
{
    // Ports count from zero, COM names from one: port 0 is COM1.
    const int com = port + 1;
    if (registry) {
        if (auto key = registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", platform::Registry::Open::Existing)) {
            auto v = key->readText("COM" + std::to_string(com));
            // A missing or empty store text falls back to the device name below.
            if (v.ok() && !v.value.empty())
                return v.value;
        }
    }
    // For port 2 this gives the device path \\.\COM3.
    return "\\\\.\\COM" + std::to_string(com);
}

} // namespace tavrix::serial
