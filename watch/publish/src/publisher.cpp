/*
 * Collects what the service reports (accepted and rejected records, a lost detector, the service
 * state) and hands it on to the MQTT thread, the uploader and the metrics server. A report that
 * changes something updates values_, the queue or a dirty flag under mutex_ and then writes to an
 * eventfd, which wakes mqttRun at once; that thread reads the same flags and queue under the same
 * lock. Events raised under the lock wait in pendingEvents_ until reportChanges writes them
 * outside it. The status note is built from parts guarded by noteMutex_ and written to its file
 * only when its text changes.
 */
#include "publish/publisher.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "publish/metrics_server.h"
#include "payload_format.h"
#include "platform/program_info.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace tavrix::publish {

// The later initialisers read config_, already filled from the moved parameter.
Publisher::Publisher(PublishConfig config, watch::EventLog& events, platform::Clock& clock, PublisherOptions options)
    : config_(std::move(config)), events_(events), clock_(clock), options_(std::move(options)),
      topics_(topicsFor(config_.mqtt.topicPrefix)), feed_(config_.feed),
      intervalSeconds_(config_.detector.intervalSeconds)
{
    values_.mqttEnabled = config_.mqtt.enabled;
    // A non-blocking eventfd serves as the wake-up counter. If it cannot be made, its reason is
    // kept, and start leaves MQTT off.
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
    // start acts once; further calls do nothing until stop.
    if (started_)
        return;
    started_ = true;
    // Each configuration problem is logged as a warning, besides its line in the note.
    for (const std::string& p : config_.problems)
        watch::ReportServiceEvent(events_, platform::SystemClock::instance(),
                                  platform::utf8ToCp1252("Veröffentlichung: falsche Einstellung: " + p),
                                  watch::EventType::Warning);
    if (config_.metrics.enabled) {
        // The page is built on each request, from a snapshot taken under mutex_ plus the
        // uploader's own lines.
        metrics_ = std::make_unique<MetricsServer>(
            [this] { return metricsText(snapshot()) + (uploads_ ? uploads_->metricsText() : std::string()); });
        std::string error;
        const std::string where = config_.metrics.address + ":" + std::to_string(config_.metrics.port);
        std::lock_guard lock(noteMutex_);
        // On failure the server is discarded, so metricsPort reports 0 and stop has nothing to
        // stop.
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
    // MQTT is not started without the eventfd; the note and a warning say why.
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
        // The thread runs until stopping_ is set and its flush ends.
        mqttThread_ = std::thread([this] { mqttRun(); });
    }
    startUploads();
    // The first note is written after every part has set its line.
    writeNote();
}

