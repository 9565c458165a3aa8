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

// The conversations' waits, in virtual time: every pause goes through the
// Host's blocked wait on the serial library's clock. Counts of cycles are
// loop turns, each a pause of the cycle's length and whatever follows it.
namespace timing {
using std::chrono::milliseconds;
// The online check: after "s", how long a device in online mode has to send
// the start of its record.
inline constexpr milliseconds kOnlineCheckWait{10000};
// Waking an RS-232 model with "ryry": the pause after each character, before
// the download and before the clearing.
inline constexpr milliseconds kDownloadWakePause{1000};
inline constexpr milliseconds kClearWakePause{300};
// The first byte of the dump and of the clearing's reply: the count is polled
// this often, with this pause after each poll (about ten seconds in all).
inline constexpr int kFirstBytePolls = 100;
inline constexpr milliseconds kFirstBytePoll{100};
// How long "No reply" stands in the status line before the error box.
inline constexpr milliseconds kNoReplyPause{2000};
// The dump's receive cycle: a pause, then the window's events until the
// transfer timer's next tick at the latest. The dump has ended once the count
// has stood still in this many cycles.
inline constexpr milliseconds kDumpCyclePause{300};
inline constexpr milliseconds kTransferTick{1000};
inline constexpr int kDumpIdleCycles = 11;
// The clearing's receive cycle: a pause, then the window's pending events.
// The reply has ended once the count has stood still in this many cycles.
inline constexpr milliseconds kClearCyclePause{300};
inline constexpr int kClearIdleCycles = 11;
// A command text goes out a character at a time, with this pause after each;
// then the transmit queue is checked this often, this far apart, to be empty.
inline constexpr milliseconds kCommandCharacterPause{1000};
inline constexpr int kTransmitDrainChecks = 10;
inline constexpr milliseconds kTransmitDrainPoll{100};
// A reply to a command: the first byte is polled for this often, this far
// apart; then the reply has ended once the count has stood still in this
// many receive cycles of the given pause.
inline constexpr int kReplyFirstBytePolls = 20;
inline constexpr milliseconds kReplyFirstBytePoll{50};
inline constexpr milliseconds kReplyCyclePause{100};
inline constexpr int kReplyIdleCycles = 21;
} // namespace timing

// How long each receive loop may run before the answer counts as too long:
// a device, or a noisy line, that never stops sending must not hold the
// conversation. Each bound is the line time of the longest answer the loop
// can expect, plus the idle cycles that end the loop once the device has
// stopped, plus some time to spare.
namespace limits {
// 10 bit times on the detector's line, 1/240 s.
inline constexpr platform::Clock::Duration kCharacterTime = serial::characterTime(serial::LineSettings{});
// The memory dump: 7070 characters (29.5 s), then 11 idle cycles of at most
// 1.3 s each (the cycle's pause and the transfer timer's tick), and 5 s to
// spare: 48.8 s after the first byte.
inline constexpr platform::Clock::Duration kDumpReceiveTime =
    kCharacterTime * kExpectedDumpBytes + timing::kDumpIdleCycles * (timing::kDumpCyclePause + timing::kTransferTick)
    + std::chrono::seconds(5);
// A reply text (the version, the clock commands' acknowledgements, the
// cleared text) is one or two short lines; the longest known is the cleared
// text with 34 characters. 256 characters leave room for a talkative model.
inline constexpr int kLongestReply = 256;
// ReadQuirnString: 256 characters (1.07 s), 21 idle cycles of 100 ms, 1 s to
// spare: 4.2 s after the first byte.
inline constexpr platform::Clock::Duration kReplyReceiveTime =
    kCharacterTime * kLongestReply + timing::kReplyIdleCycles * timing::kReplyCyclePause + std::chrono::seconds(1);
// The clearing: 256 characters, 11 idle cycles of 300 ms, 2 s to spare for
// the window's event handling between them: 6.4 s after the first byte.
inline constexpr platform::Clock::Duration kClearReceiveTime =
    kCharacterTime * kLongestReply + timing::kClearIdleCycles * timing::kClearCyclePause + std::chrono::seconds(2);
} // namespace limits

// Result of ReadFromQuirn.
enum class ReadResult { Received = 0, Failed = 1, OnlineMode = 2 };

// How a download ended, for callers that go on without windows. StoreFailed:
// received, but a file of it could not be written, though a copy was kept;
// StoredNowhere: received, and no copy could be written anywhere, so the
// detector's memory is the only one.
enum class DownloadOutcome { Cancelled, Stored, Failed, OnlineMode, StoreFailed, StoredNowhere };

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
    void pause(std::chrono::milliseconds length);
    void wakeUp(serial::Port port, std::chrono::milliseconds pauseAfterEach);
    int readIntoBuffer(serial::Port port, int waiting, bool showProgress);
    bool waitForFirstByte(serial::Port port, int polls, std::chrono::milliseconds pauseAfterEach);

    // ReadFromQuirn's steps.
    bool answersInOnlineMode(serial::Port port);
    bool receiveUntilDumpEnds(serial::Port port);
    void tellShortTransfer(int read);

    // Button2Click's steps.
    bool confirmDownload();
    ReadResult openAndReadDump();
    DownloadOutcome storeDownload();
    DownloadOutcome storeDumpFiles();
    void showDump();
    void tellReadFailure(ReadResult r);
    platform::FileResult storeDump(const std::filesystem::path& path);
    void storeFailed(const std::string& name, const platform::FileResult& result);
    // Stores the dump as `name` in the user's data folder; its path, or none
    // (and the user told) when that fails too.
    std::optional<std::filesystem::path> keepInDataFolder(const std::string& name);
    std::tm localNow() const;

    // Button5Click's steps.
    bool selectClearingPort();
    bool confirmClearing();
    bool requestClearing(serial::Port port);
    bool receiveClearedReply(serial::Port port);
    void tellClearingResult(bool cleared);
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
