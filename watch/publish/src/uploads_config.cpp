// The upload targets from the settings store. Every problem names the key
// and the value, never what the value holds: the address and the user's
// values may carry keys.
#include "publish/upload_config.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace tavrix::publish {
namespace {

// The settings of a target; every other value is the user's, for placeholders.
constexpr const char* kSettings[] = {"Url", "Method", "Body", "ContentType", "Interval"};

// Returns a lowered copy. Each char goes through unsigned char first, because std::tolower is
// undefined for negative values, and bytes above 127 in a signed char are negative.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// True when the name equals one of the five setting names in any case, so "URL" is a setting too.
// Every other value is offered to the templates.
bool isSetting(const std::string& name)
{
    return std::any_of(std::begin(kSettings), std::end(kSettings),
                       [&](const char* s) { return lower(s) == lower(name); });
}

// A value as text: UTF-8 of a text value, the decimal digits of a dword.
std::string textOf(const platform::ValueInfo& v)
{
    // A dword prints as plain decimal, so 300 becomes "300". Text is converted from cp1252 to
    // UTF-8, so templates and problems hold UTF-8 only.
    return v.type == platform::ValueType::Dword ? std::to_string(v.dword) : platform::cp1252ToUtf8(v.text);
}

// Returns the first value whose name matches, ignoring case. The pointer points into the vector
// and is valid only while that vector lives unchanged.
const platform::ValueInfo* find(const std::vector<platform::ValueInfo>& values, const char* name)
{
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const platform::ValueInfo& v) { return lower(v.name) == lower(name); });
    return it == values.end() ? nullptr : &*it;
}

