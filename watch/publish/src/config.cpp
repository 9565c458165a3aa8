/*
 * Reads the publishing settings from the registry into one PublishConfig: the MQTT link, the
 * metrics listener, the upload targets and the feed's smoothing and alarm. Each section has its
 * own key, and a missing key leaves that section as PublishConfig starts it. Every faulty value
 * adds a text to problems and keeps its section, or its part, from being switched on, while the
 * other sections are still read. The problems come in the order MQTT, metrics, uploads, feed.
 */
#include "publish/config.h"

#include "platform/text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <unistd.h>

namespace tavrix::publish {
namespace {

using platform::ReadStatus;

// A text value as UTF-8; nullopt when absent.
std::optional<std::string> text(platform::RegistryKey& key, const char* name, std::vector<std::string>& problems,
                                const char* path)
{
    auto v = key.readValue(name);
    if (!v)
        return std::nullopt;
    // A value of another type is a problem and is then treated like an absent one, so callers fall
    // back to their default.
    if (v->type != platform::ValueType::Text) {
        problems.push_back(std::string(path) + "\\" + name + " must be a text value");
        return std::nullopt;
    }
    return platform::cp1252ToUtf8(v->text);
}

// A number stored as a dword or as decimal text; nullopt when absent or wrong.
std::optional<std::uint32_t> number(platform::RegistryKey& key, const char* name, std::uint32_t most,
                                    std::vector<std::string>& problems, const char* path, bool& wrong)
{
    auto v = key.readValue(name);
    if (!v)
        return std::nullopt;
    std::optional<std::uint32_t> n;
    if (v->type == platform::ValueType::Dword) {
        n = v->dword;
    } else if (!v->text.empty() && v->text.size() <= 10) {
        // Text holds 1 to 10 decimal digits, and ten digits can exceed 32 bits ("9999999999"),
        // hence the 64-bit sum and the check against 0xFFFFFFFF below.
        std::uint64_t x = 0;
        bool digits = true;
        for (char c : v->text) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                digits = false;
            else
                x = x * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (digits && x <= 0xFFFFFFFFu)
            n = static_cast<std::uint32_t>(x);
    }
    // An unreadable value and one above `most` give the same problem; with `most` 1, as for TLS,
    // "2" is refused. `wrong` is only ever set, so one flag gathers faults over several values.
    if (!n || *n > most) {
        problems.push_back(std::string(path) + "\\" + name + " must be a number from 0 to " + std::to_string(most));
        wrong = true;
        return std::nullopt;
    }
    return n;
}

void readMqtt(platform::Registry& registry, const std::string& hostName, PublishConfig& c)
{
    auto key = registry.openKey(kMqttKeyPath, platform::Registry::Open::Existing);
    if (!key)
        return;
    const char* path = kMqttKeyPath;
    MqttConfig& m = c.mqtt;
    m.host = text(*key, "Host", c.problems, path).value_or("");
    if (m.host.empty())
        return;
    bool wrong = false;
    auto tls = number(*key, "TLS", 1, c.problems, path, wrong);
    // Only 1 switches TLS on; an absent or faulty value means plain, and the default port follows
    // that choice.
    m.tls = tls.value_or(0) == 1;
    auto port = number(*key, "Port", 65535, c.problems, path, wrong);
    // number() lets 0 pass, yet 0 is no usable port; the default is still taken below, but the
    // fault keeps MQTT off.
    if (port && *port == 0) {
        c.problems.push_back(std::string(path) + "\\Port must be a number from 1 to 65535");
        wrong = true;
    }
    m.port = static_cast<std::uint16_t>(port.value_or(m.tls ? 8883 : 1883));
    m.clientId = text(*key, "ClientId", c.problems, path).value_or("");
    if (m.clientId.empty())
        m.clientId = "quirnwatch-" + hostName;
    m.topicPrefix = text(*key, "TopicPrefix", c.problems, path).value_or("");
    // Trailing slashes go, so "home/geiger//" becomes "home/geiger"; a prefix of slashes only ends
    // empty and takes the default.
    while (!m.topicPrefix.empty() && m.topicPrefix.back() == '/')
        m.topicPrefix.pop_back();
    if (m.topicPrefix.empty())
        m.topicPrefix = "tavrix/" + m.clientId;
    if (m.topicPrefix.find_first_of("+#") != std::string::npos) {
        c.problems.push_back(std::string(path) + "\\TopicPrefix must not hold + or #");
        wrong = true;
    }
    m.user = text(*key, "User", c.problems, path).value_or("");
    m.password = text(*key, "Password", c.problems, path).value_or("");
    m.caFile = text(*key, "CAFile", c.problems, path).value_or("");
    if (auto d = text(*key, "DiscoveryPrefix", c.problems, path))
        m.discoveryPrefix = *d;
    // Every value is read even after a fault, so all problems are reported at once; any one of
    // them leaves MQTT off.
    m.enabled = !wrong;
}

void readMetrics(platform::Registry& registry, PublishConfig& c)
{
    auto key = registry.openKey(kMetricsKeyPath, platform::Registry::Open::Existing);
    if (!key)
        return;
    bool wrong = false;
    auto port = number(*key, "Port", 65535, c.problems, kMetricsKeyPath, wrong);
    // An absent, faulty or zero port leaves the listener off; only a faulty one is reported.
    if (!port || *port == 0)
        return;
    c.metrics.port = static_cast<std::uint16_t>(*port);
    if (auto a = text(*key, "Address", c.problems, kMetricsKeyPath); a && !a->empty())
        c.metrics.address = *a;
    c.metrics.enabled = true;
}

// A level in microsievert per hour, stored as text ("0.5"; a decimal comma
// counts too). nullopt when absent; a wrong one is a problem.
std::optional<double> level(platform::RegistryKey& key, const char* name, std::vector<std::string>& problems,
                            bool& wrong)
{
    auto t = text(key, name, problems, kFeedKeyPath);
    if (!t) {
        // text() already reported a value of the wrong type; that the value is present is what
        // makes the alarm faulty.
        wrong = wrong || key.readValue(name).has_value();
        return std::nullopt;
    }
    std::string s = *t;
    // "0,5" becomes "0.5"; from_chars must then take the whole text, so "0.5 uSv" is refused, as
    // are zero, negative and non-finite values.
    for (char& c : s)
        if (c == ',')
            c = '.';
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0.0) {
        problems.push_back(std::string(kFeedKeyPath) + "\\" + name +
                           " must be a positive number of microsievert per hour");
        wrong = true;
        return std::nullopt;
    }
    return v;
}

void readFeed(platform::Registry& registry, PublishConfig& c)
{
    auto key = registry.openKey(kFeedKeyPath, platform::Registry::Open::Existing);
    if (!key)
        return;
    bool wrong = false;
    auto window = number(*key, "SmoothingSeconds", 86400, c.problems, kFeedKeyPath, wrong);
    // A window under 10 s is reported and leaves the default window in place; it does not touch
    // the alarm below.
    if (window && *window < 10)
        c.problems.push_back(std::string(kFeedKeyPath) + "\\SmoothingSeconds must be a number from 10 to 86400");
    else if (window)
        c.feed.smoothingSeconds = static_cast<int>(*window);
    // The alarm: both levels or none; any fault leaves it off.
    wrong = false;
    const auto alarm = level(*key, "AlarmLevel", c.problems, wrong);
    const auto clear = level(*key, "ClearLevel", c.problems, wrong);
    if (wrong)
        return;
    if (alarm.has_value() != clear.has_value()) {
        c.problems.push_back(std::string(kFeedKeyPath) + "\\AlarmLevel and ClearLevel must be set together");
        return;
    }
    if (!alarm)
        return;
    // Written as !(clear < alarm) so equal levels are refused too: 0.5 and 0.5 would leave no gap
    // between raising and clearing.
    if (!(*clear < *alarm)) {
        c.problems.push_back(std::string(kFeedKeyPath) + "\\ClearLevel must be below AlarmLevel");
        return;
    }
    c.feed.alarm = true;
    c.feed.alarmLevel = *alarm;
    c.feed.clearLevel = *clear;
}

} // namespace

PublishConfig readPublishConfig(platform::Registry& registry, const std::string& hostName)
{
    PublishConfig c;
    readMqtt(registry, hostName, c);
    readMetrics(registry, c);
    UploadConfig uploads = readUploadConfig(registry);
    c.uploads = std::move(uploads.targets);
    c.problems.insert(c.problems.end(), uploads.problems.begin(), uploads.problems.end());
    readFeed(registry, c);
    return c;
}

std::string localHostName()
{
    char name[256] = {};
    // The buffer starts zeroed and gethostname may use all but its last byte, so a cut-off name
    // stays terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

} // namespace tavrix::publish
