// What Quirnwatch publishes, as texts: the record's values with the dose
// rate, the JSON payloads of the MQTT topics, the discovery messages that a
// home-automation hub reads to make the sensors by itself, and the metrics
// page in the Prometheus text format.
#pragma once

#include "platform/service_manager.h"
#include "device/online_stream.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::publish {

// One accepted record as it is published.
struct LiveRecord {
    std::uint64_t sequence = 0;     // 1 for the first record since the start
    char kind = 'I';                // 'I' cyclic, 'S' interim
    long pulses = 0;
    long seconds = 0;               // the seconds the pulses cover
    double rateCps = 0.0;           // counts per second
    double doseRate = 0.0;          // microsievert per hour
    std::chrono::system_clock::time_point time;
};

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
};
Topics topicsFor(const std::string& prefix);

// {"count_rate":..,"pulses":..,"interval":..,"dose_rate":..,"time":"2008-11-20T14:05:19Z",
//  "kind":"cyclic","sequence":..}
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
// One retained config message per sensor (count rate, dose rate, pulses,
// interval, last record time, service state), under
// <discovery prefix>/sensor/<node>/<object>/config.
std::vector<Message> discoveryMessages(const std::string& discoveryPrefix, const std::string& clientId,
                                       const Topics& topics);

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
};
std::string metricsText(const MetricsSnapshot& s);

// A JSON string literal of UTF-8 text, quotes included.
std::string jsonString(const std::string& utf8);
// "2008-11-20T14:05:19Z".
std::string isoTime(std::chrono::system_clock::time_point t);

} // namespace tavrix::publish
