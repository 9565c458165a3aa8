// Quirnwatch's publisher: hands every accepted record to an MQTT broker and
// keeps the values for the metrics endpoint. The service calls it with its
// lock held; each call only takes the publisher's own lock for a moment,
// puts the record into the queue and wakes the MQTT thread. That thread
// alone talks to the broker (libmosquitto without its own thread, driven by
// poll(2) on the socket and an event descriptor), so a slow, absent or
// refusing broker never holds up the measuring.
//
// Queue: at most kQueueRecords records (one day of 10-second records, about
// 0.6 MB when full) wait for the broker; they are sent in order, QoS 1, at
// most kInFlight unacknowledged at a time, and leave the queue when the
// broker acknowledges them. After a lost connection the unacknowledged ones
// are sent again (so a hub may see a record twice, never out of order). A
// record that arrives with the queue full pushes out the oldest one; the
// dropped ones are counted, published on <prefix>/dropped and in the
// metrics.
//
// Besides, the feed (feed_state.h): each record's counts per minute and the
// moving average, the totals, the detector lost or back, and the alarm. The
// detector's and the alarm's states go out retained on <prefix>/detector
// and <prefix>/alarm ("ON"/"OFF"), into the metrics and the note; an alarm
// raised or cleared is one event each.
//
// Problems (a wrong configuration, an unreachable broker, a refused login,
// a metrics address that cannot be bound) go once into the event log, until
// the state changes, and into a note file that `quirn service status`
// shows. The password is never written anywhere.
//
// With upload targets configured, each accepted record's reading is also
// offered to the uploader (uploads.h), whose lines join the note and the
// metrics page.
#pragma once

#include "platform/clock.h"
#include "publish/config.h"
#include "publish/feed_state.h"
#include "publish/payloads.h"
#include "publish/uploads.h"
#include "watch/event_log.h"
#include "watch/publish_sink.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::publish {

inline constexpr std::size_t kQueueRecords = 8640;
inline constexpr int kInFlight = 16;

struct PublisherOptions {
    std::size_t queueLimit = kQueueRecords;
    // Waits between connection attempts: the first, doubled after each
    // failure up to the most; a refused login always waits the most.
    std::chrono::milliseconds retryFirst{1000};
    std::chrono::milliseconds retryMost{30000};
    // From the attempt to the broker's answer (TCP and CONNACK).
    std::chrono::milliseconds answerWait{10000};
    // At stop: how long the queue may still be sent before disconnecting.
    std::chrono::milliseconds flushWait{2000};
    int keepAliveSeconds = 30;
    // The note for `quirn service status`; empty: none.
    std::filesystem::path noteFile;
    UploaderOptions uploads;
};

class Publisher final : public watch::PublishSink {
public:
    // `clock` gives the time stamps of the service messages (read on the
    // service's thread); the publisher's own waits are bounded poll waits.
    Publisher(PublishConfig config, watch::EventLog& events, platform::Clock& clock, PublisherOptions options = {});
    ~Publisher() override;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Reports the configuration's problems, binds the metrics endpoint and
    // starts the MQTT thread, each as configured. Without its wake-up event
    // the MQTT thread is not started, and that is reported.
    void start();
    // Publishes "offline", sends what it can within flushWait, disconnects
    // and ends the threads; removes the note file.
    void stop();

    void recordAccepted(const device::OnlineRecord& record) override;
    void recordRejected() override;
    void serviceChanged(platform::ServiceState state, const std::string& messageCp1252) override;
    void detectorLost() override;
    void reportChanges() override;

    MetricsSnapshot snapshot() const;
    // The bound metrics port (0 when none).
    std::uint16_t metricsPort() const;
    // The note's text as last written.
    std::string note() const;

private:
    friend struct MqttSession;
    struct Queued {
        LiveRecord record;
        int mid = 0;   // the message id while sent and not yet acknowledged
    };
    enum class Trouble { None, Unreachable, Refused };

    void mqttRun();
    void wake();
    void setMqttNote(Trouble trouble, const std::string& noteText, const std::string& eventText);
    void writeNote();
    void startUploads();
    std::vector<std::string> feedNoteLines() const;
    void alarmChanged(bool raised, double smoothedDoseRate);
    DiscoveryInfo discoveryInfo() const;

    PublishConfig config_;
    watch::EventLog& events_;
    platform::Clock& clock_;
    PublisherOptions options_;
    Topics topics_;

    mutable std::mutex mutex_;
    std::deque<Queued> queue_;
    MetricsSnapshot values_;
    std::uint64_t sequence_ = 0;
    std::string serviceMessage_;   // UTF-8
    std::chrono::system_clock::time_point serviceTime_;
    bool serviceDirty_ = false;
    bool droppedDirty_ = false;
    FeedState feed_;
    int intervalSeconds_ = 10;     // of the latest cyclic record, for the discovery's expiry
    bool discoveryDirty_ = false;
    bool detectorDirty_ = true;
    bool alarmDirty_ = true;
    bool feedNoteDirty_ = false;   // the detector or the alarm changed since the note was written
    std::optional<std::chrono::system_clock::time_point> alarmSince_;
    struct PendingEvent {
        std::string utf8;
        watch::EventType type;
    };
    std::vector<PendingEvent> pendingEvents_;

    mutable std::mutex noteMutex_;
    std::string mqttNote_;
    std::string metricsNote_;
    std::string uploadsNote_;   // why the uploads did not start
    std::string writtenNote_;
    std::uint64_t notedDropped_ = 0;
    bool noteFailed_ = false;
    Trouble reported_ = Trouble::None;

    int wakeFd_ = -1;              // the MQTT thread's wake-up (an eventfd)
    std::string wakeError_;        // why there is none
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    std::thread mqttThread_;
    std::unique_ptr<class MetricsServer> metrics_;
    std::unique_ptr<Uploader> uploads_;   // with upload targets only
};

} // namespace tavrix::publish
