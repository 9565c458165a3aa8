// The upload thread: one libcurl multi handle for all targets, woken by
// offer() and stop() through curl_multi_wakeup and otherwise waiting no
// longer than the next due time or the longest wait.
#include "publish/uploads.h"

#include "platform/text.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <mutex>

namespace tavrix::publish {

// One per configured target, held through unique_ptr so its address stays fixed. config never
// changes after construction; plan, reason and noteLine are used under mutex_.
struct Uploader::Target {
    UploadTarget config;
    UploadPlan plan;
    // Set on failure only, so after a recovery it still holds the last failure's words.
    std::string reason;   // of the latest failure
    // The line report() last published. An equal new line without a plan change is not announced
    // again.
    std::string noteLine;
};

// The thread's handles; one transfer per target at most.
struct Uploader::Transfers {
    // Also published as wakeHandle_, so other threads can interrupt curl_multi_poll.
    CURLM* multi = nullptr;
    struct Flight {
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
    };
    // Sized like targets_ by start(), with a target's index as its flight's index. The index is
    // also stored as CURLOPT_PRIVATE.
    std::vector<Flight> flights;

    // Removes the easy handle from the multi before cleaning it up. The header list is freed only
    // afterwards, since the handle uses it until then. Resetting to {} makes a second call do
    // nothing.
    void end(std::size_t i)
    {
        Flight& f = flights[i];
        if (f.easy) {
            curl_multi_remove_handle(multi, f.easy);
            curl_easy_cleanup(f.easy);
        }
        curl_slist_free_all(f.headers);
        f = {};
    }
    // Flights are ended before the multi is cleaned up, so each easy handle is removed from a
    // multi that still exists.
    ~Transfers()
    {
        for (std::size_t i = 0; i < flights.size(); ++i)
            end(i);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

namespace {

// curl_global_init runs once per process. Its result is kept, so every later start() reports the
// same failure.
std::once_flag curlReady;
CURLcode curlInit = CURLE_OK;

// The response body is not needed; reading it lets the connection be kept.
std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    // Returning the full size tells libcurl every byte was taken; a smaller return would abort the
    // transfer.
    return size * count;
}

// Escapes a metrics label value: a backslash or double quote gets a backslash, and a newline
// becomes \n. So a"b becomes a\"b.
std::string labelValue(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == '\\' || c == '"')
            r += '\\';
        if (c == '\n') {
            r += "\\n";
            continue;
        }
        r += c;
    }
    return r;
}

std::string where(const UploadTarget& t)
{
    return t.name + " (" + t.host + ")";
}

// For example, name "map", host "example.org" and interval 300 give "upload map to example.org:
// every 300 s". While failing, the reason replaces the interval.
std::string noteLineOf(const UploadTarget& t, bool failing, const std::string& reason)
{
    std::string line = "upload " + t.name + " to " + t.host + ": ";
    if (failing)
        return line + "failing: " + reason;
    return line + "every " + std::to_string(t.interval.count()) + " s";
}

// A transfer of one reading to one target, set up but not yet added.
CURL* makeEasy(const UploadTarget& t, const Reading& r, const UploaderOptions& o, curl_slist*& headers)
{
    CURL* e = curl_easy_init();
    if (!e)
        return nullptr;
    // libcurl copies string options, so url may end with this function.
    const std::string url = expandUrl(t.url, r);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A target reached over https is never redirected to plain http: the
    // redirected request may carry the user's key.
    const bool secure = url.size() >= 6 && strncasecmp(url.c_str(), "https:", 6) == 0;
    // An http target may be redirected to http or https.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
    // Keeps the POST method and body on 301, 302 and 303 redirects instead of switching to GET.
    curl_easy_setopt(e, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.totalTimeout.count()));
    // No signals for timeouts, as libcurl needs when it runs on a thread of a multi-threaded
    // program.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Cleaning up never waits for a name lookup still running.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quirnwatch");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
    if (t.post) {
        const std::string body = expandBody(t.body, t.encoding, r);
        // The list is owned by the flight and freed in Transfers::end after the easy handle.
        headers = curl_slist_append(headers, ("Content-Type: " + t.contentType).c_str());
        // No wait for "100 Continue" before a larger body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        // The size is set before COPYPOSTFIELDS, so libcurl copies exactly that many bytes and the
        // local body may go.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    return e;
}

} // namespace

