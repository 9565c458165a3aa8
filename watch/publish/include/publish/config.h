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
#pragma once

#include "platform/registry.h"
#include "publish/upload_config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::publish {

inline constexpr const char* kMqttKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\MQTT";
inline constexpr const char* kMetricsKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\METRICS";
inline constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";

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

struct PublishConfig {
    MqttConfig mqtt;
    MetricsConfig metrics;
    std::vector<UploadTarget> uploads;   // see upload_config.h
    // What is wrong with the values, one text each (English, without the
    // password); the part concerned stays off.
    std::vector<std::string> problems;
};

// Reads both keys and the upload targets; `hostName` makes the default client id.
PublishConfig readPublishConfig(platform::Registry& registry, const std::string& hostName);

// This machine's host name, for the default client id.
std::string localHostName();

} // namespace tavrix::publish
