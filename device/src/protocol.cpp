// The command protocol: port test, the download conversation, and the two
// primitives that send a command text and read a reply.
#include "device/device_link.h"

#include <algorithm>
#include <chrono>

namespace tavrix::device {

using platform::MsgButtons;
using platform::MsgIcon;

std::string ProgramState::rxText() const
{
    auto end = std::find(gRxBuffer.begin(), gRxBuffer.end(), std::uint8_t{0});
    return std::string(gRxBuffer.begin(), end);
}

DeviceLink::DeviceLink(serial::SerialPorts& ports, platform::Host& host, ProgramState& state, LinkView& view,
                       std::filesystem::path workDir)
    : ports_(ports), clock_(ports.clock()), host_(host), state_(state), view_(view), workDir_(std::move(workDir))
{
}

void DeviceLink::status(const std::string& text, bool beep)
{
    host_.setStatus(text);
    if (beep)
        host_.beep();
}

void DeviceLink::sendByte(serial::Port port, char c)
{
    ports_.SerialWriteByte(port, static_cast<std::uint8_t>(c));
}

void DeviceLink::pause(std::chrono::milliseconds length)
{
    host_.waitBlocked(clock_, length);
}

void DeviceLink::wakeUp(serial::Port port, std::chrono::milliseconds pauseAfterEach)
{
    for (char c : {'r', 'y', 'r', 'y'}) {
        sendByte(port, c);
        pause(pauseAfterEach);
    }
}

// Reads the reported count plus one byte (one read more than reported, as
// the device's readers always did) into the receive buffer, never past its
// 8192 bytes; anything beyond is discarded. Returns the number of reads.
int DeviceLink::readIntoBuffer(serial::Port port, int waiting, bool showProgress)
{
    const int wanted = std::max(waiting, 0) + 1;
    const int fits = std::min<int>(wanted, static_cast<int>(kRxBufferSize));
    int read = 0;
    for (; read < fits; ++read) {
        ports_.SerialReadByte(port, &state_.gRxBuffer[static_cast<std::size_t>(read)]);
        if (showProgress)
            view_.setProgressPosition(read + 1);
    }
    if (wanted > fits)
        ports_.SerialClear(port, serial::kDirReceive);
    state_.gRxBuffer[static_cast<std::size_t>(read)] = 0;
    return read;
}

// Polls the count until something is waiting, sleeping after each poll. A
// byte first seen on the last poll still counts as no reply.
bool DeviceLink::waitForFirstByte(serial::Port port, int polls, std::chrono::milliseconds pauseAfterEach)
{
    int done = 0;
    do {
        state_.gRxCount = ports_.SerialCount(port, serial::kDirReceive);
        pause(pauseAfterEach);
        ++done;
    } while (state_.gRxCount == 0 && done < polls);
    return done < polls;
}

bool DeviceLink::TestPort(serial::Port port)
{
    ports_.SerialOpen(port);
    ports_.SerialSetLine(port, serial::LineSettings{});
    return ports_.SerialIsReady(port) != 0;
}

ReadResult DeviceLink::ReadFromQuirn(serial::Port port)
{
    // 1. Online check.
    status("    Reading data from Tavrix .... Checking for ONLINE-MODE  ... (app. for 10 seconds)", true);
    view_.setProgressRange(kExpectedDumpBytes);
    view_.setProgressPosition(0);
    view_.setReadButtonEnabled(false);
    if (answersInOnlineMode(port)) {
        host_.beep();
        return ReadResult::OnlineMode;
    }

    // 4. RS-232 models sleep until woken.
    if (state_.gIsRS232) {
        status("    Reading data from Tavrix .... initiate port (app. 6 seconds)", false);
        wakeUp(port, timing::kDownloadWakePause);
    }

    // 5. Ask for the memory.
    status("    Reading data from Tavrix .... initiate transfer to PC", true);
    sendByte(port, 'b');
    ports_.SerialClear(port, serial::kDirReceive);

    // 6. Wait for the first byte, about ten seconds.
    if (!waitForFirstByte(port, timing::kFirstBytePolls, timing::kFirstBytePoll)) {
        view_.setReadButtonEnabled(true);
        status("    Error : No reply from Tavrix !", true);
        pause(timing::kNoReplyPause);
        return ReadResult::Failed;
    }

    // 7.-9. Receive, then show the final counts.
    const bool ended = receiveUntilDumpEnds(port);
    view_.setTransferTimer(false);
    view_.showTransferCounts(state_.gRxPrevCount + 1, state_.gRxCount + 1);
    view_.setProgressRange(state_.gRxCount);
    view_.setProgressPosition(state_.gRxCount);

    // 10. Take the bytes.
    const int read = readIntoBuffer(port, state_.gRxCount, true);
    view_.setReadButtonEnabled(true);

    // 11. Too few, or an answer that did not end?
    if (read < kExpectedDumpBytes || !ended) {
        tellShortTransfer(read);
        return ReadResult::Failed;
    }
    return ReadResult::Received;
}

// 2.-3. A device in online mode answers "s" with a record beginning "S00".
bool DeviceLink::answersInOnlineMode(serial::Port port)
{
    ports_.SerialClear(port, serial::kDirReceive);
    sendByte(port, 's');
    pause(timing::kOnlineCheckWait);
    char answer[5] = {};
    for (char& c : answer) {
        std::uint8_t b = 0;
        ports_.SerialReadByte(port, &b);
        c = static_cast<char>(b);
    }
    return std::string_view(answer, 3) == "S00";
}

// 7.-8. Receives until the count exceeds the memory size or has stood still
// in the dump's idle cycles (not necessarily in a row). Each cycle lets the
// window work until its next event; the transfer timer's tick ends that wait
// at the latest. False when the device was still sending when the longest
// dump would have arrived and gone quiet: it sent too much for a dump.
bool DeviceLink::receiveUntilDumpEnds(serial::Port port)
{
    view_.setTransferTimer(true);
    const auto timerStart = clock_.now();
    const auto receiveEnd = timerStart + limits::kDumpReceiveTime;
    const platform::Clock::Duration tick = timing::kTransferTick;
    status("    Reading data from Tavrix .... receiving data ... ", true);
    int idle = 0;
    for (;;) {
        state_.gRxPrevCount = state_.gRxCount;
        state_.gRxCount = ports_.SerialCount(port, serial::kDirReceive);
        pause(timing::kDumpCyclePause);
        const auto nextTick = timerStart + ((clock_.now() - timerStart) / tick + 1) * tick;
        host_.waitForEvent(clock_, nextTick);
        view_.setProgressPosition(state_.gRxCount);
        view_.showTransferCounts(state_.gRxPrevCount, state_.gRxCount);
        if (state_.gRxCount == state_.gRxPrevCount)
            ++idle;
        if (state_.gRxCount > kExpectedDumpBytes || idle >= timing::kDumpIdleCycles)
            return true;
        if (clock_.now() >= receiveEnd)
            return false;
    }
}

void DeviceLink::tellShortTransfer(int read)
{
    view_.setProgressPosition(0);
    const std::string text = "There were read" + std::to_string(read) + " chars from Tavrix.\nBut expected were "
                           + std::to_string(kExpectedDumpBytes) + " chars !\nPlease repeat the transmission !";
    host_.message("Transmission error !", text, MsgIcon::Error);
    status(text, true);
}

bool DeviceLink::WriteQuirnString(const std::string& text)
{
    const auto port = state_.gComPort;
    ports_.SerialClear(port, serial::kDirTransmit);
    ports_.SerialClear(port, serial::kDirReceive);
    state_.gTxBuffer.fill(0);
    state_.clearRxBuffer();
    // No command is longer than the transmit buffer; a longer text is refused
    // whole rather than cut into a different command.
    if (text.size() > kTxBufferSize)
        return false;
    std::copy(text.begin(), text.end(), state_.gTxBuffer.begin());

    status("Output to Tavrix : \"" + text + "\"", true);
    for (char c : text) {
        sendByte(port, c);
        pause(timing::kCommandCharacterPause);
    }
    for (int i = 0; i < timing::kTransmitDrainChecks; ++i) {
        if (ports_.SerialIsEmpty(port, serial::kDirTransmit))
            return true;
        pause(timing::kTransmitDrainPoll);
    }
    return false;
}

bool DeviceLink::ReadQuirnString()
{
    const auto port = state_.gComPort;
    if (!waitForFirstByte(port, timing::kReplyFirstBytePolls, timing::kReplyFirstBytePoll))
        return false;

    // Until the count has stood still in 21 cycles in all. The window
    // repaints meanwhile but takes no input. A reply still coming when the
    // longest one would have arrived and gone quiet is no reply.
    const auto receiveEnd = clock_.now() + limits::kReplyReceiveTime;
    int idle = 0;
    while (idle < timing::kReplyIdleCycles) {
        state_.gRxPrevCount = state_.gRxCount;
        state_.gRxCount = ports_.SerialCount(port, serial::kDirReceive);
        pause(timing::kReplyCyclePause);
        if (state_.gRxCount == state_.gRxPrevCount)
            ++idle;
        if (idle < timing::kReplyIdleCycles && clock_.now() >= receiveEnd) {
            state_.clearRxBuffer();
            ports_.SerialClear(port, serial::kDirReceive);
            return false;
        }
    }

    readIntoBuffer(port, state_.gRxCount, false);
    const std::string text = state_.rxText();
    state_.gReply = text.empty() ? std::string(texts::kNullReply) : text;
    state_.clearRxBuffer();
    ports_.SerialClear(port, serial::kDirReceive);
    return true;
}

} // namespace tavrix::device
