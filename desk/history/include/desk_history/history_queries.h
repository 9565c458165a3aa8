// What the History window asks of the history, each on its own connection
// so that it can run on the window's background thread: the columns of a
// chart, and the export of a range into a file. No Qt.
#pragma once

#include "history/history_store.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::desk_history {

// The columns of one chart, or why there are none.
struct ChartAnswer {
    enum class State {
        Ready,     // `columns` hold the range (possibly all empty)
        Missing,   // no history file yet
        Problem,   // damaged, locked, unreadable: `text` says what to do
    };
    State state = State::Ready;
    std::string text;
    std::vector<history::Column> columns;
};

// The window's words for a history that does not exist yet.
std::string missingHistoryText(const std::filesystem::path& file);

// The range cut into `columns` columns of `value`, aggregated by the store.
// Opens the history for reading only: a damaged file stays as it is.
ChartAnswer queryColumns(const std::filesystem::path& historyFile, const history::Range& range,
                         history::Value value, int columns);

// How an export ended: `error` empty when the file was written whole.
struct ExportOutcome {
    std::string error;
    bool written() const { return error.empty(); }
};

// The format a chosen file name asks for: JSON lines for ".jsonl" and
// ".json" (any case), CSV for everything else.
history::ExportFormat exportFormatFor(const std::filesystem::path& target);

// Writes the range into `target` through an exclusive temporary file in its
// folder, checked at every write and through its sync and close, then
// renamed over it; on any failure the earlier file (or none) stays.
ExportOutcome exportHistory(const std::filesystem::path& historyFile, const history::Range& range,
                            history::ExportFormat format, const std::filesystem::path& target);

} // namespace tavrix::desk_history
