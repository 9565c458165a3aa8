/*
 * Polls the receive queue for the online stream without waiting, decodes a raw record into its
 * hexadecimal fields and checks those characters first. ReadOnlineRecord peeks the first byte to
 * choose the record length, then takes the whole queue and clears it; DecodeOnlineRecord and
 * ValidateOnlineRecord work only on the text it returns.
 */
#include "device/online_stream.h"

#include <cctype>
#include <cstdlib>

namespace tavrix::device {

OnlineRead ReadOnlineRecord(serial::SerialPorts& ports, serial::Port port)
{
    OnlineRead out;
    const int n = ports.SerialCount(port, serial::kDirReceive);
    if (n < 1)
        return out;
    std::uint8_t first = 0;
    // Reading and unreading the byte leaves it at the front of the queue for the full read below.
    ports.SerialReadByte(port, &first);
    ports.SerialUnreadByte(port, first);

    std::size_t required = 0;
    if (first == 'I')
        required = kCyclicRecordLength;
    else if (first == 'S')
        required = kInterimRecordLength;
    else {
        ports.SerialClear(port, serial::kDirReceive);
        out.result = OnlineRead::Result::Discarded;
        return out;
    }
    // A cyclic record with 12 bytes waiting stays queued for a later poll, since 12 < 13.
    if (static_cast<std::size_t>(n) < required)
        return out;

    // One read more than reported waiting, as the device's readers always did;
    // a read with nothing waiting leaves the zero byte.
    for (int i = 0; i <= n; ++i) {
        std::uint8_t b = 0;
        ports.SerialReadByte(port, &b);
        if (out.text.size() < kOnlineTextLimit)
            out.text += static_cast<char>(b);
    }
    // Bytes that arrived during the read are dropped with the rest of the queue.
    ports.SerialClear(port, serial::kDirReceive);
    out.result = OnlineRead::Result::Record;
    return out;
}

namespace {

// The field at 1-based `pos` of `length` characters, as far as the text reaches.
std::string field(std::string_view raw, std::size_t pos, std::size_t length)
{
    // A field starting past the end of the text is empty, so its value decodes to 0.
    if (pos - 1 >= raw.size())
        return {};
    return std::string(raw.substr(pos - 1, length));
}

long hexValue(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 16);
}

} // namespace

OnlineRecord DecodeOnlineRecord(std::string_view raw, std::chrono::system_clock::time_point now)
{
    OnlineRecord r;
    r.kind = raw.empty() ? 0 : raw[0];
    r.interval = hexValue(field(raw, 2, 4));
    if (r.kind == 'S') {
        r.elapsedSeconds = hexValue(field(raw, 6, 4));
        r.pulses = hexValue(field(raw, 10, 6));
        r.coveredSeconds = r.elapsedSeconds;
    } else {
        r.pulses = hexValue(field(raw, 6, 6));
        r.coveredSeconds = r.interval;
    }
    // Text of fewer than three characters is kept whole.
    r.text = std::string(raw.size() >= 3 ? raw.substr(0, raw.size() - 3) : raw);
    r.timeStamp = now;
    return r;
}

bool ValidateOnlineRecord(std::string_view raw)
{
    if (raw.size() < 4)
        return false;
    // For a 13-character record, positions 2 to 10 are checked and the last three are skipped.
    for (std::size_t pos = 2; pos + 3 <= raw.size(); ++pos)
        if (!std::isxdigit(static_cast<unsigned char>(raw[pos - 1])))
            return false;
    return true;
}

} // namespace tavrix::device
