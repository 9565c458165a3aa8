// Quirnwatch's uploads to community radiation maps (the targets: see
// upload_config.h).
//
// Each target gets one reading per interval, not every record: the latest
// reading waits for the target's next due time, and a newer one takes its
// place (the queue per target holds one reading, so a map that was out of
// reach is not sent a backlog of old readings when it returns; it gets the
// current one). The first upload goes with the first record after the start.
//
// One thread sends them all through a libcurl multi handle, so a target that
// hangs holds up no other. Every transfer is bounded (connect 10 s, whole
// 30 s); an error, a timeout or an HTTP status of 400 or more is a failure.
// After a failure the target waits one interval, then twice that, doubling
// up to an hour (never less than its interval); one warning event when a
// target starts failing and one information event when it works again,
// nothing in between. Only http and https are spoken, redirects included.
// Events, notes and metrics name the target and its host, never the address
// or the user's values.
#pragma once

#include "platform/clock.h"
#include "publish/payloads.h"
#include "publish/upload_config.h"
#include "watch/event_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::publish {

// The reading of a published record: counts per minute and dose rate; no
// smoothed values yet, so their placeholders take the raw ones.
Reading readingOf(const LiveRecord& r);

// When one target's uploads are due, the reading waiting for it and its
// back-off, in the clock's time.
class UploadPlan {
public:
    using TimePoint = platform::Clock::TimePoint;
    enum class Change { None, Failing, Recovered };

    UploadPlan(std::chrono::seconds interval, std::chrono::seconds backoffMost);

    // A newer reading takes the place of one still waiting.
    void offer(const Reading& r);
    // The reading to upload now: one is waiting, it is due and no upload
    // is under way. The plan then counts it as under way.
    std::optional<Reading> take(TimePoint now);
    // The end of the upload under way; says when the target starts failing
    // or works again. A failed reading is tried again unless a newer one came.
    Change finished(bool ok, TimePoint now);

    // When the next upload may go (the waiting reading goes then).
    TimePoint due() const { return due_; }
    bool waiting() const { return pending_.has_value(); }
    bool underWay() const { return underWay_; }
    bool failing() const { return failing_; }
    std::uint64_t uploads() const { return uploads_; }
    std::uint64_t failures() const { return failures_; }

private:
    std::chrono::seconds interval_;
    std::chrono::seconds backoffMost_;
    std::optional<Reading> pending_;
    std::optional<Reading> sending_;
    TimePoint due_ = TimePoint::min();
    TimePoint started_{};
    bool underWay_ = false;
    bool failing_ = false;
    int failedInARow_ = 0;
    std::uint64_t uploads_ = 0;
    std::uint64_t failures_ = 0;
};

struct UploaderOptions {
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
    // The longest wait after a failure (never less than the interval).
    std::chrono::seconds backoffMost{3600};
    // The thread's longest wait between looks at the clock; it also bounds
    // a stop whose wake-up did not arrive.
    std::chrono::milliseconds longestWait{1000};
};

class Uploader {
public:
    // `clock` decides when uploads are due and stamps the events.
    Uploader(std::vector<UploadTarget> targets, watch::EventLog& events, platform::Clock& clock,
             UploaderOptions options = {});
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // Starts the thread; false with a text in `error` when libcurl cannot
    // be set up. `noteChanged` is called (on the thread, with no lock of
    // the uploader held) when noteLines() changes.
    bool start(std::function<void()> noteChanged, std::string& error);
    // Ends the thread within about a second, dropping uploads under way.
    void stop();

    // Called for every accepted record; takes the uploader's lock only.
    void offer(const Reading& r);

    // quirnwatch_uploads_total and quirnwatch_upload_failures_total per
    // target, and quirnwatch_upload_failing; empty without targets.
    std::string metricsText() const;
    // One line per target for `quirn service status`.
    std::vector<std::string> noteLines() const;

private:
    struct Target;
    struct Transfers;
    void run();
    // Starts the due uploads; the targets whose upload could not be set up
    // and that start failing with it.
    std::vector<std::size_t> startDue(Transfers& transfers);
    void finishDone(Transfers& transfers);
    void report(Target& t, UploadPlan::Change change, const std::string& reason);
    std::chrono::milliseconds nextWait() const;

    watch::EventLog& events_;
    platform::Clock& clock_;
    UploaderOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Target>> targets_;
    std::function<void()> noteChanged_;
    std::unique_ptr<Transfers> transfers_;
    void* wakeHandle_ = nullptr;   // the thread's multi handle while it runs (under mutex_)
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tavrix::publish
