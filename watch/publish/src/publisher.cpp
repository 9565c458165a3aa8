#include "publish/publisher.h"

#include "platform/files.h"
#include "platform/text.h"
#include "publish/metrics_server.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace tavrix::publish {

Publisher::Publisher(PublishConfig config, watch::EventLog& events, platform::Clock& clock, PublisherOptions options)
    : config_(std::move(config)), events_(events), clock_(clock), options_(std::move(options)),
      topics_(topicsFor(config_.mqtt.topicPrefix))
{
    values_.mqttEnabled = config_.mqtt.enabled;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        wakeError_ = std::generic_category().message(errno);
    if (!config_.uploads.empty())
        uploads_ = std::make_unique<Uploader>(config_.uploads, events_, clock_, options_.uploads);
}

Publisher::~Publisher()
{
    stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void Publisher::start()
{
    if (started_)
        return;
    started_ = true;
    for (const std::string& p : config_.problems)
        watch::ReportServiceEvent(events_, platform::SystemClock::instance(),
                                  platform::utf8ToCp1252("Veröffentlichung: falsche Einstellung: " + p),
                                  watch::EventType::Warning);
    if (config_.metrics.enabled) {
        metrics_ = std::make_unique<MetricsServer>(
            [this] { return metricsText(snapshot()) + (uploads_ ? uploads_->metricsText() : std::string()); });
        std::string error;
        const std::string where = config_.metrics.address + ":" + std::to_string(config_.metrics.port);
        std::lock_guard lock(noteMutex_);
        if (metrics_->start(config_.metrics.address, config_.metrics.port, error)) {
            metricsNote_ = "metrics: http://" + where + "/metrics";
        } else {
            metrics_.reset();
            metricsNote_ = "metrics: cannot listen on " + where + ": " + error;
            watch::ReportServiceEvent(
                events_, platform::SystemClock::instance(),
                platform::utf8ToCp1252("Metriken: " + where + " ist nicht nutzbar: " + error), watch::EventType::Warning);
        }
    }
    if (config_.mqtt.enabled && wakeFd_ < 0) {
        {
            std::lock_guard lock(noteMutex_);
            mqttNote_ = "mqtt: not started: no wake-up event: " + wakeError_;
        }
        watch::ReportServiceEvent(events_, platform::SystemClock::instance(),
                                  platform::utf8ToCp1252("MQTT nicht gestartet: kein Weckereignis: " + wakeError_),
                                  watch::EventType::Warning);
    } else if (config_.mqtt.enabled) {
        {
            std::lock_guard lock(noteMutex_);
            mqttNote_ = "mqtt: connecting to " + config_.mqtt.host + ":" + std::to_string(config_.mqtt.port);
        }
        mqttThread_ = std::thread([this] { mqttRun(); });
    }
    startUploads();
    writeNote();
}

void Publisher::stop()
{
    if (!started_)
        return;
    started_ = false;
    stopping_ = true;
    wake();
    if (mqttThread_.joinable())
        mqttThread_.join();
    if (uploads_)
        uploads_->stop();
    if (metrics_)
        metrics_->stop();
    metrics_.reset();
    if (!options_.noteFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(options_.noteFile, ec);
    }
}

void Publisher::wake()
{
    if (wakeFd_ < 0)
        return;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // Nothing more to do: with EAGAIN the counter is full, so the MQTT
        // thread wakes anyway; otherwise it sees the record, or stopping_,
        // after its longest wait (one second; 50 ms while flushing).
    }
}

void Publisher::recordAccepted(const device::OnlineRecord& record)
{
    std::optional<Reading> reading;
    {
        std::lock_guard lock(mutex_);
        const LiveRecord r = liveRecord(record, ++sequence_);
        if (uploads_)
            reading = readingOf(r);
        values_.latest = r;
        ++values_.accepted;
        if (config_.mqtt.enabled) {
            if (queue_.size() >= options_.queueLimit && !queue_.empty()) {
                queue_.pop_front();
                ++values_.dropped;
                droppedDirty_ = true;
            }
            queue_.push_back({r, 0});
            values_.queued = queue_.size();
        }
    }
    if (reading)
        uploads_->offer(*reading);
    wake();
}

void Publisher::recordRejected()
{
    std::lock_guard lock(mutex_);
    ++values_.rejected;
}

void Publisher::serviceChanged(platform::ServiceState state, const std::string& messageCp1252)
{
    {
        std::lock_guard lock(mutex_);
        std::string message = platform::cp1252ToUtf8(messageCp1252);
        if (state == values_.state && message == serviceMessage_)
            return;
        values_.state = state;
        serviceMessage_ = std::move(message);
        serviceTime_ = clock_.wallNow();
        serviceDirty_ = true;
    }
    wake();
}

MetricsSnapshot Publisher::snapshot() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

std::uint16_t Publisher::metricsPort() const
{
    return metrics_ ? metrics_->port() : 0;
}

std::string Publisher::note() const
{
    std::lock_guard lock(noteMutex_);
    return writtenNote_;
}

void Publisher::setMqttNote(Trouble trouble, const std::string& noteText, const std::string& eventText)
{
    bool report = false;
    {
        std::lock_guard lock(noteMutex_);
        mqttNote_ = noteText;
        report = trouble != reported_ && !eventText.empty();
        if (report)
            reported_ = trouble;
    }
    if (report)
        watch::ReportServiceEvent(events_, platform::SystemClock::instance(), platform::utf8ToCp1252(eventText),
                                  trouble == Trouble::None ? watch::EventType::Information
                                                           : watch::EventType::Warning);
    writeNote();
}

// The note: one line per part, English, for `quirn service status`.
// Rewritten only when it changes.
void Publisher::writeNote()
{
    std::uint64_t dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = values_.dropped;
    }
    std::lock_guard lock(noteMutex_);
    std::string text;
    for (const std::string& p : config_.problems)
        text += "configuration: " + p + "\n";
    if (!mqttNote_.empty())
        text += mqttNote_ + (dropped ? "; " + std::to_string(dropped) + " records dropped from the full queue" : "") +
                "\n";
    if (!metricsNote_.empty())
        text += metricsNote_ + "\n";
    if (uploads_)
        for (const std::string& line : uploadsNote_.empty() ? uploads_->noteLines() : std::vector{uploadsNote_})
            text += line + "\n";
    notedDropped_ = dropped;
    if (text == writtenNote_)
        return;
    writtenNote_ = text;
    if (options_.noteFile.empty())
        return;
    const platform::FileResult written = platform::replaceFile(options_.noteFile, text);
    if (!written && !noteFailed_) {
        noteFailed_ = true;
        watch::ReportServiceEvent(events_, platform::SystemClock::instance(),
                                  platform::utf8ToCp1252("Statusnotiz " + options_.noteFile.string() +
                                                         " nicht schreibbar: " + written.message()),
                                  watch::EventType::Warning);
    }
}

// The uploads' thread; without libcurl they are reported and stay off.
void Publisher::startUploads()
{
    if (!uploads_)
        return;
    std::string error;
    if (uploads_->start([this] { writeNote(); }, error))
        return;
    {
        std::lock_guard lock(noteMutex_);
        uploadsNote_ = "uploads: not started: " + error;
    }
    watch::ReportServiceEvent(events_, platform::SystemClock::instance(),
                              platform::utf8ToCp1252("Hochladen nicht gestartet: " + error), watch::EventType::Warning);
}

} // namespace tavrix::publish