void Publisher::stop()
{
    if (!started_)
        return;
    started_ = false;
    // stopping_ is set before the wake-up, so the woken thread sees it and begins its flush; join
    // then waits for that flush to end.
    stopping_ = true;
    wake();
    if (mqttThread_.joinable())
        mqttThread_.join();
    if (uploads_)
        uploads_->stop();
    if (metrics_)
        metrics_->stop();
    metrics_.reset();
    // The note file is removed, so no status of a stopped publisher stays on disk.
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
        // Sequences start at 1 and rise by one per accepted record; sendPending finds the queue
        // entry by it when storing a mid.
        LiveRecord r = liveRecord(record, ++sequence_);
        // When the feed reports a change of the detector's state, both its MQTT state and the note
        // are marked for update.
        if (feed_.seen(clock_.now()))
            detectorDirty_ = feedNoteDirty_ = true;
        // Only a raised or cleared alarm calls alarmChanged; the unchanged case does nothing.
        if (const FeedState::Alarm alarm = feed_.add(r, clock_.now()); alarm != FeedState::Alarm::Unchanged)
            alarmChanged(alarm == FeedState::Alarm::Raised, r.smoothedDoseRate);
        // A cyclic record of 10, 30 or 60 seconds that differs from the known interval sets a new
        // one, and discovery is sent again with it: a 30 s cyclic record while the interval is 60
        // makes it 30. Interim records and other lengths leave it unchanged.
        if (r.kind != 'S' && (r.seconds == 10 || r.seconds == 30 || r.seconds == 60) &&
            r.seconds != intervalSeconds_) {
            intervalSeconds_ = static_cast<int>(r.seconds);
            discoveryDirty_ = true;
        }
        // The reading is built under the lock but offered only after the lock is released.
        if (uploads_)
            reading = readingOf(r);
        values_.latest = r;
        ++values_.accepted;
        if (config_.mqtt.enabled) {
            // A full queue drops its oldest record, in flight or not, and counts it. With a
            // queueLimit of 0, the check on empty still lets the newest record stay, so the queue
            // holds one.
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
    // The wake-up comes after the lock is released, so the MQTT thread can take the lock at once.
    wake();
}

// Under the publisher's lock: the alarm's new state goes out, its event is
// told by reportChanges.
void Publisher::alarmChanged(bool raised, double smoothedDoseRate)
{
    alarmDirty_ = feedNoteDirty_ = true;
    // alarmSince_ keeps the wall time of the raise for the note and is emptied when the alarm
    // clears.
    alarmSince_ = raised ? std::optional(clock_.wallNow()) : std::nullopt;
    const std::string dose = format::number(smoothedDoseRate);
    // The event texts wait in pendingEvents_ because the caller holds mutex_. A raise is a
    // warning; a clearing is an information.
    if (raised)
        pendingEvents_.push_back({"Alarm: geglättete Dosisleistung " + dose + " µSv/h hat die Alarmschwelle " +
                                      format::number(config_.feed.alarmLevel) + " µSv/h erreicht",
                                  watch::EventType::Warning});
    else
        pendingEvents_.push_back({"Alarm aufgehoben: geglättete Dosisleistung " + dose +
                                      " µSv/h ist auf die Freigabeschwelle " + format::number(config_.feed.clearLevel) +
                                      " µSv/h gesunken",
                                  watch::EventType::Information});
}

void Publisher::recordRejected()
{
    {
        std::lock_guard lock(mutex_);
        ++values_.rejected;
        // A rejected record is shown to the feed as well, which may change the detector's state.
        if (feed_.seen(clock_.now()))
            detectorDirty_ = feedNoteDirty_ = true;
    }
    wake();
}

void Publisher::detectorLost()
{
    {
        std::lock_guard lock(mutex_);
        // When feed_.lost reports no change, nothing is marked and no wake-up is sent.
        if (!feed_.lost())
            return;
        detectorDirty_ = feedNoteDirty_ = true;
    }
    wake();
}

void Publisher::reportChanges()
{
    std::vector<PendingEvent> events;
    bool note;
    {
        std::lock_guard lock(mutex_);
        // The events are taken out under the lock and reported after it, so the event log is never
        // written while mutex_ is held.
        events.swap(pendingEvents_);
        note = feedNoteDirty_;
        feedNoteDirty_ = false;
    }
    for (const PendingEvent& e : events)
        watch::ReportServiceEvent(events_, clock_, platform::utf8ToCp1252(e.utf8), e.type);
    if (note)
        writeNote();
}

void Publisher::serviceChanged(platform::ServiceState state, const std::string& messageCp1252)
{
    {
        std::lock_guard lock(mutex_);
        std::string message = platform::cp1252ToUtf8(messageCp1252);
        // A repeat of the same state and message is ignored, so the service topic and its time
        // change only on a real change.
        if (state == values_.state && message == serviceMessage_)
            return;
        values_.state = state;
        serviceMessage_ = std::move(message);
        // The time of the change, which goes out with the state in serviceJson.
        serviceTime_ = clock_.wallNow();
        serviceDirty_ = true;
    }
    wake();
}

DiscoveryInfo Publisher::discoveryInfo() const
{
    // Takes mutex_ itself because records change intervalSeconds_; a caller must not hold it.
    std::lock_guard lock(mutex_);
    return {config_.detector.usbSerial, intervalSeconds_, config_.feed.alarm, std::string(platform::suiteVersion())};
}

MetricsSnapshot Publisher::snapshot() const
{
    std::lock_guard lock(mutex_);
    MetricsSnapshot s = values_;
    // The copy and the feed's snapshot come from one lock, so the page shows a single moment.
    s.feed = feed_.snapshot(clock_.now());
    return s;
}

std::uint16_t Publisher::metricsPort() const
{
    // 0 while no metrics server runs.
    return metrics_ ? metrics_->port() : 0;
}

std::string Publisher::note() const
{
    std::lock_guard lock(noteMutex_);
    // The last text writeNote built, whether or not the file could be written.
    return writtenNote_;
}

void Publisher::setMqttNote(Trouble trouble, const std::string& noteText, const std::string& eventText)
{
    bool report = false;
    {
        std::lock_guard lock(noteMutex_);
        mqttNote_ = noteText;
        // The note line is replaced every time. An event is reported only when the kind of trouble
        // changes and there is event text for it.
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

// The detector's and the alarm's lines of the note; they change only when
// their states do, so the note is not rewritten with every record.
std::vector<std::string> Publisher::feedNoteLines() const
{
    // writeNote calls this before taking noteMutex_, so neither function holds both locks at once.
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    // The detector line appears only while the detector is lost. It names the time of the latest
    // record, or the start if none came.
    if (!feed_.connected())
        lines.push_back("detector: lost, no record since " +
                        (values_.latest ? platform::isoUtcText(values_.latest->time) : std::string("the start")));
    const FeedConfig& f = config_.feed;
    if (f.alarm)
        lines.push_back(std::string("alarm: ") +
                        (alarmSince_ ? "ON since " + platform::isoUtcText(*alarmSince_) : std::string("off")) + " (raised at " +
                        format::number(f.alarmLevel) + " \xC2\xB5Sv/h, cleared at " + format::number(f.clearLevel) +
                        " \xC2\xB5Sv/h of the dose rate averaged over " + std::to_string(f.smoothingSeconds) + " s)");
    return lines;
}

// The note: one line per part, English, for `quirn service status`.
// Rewritten only when it changes.
void Publisher::writeNote()
{
    // The dropped count and the feed lines are read under mutex_ first; the text is then built
    // under noteMutex_ alone.
    std::uint64_t dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = values_.dropped;
    }
    const std::vector<std::string> feedLines = feedNoteLines();
    std::lock_guard lock(noteMutex_);
    std::string text;
    for (const std::string& p : config_.problems)
        text += "configuration: " + p + "\n";
    if (!mqttNote_.empty())
        text += mqttNote_ + (dropped ? "; " + std::to_string(dropped) + " records dropped from the full queue" : "") +
                "\n";
    if (!metricsNote_.empty())
        text += metricsNote_ + "\n";
    for (const std::string& line : feedLines)
        text += line + "\n";
    // After a failed start of the uploads, their one error line replaces their usual lines.
    if (uploads_)
        for (const std::string& line : uploadsNote_.empty() ? uploads_->noteLines() : std::vector{uploadsNote_})
            text += line + "\n";
    // Updated even when the text is unchanged, since mqttRun compares the current count against
    // this one.
    notedDropped_ = dropped;
    // An unchanged note is not written to the file again.
    if (text == writtenNote_)
        return;
    writtenNote_ = text;
    if (options_.noteFile.empty())
        return;
    const platform::FileResult written = platform::replaceFile(options_.noteFile, text);
    // A failed write is reported once for the publisher's life, while later writes are still
    // tried.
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
    // The uploader calls writeNote when its lines change, so success needs nothing more here.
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
