/*
 * Feeds each Calculate's evaluation into the history store on a background thread and turns the
 * outcome into one status text. add checks the store setting, copies the state and hashes the
 * listing's bytes on the calling thread, then posts a job that opens the store and imports. The
 * answer comes back on the GUI thread, where onStatus gets the text and onImported is called only
 * when something was stored. Both a reported problem and a thrown exception end as an ImportResult
 * carrying a problem.
 */
#include "desk_history/calculate_feed.h"

#include "history/history_settings.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace tavrix::desk_history {

namespace {

// Zero also takes the plural: 0 gives "0 new intervals", 1 gives "1 new interval".
std::string count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The listing's bytes for its hash; empty when it cannot be read (the rows
// then carry the hash of nothing, and still merge by detector and time).
std::string readListing(const std::filesystem::path& listing)
{
    // An unopenable file leaves the stream failed, so the iterators meet at once and the result is
    // empty.
    std::ifstream in(listing, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string feedStatusText(const history::ImportResult& result)
{
    if (result.problem)
        return "History not updated: " + result.problem.text;
    const history::ImportSummary& s = result.summary;
    // With 12 added, 30 known and nothing else: "History: 12 new intervals, 30 already known."
    std::string text = "History: " + count(s.added, "new interval", "new intervals") + ", "
                       + std::to_string(s.known) + " already known";
    if (s.completed > 0)
        text += ", " + std::to_string(s.completed) + " completed";
    if (s.conflicts > 0)
        text += ", " + count(s.conflicts, "conflict kept beside the earlier values",
                             "conflicts kept beside the earlier values");
    return text + ".";
}

CalculateFeed::CalculateFeed(std::filesystem::path historyFile, platform::Registry* registry)
    : historyFile_(std::move(historyFile)), registry_(registry)
{
}

bool CalculateFeed::enabled() const
{
    // A null registry means on; otherwise the setting is read afresh at every call.
    return !registry_ || history::readHistorySettings(*registry_).calculate;
}

bool CalculateFeed::add(const evaluation::EvaluationState& state, const std::string& sourceFile,
                        const std::filesystem::path& listing)
{
    if (!enabled())
        return false;
    // The thread works on a copy: the window's state moves on with the next
    // evaluation while the import runs.
    auto copy = std::make_shared<evaluation::EvaluationState>(state);
    // The whole listing is read synchronously here, before the job is posted.
    const std::string hash = history::dumpHash(readListing(listing));
    // A copy, so the job reads no member of the feed from the worker thread.
    const std::filesystem::path file = historyFile_;
    jobs_.post<history::ImportResult>(
        [copy, sourceFile, hash, file] {
            try {
                history::OpenResult opened = history::HistoryStore::open(file);
                if (!opened.store)
                    return history::ImportResult{{}, opened.problem};
                return opened.store->importEvaluation(
                    history::EvaluationImport{*copy, copy->deviceIdentity, sourceFile, hash});
            } catch (const std::exception& e) {
                // Any exception from opening or importing becomes a Failed problem carrying its
                // message.
                return history::ImportResult{{}, history::Problem{history::Status::Failed, e.what()}};
            }
        },
        [this](history::ImportResult result) {
            if (onStatus)
                onStatus(feedStatusText(result));
            const history::ImportSummary& s = result.summary;
            // An import that found only known intervals does not trigger onImported.
            if (!result.problem && s.added + s.completed + s.conflicts > 0 && onImported)
                onImported();
        });
    // True means the import was posted, not that it succeeded.
    return true;
}

} // namespace tavrix::desk_history
