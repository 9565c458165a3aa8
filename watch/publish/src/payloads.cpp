#include "publish/payloads.h"

#include "evaluation/calibration.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace tavrix::publish {
namespace {

using platform::ServiceState;

constexpr ServiceState kStates[] = {ServiceState::Stopped,         ServiceState::StartPending,
                                    ServiceState::StopPending,     ServiceState::Running,
                                    ServiceState::ContinuePending, ServiceState::PausePending,
                                    ServiceState::Paused};

std::string number(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Letters, digits, - and _ only: for unique ids and discovery node ids.
std::string nodeId(const std::string& clientId)
{
    std::string r;
    for (char c : clientId)
        r += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return r;
}

} // namespace

LiveRecord liveRecord(const device::OnlineRecord& record, std::uint64_t sequence)
{
    LiveRecord r;
    r.sequence = sequence;
    r.kind = record.kind;
    r.pulses = record.pulses;
    r.seconds = record.coveredSeconds;
    r.time = record.timeStamp;
    const double seconds = record.coveredSeconds > 0 ? static_cast<double>(record.coveredSeconds) : 60.0;
    r.rateCps = static_cast<double>(record.pulses) / seconds;
    const double perMinute = r.rateCps * 60.0;
    const float factor = evaluation::factorForCountsPerMinute(static_cast<float>(perMinute));
    r.doseRate = factor == 0.0f ? 0.0 : perMinute / static_cast<double>(factor);
    return r;
}

Topics topicsFor(const std::string& prefix)
{
    return {prefix + "/availability", prefix + "/state", prefix + "/service", prefix + "/dropped"};
}

std::string isoTime(std::chrono::system_clock::time_point t)
{
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm u{};
    gmtime_r(&s, &u);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                  u.tm_hour, u.tm_min, u.tm_sec);
    return buf;
}

std::string jsonString(const std::string& utf8)
{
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
    return "{\"count_rate\":" + number(r.rateCps) + ",\"pulses\":" + std::to_string(r.pulses) +
           ",\"interval\":" + std::to_string(r.seconds) + ",\"dose_rate\":" + number(r.doseRate) +
           ",\"time\":\"" + isoTime(r.time) + "\",\"kind\":\"" + (r.kind == 'S' ? "interim" : "cyclic") +
           "\",\"sequence\":" + std::to_string(r.sequence) + "}";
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
    return "unknown";
}

std::string serviceJson(ServiceState state, const std::string& messageUtf8, std::chrono::system_clock::time_point time)
{
    return "{\"state\":\"" + stateWord(state) + "\",\"message\":" + jsonString(messageUtf8) + ",\"time\":\"" +
           isoTime(time) + "\"}";
}

std::vector<Message> discoveryMessages(const std::string& discoveryPrefix, const std::string& clientId,
                                       const Topics& topics)
{
    struct Sensor {
        const char* object;
        const char* name;
        const std::string* topic;
        const char* field;
        const char* unit;          // nullptr: none
        const char* deviceClass;   // nullptr: none fits
        const char* stateClass;    // nullptr: not a measurement
        const char* icon;
    };
    const Sensor sensors[] = {
        {"count_rate", "Count rate", &topics.state, "count_rate", "cps", nullptr, "measurement", "mdi:pulse"},
        {"dose_rate", "Dose rate", &topics.state, "dose_rate", "\xC2\xB5Sv/h", nullptr, "measurement",
         "mdi:radioactive"},
        {"pulses", "Pulses", &topics.state, "pulses", "pulses", nullptr, "measurement", "mdi:counter"},
        {"interval", "Interval", &topics.state, "interval", "s", "duration", "measurement", "mdi:timer-outline"},
        {"last_record", "Last record", &topics.state, "time", nullptr, "timestamp", nullptr, "mdi:clock-outline"},
        {"service_state", "Service state", &topics.service, "state", nullptr, "enum", nullptr, "mdi:cog"},
    };
    const std::string node = nodeId(clientId);
    const std::string device = "{\"identifiers\":[" + jsonString(node) + "],\"name\":" +
                               jsonString("Tavrix " + clientId) +
                               ",\"manufacturer\":\"Tavrix\",\"model\":\"Tavrix ONLINE\",\"sw_version\":\"Quirnwatch\"}";
    std::string options = "[";
    for (ServiceState s : kStates)
        options += (options.size() > 1 ? ",\"" : "\"") + stateWord(s) + "\"";
    options += "]";
    std::vector<Message> messages;
    for (const Sensor& s : sensors) {
        std::string p = "{\"name\":" + jsonString(s.name) + ",\"unique_id\":" + jsonString(node + "_" + s.object) +
                        ",\"object_id\":" + jsonString(node + "_" + s.object) +
                        ",\"state_topic\":" + jsonString(*s.topic) + ",\"value_template\":\"{{ value_json." +
                        s.field + " }}\"";
        if (s.unit)
            p += ",\"unit_of_measurement\":" + jsonString(s.unit);
        if (s.deviceClass)
            p += ",\"device_class\":\"" + std::string(s.deviceClass) + "\"";
        if (s.deviceClass && std::string(s.deviceClass) == "enum")
            p += ",\"options\":" + options;
        if (s.stateClass)
            p += ",\"state_class\":\"" + std::string(s.stateClass) + "\"";
        p += ",\"icon\":\"" + std::string(s.icon) + "\",\"availability_topic\":" + jsonString(topics.availability) +
             ",\"device\":" + device + "}";
        messages.push_back({discoveryPrefix + "/sensor/" + node + "/" + s.object + "/config", std::move(p)});
    }
    return messages;
}

