/*
 * Simulates the detector's serial behaviour on a timeline driven by the times the caller passes
 * in. receive() hands it each byte from the computer, deliver() gives back the bytes whose
 * transmission has finished by a given time, and nextDue() says when anything will next become
 * due. Before a byte is handled or bytes are delivered, advanceTo() brings online-mode pulse
 * counting and interval records up to that time, so events keep time order. handle() interprets
 * commands and send() queues answers as Transmissions spaced one character time apart, each
 * starting only when the previous one ends. The accessors shown lock mutex_ themselves; the
 * helpers they call take no lock.
 */
#include "sim/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrix::sim {

namespace {

using namespace std::chrono;
using Duration = platform::Clock::Duration;
using TimePoint = platform::Clock::TimePoint;

// A U or D command whose next digit takes longer than this is dropped.
constexpr Duration kDigitTimeout = seconds(5);
// A pause this long never ends in practice: treat it as stopping for good.
constexpr Duration kEndlessPause = hours(24 * 365);
// Filler the device sends when it is out of step: no record letters, no zeros.
constexpr char kGarbage[] = "#~%*?!@^";

TimePoint later(TimePoint a, TimePoint b) { return a < b ? b : a; }

// Formats up to three unsigned values; snprintf returns the untruncated length, so the clamp keeps
// only the 31 characters actually written, and a negative result gives an empty string. For
// example "I%04X%06X\r\n" with 60 and 1234 gives "I003C0004D2\r\n".
std::string record(const char* format, unsigned a, unsigned b, unsigned c = 0)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, a, b, c);
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

int twoDigits(const std::string& digits, std::size_t at)
{
    // Expects two ASCII digits at `at`, which handle() ensures by collecting only '0' to '9';
    // "1430" at 2 gives 30.
    return (digits[at] - '0') * 10 + (digits[at + 1] - '0');
}

} // namespace

TimePoint SimulatedTavrix::Transmission::doneAt(std::size_t i) const
{
    // Byte i finishes i character times after the first; bytes from pauseAt on also wait out the
    // pause. With 1 ms characters, pauseAt 3 and a 2 s pause, byte 2 ends at firstDone+2 ms and
    // byte 3 at firstDone+3 ms+2 s.
    TimePoint t = firstDone + character * static_cast<std::int64_t>(i);
    return i >= pauseAt ? t + pause : t;
}

SimulatedTavrix::SimulatedTavrix(platform::Clock& clock, DetectorOptions options)
    : clock_(clock), options_(std::move(options)), start_(clock.now()), processed_(start_)
{
    // The device clock starts at the wall time in whole seconds and then runs on the monotonic
    // clock from clockSetAt_.
    clockBase_ = local_seconds(floor<seconds>(clock.wallNow().time_since_epoch()));
    clockSetAt_ = start_;
    chatterNext_ = start_ + chatterGap();
    if (options_.online)
        restartOnline(start_);
}

SimulatedTavrix::Duration SimulatedTavrix::chatterGap() const
{
    const Duration character = serial::characterTime(line_);
    // Filler is never spaced closer than one character time at the current line settings.
    return options_.chatterEvery ? std::max(*options_.chatterEvery, character) : character;
}

std::size_t SimulatedTavrix::chatterSent() const
{
    std::lock_guard lock(mutex_);
    return chatterSent_;
}

bool SimulatedTavrix::pluggedAt(TimePoint t) const
{
    // Without vanishAfter the device is always plugged in; otherwise it is away from start_ +
    // vanishAfter on.
    return !options_.vanishAfter || t < start_ + *options_.vanishAfter;
}

bool SimulatedTavrix::connected(TimePoint now) const
{
    std::lock_guard lock(mutex_);
    return pluggedAt(now);
}

void SimulatedTavrix::lineChanged(const serial::LineSettings& settings)
{
    std::lock_guard lock(mutex_);
    line_ = settings;
}

void SimulatedTavrix::receive(std::uint8_t byte, TimePoint at)
{
    std::lock_guard lock(mutex_);
    if (!pluggedAt(at))
        return;
    // A time before processed_ is moved up to it, so pulses and interval records are never counted
    // twice; advancing before handle() lets an "s" report the pulses up to its arrival.
    at = later(at, processed_);
    advanceTo(at);
    // Only the last kReceivedLimit bytes are kept, the oldest dropped first.
    if (received_.size() >= kReceivedLimit)
        received_.pop_front();
    received_.push_back(Received{byte, at});
    handle(byte, at);
}

