/*
 * Tracks whether the detector link is up, its port gone or silent, and when to try reopening it;
 * the caller feeds it records, checks and reopen results and acts on the returned Action.
 */
#include "watch/link_watch.h"

#include <algorithm>

namespace tavrix::watch {

void LinkWatch::restart(TimePoint now, int intervalSeconds)
{
    intervalSeconds_ = silenceSeconds_ = intervalSeconds;
    lastRecord_ = now;
    nextTry_ = now;
    wait_ = kFirstWait;
}

bool LinkWatch::recordSeen(TimePoint now)
{
    lastRecord_ = now;
    silenceSeconds_ = intervalSeconds_;
    if (state_ != State::Silent)
        return false;
    state_ = State::Up;
    return true;
}

void LinkWatch::intervalSent(int intervalSeconds)
{
    // Keeps the longer silence until the next record, since one under the old interval may still
    // be due.
    silenceSeconds_ = std::max(silenceSeconds_, intervalSeconds);
    intervalSeconds_ = intervalSeconds;
}

LinkWatch::Duration LinkWatch::silenceLimit() const
{
    // Three intervals plus a margin: 60 s gives 180 s plus kSilenceMargin.
    return std::chrono::seconds(3 * silenceSeconds_) + kSilenceMargin;
}

LinkWatch::Duration LinkWatch::longestWait() const
{
    // Half the interval: 60 s gives at most 30 s, and never more than kLongestWait.
    if (state_ == State::PortGone)
        return std::min<Duration>(kLongestWait, std::chrono::milliseconds(500 * intervalSeconds_));
    return kLongestWait;
}

void LinkWatch::lose(State state, TimePoint now)
{
    state_ = state;
    wait_ = kFirstWait;
    nextTry_ = now + wait_;
}

LinkWatch::Action LinkWatch::check(TimePoint now, bool portReady)
{
    if (state_ == State::Up) {
        if (!portReady) {
            lose(State::PortGone, now);
            return Action::PortGone;
        }
        if (now - lastRecord_ > silenceLimit()) {
            lose(State::Silent, now);
            return Action::Silent;
        }
        return Action::None;
    }
    return now >= nextTry_ ? Action::Reopen : Action::None;
}

bool LinkWatch::reopened(TimePoint now, bool ready)
{
    // Only a port that was gone comes back Up here; a silent link stays Silent until recordSeen.
    if (state_ == State::PortGone && ready) {
        state_ = State::Up;
        lastRecord_ = now;
        silenceSeconds_ = intervalSeconds_;
        wait_ = kFirstWait;
        return true;
    }
    wait_ = std::min<Duration>(wait_ * 2, longestWait());
    nextTry_ = now + wait_;
    return false;
}

} // namespace tavrix::watch