std::string metricsText(const MetricsSnapshot& s)
{
    std::string out;
    auto metric = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    auto sample = [&](const std::string& name, double v) { out += name + " " + number(v) + "\n"; };
    auto whole = [&](const std::string& name, std::uint64_t v) { out += name + " " + std::to_string(v) + "\n"; };
    if (s.latest) {
        const LiveRecord& r = *s.latest;
        metric("quirnwatch_count_rate_per_second", "gauge", "Count rate of the latest record in counts per second.");
        sample("quirnwatch_count_rate_per_second", r.rateCps);
        metric("quirnwatch_dose_rate_microsieverts_per_hour", "gauge",
               "Dose rate of the latest record in microsievert per hour.");
        sample("quirnwatch_dose_rate_microsieverts_per_hour", r.doseRate);
        metric("quirnwatch_pulses", "gauge", "Pulses of the latest record.");
        whole("quirnwatch_pulses", static_cast<std::uint64_t>(r.pulses));
        metric("quirnwatch_record_interval_seconds", "gauge", "Seconds that the latest record's pulses cover.");
        whole("quirnwatch_record_interval_seconds", static_cast<std::uint64_t>(r.seconds));
        metric("quirnwatch_last_record_timestamp_seconds", "gauge", "Time of the latest record, Unix seconds.");
        out += "quirnwatch_last_record_timestamp_seconds " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(r.time.time_since_epoch()).count()) +
               "\n";
    }
    metric("quirnwatch_service_state", "gauge", "The service's state: 1 for the current one, 0 for the others.");
    for (ServiceState st : kStates)
        out += "quirnwatch_service_state{state=\"" + stateWord(st) + "\"} " + (st == s.state ? "1" : "0") + "\n";
    metric("quirnwatch_records_accepted_total", "counter", "Records accepted since the start.");
    whole("quirnwatch_records_accepted_total", s.accepted);
    metric("quirnwatch_records_rejected_total", "counter", "Records rejected since the start.");
    whole("quirnwatch_records_rejected_total", s.rejected);
    metric("quirnwatch_mqtt_messages_dropped_total", "counter",
           "Records dropped from the full MQTT queue since the start.");
    whole("quirnwatch_mqtt_messages_dropped_total", s.dropped);
    if (s.mqttEnabled) {
        metric("quirnwatch_mqtt_queued_messages", "gauge", "Records waiting for the MQTT broker.");
        whole("quirnwatch_mqtt_queued_messages", s.queued);
        metric("quirnwatch_mqtt_connected", "gauge", "1 while connected to the MQTT broker.");
        sample("quirnwatch_mqtt_connected", s.mqttConnected ? 1.0 : 0.0);
    }
    return out;
}

} // namespace tavrix::publish
