// The MQTT thread: one libmosquitto client at a time, without the library's
// own thread. poll(2) waits on the client's socket and the publisher's event
// descriptor, so a new record goes out at once and every wait is bounded.
// A failed or lost connection destroys the client; the next attempt makes a
// new one, so nothing of an old connection lingers in the library, and the
// records not yet acknowledged go out again from the publisher's queue.
#include "publish/publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace tavrix::publish {

using Steady = std::chrono::steady_clock;

// Holds the MQTT thread's one client and every flag of its connection. mqttRun owns the single
// instance and calls connect, sendPending and service on it from that thread alone. The library's
// callbacks only record what happened in fields here, and service acts on them after each loop
// call, so no decision is made inside the library. Records are matched to acknowledgements through
// the mid stored in each entry of the publisher's queue, where 0 means not yet sent on the current
// connection.
struct MqttSession {
    Publisher& p;
    mosquitto* mosq = nullptr;
    bool connected = false;
    bool answered = false;       // CONNACK seen
    // Return code of the CONNACK. It is read only once answered is set, and 0 means accepted.
    int connack = 0;
    bool lost = false;           // the library saw the connection end
    std::vector<int> acked;      // message ids acknowledged since the last look
    // When the current connect began; service gives up on the attempt once answerWait has passed
    // without a CONNACK.
    Steady::time_point attempt;
    // Earliest time mqttRun may build a new client; it is looked at only while mosq is null.
    Steady::time_point nextAttempt;
    // The wait after the next failure. Each failure doubles it up to retryMost, and announce sets
    // it back to retryFirst.
    std::chrono::milliseconds delay;
    int offlineMid = -1;         // the "offline" of an orderly stop, once sent
    // Set by takeAcks when the broker acknowledges offlineMid; with an empty queue it lets the
    // flush end at once.
    bool offlineAcked = false;

    explicit MqttSession(Publisher& publisher) : p(publisher), delay(publisher.options_.retryFirst) {}
    // Destroying the session destroys the client and clears the publisher's connected flag and the
    // queue's mids, as any failure does.
    ~MqttSession() { drop(); }

    std::string where() const { return p.config_.mqtt.host + ":" + std::to_string(p.config_.mqtt.port); }

    // The callbacks run inside mosquitto_loop_read, mosquitto_loop_write or mosquitto_loop_misc on
    // this thread, since no library thread runs here; self is the session given to mosquitto_new.
    static void onConnect(mosquitto*, void* self, int rc)
    {
        auto* s = static_cast<MqttSession*>(self);
        s->answered = true;
        s->connack = rc;
    }
    static void onDisconnect(mosquitto*, void* self, int) { static_cast<MqttSession*>(self)->lost = true; }
    // The mid waits here for takeAcks, which removes the matching record from the publisher's
    // queue under its lock.
    static void onPublish(mosquitto*, void* self, int mid) { static_cast<MqttSession*>(self)->acked.push_back(mid); }

    void drop()
    {
        if (mosq)
            mosquitto_destroy(mosq);
        mosq = nullptr;
        // The flags return to those of a fresh session, so the next client starts with no answer,
        // no loss and no stale acknowledgements.
        connected = answered = lost = false;
        acked.clear();
        std::lock_guard lock(p.mutex_);
        p.values_.mqttConnected = false;
        // Every queued record counts as unsent again, so sendPending sends it on the next
        // connection.
        for (auto& q : p.queue_)
            q.mid = 0;
    }

    static std::string errorText(int rc)
    {
        // MOSQ_ERR_ERRNO means the failing system call left its reason in errno; every other code
        // has a text of its own from the library.
        return rc == MOSQ_ERR_ERRNO ? std::generic_category().message(errno) : std::string(mosquitto_strerror(rc));
    }

    // After a failure: a new attempt later, the trouble noted (once in the event log).
    void fail(Publisher::Trouble trouble, const std::string& why)
    {
        drop();
        const bool refused = trouble == Publisher::Trouble::Refused;
        // A refusal waits the full retryMost at once; any other failure waits the current delay.
        nextAttempt = Steady::now() + (refused ? p.options_.retryMost : delay);
        // The delay doubles for the next failure either way, capped at retryMost. With a
        // retryFirst of 1 s and a retryMost of 60 s, repeated failures wait 1, 2, 4, 8, 16, 32,
        // then 60 s each time.
        delay = std::min(delay * 2, p.options_.retryMost);
        const std::string note = refused ? "mqtt: broker " + where() + " refused the connection: " + why
                                         : "mqtt: broker " + where() + " unreachable: " + why;
        const std::string event = refused ? "MQTT-Broker " + where() + " verweigert die Verbindung: " + why
                                          : "MQTT-Broker " + where() + " nicht erreichbar: " + why;
        // setMqttNote always replaces the note line but reports the event only when the kind of
        // trouble differs from the one last reported, so a broker that stays away gives one log
        // entry.
        p.setMqttNote(trouble, note, event);
    }