Uploader::Uploader(std::vector<UploadTarget> targets, watch::EventLog& events, platform::Clock& clock,
                   UploaderOptions options)
    : events_(events), clock_(clock), options_(options)
{
    for (UploadTarget& t : targets) {
        const std::string line = noteLineOf(t, false, {});
        // Copied before t is moved: the brace list evaluates its elements left to right, so
        // std::move(t) comes before UploadPlan.
        const auto interval = t.interval;
        targets_.push_back(std::make_unique<Target>(Target{std::move(t), UploadPlan(interval, options_.backoffMost), {}, line}));
    }
}

// The thread uses targets_ and transfers_, so it is joined before any member goes away.
Uploader::~Uploader()
{
    stop();
}

// Returns true without taking the new callback when the thread already runs. wakeHandle_ and
// transfers_ are set before the thread starts, since run() uses transfers_ at once and offer() may
// wake it at once.
bool Uploader::start(std::function<void()> noteChanged, std::string& error)
{
    if (thread_.joinable())
        return true;
    std::call_once(curlReady, [] { curlInit = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (curlInit != CURLE_OK) {
        error = curl_easy_strerror(curlInit);
        return false;
    }
    auto transfers = std::make_unique<Transfers>();
    transfers->multi = curl_multi_init();
    if (!transfers->multi) {
        error = "no libcurl multi handle";
        return false;
    }
    transfers->flights.resize(targets_.size());
    noteChanged_ = std::move(noteChanged);
    {
        std::lock_guard lock(mutex_);
        wakeHandle_ = transfers->multi;
    }
    transfers_ = std::move(transfers);
    // Cleared so that a start() after stop() runs the loop again.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Uploader::stop()
{
    if (!thread_.joinable())
        return;
    // Set before the wakeup, so the woken loop sees it. wakeHandle_ is cleared under the lock, so
    // offer() never wakes a multi that is about to be cleaned up.
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        curl_multi_wakeup(wakeHandle_);
        wakeHandle_ = nullptr;
    }
    thread_.join();
    // Reset only after join, since run() works on it. Its destructor ends any transfers still
    // under way.
    transfers_.reset();
}

void Uploader::offer(const Reading& r)
{
    // Every plan gets the reading, and a plan keeps only the latest one offered.
    std::lock_guard lock(mutex_);
    for (auto& t : targets_)
        t->plan.offer(r);
    // Safe from any thread; the handle stays until stop() has taken it away.
    if (wakeHandle_)
        curl_multi_wakeup(wakeHandle_);
}

// Returns the time to the earliest due target that its plan reports as waiting and not under way,
// capped by longestWait. A due time in the past gives 0. ceil turns 1.2 ms into 2 ms, so poll does
// not wake early.
std::chrono::milliseconds Uploader::nextWait() const
{
    std::lock_guard lock(mutex_);
    auto wait = options_.longestWait;
    const auto now = clock_.now();
    for (const auto& t : targets_)
        if (t->plan.waiting() && !t->plan.underWay())
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(t->plan.due() - now,
                                                                                         platform::Clock::Duration{0})));
    return wait;
}

// Starts a transfer for each target whose plan hands out a reading. A set-up failure counts as a
// failed upload, so the plan backs off. Targets that just began failing are returned rather than
// reported, because report() locks mutex_, which is held here.
std::vector<std::size_t> Uploader::startDue(Transfers& transfers)
{
    std::vector<std::size_t> failed;
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        Target& t = *targets_[i];
        auto reading = t.plan.take(now);
        if (!reading)
            continue;
        Transfers::Flight& f = transfers.flights[i];
        f.easy = makeEasy(t.config, *reading, options_, f.headers);
        // The index travels as the pointer value of CURLOPT_PRIVATE, and finishDone turns it back.
        if (!f.easy || curl_easy_setopt(f.easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(i)) != CURLE_OK ||
            curl_multi_add_handle(transfers.multi, f.easy) != CURLM_OK) {
            transfers.end(i);
            t.reason = "no transfer could be set up";
            if (t.plan.finished(false, now) == UploadPlan::Change::Failing)
                failed.push_back(i);
        }
    }
    return failed;
}

