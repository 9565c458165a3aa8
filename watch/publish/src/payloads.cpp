/*
 * Turns device records and the publisher's state into the texts that leave it. A LiveRecord gets
 * its rate and dose once, when its record arrives; the JSON payloads and the metrics page are then
 * built from it and from snapshots. JSON strings pass through jsonString for escaping, and numbers
 * through format::number with six significant digits. The page follows the Prometheus text format,
 * and three lambdas in metricsText write every line of it into one string, including the feed's
 * part written by feedMetrics.
 */
#include "publish/payloads.h"

#include "evaluation/calibration.h"
#include "platform/clock.h"
#include "evaluation/live_rate.h"
#include "payload_format.h"

#include <cstdio>

namespace tavrix::publish {
namespace {

using format::kStates;
using format::number;
using platform::ServiceState;


} // namespace

// The rate and the dose rate are worked out once here, from the pulses and the seconds they cover,
// and travel with the record to the JSON and the metrics page.
LiveRecord liveRecord(const device::OnlineRecord& record, std::uint64_t sequence)
{
    LiveRecord r;
    r.sequence = sequence;
    r.kind = record.kind;
    r.pulses = record.pulses;
    r.seconds = record.coveredSeconds;
    r.time = record.timeStamp;
    const evaluation::LiveRate rate = evaluation::liveRateAndDose(record.pulses, record.coveredSeconds);
    r.rateCps = rate.countsPerSecond;
    r.doseRate = rate.microsievertsPerHour;
    return r;
}

// A calibration factor of 0 gives a dose rate of 0 rather than a division by zero. Otherwise the
// dose rate is CPM over the factor, so a factor of 150 turns 120 CPM into 0.8.
double doseRateOf(double countsPerMinute)
{
    const float factor = evaluation::factorForCountsPerMinute(static_cast<float>(countsPerMinute));
    return factor == 0.0f ? 0.0 : countsPerMinute / static_cast<double>(factor);
}

Topics topicsFor(const std::string& prefix)
{
    // The braces fill the Topics fields in order, so this order must follow theirs. With a prefix
    // of a/b, the state topic is a/b/state.
    return {prefix + "/availability", prefix + "/state",    prefix + "/service",
            prefix + "/dropped",      prefix + "/detector", prefix + "/alarm"};
}

std::string jsonString(const std::string& utf8)
{
    // Bytes are taken as unsigned, so those of 0x80 and above, the parts of multi-byte UTF-8
    // characters, pass unchanged. Only quote, backslash and control characters are escaped.
    std::string r = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                r += buf;
            } else {
                r += static_cast<char>(c);
            }
        }
    }
    return r + "\"";
}

std::string recordJson(const LiveRecord& r)
{
    // Numbers are bare and the time is ISO UTC text. A kind of S is reported as interim and any
    // other kind as cyclic. The smoothed fields appear only when the record carries smoothed
    // values, so a consumer must allow for their absence.
    return "{\"count_rate\":" + number(r.rateCps) + ",\"pulses\":" + std::to_string(r.pulses) +
           ",\"interval\":" + std::to_string(r.seconds) + ",\"dose_rate\":" + number(r.doseRate) +
           ",\"time\":\"" + platform::isoUtcText(r.time) + "\",\"kind\":\"" + (r.kind == 'S' ? "interim" : "cyclic") +
           "\",\"sequence\":" + std::to_string(r.sequence) + ",\"cpm\":" + number(r.cpm()) +
           (r.smoothed() ? ",\"cpm_smoothed\":" + number(r.smoothedCpm) +
                               ",\"dose_rate_smoothed\":" + number(r.smoothedDoseRate)
                         : std::string()) +
           "}";
}

std::string stateWord(ServiceState state)
{
    switch (state) {
    case ServiceState::Stopped: return "stopped";
    case ServiceState::StartPending: return "start_pending";
    case ServiceState::StopPending: return "stop_pending";
    case ServiceState::Running: return "running";
    case ServiceState::ContinuePending: return "continue_pending";
    case ServiceState::PausePending: return "pause_pending";
    case ServiceState::Paused: return "paused";
    }
    // Reached for a value outside the listed enumerators, as the switch has no default.
    return "unknown";
}

std::string serviceJson(ServiceState state, const std::string& messageUtf8, std::chrono::system_clock::time_point time)
{
    // The message goes through jsonString; the state word and the time need no escaping.
    return "{\"state\":\"" + stateWord(state) + "\",\"message\":" + jsonString(messageUtf8) + ",\"time\":\"" +
           platform::isoUtcText(time) + "\"}";
}

