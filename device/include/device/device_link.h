// The conversations Quirndesk holds with the detector: the port test, the
// memory download, clearing the memory and setting the clock.
//
// Every wait goes through the serial library's clock, every message through
// the Host, every change of the window through the LinkView, so the windows
// and the command-line tool run the same code and tests run it in virtual time.
#pragma once

#include "device/link_view.h"
#include "device/program_state.h"
#include "platform/files.h"
#include "platform/host.h"
#include "serial/serial.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::device {

// How long each receive loop may run before the answer counts as too long:
// a device, or a noisy line, that never stops sending must not hold the
// conversation. Each bound is the line time of the longest answer the loop
// can expect, plus the idle cycles that end the loop once the device has
// stopped, plus some time to spare. At 2400 baud 7E1 a character takes 10 bit
// times, 1/240 s.
namespace limits {
inline constexpr platform::Clock::Duration kCharacterTime = std::chrono::nanoseconds(1'000'000'000 / 240);
// The memory dump: 7070 characters (29.5 s), then 11 idle cycles of at most
// 1.3 s each (300 ms pause and the transfer timer's one-second tick), and 5 s
// to spare: 48.8 s after the first byte.
inline constexpr platform::Clock::Duration kDumpReceiveTime =
    kCharacterTime * kExpectedDumpBytes + 11 * std::chrono::milliseconds(1300) + std::chrono::seconds(5);
// A reply text (the version, the clock commands' acknowledgements, the
// cleared text) is one or two short lines; the longest known is the cleared
// text with 34 characters. 256 characters leave room for a talkative model.
inline constexpr int kLongestReply = 256;
// ReadQuirnString: 256 characters (1.07 s), 21 idle cycles of 100 ms, 1 s to
// spare: 4.2 s after the first byte.
inline constexpr platform::Clock::Duration kReplyReceiveTime =
    kCharacterTime * kLongestReply + 21 * std::chrono::milliseconds(100) + std::chrono::seconds(1);
// The clearing: 256 characters, 11 idle cycles of 300 ms, 2 s to spare for
// the window's event handling between them: 6.4 s after the first byte.
inline constexpr platform::Clock::Duration kClearReceiveTime =
    kCharacterTime * kLongestReply + 11 * std::chrono::milliseconds(300) + std::chrono::seconds(2);
} // namespace limits

// Result of ReadFromQuirn.
enum class ReadResult { Received = 0, Failed = 1, OnlineMode = 2 };

// How a download ended, for callers that go on without windows.
enum class DownloadOutcome { Cancelled, Stored, Failed, OnlineMode, StoreFailed };

class DeviceLink {
public:
    // Files of the download ("QUIRN.DAT", the dated copy) go to `workDir`.
    DeviceLink(serial::SerialPorts& ports, platform::Host& host, ProgramState& state, LinkView& view,
               std::filesystem::path workDir = ".");

    // --- the command protocol ---
    bool TestPort(serial::Port port);
    ReadResult ReadFromQuirn(serial::Port port);
    bool WriteQuirnString(const std::string& text);
    bool ReadQuirnString();

    // --- the download ("&Read data from Tavrix") ---
    DownloadOutcome Button2Click();

    // --- maintenance ---
    // Clears the device memory ("&Clear Tavrix"); true when the device
    // answered with the cleared text.
    bool Button5Click();
    // Sets the device clock: from the computer's clock, or from `picked`
    // (the date and time dialog's choice, local time). True when the date was set.
    bool StelleUhrDatum(bool fromPC, std::optional<std::tm> picked = std::nullopt);

    const std::filesystem::path& workDir() const { return workDir_; }
    // The windows' open and save dialogs move the working folder to the
    // folder of the file chosen; the next download writes there.
    void setWorkDir(std::filesystem::path folder) { workDir_ = std::move(folder); }

    // "QUIRN_" + "yyyy_mm_dd_hh-nn-ss" + extension, in local time.
    static std::string datedName(const std::tm& local, const std::string& extension);
    // The lines of a received text as the raw-data display shows them.
    static std::vector<std::string> displayLines(const std::string& text);

private:
    void status(const std::string& text, bool beep);
    void sendByte(serial::Port port, char c);
    // A pause of the conversation: the window repaints, the user waits.
    void pause(int ms);
    void wakeUp(serial::Port port, int pauseMs);
    int readIntoBuffer(serial::Port port, int waiting, bool showProgress);
    bool waitForFirstByte(serial::Port port, int polls, int pollMs);
    platform::FileResult storeDump(const std::filesystem::path& path);
    void storeFailed(const std::string& name, const platform::FileResult& result);
    // Stores the dump as `name` in the user's data folder; its path, or none
    // (and the user told) when that fails too.
    std::optional<std::filesystem::path> keepInDataFolder(const std::string& name);
    std::tm localNow() const;
    void batteryBox();

    serial::SerialPorts& ports_;
    platform::Clock& clock_;
    platform::Host& host_;
    ProgramState& state_;
    LinkView& view_;
    std::filesystem::path workDir_;
};

// The texts the device and the user see.
namespace texts {
inline constexpr const char* kClearedReply = "\r\n Protokollspeicher wieder frei";
inline constexpr const char* kNullReply = "Function not implemented ! NULL byte read.";
} // namespace texts

} // namespace tavrix::device
