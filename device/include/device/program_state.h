// Quirndesk's program state: one instance for the whole program, owned by
// the main window, read and written by the device conversations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavrix::device {

constexpr std::size_t kRxBufferSize = 8192;   // plus one terminating zero
constexpr std::size_t kTxBufferSize = 8;      // longest command text
constexpr int kExpectedDumpBytes = 7070;

struct ProgramState {
    std::uint8_t gComPort = 0;      // port of every device operation (0 = COM1)
    std::uint8_t RS232Com = 0;      // chosen RS-232 port; persisted
    std::uint8_t USBCom = 0;        // the USB device's serial channel; persisted
    bool gIsRS232 = false;
    bool gIsUSB = false;
    int gUSBComNr = 0;              // COM number (1-based) of the USB channel; -1 none, -2 map unreadable
    int gDriverComNr = 0;           // COM number from the driver's port-name entry; -1 none
    bool gUSBReady = false;
    bool xInit = false;             // quit once through the menu; persisted
    // The Calculation menu's switches gDebug and gLinewise belong to the
    // evaluation's state, which the main window owns beside this one.
    bool gAutoCalculate = true;     // a successful download calculates at once

    std::array<std::uint8_t, kRxBufferSize + 1> gRxBuffer{};
    std::array<char, kTxBufferSize + 1> gTxBuffer{};
    int gRxPrevCount = 0;
    int gRxCount = 0;

    std::string gReply;
    std::string gRawFileName;
    std::string gTextFileName;
    std::string gMicrocode;

    std::string gPlattformID;
    std::string oOSVersionNr;
    std::string oOSSystemBuild;
    std::string oOSSystemRevision;
    std::string gOSName;

    // How many of the main window's conversations (download, clearing, clock
    // setting) talk on the port right now. They let window events through
    // while they wait, so the online window's timer may tick meanwhile; it
    // neither reads nor clears the port while this is not zero. Held through
    // PortHold.
    int gPortHolds = 0;
    bool portHeld() const { return gPortHolds > 0; }

    // Clears the first 8192 bytes of the receive buffer.
    void clearRxBuffer() { gRxBuffer.fill(0); }
    // The receive buffer's text up to its first zero byte.
    std::string rxText() const;
};

// Holds the port for one conversation, for as long as it lives.
class PortHold {
public:
    explicit PortHold(ProgramState& state) : state_(state) { ++state_.gPortHolds; }
    ~PortHold() { --state_.gPortHolds; }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

private:
    ProgramState& state_;
};

} // namespace tavrix::device
