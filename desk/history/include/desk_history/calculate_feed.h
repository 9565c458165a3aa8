// Quirndesk's feed of the history: every successful Calculate adds its
// intervals, and the status line then says how many were new.
//
// The import runs on a thread of its own (a history held by Quirnwatch's
// writes waits there, not in the window). A history that is damaged, locked
// or on a full disk never fails the Calculate: the one status text of that
// Calculate says what happened and what to do, no box stops the user.
// The store value "Calculate" under \SOFTWARE\TAVRIX\HISTORY (default 1)
// turns the feed off; it is read at every Calculate.
#pragma once

#include "desk_history/background_jobs.h"
#include "evaluation/evaluation_state.h"
#include "history/history_store.h"
#include "platform/registry.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tavrix::desk_history {

// What one feed said: "History: 12 new intervals, 30 already known." and
// the completed and conflicting ones when there are any; or why nothing
// was added.
std::string feedStatusText(const history::ImportResult& result);

class CalculateFeed {
public:
    // `registry` may be null: the feed is on.
    CalculateFeed(std::filesystem::path historyFile, platform::Registry* registry);

    // Where the status text goes (the main window's status line).
    std::function<void(const std::string&)> onStatus;
    // After an import that stored something (a History window shows it).
    std::function<void()> onImported;

    // The evaluation just made, from the listing `listing` (its bytes give
    // the rows' hash) named `sourceFile`. Copies what it needs; returns at
    // once. False when the store value turns the feed off.
    bool add(const evaluation::EvaluationState& state, const std::string& sourceFile,
             const std::filesystem::path& listing);

    // Whether the store value lets Calculate feed the history.
    bool enabled() const;
    // An import is still running or its status not yet shown.
    bool busy() const { return jobs_.busy(); }
    const std::filesystem::path& historyFile() const { return historyFile_; }

private:
    std::filesystem::path historyFile_;
    platform::Registry* registry_ = nullptr;
    BackgroundJobs jobs_;
};

} // namespace tavrix::desk_history
