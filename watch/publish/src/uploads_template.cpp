// The upload templates: split at their placeholders when the settings are
// read, so that a wrong name is found at the start and not at the first
// upload, and filled in for every reading.
#include "publish/payloads.h"
#include "publish/upload_config.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tavrix::publish {
namespace {

// ASCII equality ignoring case. The lengths are compared first, so std::equal never reads past b.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A placeholder name is letters, digits and underscores, so "{cpm_avg}" is one name.
bool nameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// cpm_avg and usvh_avg fall back to the raw values when the reading has no average, so they never
// come out empty. A Value part gives the user's text captured at parse time.
std::string valueOf(const TemplatePart& p, const Reading& r)
{
    switch (p.kind) {
    case TemplatePart::Kind::Text: return p.text;
    case TemplatePart::Kind::Cpm: return plainNumber(r.cpm);
    case TemplatePart::Kind::Usvh: return plainNumber(r.usvh);
    case TemplatePart::Kind::CpmAvg: return plainNumber(r.cpmAvg.value_or(r.cpm));
    case TemplatePart::Kind::UsvhAvg: return plainNumber(r.usvhAvg.value_or(r.usvh));
    case TemplatePart::Kind::TimeIso: return platform::isoUtcText(r.time);
    case TemplatePart::Kind::TimeUnix:
        // Whole seconds since the clock's epoch, truncated.
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(r.time.time_since_epoch()).count());
    case TemplatePart::Kind::Value: return p.text;
    }
    return {};
}

// A JSON string's content without its quotes.
std::string jsonEscaped(const std::string& s)
{
    // Dropping the first and last character of the quoted text leaves the escaped content, which
    // goes inside the template's own quotes.
    const std::string quoted = jsonString(s);
    return quoted.substr(1, quoted.size() - 2);
}

template <typename Encode>
std::string expand(const Template& t, const Reading& r, Encode encode)
{
    std::string out;
    for (const TemplatePart& p : t)
        out += p.kind == TemplatePart::Kind::Text ? p.text : encode(valueOf(p, r));
    return out;
}

} // namespace

// Splits the text into Text parts and placeholder parts. In {"c":{cpm}} the first brace is
// followed by a quote, so it stays text. Then {cpm} matches, giving Text {"c":, Cpm, Text }.
Template parseTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                       std::string& unknown)
{
    using Kind = TemplatePart::Kind;
    static const std::array<std::pair<const char*, Kind>, 6> own = {{{"cpm", Kind::Cpm},
                                                                     {"usvh", Kind::Usvh},
                                                                     {"cpm_avg", Kind::CpmAvg},
                                                                     {"usvh_avg", Kind::UsvhAvg},
                                                                     {"time_iso", Kind::TimeIso},
                                                                     {"time_unix", Kind::TimeUnix}}};
    Template t;
    // Consecutive text runs merge into one Text part, so a skipped brace does not split the text.
    auto literal = [&t](std::string_view s) {
        if (s.empty())
            return;
        if (t.empty() || t.back().kind != Kind::Text)
            t.push_back({Kind::Text, {}});
        t.back().text += s;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos) {
            literal(std::string_view(text).substr(at));
            break;
        }
        std::size_t end = open + 1;
        while (end < text.size() && nameChar(text[end]))
            ++end;
        // No placeholder when the brace has no name after it, the name is not closed by '}', or
        // the text ends. For "{a-b}", "{" becomes text and scanning resumes at "a".
        if (end == open + 1 || end >= text.size() || text[end] != '}') {
            // No placeholder: the brace is text (a JSON body's own braces).
            literal(std::string_view(text).substr(at, open + 1 - at));
            at = open + 1;
            continue;
        }
        literal(std::string_view(text).substr(at, open - at));
        const std::string name = text.substr(open + 1, end - open - 1);
        at = end + 1;
        // Built-ins are matched first, so a user value named cpm never replaces the reading.
        const auto builtIn = std::find_if(own.begin(), own.end(), [&](const auto& o) { return sameName(o.first, name); });
        if (builtIn != own.end()) {
            t.push_back({builtIn->second, {}});
            continue;
        }
        const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return sameName(v.first, name); });
        if (value != values.end()) {
            t.push_back({Kind::Value, value->second});
            continue;
        }
        // An unknown name produces no part. Only the first is kept, and only when unknown was
        // empty, so the caller must pass it empty.
        if (unknown.empty())
            unknown = name;
    }
    return t;
}

std::string hostOfUrl(const std::string& url)
{
    const auto scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // A user and password before the host stay out of every text.
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest.empty() ? "?" : rest;
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX with upper-case hex, so "a
// b&c" gives "a%20b%26c".
std::string percentEncoded(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string plainNumber(double v)
{
    if (!std::isfinite(v) || v == 0.0)
        return "0";
    // Six significant digits in fixed notation: a map's parser may not take
    // an exponent, and no reading needs more.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // Gives six significant digits. 0.123456789 has magnitude -1 and 6 decimals, giving 0.123457.
    // 1234.5 gets 2 decimals, "1234.50". 1234567 clamps to 0 decimals.
    const int decimals = std::clamp(5 - magnitude, 0, 12);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    // Trimming stops at the point, so "1234.50" becomes 1234.5 and "1200.00" becomes 1200. A text
    // without a point is left alone.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A tiny negative can round to "-0". For -1e-13, the 12 decimals are all zero and trimming
    // leaves "-0".
    return s == "-0" ? "0" : s;
}

// Every placeholder value is percent-encoded, the user's values too; the template's own text is
// not.
std::string expandUrl(const Template& t, const Reading& r)
{
    return expand(t, r, percentEncoded);
}

std::string expandBody(const Template& t, BodyEncoding encoding, const Reading& r)
{
    switch (encoding) {
    case BodyEncoding::Json: return expand(t, r, jsonEscaped);
    case BodyEncoding::Form: return expand(t, r, percentEncoded);
    case BodyEncoding::Raw: break;
    }
    // Raw inserts the values unchanged.
    return expand(t, r, [](const std::string& s) { return s; });
}

} // namespace tavrix::publish
