// The worker's watch over the link to the detector. Quirnwatch runs for
// months unattended: a detector pulled out and plugged in again, or one that
// stops sending, must not leave it polling a dead port for good. The link
// counts as lost when the port is no longer ready (the serial library saw
// the device go) or when no record came for three intervals and a margin;
// the worker then reopens the port at growing waits on the clock.
#pragma once

#include "platform/clock.h"

#include <chrono>

namespace tavrix::watch {

class LinkWatch {
public:
    using TimePoint = platform::Clock::TimePoint;
    using Duration = platform::Clock::Duration;

    enum class State { Up, PortGone, Silent };
    enum class Action { None, PortGone, Silent, Reopen };

    static constexpr Duration kSilenceMargin = std::chrono::seconds(10);
    static constexpr Duration kFirstWait = std::chrono::seconds(1);
    static constexpr Duration kLongestWait = std::chrono::seconds(60);

    // The worker starts (or continues after a pause): silence counts from
    // now, a lost link stays lost and is tried again at once.
    void restart(TimePoint now, int intervalSeconds);
    // A record came, accepted or not. True when the device had been silent.
    bool recordSeen(TimePoint now);
    // An interval command was sent; until the next record the longer of
    // the old and the new interval bounds the silence.
    void intervalSent(int intervalSeconds);
    // After a pass without a record: what to do now. PortGone and Silent
    // come once per loss; Reopen whenever the next try is due.
    Action check(TimePoint now, bool portReady);
    // How a reopening went. True when a port that had gone is ready again;
    // otherwise the next try comes after twice the last wait.
    bool reopened(TimePoint now, bool ready);

    State state() const { return state_; }
    Duration silenceLimit() const;
    // The longest wait between tries: for a port that has gone half an
    // interval, so that a returning device is read within one interval and
    // never two records pile up; for a silent device, whose every try sends
    // it a byte, a minute.
    Duration longestWait() const;

private:
    void lose(State state, TimePoint now);

    State state_ = State::Up;
    int intervalSeconds_ = 10;
    int silenceSeconds_ = 10;
    TimePoint lastRecord_{};
    TimePoint nextTry_{};
    Duration wait_ = kFirstWait;
};

} // namespace tavrix::watch