void Uploader::finishDone(Transfers& transfers)
{
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(transfers.multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        char* index = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &index);
        const auto i = reinterpret_cast<std::size_t>(index);
        long status = 0;
        // status stays 0 when no response arrived.
        curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        const CURLcode code = m->data.result;
        // The error's own words only: curl's error buffer may quote the address.
        const std::string reason = code != CURLE_OK ? std::string(curl_easy_strerror(code))
                                   : status >= 400   ? "HTTP status " + std::to_string(status)
                                                     : std::string();
        // The flight is freed before the plan is told, so the slot is empty before take() can hand
        // out the next reading.
        transfers.end(i);
        UploadPlan::Change change;
        {
            std::lock_guard lock(mutex_);
            Target& t = *targets_[i];
            // Success means no transport error and a status below 400. A 503 gives the reason
            // "HTTP status 503" and a failure.
            change = t.plan.finished(reason.empty(), clock_.now());
            if (!reason.empty())
                t.reason = reason;
        }
        // Called outside the lock, since report() locks mutex_ itself.
        report(*targets_[i], change, reason);
    }
}

// The event of a change, and the note; the lock is not held.
void Uploader::report(Target& t, UploadPlan::Change change, const std::string& reason)
{
    // Recomputes the note line under the lock. A repeated failure with the same reason changes
    // neither line nor plan, so it returns without event or callback.
    std::string line;
    {
        std::lock_guard lock(mutex_);
        line = noteLineOf(t.config, t.plan.failing(), t.reason);
        if (line == t.noteLine && change == UploadPlan::Change::None)
            return;
        t.noteLine = line;
    }
    // Only the start and end of a failing spell write an event, so a long outage gives one warning
    // and one information. The texts are converted to cp1252 for the event log.
    if (change == UploadPlan::Change::Failing)
        watch::ReportServiceEvent(events_, clock_,
                                  platform::utf8ToCp1252("Hochladen zu " + where(t.config) + " fehlgeschlagen: " + reason),
                                  watch::EventType::Warning);
    else if (change == UploadPlan::Change::Recovered)
        watch::ReportServiceEvent(events_, clock_,
                                  platform::utf8ToCp1252("Hochladen zu " + where(t.config) + " geht wieder"),
                                  watch::EventType::Information);
    // Runs on the upload thread, without mutex_ held.
    if (noteChanged_)
        noteChanged_();
}

void Uploader::run()
{
    // Each pass starts due uploads, drives the transfers and collects finished ones. It then polls
    // until a socket is ready, the next due time passes, or offer() or stop() wakes it.
    Transfers& transfers = *transfers_;
    while (!stopping_) {
        for (std::size_t i : startDue(transfers))
            report(*targets_[i], UploadPlan::Change::Failing, targets_[i]->reason);
        int running = 0;
        curl_multi_perform(transfers.multi, &running);
        finishDone(transfers);
        // Checked again so that stop() is not delayed by a poll.
        if (stopping_)
            break;
        curl_multi_poll(transfers.multi, nullptr, 0, static_cast<int>(nextWait().count()), nullptr);
        curl_multi_perform(transfers.multi, &running);
        finishDone(transfers);
    }
}

std::string Uploader::metricsText() const
{
    std::lock_guard lock(mutex_);
    // With no targets the text is empty, so no empty metric families are written.
    if (targets_.empty())
        return {};
    std::string out;
    struct Family { const char* name; const char* type; const char* help; };
    const Family families[] = {
        {"quirnwatch_uploads_total", "counter", "Readings uploaded to the target since the start."},
        {"quirnwatch_upload_failures_total", "counter", "Failed uploads to the target since the start."},
        {"quirnwatch_upload_failing", "gauge", "1 while the target's uploads fail."},
    };
    // Writes three families, each with its HELP and TYPE lines and then one sample per target,
    // such as quirnwatch_uploads_total{target="map"} 12.
    for (int family = 0; family < 3; ++family) {
        const Family& f = families[family];
        out += std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
        for (const auto& t : targets_) {
            const UploadPlan& p = t->plan;
            const std::uint64_t v = family == 0 ? p.uploads() : family == 1 ? p.failures() : (p.failing() ? 1u : 0u);
            out += std::string(f.name) + "{target=\"" + labelValue(t->config.name) + "\"} " + std::to_string(v) + "\n";
        }
    }
    return out;
}

std::vector<std::string> Uploader::noteLines() const
{
    // Copied under the lock, since report() replaces the lines on the upload thread.
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& t : targets_)
        lines.push_back(t->noteLine);
    return lines;
}

} // namespace tavrix::publish