    void connect()
    {
        const MqttConfig& c = p.config_.mqtt;
        attempt = Steady::now();
        // A clean session, with this session as the user data that the static callbacks receive.
        mosq = mosquitto_new(c.clientId.c_str(), true, this);
        // mosquitto_new gives null with errno set when it cannot build the client.
        if (!mosq)
            return fail(Publisher::Trouble::Unreachable, "no MQTT client: " + std::generic_category().message(errno));
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq, onConnect);
        mosquitto_disconnect_callback_set(mosq, onDisconnect);
        mosquitto_publish_callback_set(mosq, onPublish);
        int rc = MOSQ_ERR_SUCCESS;
        if (!c.user.empty())
            rc = mosquitto_username_pw_set(mosq, c.user.c_str(), c.password.empty() ? nullptr : c.password.c_str());
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_will_set(mosq, p.topics_.availability.c_str(), 7, "offline", 1, true);
        // With TLS and no CA file, the broker's certificate is checked against the system's
        // certificate directory.
        if (rc == MOSQ_ERR_SUCCESS && c.tls)
            rc = mosquitto_tls_set(mosq, c.caFile.empty() ? nullptr : c.caFile.c_str(),
                                   c.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        // Set-up errors count as Refused, so the next attempt waits retryMost rather than the
        // short backoff.
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(Publisher::Trouble::Refused, "client set-up: " + errorText(rc));
        // The connect only starts here; the CONNACK comes later through onConnect, and service
        // decides on it.
        rc = mosquitto_connect_async(mosq, c.host.c_str(), c.port, p.options_.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(Publisher::Trouble::Unreachable, errorText(rc));
    }

    // Publishes at QoS 1, retained, and hands back the mid when asked. On false the client is
    // already destroyed, so every caller stops at once and touches mosq no more.
    bool publish(const std::string& topic, const std::string& payload, int* mid = nullptr)
    {
        const int rc = mosquitto_publish(mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), 1, true);
        if (rc == MOSQ_ERR_SUCCESS)
            return true;
        fail(Publisher::Trouble::Unreachable, "connection lost: " + errorText(rc));
        return false;
    }

    // What a new connection announces: online, the sensors, the service.
    void announce()
    {
        connected = true;
        // A successful CONNACK ends the backoff: the next loss retries after retryFirst again.
        delay = p.options_.retryFirst;
        {
            std::lock_guard lock(p.mutex_);
            p.values_.mqttConnected = true;
            // Every state is marked to go out again on the new connection through sendPending;
            // discovery is cleared because announceSensors sends it directly below.
            p.serviceDirty_ = true;
            p.droppedDirty_ = true;
            p.detectorDirty_ = true;
            p.alarmDirty_ = true;
            p.discoveryDirty_ = false;
        }
        if (!publish(p.topics_.availability, "online"))
            return;
        if (!announceSensors())
            return;
        // Reached only when every announcement went out; after a failed publish, fail has already
        // set the note.
        p.setMqttNote(Publisher::Trouble::None,
                      "mqtt: connected to " + where() + ", topics under " + p.config_.mqtt.topicPrefix + "/",
                      "MQTT-Broker " + where() + " verbunden");
    }

    // The discovery messages, with the interval as it now stands.
    bool announceSensors()
    {
        // An empty discovery prefix turns discovery off, and that counts as success.
        if (p.config_.mqtt.discoveryPrefix.empty())
            return true;
        // discoveryInfo takes the publisher's lock itself, so it is called here without holding
        // it.
        for (const Message& m :
             discoveryMessages(p.config_.mqtt.discoveryPrefix, p.config_.mqtt.clientId, p.topics_, p.discoveryInfo()))
            if (!publish(m.topic, m.payload))
                return false;
        return true;
    }