void SimulatedTavrix::deliver(TimePoint now, std::deque<std::uint8_t>& into, std::size_t room)
{
    std::lock_guard lock(mutex_);
    if (!pluggedAt(now))
        return;
    advanceTo(now);
    const bool chatter = chattering();
    while (room > 0) {
        const bool answerDue = !outgoing_.empty() && outgoing_.front().doneAt(outgoing_.front().next) <= now;
        const bool fillerDue = chatter && chatterNext_ <= now;
        if (!answerDue && !fillerDue)
            break;
        // When an answer byte and filler are both due, the earlier goes first and a tie goes to
        // the answer; both use up the same room.
        if (answerDue && (!fillerDue || outgoing_.front().doneAt(outgoing_.front().next) <= chatterNext_)) {
            Transmission& t = outgoing_.front();
            into.push_back(static_cast<std::uint8_t>(t.bytes[t.next]));
            ++t.next;
            --queuedBytes_;
            if (t.next >= t.bytes.size())
                outgoing_.pop_front();
        } else {
            // Filler walks through kGarbage in order, carrying on across calls through
            // chatterSent_.
            into.push_back(static_cast<std::uint8_t>(kGarbage[chatterSent_ % (sizeof kGarbage - 1)]));
            ++chatterSent_;
            chatterNext_ += chatterGap();
        }
        --room;
    }
    // Filler that found no room is lost, as on an overrun line.
    if (chatter && chatterNext_ <= now) {
        const Duration gap = chatterGap();
        // Jumps to the first filler slot after now: with a 10 ms gap and chatterNext_ 25 ms
        // behind, it moves 3 gaps, to 5 ms ahead.
        chatterNext_ += gap * ((now - chatterNext_) / gap + 1);
    }
}

std::optional<TimePoint> SimulatedTavrix::nextDue() const
{
    std::lock_guard lock(mutex_);
    std::optional<TimePoint> due;
    auto consider = [&due](TimePoint t) {
        if (!due || t < *due)
            due = t;
    };
    // Pulses are not considered, since they only add to the count; an empty result leaves the
    // caller to choose its own sleep.
    if (!outgoing_.empty())
        consider(outgoing_.front().doneAt(outgoing_.front().next));
    if (options_.online && !options_.silent)
        consider(intervalStart_ + seconds(interval_));
    if (chattering())
        consider(chatterNext_);
    if (options_.vanishAfter && pluggedAt(processed_))
        consider(start_ + *options_.vanishAfter);
    return due;
}

void SimulatedTavrix::setOptions(DetectorOptions options)
{
    std::lock_guard lock(mutex_);
    // The time up to now is first settled under the old options, so past pulses count at the old
    // rate.
    const TimePoint now = later(clock_.now(), processed_);
    advanceTo(now);
    const bool wasOnline = options_.online;
    const int oldInterval = options_.onlineIntervalSeconds;
    const bool wasChattering = chattering();
    const bool wasAway = !pluggedAt(now);
    const double oldRate = options_.countsPerMinute;
    options_ = std::move(options);
    if (wasAway && pluggedAt(now)) {
        // Plugged in again: what it sent into the pulled cable is gone.
        outgoing_.clear();
        queuedBytes_ = 0;
    }
    if (chattering() && !wasChattering)
        chatterNext_ = now + chatterGap();
    // Entering online mode drops a half-done wake-up or clock command and restarts the intervals,
    // which also draws the first pulse, hence the exception below.
    if (options_.online && !wasOnline) {
        wake_ = 0;
        pendingCommand_ = 0;
        restartOnline(now);
    } else if (options_.online && options_.onlineIntervalSeconds != oldInterval) {
        // The new length takes effect when the current interval ends, where advanceTo copies
        // nextInterval_ into interval_.
        nextInterval_ = std::clamp(options_.onlineIntervalSeconds, 1, 0xFFFF);
    }
    if (options_.countsPerMinute != oldRate && !(options_.online && !wasOnline)) {
        // A stepped rate holds from now: the pulse drawn at the old one would
        // keep a rate stepped up from zero at zero for good.
        const Duration gap = drawPulseGap();
        nextPulse_ = gap == Duration::max() ? TimePoint::max() : now + gap;
    }
}

DetectorOptions SimulatedTavrix::options() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

std::vector<SimulatedTavrix::Received> SimulatedTavrix::received() const
{
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

std::string SimulatedTavrix::receivedText() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (const Received& r : received_)
        text.push_back(static_cast<char>(r.byte));
    return text;
}

void SimulatedTavrix::forgetReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::chrono::local_seconds SimulatedTavrix::deviceClock() const
{
    std::lock_guard lock(mutex_);
    return deviceClockAt(clock_.now());
}

bool SimulatedTavrix::cleared() const
{
    std::lock_guard lock(mutex_);
    return cleared_;
}

bool SimulatedTavrix::awake() const
{
    std::lock_guard lock(mutex_);
    return options_.model == DetectorOptions::Model::Usb || wake_ == 4;
}

int SimulatedTavrix::onlineInterval() const
{
    std::lock_guard lock(mutex_);
    return nextInterval_;
}

