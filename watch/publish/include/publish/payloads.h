// What Quirnwatch publishes, as texts: the record's values with the dose
// rate, the JSON payloads of the MQTT topics, the discovery messages that a
// home-automation hub reads to make the sensors by itself, and the metrics
// page in the Prometheus text format.
#pragma once

#include "platform/service_manager.h"
#include "device/online_stream.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::publish {

// One accepted record as it is published.
struct LiveRecord {
    std::uint64_t sequence = 0;     // 1 for the first record since the start
    char kind = 'I';                // 'I' cyclic, 'S' interim
    // The moving average at this record (feed_state.h); NaN while the
    // window holds no cyclic record. Floats, beside the kind, keep a queued
    // record as small as it was without them.
    float smoothedCpm = std::numeric_limits<float>::quiet_NaN();
    float smoothedDoseRate = std::numeric_limits<float>::quiet_NaN();
    long pulses = 0;
    long seconds = 0;               // the seconds the pulses cover
    double rateCps = 0.0;           // counts per second
    double doseRate = 0.0;          // microsievert per hour
    std::chrono::system_clock::time_point time;

    // Counts per minute: pulses * 60 / seconds.
    double cpm() const { return rateCps * 60.0; }
    bool smoothed() const { return !std::isnan(smoothedCpm); }
};

// The dose rate in microsievert per hour of a count rate in counts per
// minute, through the evaluation's calibration.
double doseRateOf(double countsPerMinute);

// The record's rate and dose rate. The counts per minute over the record's
// seconds go through the evaluation's calibration, as a one-minute interval
// of the same counts per minute would: factor = factorForCountsPerMinute(x),
// dose rate = x / factor. A record of 0 seconds counts as one minute.
LiveRecord liveRecord(const device::OnlineRecord& record, std::uint64_t sequence);

// The topics under the prefix.
struct Topics {
    std::string availability;   // "online" / "offline", retained, the last will
    std::string state;          // the latest record, retained
    std::string service;        // state and message of the service, retained
    std::string dropped;        // the count of records dropped from a full queue, retained
    std::string detector;       // "ON" while records come, "OFF" when the detector is lost, retained
    std::string alarm;          // "ON" / "OFF", retained; only with an alarm set
};
Topics topicsFor(const std::string& prefix);

// {"count_rate":..,"pulses":..,"interval":..,"dose_rate":..,"time":"2008-11-20T14:05:19Z",
//  "kind":"cyclic","sequence":..,"cpm":..,"cpm_smoothed":..,"dose_rate_smoothed":..}
// (the smoothed ones only when there is an average).
std::string recordJson(const LiveRecord& r);
// {"state":"running","message":"...","time":"..."}; the message as UTF-8.
std::string serviceJson(platform::ServiceState state, const std::string& messageUtf8,
                        std::chrono::system_clock::time_point time);
// Lower-case state word: "running", "paused", "stopped", "start_pending", ...
std::string stateWord(platform::ServiceState state);

struct Message {
    std::string topic;
    std::string payload;
};
// What the discovery messages say beside the topics.
struct DiscoveryInfo {
    std::string usbSerial;      // the detector's cable; empty: the device is the client id
    int intervalSeconds = 10;   // the measured values expire after three intervals and a margin
    bool alarm = false;         // an alarm is set: its binary sensor too
    std::string version;        // the program's version
};
// One retained config message per sensor (count rate, dose rate, CPM, the
// smoothed values, pulses, interval, last record time, service state) under
// <discovery prefix>/sensor/<node>/<object>/config, and per binary sensor
// (detector connected, alarm) under .../binary_sensor/.... Without an alarm
// level the alarm's config is an empty message, which removes the entity.
std::vector<Message> discoveryMessages(const std::string& discoveryPrefix, const std::string& clientId,
                                       const Topics& topics, const DiscoveryInfo& info);
// Seconds after which the hub takes a measured value for stale.
int expireAfterSeconds(int intervalSeconds);

// What the feed shows at a moment (feed_state.h).
struct FeedSnapshot {
    int smoothingSeconds = 600;
    std::optional<double> smoothedCpm;        // none while the window holds no record
    std::optional<double> smoothedDoseRate;
    std::uint64_t pulsesTotal = 0;            // cyclic records since the start
    std::uint64_t countedSecondsTotal = 0;
    bool detectorConnected = true;
    std::optional<double> lastRecordAgeSeconds;   // none before the first record
    bool alarmConfigured = false;
    bool alarmOn = false;
    double alarmLevel = 0.0;
    double clearLevel = 0.0;
};

// Everything the metrics page shows.
struct MetricsSnapshot {
    std::optional<LiveRecord> latest;
    platform::ServiceState state = platform::ServiceState::StartPending;
    std::uint64_t accepted = 0;
    std::uint64_t rejected = 0;
    std::uint64_t dropped = 0;
    std::uint64_t queued = 0;
    bool mqttEnabled = false;
    bool mqttConnected = false;
    FeedSnapshot feed;
};
std::string metricsText(const MetricsSnapshot& s);

// A JSON string literal of UTF-8 text, quotes included.
std::string jsonString(const std::string& utf8);
// Times are written with platform::isoUtcText (clock.h).

} // namespace tavrix::publish