    // The detector's and the alarm's states, when changed: "ON" / "OFF".
    bool sendFeedStates()
    {
        std::string detector;
        std::string alarm;
        bool discovery;
        {
            std::lock_guard lock(p.mutex_);
            // The texts are chosen under the lock and published after it is released, so the lock
            // is never held across a library call.
            if (p.detectorDirty_)
                detector = p.feed_.connected() ? "ON" : "OFF";
            if (p.alarmDirty_ && p.config_.feed.alarm)
                alarm = p.feed_.alarmOn() ? "ON" : "OFF";
            discovery = p.discoveryDirty_;
            // The flags are cleared before the publishes. If one fails, the connection is gone,
            // and announce marks them all again on the next one.
            p.detectorDirty_ = p.alarmDirty_ = p.discoveryDirty_ = false;
        }
        if (discovery && !announceSensors())
            return false;
        if (!detector.empty() && !publish(p.topics_.detector, detector))
            return false;
        return alarm.empty() || publish(p.topics_.alarm, alarm);
    }

    // The service's state, the dropped count, the feed's states, and queued
    // records up to the in-flight limit, in order.
    void sendPending()
    {
        if (!sendFeedStates())
            return;
        std::vector<std::pair<std::uint64_t, std::string>> batch;
        std::string service;
        std::string dropped;
        {
            std::lock_guard lock(p.mutex_);
            if (p.serviceDirty_)
                service = serviceJson(p.values_.state, p.serviceMessage_, p.serviceTime_);
            if (p.droppedDirty_)
                dropped = std::to_string(p.values_.dropped);
            p.serviceDirty_ = p.droppedDirty_ = false;
            // Records with a mid are in flight on this connection. Unsent ones are taken in queue
            // order until in-flight plus batch reach kInFlight: with a kInFlight of 10 and 3
            // records in flight, at most 7 new records go out this round.
            std::size_t inFlight = 0;
            for (const auto& q : p.queue_) {
                if (q.mid != 0) {
                    ++inFlight;
                    continue;
                }
                if (inFlight + batch.size() >= static_cast<std::size_t>(kInFlight))
                    break;
                batch.emplace_back(q.record.sequence, recordJson(q.record));
            }
        }
        if (!service.empty() && !publish(p.topics_.service, service))
            return;
        if (!dropped.empty() && !publish(p.topics_.dropped, dropped))
            return;
        // The lock is released between publishes, so each mid is stored by looking up the record's
        // sequence. Meanwhile the queue may have lost records to acknowledgements or to its limit,
        // and a record that is gone keeps no mid.
        for (const auto& [sequence, json] : batch) {
            int mid = 0;
            if (!publish(p.topics_.state, json, &mid))
                return;
            std::lock_guard lock(p.mutex_);
            for (auto& q : p.queue_)
                if (q.record.sequence == sequence) {
                    q.mid = mid;
                    break;
                }
        }
    }

    void takeAcks()
    {
        if (acked.empty())
            return;
        std::lock_guard lock(p.mutex_);
        for (int mid : acked) {
            // The offline of an orderly stop is not in the queue; its acknowledgement only sets
            // the flag that lets mqttRun finish.
            if (mid == offlineMid)
                offlineAcked = true;
            // Each mid removes at most one entry. A mid that matches none, such as that of a state
            // or discovery message, removes nothing.
            auto it = std::find_if(p.queue_.begin(), p.queue_.end(), [mid](const auto& q) { return q.mid == mid; });
            if (it != p.queue_.end())
                p.queue_.erase(it);
        }
        // The metrics page reads the queue length from values_.queued.
        p.values_.queued = p.queue_.size();
        acked.clear();
    }

    // One round of the library's reading, writing and housekeeping.
    void service(short revents)
    {
        int rc = MOSQ_ERR_SUCCESS;
        // Errors and hang-ups are handed to the read as well, so its result reports them.
        if (revents & (POLLIN | POLLERR | POLLHUP))
            rc = mosquitto_loop_read(mosq, 1);
        // Writes only while the library has outgoing data queued; a failed read skips both the
        // write and the housekeeping.
        if (rc == MOSQ_ERR_SUCCESS && mosq && mosquitto_want_write(mosq))
            rc = mosquitto_loop_write(mosq, 1);
        // loop_misc keeps the keep-alive timing, which is why service runs even after a poll with
        // no events.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_misc(mosq);
        // Acknowledgements are taken before any failure is handled. drop would discard them, and
        // the acknowledged records would then be sent again.
        takeAcks();
        // The CONNACK is handled once: announce sets connected, so the answered flag does not lead
        // here again.
        if (answered && !connected) {
            if (connack != 0)
                return fail(Publisher::Trouble::Refused, mosquitto_connack_string(connack));
            announce();
            return;
        }
        if (rc != MOSQ_ERR_SUCCESS || lost) {
            const std::string why = rc != MOSQ_ERR_SUCCESS ? errorText(rc) : "the broker closed the connection";
            // The prefix tells a loss after a successful CONNACK from a connection that never came
            // up.
            return fail(Publisher::Trouble::Unreachable, connected ? "connection lost: " + why : why);
        }
        // A CONNACK that does not come within answerWait of the connect ends the attempt like a
        // lost connection.
        if (!connected && Steady::now() - attempt > p.options_.answerWait)
            fail(Publisher::Trouble::Unreachable,
                 "no answer within " + std::to_string(p.options_.answerWait.count() / 1000) + " s");
    }
};