std::size_t SimulatedTavrix::pendingBytes() const
{
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

std::chrono::local_seconds SimulatedTavrix::deviceClockAt(TimePoint t) const
{
    // Adds the whole seconds passed since the clock was last set to the time it was set to.
    return clockBase_ + floor<seconds>(t - clockSetAt_);
}

void SimulatedTavrix::restartOnline(TimePoint at)
{
    // The clamp keeps the length within the four hex digits of the records and above zero, where
    // advanceTo's interval loop would never advance.
    interval_ = nextInterval_ = std::clamp(options_.onlineIntervalSeconds, 1, 0xFFFF);
    intervalStart_ = at;
    pulses_ = 0;
    // Reseeding makes each start of online mode draw the same pulse times for the same seed and
    // rate.
    random_.seed(options_.seed);
    const Duration gap = drawPulseGap();
    nextPulse_ = gap == Duration::max() ? TimePoint::max() : at + gap;
}

SimulatedTavrix::Duration SimulatedTavrix::drawPulseGap()
{
    const double perMinute = std::clamp(options_.countsPerMinute, 0.0, 60000.0);
    // A zero or NaN rate yields Duration::max(), which callers turn into TimePoint::max(), meaning
    // no pulse.
    if (!(perMinute > 0))
        return Duration::max();
    // Exponential gaps give a Poisson process; 53 random bits give u in [0, 1).
    const double u = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    // At 20 counts per minute and u = 0.5 the gap is ln 2 × 3 ≈ 2.08 s; the one-tick minimum keeps
    // the pulse time moving forward.
    const double gapSeconds = -std::log1p(-u) * 60.0 / perMinute;
    return std::max(Duration(1), duration_cast<Duration>(duration<double>(gapSeconds)));
}

// Counts the pulses and ends the online intervals up to t, in time order.
void SimulatedTavrix::advanceTo(TimePoint t)
{
    if (t <= processed_)
        return;
    if (options_.online) {
        auto countUntil = [this](TimePoint end, bool inclusive) {
            // At an interval end a pulse exactly on the end belongs to the next interval, while
            // catching up to t counts one at t; the count stops at 0xFFFFFF, the six hex digits of
            // a record.
            while (nextPulse_ < end || (inclusive && nextPulse_ == end)) {
                pulses_ = std::min<std::uint32_t>(pulses_ + 1, 0xFFFFFF);
                const Duration gap = drawPulseGap();
                nextPulse_ = gap == Duration::max() ? TimePoint::max() : nextPulse_ + gap;
            }
        };
        for (TimePoint end = intervalStart_ + seconds(interval_); end <= t;
             end = intervalStart_ + seconds(interval_)) {
            countUntil(end, false);
            send(record("I%04X%06X\r\n", static_cast<unsigned>(interval_), pulses_), end, false);
            intervalStart_ = end;
            interval_ = nextInterval_;
            pulses_ = 0;
        }
        countUntil(t, true);
    }
    processed_ = t;
}

void SimulatedTavrix::handle(std::uint8_t byte, TimePoint at)
{
    const char c = static_cast<char>(byte);
    if (options_.online) {
        if (c == 's') {
            const auto elapsed = floor<seconds>(at - intervalStart_).count();
            // Interval 60, 25 s elapsed and 500 pulses give "S003C00190001F4\r\n".
            send(record("S%04X%04X%06X\r\n", static_cast<unsigned>(interval_),
                        static_cast<unsigned>(std::clamp<std::int64_t>(elapsed, 0, 0xFFFF)), pulses_),
                 at, true);
        } else if (c >= '1' && c <= '3') {
            static constexpr int kIntervals[] = {10, 30, 60};
            // "1", "2" and "3" select 10, 30 or 60 s for the next interval; online mode ignores
            // every other byte.
            nextInterval_ = kIntervals[c - '1'];
        }
        return;
    }

    if (pendingCommand_ != 0) {
        // Each digit must follow the previous within kDigitTimeout; U takes four (hhmm), D six
        // (ddmmyy).
        if (c >= '0' && c <= '9' && at - pendingSince_ <= kDigitTimeout) {
            pendingDigits_.push_back(c);
            pendingSince_ = at;
            if (pendingDigits_.size() == (pendingCommand_ == 'U' ? 4u : 6u))
                finishClockCommand(at);
            return;
        }
        pendingCommand_ = 0;   // broken off: this byte is a command of its own
    }

    const bool rs232 = options_.model == DetectorOptions::Model::Rs232;
    if (rs232 && wake_ < 4) {
        static constexpr char kWakeUp[] = "ryry";
        // The bytes must follow "ryry"; a wrong byte resets, but an "r" starts again at 1, so
        // "rryry" still wakes it. Bytes used by the sequence are not commands.
        wake_ = c == kWakeUp[wake_] ? wake_ + 1 : (c == 'r' ? 1 : 0);
        if (wake_ > 0)
            return;
    }
    const bool listening = !rs232 || wake_ == 4;

    switch (c) {
    case 'b':
        if (listening) {
            // After "z" the cleared listing is sent when one was given, otherwise the full
            // listing.
            std::string text = cleared_ && !options_.clearedListing.empty() ? options_.clearedListing
                                                                             : options_.listing;
            if (options_.shortTransfer && *options_.shortTransfer < text.size())
                text.resize(*options_.shortTransfer);
            send(std::move(text), at, true, options_.stopAfter);
            // "b" and "z" each put an RS-232 model back to sleep; "v" below answers whether awake
            // or not.
            wake_ = 0;
        }
        break;
    case 'z':
        if (listening) {
            cleared_ = true;
            send(kClearedReply, at, true);
            wake_ = 0;
        }
        break;
    case 'v':
        if (options_.microcode)
            send(*options_.microcode, at, true);
        break;
    case 'U':
    case 'D':
        pendingCommand_ = c;
        pendingDigits_.clear();
        pendingSince_ = at;
        break;
    default:
        break;   // "s" outside online mode, wake-up letters of a USB model, noise
    }
}

void SimulatedTavrix::finishClockCommand(TimePoint at)
{
    const std::string& d = pendingDigits_;
    const local_seconds now = deviceClockAt(at);
    const local_days today = floor<days>(now);
    // The error reply stands unless the digits form a valid time or date.
    std::string reply = "\r\n Eingabefehler\r\n";
    if (pendingCommand_ == 'U') {
        const int hh = twoDigits(d, 0);
        const int nn = twoDigits(d, 2);
        if (hh < 24 && nn < 60) {
            // Keeps today's date and sets the time with zero seconds.
            clockBase_ = today + hours(hh) + minutes(nn);
            clockSetAt_ = at;
            reply = "\r\n Uhrzeit " + d.substr(0, 2) + ":" + d.substr(2, 2) + "\r\n";
        }
    } else {
        // Digits are ddmmyy with the year taken as 2000 + yy; ok() rejects dates such as 310299,
        // and a valid date keeps the current time of day.
        const year_month_day date{year(2000 + twoDigits(d, 4)), month(static_cast<unsigned>(twoDigits(d, 2))),
                                  day(static_cast<unsigned>(twoDigits(d, 0)))};
        if (date.ok()) {
            clockBase_ = local_days(date) + (now - today);
            clockSetAt_ = at;
            reply = "\r\n Datum " + d.substr(0, 2) + "." + d.substr(2, 2) + "." + d.substr(4, 2) + "\r\n";
        }
    }
    pendingCommand_ = 0;
    send(std::move(reply), at, true);
}

// Queues bytes that start leaving when the line is free, but not before `at`.
void SimulatedTavrix::send(std::string bytes, TimePoint at, bool answer, std::optional<std::size_t> pauseAfter)
{
    // A silent device queues nothing, interval records included.
    if (options_.silent)
        return;
    std::size_t garbage = 0;
    if (answer && options_.garbageBytes > 0) {
        garbage = std::min(options_.garbageBytes, kSendLimit);
        std::string noise(garbage, '#');
        for (std::size_t i = 0; i < garbage; ++i)
            noise[i] = kGarbage[i % (sizeof kGarbage - 1)];
        bytes.insert(0, noise);
    }
    Transmission t;
    t.character = serial::characterTime(line_);
    t.pauseAt = bytes.size();
    if (pauseAfter) {
        // The pause point counts from after the noise; a zero or endless pause cuts the transfer
        // off there instead.
        const std::size_t at_ = garbage + *pauseAfter;
        const Duration pause = options_.stopFor;
        if (pause <= Duration::zero() || pause >= kEndlessPause)
            bytes.resize(std::min(bytes.size(), at_));
        else {
            t.pauseAt = at_;
            t.pause = pause;
        }
    }
    // Like a full send buffer: an answer that does not fit is lost whole,
    // unless it could never fit.
    if (queuedBytes_ > 0 && queuedBytes_ + bytes.size() > kSendLimit)
        return;
    // An empty queue takes any answer, cut to kSendLimit here.
    bytes.resize(std::min(bytes.size(), kSendLimit));
    if (bytes.empty())
        return;
    // A transmission starts when the previous one's last byte is done or at `at`, whichever is
    // later, and its first byte ends one character time after that.
    const TimePoint lineFree = outgoing_.empty() ? at : outgoing_.back().lastDone();
    t.firstDone = later(at, lineFree) + t.character;
    queuedBytes_ += bytes.size();
    t.bytes = std::move(bytes);
    outgoing_.push_back(std::move(t));
}

} // namespace tavrix::sim
