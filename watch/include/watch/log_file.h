// Quirnwatch's log files: a text log of twelve lines per record, or a CSV
// log with a header line once; CR LF line ends, Windows-1252 bytes.
//
// A record's entry lands whole or not at all: a write that fails or comes up
// short is cut back to the file's length before it, so a full disk never
// leaves half a row for the next one to be glued onto. The file is opened
// for appending only where the path itself names it: never through a
// symbolic link (the link is refused, and a dangling one never creates its
// target), and only as a regular file.
#pragma once

#include "watch/exchange_key.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrix::watch {

// The twelve lines of one record in the text log.
std::string textLogEntry(const ExchangeValues& v);
// The CSV header line and one record's row.
std::string csvLogHeader();
std::string csvLogRow(const ExchangeValues& v);

// How an append ended.
enum class AppendResult { Written, NotOpened, Failed };

// One entry for a log file: the file, and for the CSV log the header that
// goes first into an empty file.
struct LogEntry {
    std::filesystem::path file;
    std::string header;
    std::string bytes;
};

// The entry of one record as REQ_LOGFILETYPE chooses: "0..." the text log at
// REQ_LOGFILEPATH, "1..." the CSV log at REQ_LOGFILEPATH + ".csv"; false for
// anything else (the empty text too): no log.
bool logEntryFor(const ExchangeValues& v, LogEntry& entry);

// Appends the first `count` entries (all of the same file) in one opening,
// each whole or not at all, and syncs them: how many were written and how
// it ended (`error` the errno of the failure; entries written before a
// failed sync count as not written and are cut off again). The file is
// created with mode 0644 (less the umask) when missing; an entry's header
// goes first when the file is empty.
struct AppendOutcome {
    AppendResult result = AppendResult::Written;
    std::size_t written = 0;
    int error = 0;
};
AppendOutcome appendEntries(const std::deque<LogEntry>& entries, std::size_t count);

// Appends `bytes` to `file` as one entry.
AppendResult appendToFile(const std::filesystem::path& file, std::string_view bytes);

// The log of one accepted record, written at once; nothing kept when it
// cannot be (NotOpened also when there is no log).
AppendResult AppendLogFile(const ExchangeValues& v);

// Why a log path is unusable before anything is written: it must be
// absolute, its folder must exist, and the path must not be a folder.
enum class LogPathProblem { None, Relative, NoFolder, IsFolder };
// The problem of the log REQ_LOGFILETYPE chooses; None when it chooses none.
// `file` is the log file's name as the key gives it (Windows-1252).
LogPathProblem checkLogPath(const ExchangeValues& v, std::string& file);

// The service's log: entries that cannot be written are held, in order, and
// written before the next record's once the file takes writes again. At
// most kHeldLimit are held; beyond that the oldest are dropped and counted.
class LogWriter {
public:
    static constexpr std::size_t kHeldLimit = 8640;   // a day of 10-second records

    explicit LogWriter(std::size_t heldLimit = kHeldLimit) : limit_(heldLimit) {}

    // The entry of one accepted record, after those held; the outcome of
    // the attempt (Written when there is no log and nothing held).
    AppendResult AppendLogFile(const ExchangeValues& v);

    // Whether the last attempt failed; its errno and file.
    bool failing() const { return failing_; }
    int error() const { return error_; }
    const std::filesystem::path& file() const { return file_; }
    std::size_t held() const { return held_.size(); }
    // Dropped since writing last worked; cleared by takeDropped().
    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t takeDropped();
    // Held entries written by the last attempt that were older than its record.
    std::size_t caughtUp() const { return caughtUp_; }

private:
    AppendResult flush();

    std::size_t limit_;
    std::deque<LogEntry> held_;
    std::uint64_t dropped_ = 0;
    std::size_t caughtUp_ = 0;
    bool failing_ = false;
    int error_ = 0;
    std::filesystem::path file_;
};

} // namespace tavrix::watch