namespace {
// mosquitto_lib_init runs once per process, however many times an MQTT thread starts.
std::once_flag libraryOnce;
}

void Publisher::mqttRun()
{
    std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
    MqttSession s(*this);
    // The first attempt may start at once.
    s.nextAttempt = Steady::now();
    // Set when stopping begins. It holds the flush deadline, before which queued records and the
    // offline still go out.
    std::optional<Steady::time_point> flushUntil;
    bool wakeUsable = true;
    for (;;) {
        const auto now = Steady::now();
        // On the first round after stop, the flush window opens and the service state is marked,
        // so its final value is sent.
        if (stopping_ && !flushUntil) {
            flushUntil = now + options_.flushWait;
            std::lock_guard lock(mutex_);
            serviceDirty_ = true;
        }
        if (flushUntil) {
            bool queueEmpty;
            {
                std::lock_guard lock(mutex_);
                queueEmpty = queue_.empty();
            }
            // The flush ends when the connection is gone, the deadline has passed, or the queue is
            // empty and the broker has acknowledged the offline.
            if (!s.connected || now >= *flushUntil || (queueEmpty && s.offlineAcked))
                break;
        }
        // A new client is made only when none exists and the backoff has run out.
        if (!s.mosq && now >= s.nextAttempt)
            s.connect();
        if (s.connected) {
            s.sendPending();
            // Once the queue is empty during a flush, a retained offline goes out. offlineMid then
            // stays set, so it is sent only once.
            if (flushUntil && s.connected && s.offlineMid < 0) {
                bool queueEmpty;
                {
                    std::lock_guard lock(mutex_);
                    queueEmpty = queue_.empty();
                }
                if (queueEmpty) {
                    int mid = 0;
                    if (s.publish(topics_.availability, "offline", &mid))
                        s.offlineMid = mid;
                }
            }
        }
        // poll ignores an entry with a negative fd, so the eventfd drops out once it has failed,
        // and the client's slot stays empty while there is no client.
        pollfd fds[2] = {{wakeUsable ? wakeFd_ : -1, POLLIN, 0}, {-1, 0, 0}};
        int timeout = 1000;
        if (s.mosq) {
            fds[1].fd = mosquitto_socket(s.mosq);
            // POLLOUT is asked for only while the library has data to write; otherwise poll would
            // return at once every round.
            fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(s.mosq) ? POLLOUT : 0));
        } else {
            // Without a client, the wait runs to the next attempt, clamped to 0 through 1000 ms.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(s.nextAttempt - now).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
        }
        // While flushing, rounds come at least every 50 ms, so the deadline and the offline's
        // acknowledgement are seen promptly.
        if (flushUntil)
            timeout = std::min(timeout, 50);
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));   // keeps a failing poll from spinning
        // Reading the eventfd resets its counter to zero, so one wake-up does not keep poll
        // returning.
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            // Without a readable counter, the bounded waits alone drive the loop.
            if (::read(wakeFd_, &n, sizeof n) < 0 && errno != EAGAIN && errno != EINTR)
                wakeUsable = false;
        }
        // The client is serviced every round, with no events after a timeout, so keep-alive and
        // the answer timeout stay on time.
        if (s.mosq)
            s.service(fds[1].fd >= 0 ? fds[1].revents : 0);
        // The note carries the dropped count, so it is rewritten whenever the count differs from
        // the one last put into it.
        std::uint64_t dropped;
        {
            std::lock_guard lock(mutex_);
            dropped = values_.dropped;
        }
        bool changed;
        {
            std::lock_guard lock(noteMutex_);
            changed = dropped != notedDropped_;
        }
        if (changed)
            writeNote();
    }
    // A DISCONNECT, pushed out by one write, ends the session in order, and under MQTT 3.1.1 the
    // broker then discards the will.
    if (s.mosq && s.connected) {
        mosquitto_disconnect(s.mosq);
        mosquitto_loop_write(s.mosq, 1);
    }
}

} // namespace tavrix::publish