namespace {

// The feed's part of the page: totals, the moving average, the detector and the alarm.
template <class Metric, class Sample, class Whole>
void feedMetrics(const FeedSnapshot& f, Metric& metric, Sample& sample, Whole& whole)
{
    // Metric, Sample and Whole are metricsText's lambdas, so these lines land in the same string,
    // in order, between the record's and the service's parts.
    metric("quirnwatch_pulses_total", "counter", "Pulses of the cyclic records since the start.");
    whole("quirnwatch_pulses_total", f.pulsesTotal);
    metric("quirnwatch_counted_seconds_total", "counter",
           "Seconds the cyclic records' pulses cover, since the start; rate(pulses)/rate(seconds)*60 is CPM.");
    whole("quirnwatch_counted_seconds_total", f.countedSecondsTotal);
    metric("quirnwatch_smoothing_window_seconds", "gauge", "The moving average's window.");
    whole("quirnwatch_smoothing_window_seconds", static_cast<std::uint64_t>(f.smoothingSeconds));
    // The smoothed metrics appear only when both values exist, so the page never has one without
    // the other.
    if (f.smoothedCpm && f.smoothedDoseRate) {
        metric("quirnwatch_smoothed_counts_per_minute", "gauge",
               "Counts per minute of the cyclic records within the window, weighted by their seconds.");
        sample("quirnwatch_smoothed_counts_per_minute", *f.smoothedCpm);
        metric("quirnwatch_smoothed_dose_rate_microsieverts_per_hour", "gauge",
               "Dose rate of the smoothed counts per minute in microsievert per hour.");
        sample("quirnwatch_smoothed_dose_rate_microsieverts_per_hour", *f.smoothedDoseRate);
    }
    metric("quirnwatch_detector_connected", "gauge",
           "1 while records come, 0 once none came for three intervals and a margin or the port went.");
    sample("quirnwatch_detector_connected", f.detectorConnected ? 1.0 : 0.0);
    // The record age is left out while there is none to give.
    if (f.lastRecordAgeSeconds) {
        metric("quirnwatch_last_record_age_seconds", "gauge", "Seconds since the latest record came.");
        sample("quirnwatch_last_record_age_seconds", *f.lastRecordAgeSeconds);
    }
    // The alarm metrics exist only when the alarm is configured.
    if (f.alarmConfigured) {
        metric("quirnwatch_alarm", "gauge", "1 while the smoothed dose rate is in alarm.");
        sample("quirnwatch_alarm", f.alarmOn ? 1.0 : 0.0);
        metric("quirnwatch_alarm_level_microsieverts_per_hour", "gauge",
               "The smoothed dose rate that raises the alarm.");
        sample("quirnwatch_alarm_level_microsieverts_per_hour", f.alarmLevel);
        metric("quirnwatch_alarm_clear_level_microsieverts_per_hour", "gauge",
               "The smoothed dose rate at or below which the alarm clears.");
        sample("quirnwatch_alarm_clear_level_microsieverts_per_hour", f.clearLevel);
    }
}

} // namespace

std::string metricsText(const MetricsSnapshot& s)
{
    std::string out;
    // Each metric gets a HELP and a TYPE line before its samples, as the text format asks. sample
    // prints doubles with six significant digits, and whole prints integers exactly.
    auto metric = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    auto sample = [&](const std::string& name, double v) { out += name + " " + number(v) + "\n"; };
    auto whole = [&](const std::string& name, std::uint64_t v) { out += name + " " + std::to_string(v) + "\n"; };
    // The latest record's metrics are left out until a record has come.
    if (s.latest) {
        const LiveRecord& r = *s.latest;
        metric("quirnwatch_count_rate_per_second", "gauge", "Count rate of the latest record in counts per second.");
        sample("quirnwatch_count_rate_per_second", r.rateCps);
        metric("quirnwatch_dose_rate_microsieverts_per_hour", "gauge",
               "Dose rate of the latest record in microsievert per hour.");
        sample("quirnwatch_dose_rate_microsieverts_per_hour", r.doseRate);
        metric("quirnwatch_counts_per_minute", "gauge", "Counts per minute of the latest record.");
        sample("quirnwatch_counts_per_minute", r.cpm());
        metric("quirnwatch_pulses", "gauge", "Pulses of the latest record.");
        whole("quirnwatch_pulses", static_cast<std::uint64_t>(r.pulses));
        metric("quirnwatch_record_interval_seconds", "gauge", "Seconds that the latest record's pulses cover.");
        whole("quirnwatch_record_interval_seconds", static_cast<std::uint64_t>(r.seconds));
        metric("quirnwatch_last_record_timestamp_seconds", "gauge", "Time of the latest record, Unix seconds.");
        // The record's time as whole Unix seconds, its fraction cut off by duration_cast.
        out += "quirnwatch_last_record_timestamp_seconds " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(r.time.time_since_epoch()).count()) +
               "\n";
    }
    feedMetrics(s.feed, metric, sample, whole);
    metric("quirnwatch_service_state", "gauge", "The service's state: 1 for the current one, 0 for the others.");
    // One sample per state, labelled with its word: 1 for the current state and 0 for the others,
    // so a query for the label with value 1 finds the state.
    for (ServiceState st : kStates)
        out += "quirnwatch_service_state{state=\"" + stateWord(st) + "\"} " + (st == s.state ? "1" : "0") + "\n";
    metric("quirnwatch_records_accepted_total", "counter", "Records accepted since the start.");
    whole("quirnwatch_records_accepted_total", s.accepted);
    metric("quirnwatch_records_rejected_total", "counter", "Records rejected since the start.");
    whole("quirnwatch_records_rejected_total", s.rejected);
    metric("quirnwatch_mqtt_messages_dropped_total", "counter",
           "Records dropped from the full MQTT queue since the start.");
    whole("quirnwatch_mqtt_messages_dropped_total", s.dropped);
    // The queue and connection metrics appear only when MQTT is enabled; the dropped total is
    // always present.
    if (s.mqttEnabled) {
        metric("quirnwatch_mqtt_queued_messages", "gauge", "Records waiting for the MQTT broker.");
        whole("quirnwatch_mqtt_queued_messages", s.queued);
        metric("quirnwatch_mqtt_connected", "gauge", "1 while connected to the MQTT broker.");
        sample("quirnwatch_mqtt_connected", s.mqttConnected ? 1.0 : 0.0);
    }
    return out;
}

} // namespace tavrix::publish
