// The discovery messages: one retained config message per entity, from
// which a home-automation hub makes the sensors by itself. Current hubs take
// the entity's id from default_entity_id ("sensor.<node>_<object>"); the
// older object_id is refused by them and is not sent.
#include "publish/payloads.h"

#include "payload_format.h"
#include "watch/link_watch.h"

#include <chrono>

namespace tavrix::publish {
namespace {

// One row of the entity table below; each row becomes one retained config message at
// <prefix>/<component>/<node>/<object>/config.
struct Entity {
    const char* component;     // "sensor" or "binary_sensor"
    const char* object;
    const char* name;
    const std::string* topic;
    const char* field;         // the state message's field; nullptr: the whole payload
    const char* unit;          // nullptr: none
    const char* deviceClass;   // nullptr: none fits
    const char* stateClass;    // nullptr: not a measurement
    const char* icon;
    bool expires;              // a measured value: stale after expireAfterSeconds
};

// The device block is the same in every entity's config, so the hub puts all of them under one
// device. With a USB serial the identifier is "tavrix_" plus the serial's node id and does not
// depend on the client id; without one it is the node.
std::string deviceJson(const std::string& node, const std::string& clientId, const DiscoveryInfo& info)
{
    const std::string id = info.usbSerial.empty() ? node : "tavrix_" + format::nodeId(info.usbSerial);
    std::string d = "{\"identifiers\":[" + jsonString(id) + "],\"name\":" + jsonString("Tavrix " + clientId) +
                    ",\"manufacturer\":\"Tavrix\",\"model\":\"Tavrix ONLINE\"";
    if (!info.usbSerial.empty())
        d += ",\"serial_number\":" + jsonString(info.usbSerial);
    return d + ",\"sw_version\":" + jsonString(info.version) + "}";
}

// Lists every state word of format::kStates as a JSON array; after the opening bracket the size is
// above 1, so each later word gets a comma before it, as in ["a","b"].
std::string stateOptions()
{
    std::string options = "[";
    for (platform::ServiceState s : format::kStates)
        options += (options.size() > 1 ? ",\"" : "\"") + stateWord(s) + "\"";
    return options + "]";
}

} // namespace

int expireAfterSeconds(int intervalSeconds)
{
    // The service's own judgement of a silent detector (link_watch.h).
    const auto margin = std::chrono::duration_cast<std::chrono::seconds>(watch::LinkWatch::kSilenceMargin);
    // Three intervals plus the silence margin: with a 60 s interval a value expires 180 s plus the
    // margin after its last update.
    return 3 * intervalSeconds + static_cast<int>(margin.count());
}

std::vector<Message> discoveryMessages(const std::string& discoveryPrefix, const std::string& clientId,
                                       const Topics& topics, const DiscoveryInfo& info)
{
    const char* doseUnit = "\xC2\xB5Sv/h";
    const Entity sensors[] = {
        {"sensor", "count_rate", "Count rate", &topics.state, "count_rate", "cps", nullptr, "measurement",
         "mdi:pulse", true},
        {"sensor", "dose_rate", "Dose rate", &topics.state, "dose_rate", doseUnit, nullptr, "measurement",
         "mdi:radioactive", true},
        {"sensor", "pulses", "Pulses", &topics.state, "pulses", "pulses", nullptr, "measurement", "mdi:counter",
         true},
        {"sensor", "interval", "Interval", &topics.state, "interval", "s", "duration", "measurement",
         "mdi:timer-outline", false},
        {"sensor", "last_record", "Last record", &topics.state, "time", nullptr, "timestamp", nullptr,
         "mdi:clock-outline", false},
        {"sensor", "service_state", "Service state", &topics.service, "state", nullptr, "enum", nullptr, "mdi:cog",
         false},
        {"sensor", "cpm", "Counts per minute", &topics.state, "cpm", "CPM", nullptr, "measurement", "mdi:pulse",
         true},
        {"sensor", "cpm_smoothed", "Counts per minute (smoothed)", &topics.state, "cpm_smoothed", "CPM", nullptr,
         "measurement", "mdi:pulse", true},
        {"sensor", "dose_rate_smoothed", "Dose rate (smoothed)", &topics.state, "dose_rate_smoothed", doseUnit,
         nullptr, "measurement", "mdi:radioactive", true},
        {"binary_sensor", "detector_connected", "Detector connected", &topics.detector, nullptr, nullptr,
         "connectivity", nullptr, "mdi:access-point-network", false},
        {"binary_sensor", "alarm", "Radiation alarm", &topics.alarm, nullptr, nullptr, "safety", nullptr,
         "mdi:alarm-light", false},
    };
    // Every unique_id, default_entity_id and config topic carries this node id, so all entities of
    // one client share it.
    const std::string node = format::nodeId(clientId);
    const std::string device = deviceJson(node, clientId, info);
    // Worked out once; it goes only to rows marked expires.
    const std::string expire = std::to_string(expireAfterSeconds(info.intervalSeconds));
    std::vector<Message> messages;
    for (const Entity& s : sensors) {
        const std::string component = s.component;
        // s.object is a plain pointer, so it is compared as text. Without an alarm the entity
        // still gets a message, an empty one, so there are always eleven messages, one per row.
        if (s.object == std::string("alarm") && !info.alarm) {
            // An empty retained config takes away the alarm entity an earlier
            // run with an alarm level made.
            messages.push_back({discoveryPrefix + "/" + component + "/" + node + "/" + s.object + "/config", ""});
            continue;
        }
        const std::string id = node + "_" + s.object;
        std::string p = "{\"name\":" + jsonString(s.name) + ",\"unique_id\":" + jsonString(id) +
                        ",\"default_entity_id\":" + jsonString(component + "." + id) +
                        ",\"state_topic\":" + jsonString(*s.topic);
        // Rows with a field read it from the JSON state message; the two binary sensors take their
        // whole topic payload as ON or OFF.
        if (s.field)
            p += ",\"value_template\":\"{{ value_json." + std::string(s.field) + " }}\"";
        else
            p += ",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"";
        if (s.unit)
            p += ",\"unit_of_measurement\":" + jsonString(s.unit);
        if (s.deviceClass)
            p += ",\"device_class\":\"" + std::string(s.deviceClass) + "\"";
        // Only the enum row, the service state, gets an options list, built from format::kStates.
        if (s.deviceClass && std::string(s.deviceClass) == "enum")
            p += ",\"options\":" + stateOptions();
        if (s.stateClass)
            p += ",\"state_class\":\"" + std::string(s.stateClass) + "\"";
        // The interval, the timestamp, the service state and the binary sensors keep their last
        // value however old.
        if (s.expires)
            p += ",\"expire_after\":" + expire;
        // Every row has an icon, so there is no null check; all entities share the availability
        // topic and the device block.
        p += ",\"icon\":\"" + std::string(s.icon) + "\",\"availability_topic\":" + jsonString(topics.availability) +
             ",\"device\":" + device + "}";
        messages.push_back({discoveryPrefix + "/" + component + "/" + node + "/" + s.object + "/config",
                            std::move(p)});
    }
    return messages;
}

} // namespace tavrix::publish
