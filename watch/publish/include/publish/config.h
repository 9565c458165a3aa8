// Where Quirnwatch publishes, from the settings store beside the exchange
// key. Nothing is published unless configured:
//
//   \SOFTWARE\TAVRIX\ONLINE\MQTT     Host (text; empty or absent: no MQTT)
//                                    Port (dword or text, default 1883, 8883 with TLS)
//                                    TopicPrefix (text, default "tavrix/<client id>")
//                                    ClientId (text, default "quirnwatch-<host name>")
//                                    User, Password (text; no user: anonymous)
//                                    TLS (dword or text, 0 off, 1 on; default off)
//                                    CAFile (text; default: the system's certificates)
//                                    DiscoveryPrefix (text, default "homeassistant";
//                                                     empty: no discovery messages)
//   \SOFTWARE\TAVRIX\ONLINE\METRICS  Port (dword or text; absent or 0: no endpoint)
//                                    Address (text, default 127.0.0.1)
//   \SOFTWARE\TAVRIX\ONLINE\FEED     SmoothingSeconds (dword or text, 10 to 86400,
//                                                      default 600: the moving average's window)
//                                    AlarmLevel, ClearLevel (text, microsievert per hour,
//                                                            e.g. "0.5"; both absent: no alarm)
#pragma once

#include "platform/registry.h"
#include "publish/upload_config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::publish {

inline constexpr const char* kMqttKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\MQTT";
inline constexpr const char* kMetricsKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\METRICS";
inline constexpr const char* kFeedKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\FEED";
inline constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";
inline constexpr int kDefaultSmoothingSeconds = 600;

struct MqttConfig {
    bool enabled = false;
    std::string host;
    std::uint16_t port = 1883;
    std::string topicPrefix;   // without a trailing slash
    std::string clientId;
    std::string user;
    std::string password;      // a secret: never logged, never shown
    bool tls = false;
    std::string caFile;
    std::string discoveryPrefix = kDefaultDiscoveryPrefix;
};

struct MetricsConfig {
    bool enabled = false;
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

// What the feed derives from the records: the moving average and the alarm
// judged on it.
struct FeedConfig {
    int smoothingSeconds = kDefaultSmoothingSeconds;
    // The alarm rings when the smoothed dose rate reaches alarmLevel and
    // clears when it falls to clearLevel or below (0 < clearLevel < alarmLevel).
    bool alarm = false;
    double alarmLevel = 0.0;   // microsievert per hour
    double clearLevel = 0.0;
};

// What the publisher knows of the detector when it starts.
struct DetectorIdentity {
    // The USB cable's serial number; empty when the port is no USB device
    // or the number cannot be read. The hub's device is then the client id.
    std::string usbSerial;
    // The interval the service asks of the detector (10, 30 or 60 s): sets
    // how long a value stays valid at the hub until the records tell it.
    int intervalSeconds = 10;
};

struct PublishConfig {
    MqttConfig mqtt;
    MetricsConfig metrics;
    std::vector<UploadTarget> uploads;   // see upload_config.h
    FeedConfig feed;
    DetectorIdentity detector;
    // What is wrong with the values, one text each (English, without the
    // password); the part concerned stays off.
    std::vector<std::string> problems;
};

// Reads both keys and the upload targets; `hostName` makes the default client id.
PublishConfig readPublishConfig(platform::Registry& registry, const std::string& hostName);

// This machine's host name, for the default client id.
std::string localHostName();

} // namespace tavrix::publish
