// The simulated Tavrix detector: the far end of a serial line that answers
// the computer as the device does.
//
// It plugs into the in-process serial backend (virtual time, tests) and into
// quirnsim (a pseudo-terminal, real time). It never reads a clock to decide
// when something happens: the backend tells it when each byte arrived and
// asks which bytes have arrived at the computer by a given moment. The clock
// it is built with gives only its start (the moment it was plugged in) and
// the calendar time its own clock starts from.
//
// What the device does with each command:
//   "s"            online mode: an interim record "S" + interval (4 hex) +
//                  elapsed seconds (4 hex) + pulses (6 hex) + CR LF;
//                  otherwise nothing.
//   "r","y","r","y" wakes an RS-232 model for one "b" or "z".
//   "b"            the memory listing; nothing in online mode, nothing from a
//                  sleeping RS-232 model.
//   "z"            clears the memory and answers "\r\n Protokollspeicher wieder
//                  frei\r\n"; same conditions as "b".
//   "v"            the microcode text (no answer when the model has none).
//   "U" + hhnn     sets the time of its clock, "D" + ddmmyy the date; each
//                  answers a short text. A digit may come a few seconds after
//                  the one before.
//   "1","2","3"    online mode: the interval becomes 10, 30 or 60 s from the
//                  next interval on (the running one ends at its length).
// In online mode it also sends a cyclic record "I" + interval (4 hex) +
// pulses (6 hex) + CR LF at the end of every interval, and takes no command
// but "s", "1", "2" and "3".
//
// Every byte it sends takes one character time of the line settings the
// computer chose (10 bit times at 2400 baud 7E1), the first one starting when
// the command's last bit arrived, later answers queueing behind earlier ones.
#pragma once

#include "platform/clock.h"
#include "serial/inprocess_backend.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavrix::sim {

// The answer to "z".
inline constexpr const char* kClearedReply = "\r\n Protokollspeicher wieder frei\r\n";

struct DetectorOptions {
    enum class Model { Usb, Rs232 };
    Model model = Model::Usb;
    // The memory as the listing text sent on "b" (CR LF lines).
    std::string listing;
    // What "b" sends after "z" cleared the memory; empty keeps `listing`.
    std::string clearedListing;
    // The answer to "v"; nullopt for a model without version support. May
    // hold zero bytes.
    std::optional<std::string> microcode = std::string("\r\nTAVRIX Microcode V 4.12\r\n");

    bool online = false;
    int onlineIntervalSeconds = 60;   // 1 to 65535
    double countsPerMinute = 20;      // mean pulse rate, 0 to 60000
    std::uint64_t seed = 1;           // the same seed gives the same pulses

    // Faults.
    bool silent = false;                        // sends nothing at all
    std::optional<std::size_t> shortTransfer;   // "b" sends only the first N characters
    std::size_t garbageBytes = 0;               // sent before every answer
    std::optional<std::size_t> stopAfter;       // "b" pauses after N characters ...
    platform::Clock::Duration stopFor{};        // ... this long; zero or a year and more: for good
    std::optional<platform::Clock::Duration> vanishAfter;   // unplugged this long after start
    // Never silent: from plug-in on, on top of its answers, the line carries
    // a filler character every this long (at most one per character time),
    // like a device stuck sending or a noisy line. Filler that finds the
    // computer's queue full is lost.
    std::optional<platform::Clock::Duration> chatterEvery;
};

class SimulatedTavrix final : public serial::SerialFarEnd {
public:
    using TimePoint = platform::Clock::TimePoint;
    using Duration = platform::Clock::Duration;

    // Plugged in at clock.now(); its own clock starts at clock.wallNow(), read
    // as a local time. The clock must outlive the detector.
    SimulatedTavrix(platform::Clock& clock, DetectorOptions options);

    // SerialFarEnd
    void lineChanged(const serial::LineSettings& settings) override;
    void receive(std::uint8_t byte, TimePoint at) override;
    void deliver(TimePoint now, std::deque<std::uint8_t>& into, std::size_t room) override;
    bool connected(TimePoint now) const override;

    // When the next byte will have fully arrived at the computer, or the next
    // thing is due (an interval end, the unplugging); nullopt if nothing is.
    std::optional<TimePoint> nextDue() const;
    // Filler characters sent so far (chatterEvery).
    std::size_t chatterSent() const;

    // Knobs may change between conversations. Switching online mode on starts
    // a fresh interval now; the start of the device (for vanishAfter) stays.
    // Clearing vanishAfter after it has passed plugs the device in again:
    // it has gone on measuring, but what it sent meanwhile is lost.
    // A changed count rate holds from now on.
    void setOptions(DetectorOptions options);
    DetectorOptions options() const;

    struct Received {
        std::uint8_t byte;
        TimePoint at;
        bool operator==(const Received&) const = default;
    };
    // What arrived from the computer, oldest first (the last kReceivedLimit).
    static constexpr std::size_t kReceivedLimit = 16384;
    std::vector<Received> received() const;
    std::string receivedText() const;
    void forgetReceived();

    // The device's own clock at the host clock's now.
    std::chrono::local_seconds deviceClock() const;
    bool cleared() const;
    bool awake() const;
    int onlineInterval() const;
    // Bytes queued for sending, not yet delivered.
    std::size_t pendingBytes() const;

    // Bytes queued at once; what goes beyond is dropped like an overrun UART.
    static constexpr std::size_t kSendLimit = 64 * 1024;

private:
    struct Transmission {
        std::string bytes;
        std::size_t next = 0;
        TimePoint firstDone;     // when bytes[0] has fully arrived
        Duration character{};
        std::size_t pauseAt = 0; // bytes from here on come `pause` later
        Duration pause{};
        TimePoint doneAt(std::size_t i) const;
        TimePoint lastDone() const { return doneAt(bytes.size() - 1); }
    };

    bool pluggedAt(TimePoint t) const;
    bool chattering() const { return options_.chatterEvery && !options_.silent; }
    Duration chatterGap() const;
    void advanceTo(TimePoint t);
    void handle(std::uint8_t byte, TimePoint at);
    void finishClockCommand(TimePoint at);
    void send(std::string bytes, TimePoint at, bool answer, std::optional<std::size_t> pauseAfter = {});
    void restartOnline(TimePoint at);
    Duration drawPulseGap();
    std::chrono::local_seconds deviceClockAt(TimePoint t) const;

    platform::Clock& clock_;
    mutable std::mutex mutex_;
    DetectorOptions options_;
    TimePoint start_;
    TimePoint processed_;    // state is up to date until here
    serial::LineSettings line_{};

    std::deque<Transmission> outgoing_;
    std::size_t queuedBytes_ = 0;
    std::deque<Received> received_;
    TimePoint chatterNext_{};   // when the next filler character has arrived
    std::size_t chatterSent_ = 0;

    int wake_ = 0;           // wake-up letters seen in order (RS-232)
    bool cleared_ = false;
    char pendingCommand_ = 0;   // 'U' or 'D' while its digits come
    std::string pendingDigits_;
    TimePoint pendingSince_{};

    std::chrono::local_seconds clockBase_{};
    TimePoint clockSetAt_{};

    int interval_ = 60;          // length of the running interval
    int nextInterval_ = 60;      // length of the intervals after it
    TimePoint intervalStart_{};
    std::uint32_t pulses_ = 0;   // in the running interval
    TimePoint nextPulse_{};
    std::mt19937_64 random_;
};

} // namespace tavrix::sim