// The interval in seconds; nullopt when it is no number.
std::optional<std::uint64_t> seconds(const platform::ValueInfo& v)
{
    if (v.type == platform::ValueType::Dword)
        return v.dword;
    // Accepts one to nine digits only. "600" gives 600, while "", " 600", "-5" and "+5" give
    // nullopt. Nine digits at most (999999999) keep std::stoull far from overflow.
    if (v.text.empty() || v.text.size() > 9 ||
        !std::all_of(v.text.begin(), v.text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::stoull(v.text);
}

void readInterval(const std::vector<platform::ValueInfo>& values, const std::string& where, UploadTarget& t,
                  std::vector<std::string>& problems, bool& wrong)
{
    const platform::ValueInfo* v = find(values, "Interval");
    // A missing Interval is no problem: t.interval keeps the value the UploadTarget was built
    // with.
    if (!v)
        return;
    const auto n = seconds(*v);
    // When the value is no number or above the most, wrong is set, so readTarget drops the target
    // after its other checks.
    if (!n || *n > static_cast<std::uint64_t>(kUploadIntervalMost.count())) {
        problems.push_back(where + "\\Interval must be a number of seconds from " +
                           std::to_string(kUploadIntervalLeast.count()) + " to " +
                           std::to_string(kUploadIntervalMost.count()));
        wrong = true;
        return;
    }
    // A value below the least only warns. Wrong stays false and the target is kept at the least
    // interval.
    if (*n < static_cast<std::uint64_t>(kUploadIntervalLeast.count())) {
        // A map is never asked more often than once a minute; the upload
        // still goes, at the least interval.
        problems.push_back(where + "\\Interval " + std::to_string(*n) + " is below the least of " +
                           std::to_string(kUploadIntervalLeast.count()) + " seconds; " +
                           std::to_string(kUploadIntervalLeast.count()) + " is used");
        t.interval = kUploadIntervalLeast;
        return;
    }
    t.interval = std::chrono::seconds(*n);
}

void readMethodAndBody(const std::vector<platform::ValueInfo>& values, const std::string& where,
                       const std::vector<std::pair<std::string, std::string>>& own, UploadTarget& t,
                       std::vector<std::string>& problems, bool& wrong)
{
    if (const platform::ValueInfo* m = find(values, "Method")) {
        // Compared in lower case, so "POST" and "Post" both select POST. "GET" or an empty value
        // leave t.post as built. A dword always lands in the error branch, since its text is
        // digits.
        const std::string method = lower(textOf(*m));
        if (method == "post") {
            t.post = true;
        } else if (method != "get" && !method.empty()) {
            problems.push_back(where + "\\Method must be GET or POST");
            wrong = true;
        }
    }
    // Must follow Method: t.post has to reflect the Method value already, or a Body sent with
    // Method POST would be reported.
    const platform::ValueInfo* body = find(values, "Body");
    if (body && !t.post) {
        problems.push_back(where + "\\Body is sent only with Method POST");
        wrong = true;
    }
    const platform::ValueInfo* type = find(values, "ContentType");
    t.contentType = type ? textOf(*type) : "";
    if (t.contentType.empty())
        t.contentType = "application/json";
    // The value becomes a request header line, so a CR or LF would split it into further header
    // lines.
    if (t.contentType.find_first_of("\r\n") != std::string::npos) {
        problems.push_back(where + "\\ContentType must be one line");
        wrong = true;
    }
    const std::string kind = lower(t.contentType);
    // Chosen by substring, with json tested first. "application/vnd.api+json" gives Json,
    // "application/x-www-form-urlencoded" gives Form and "text/plain" gives Raw. expandBody
    // escapes placeholder values by this choice.
    t.encoding = kind.find("json") != std::string::npos                         ? BodyEncoding::Json
                 : kind.find("x-www-form-urlencoded") != std::string::npos ? BodyEncoding::Form
                                                                             : BodyEncoding::Raw;
    if (body) {
        std::string unknown;
        // parseTemplate keeps only the first unknown name, so a problem names one placeholder at
        // most.
        t.body = parseTemplate(textOf(*body), own, unknown);
        if (!unknown.empty()) {
            problems.push_back(where + "\\Body names the unknown placeholder {" + unknown + "}");
            wrong = true;
        }
    }
}

// One target; nullopt when it stays off.
std::optional<UploadTarget> readTarget(platform::Registry& registry, const std::string& name,
                                       std::vector<std::string>& problems)
{
    const std::string path = std::string(kUploadKeyPath) + "\\" + name;
    const std::string where = platform::cp1252ToUtf8(path);
    auto key = registry.openKey(path, platform::Registry::Open::Existing);
    // A missing subkey and unreadable values give the same problem.
    const auto values = key ? key->values() : std::nullopt;
    if (!values) {
        problems.push_back(where + " cannot be read");
        return std::nullopt;
    }
    UploadTarget t;
    t.name = platform::cp1252ToUtf8(name);
    std::vector<std::pair<std::string, std::string>> own;
    // Every non-setting value becomes a name/text pair for Url and Body placeholders, in the order
    // the store lists them.
    for (const platform::ValueInfo& v : *values)
        if (!isSetting(v.name))
            own.emplace_back(platform::cp1252ToUtf8(v.name), textOf(v));
    bool wrong = false;
    const platform::ValueInfo* url = find(*values, "Url");
    const std::string urlText = url ? textOf(*url) : "";
    const std::string scheme = lower(urlText.substr(0, urlText.find("://") + 3));
    // A bad scheme returns at once. The later problems are all collected before the target is
    // dropped.
    if (scheme != "http://" && scheme != "https://") {
        problems.push_back(where + "\\Url must be an address beginning with http:// or https://");
        return std::nullopt;
    }
    // The host comes from the unexpanded text, so it stays the same for every upload and is what
    // notes and events show.
    t.host = hostOfUrl(urlText);
    std::string unknown;
    t.url = parseTemplate(urlText, own, unknown);
    if (!unknown.empty()) {
        problems.push_back(where + "\\Url names the unknown placeholder {" + unknown + "}");
        wrong = true;
    }
    readMethodAndBody(*values, where, own, t, problems, wrong);
    readInterval(*values, where, t, problems, wrong);
    if (wrong)
        return std::nullopt;
    return t;
}

} // namespace

UploadConfig readUploadConfig(platform::Registry& registry)
{
    UploadConfig c;
    auto key = registry.openKey(kUploadKeyPath, platform::Registry::Open::Existing);
    // No key at all means no targets and no problem.
    if (!key)
        return c;
    const auto names = key->subKeyNames();
    if (!names) {
        c.problems.push_back(std::string(kUploadKeyPath) + " cannot be read");
        return c;
    }
    // Each subkey is one target. A dropped target leaves only its problems, and the others still
    // load.
    for (const std::string& name : *names)
        if (auto t = readTarget(registry, name, c.problems))
            c.targets.push_back(std::move(*t));
    return c;
}

} // namespace tavrix::publish
