// Uploads to community radiation maps: the targets in the settings store
// and their request templates.
//
//   \SOFTWARE\TAVRIX\ONLINE\UPLOAD\<name>   one subkey per target:
//       Url          (text) the address template, http:// or https:// only
//       Method       (text) GET (default) or POST
//       Body         (text) the body template of a POST (optional)
//       ContentType  (text) of the POST body, default "application/json"
//       Interval     (dword or text) seconds between uploads, default 300;
//                    below 60 it is a reported problem and 60 is used
//       any other value: the user's ids and keys, placed by name ({key})
//
// A placeholder is "{" name "}" with letters, digits and "_" in the name
// (so the braces of a JSON body stay as they are). The reading's own are
// {cpm}, {usvh}, {cpm_avg}, {usvh_avg}, {time_iso} (UTC, ISO 8601) and
// {time_unix}; any other names one of the target's own values, compared
// without regard to case. A placeholder that names nothing turns the target
// off with a reported problem. Values go into the address percent-encoded,
// into a JSON body JSON-escaped, into a form body form-encoded, into any
// other body as they are.
//
// The target's own values are taken as secrets: they are never logged, and
// neither is the address; problems and events name the target and its host.
#pragma once

#include "platform/registry.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::publish {

inline constexpr const char* kUploadKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE\\UPLOAD";
inline constexpr std::chrono::seconds kUploadIntervalLeast{60};
inline constexpr std::chrono::seconds kUploadIntervalDefault{300};
inline constexpr std::chrono::seconds kUploadIntervalMost{86400};

// One reading as it is uploaded. The smoothed values are absent until a
// smoothing window gives them; their placeholders then take the raw value.
struct Reading {
    double cpm = 0.0;                  // counts per minute of the record
    double usvh = 0.0;                 // microsievert per hour of the record
    std::optional<double> cpmAvg;      // smoothed counts per minute
    std::optional<double> usvhAvg;     // smoothed microsievert per hour
    std::chrono::system_clock::time_point time;
};

// A template split into literal text and placeholders.
struct TemplatePart {
    enum class Kind { Text, Cpm, Usvh, CpmAvg, UsvhAvg, TimeIso, TimeUnix, Value };
    Kind kind = Kind::Text;
    std::string text;   // Text: the literal text; Value: the store value (UTF-8, a secret)
};
using Template = std::vector<TemplatePart>;

enum class BodyEncoding { Raw, Json, Form };

struct UploadTarget {
    std::string name;   // the subkey's name (UTF-8)
    std::string host;   // the address's host as written, for problems and events
    Template url;
    bool post = false;
    Template body;
    std::string contentType;
    BodyEncoding encoding = BodyEncoding::Raw;
    std::chrono::seconds interval = kUploadIntervalDefault;
};

struct UploadConfig {
    std::vector<UploadTarget> targets;
    // One text each (English, naming key and value, never a value's content);
    // a target with a problem other than a low interval stays off.
    std::vector<std::string> problems;
};

UploadConfig readUploadConfig(platform::Registry& registry);

// Splits `text` at its placeholders; the target's own values by name (UTF-8
// name and value). An unknown name goes into `unknown` (empty when all are known).
Template parseTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                       std::string& unknown);

// The address's host as written (without user, password or path); "?" when
// it has none.
std::string hostOfUrl(const std::string& url);

// The request's address and body for one reading.
std::string expandUrl(const Template& t, const Reading& r);
std::string expandBody(const Template& t, BodyEncoding encoding, const Reading& r);

// Percent-encoding (RFC 3986: all but letters, digits and "-._~").
std::string percentEncoded(const std::string& s);
// A number with up to six significant digits, never in exponent form ("0.1446").
std::string plainNumber(double v);

} // namespace tavrix::publish
