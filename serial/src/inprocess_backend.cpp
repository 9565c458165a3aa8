/*
 * Simulates a port against an in-process far end: written bytes wait in tx_ with the time they
 * leave, and each query first runs pump, which checks the far end is connected, hands it every due
 * byte in order and lets it top up rx_.
 */
#include "serial/inprocess_backend.h"

namespace tavrix::serial {

InProcessSerialBackend::InProcessSerialBackend(platform::Clock& clock, std::shared_ptr<SerialFarEnd> farEnd,
                                               std::size_t receiveLimit)
    : clock_(clock), farEnd_(std::move(farEnd)), receiveLimit_(receiveLimit)
{
}

bool InProcessSerialBackend::open()
{
    if (!farEnd_ || !farEnd_->connected(clock_.now())) {
        open_ = false;
        configured_ = false;
        return false;
    }
    open_ = true;
    return true;
}

bool InProcessSerialBackend::setLine(const LineSettings& settings)
{
    if (!open_)
        return false;
    // line_ paces later writes; before any setLine it holds the detector default.
    line_ = settings;
    configured_ = true;
    farEnd_->lineChanged(settings);
    return true;
}

// As a real port whose device was pulled out: once the far end is seen
// gone, the port stays closed until it is opened again.
bool InProcessSerialBackend::present()
{
    if (open_ && !farEnd_->connected(clock_.now())) {
        open_ = false;
        configured_ = false;
        tx_.clear();
    }
    return open_;
}

bool InProcessSerialBackend::isReady()
{
    return present() && configured_;
}

void InProcessSerialBackend::pump()
{
    if (!present())
        return;
    const auto now = clock_.now();
    while (!tx_.empty() && tx_.front().leaves <= now) {
        farEnd_->receive(tx_.front().byte, tx_.front().leaves);
        tx_.pop_front();
    }
    // With a limit of 65536 and 65530 bytes queued, the far end may add 6.
    if (rx_.size() < receiveLimit_)
        farEnd_->deliver(now, rx_, receiveLimit_ - rx_.size());
}

void InProcessSerialBackend::clear(int direction)
{
    pump();
    if (direction == kDirReceive)
        rx_.clear();
    else
        tx_.clear();
}

int InProcessSerialBackend::count()
{
    pump();
    return static_cast<int>(rx_.size());
}

bool InProcessSerialBackend::readByte(std::uint8_t& byte)
{
    pump();
    if (rx_.empty())
        return false;
    byte = rx_.front();
    rx_.pop_front();
    return true;
}

bool InProcessSerialBackend::writeByte(std::uint8_t byte)
{
    if (!present())
        return false;
    pump();
    const auto now = clock_.now();
    // Bytes go back to back: at 2400 7E1 a character is 10 bits, about 4.17 ms, so a byte written
    // at 5 ms behind one leaving at 10 ms leaves at about 14.17 ms.
    const auto start = tx_.empty() || tx_.back().leaves < now ? now : tx_.back().leaves;
    tx_.push_back(Pending{byte, start + characterTime(line_)});
    return true;
}

bool InProcessSerialBackend::unreadByte(std::uint8_t byte)
{
    // Bytes that arrived before the device went still belong to the caller.
    if (rx_.size() >= receiveLimit_ + 64)
        return false;
    // Goes to the head, without pump or presence check, and may exceed receiveLimit_ by up to 64.
    rx_.push_front(byte);
    return true;
}

bool InProcessSerialBackend::isEmpty()
{
    pump();
    // Reports transmit only: true once every written byte has left or a disconnect dropped them.
    return tx_.empty();
}

} // namespace tavrix::serial
