// The history: every interval the suite has seen, from every download and
// evaluation and from Quirnwatch's live records, in one SQLite file apart
// from the settings store.
//
// One row per interval. Its identity is the detector and the UTC instant of
// its start. The detector's clock has no zone: each row keeps the local time
// as the detector recorded it and the UTC offset the machine's zone gave that
// local time when it was imported (see utcOffsetFor), so a change of
// daylight-saving time never makes two intervals one.
//
// Merging: an interval seen again with the same values is "known"; one that
// was not terminated and now comes complete takes the complete values
// ("completed"); any other difference is kept beside the first as a conflict
// row and counted, never written over. An import is one transaction: it
// lands whole or not at all (a full disk leaves the history as it was).
//
// A damaged file is never written to: opening reports it with what to do.
#pragma once

#include "evaluation/evaluation_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::history {

// $XDG_DATA_HOME/tavrix/history.sqlite3 (~/.local/share when unset); on
// Windows the local application-data folder's Tavrix\history.sqlite3.
std::filesystem::path defaultHistoryPath();

// Interval kinds: 0..5 as the evaluation numbers them, then the live records.
enum class Kind : int { Week = 0, Day = 1, Hour = 2, TenMinutes = 3, Minute = 4, SetTime = 5, Live = 6 };
// "week", "day", "hour", "10min", "1min", "settime", "live".
const char* kindText(Kind kind);

// One stored interval. Times are seconds since 1970-01-01 00:00: the local
// ones of the detector's clock as read (no zone), the UTC ones derived.
struct Interval {
    std::string detector;            // the six identity characters
    std::int64_t startLocal = 0;
    std::int64_t endLocal = 0;
    std::int32_t utcOffset = 0;      // seconds east of UTC
    Kind kind = Kind::Minute;
    std::uint32_t pulses = 0;
    double cps = 0.0;
    double cpm = 0.0;
    double usvh = 0.0;               // by the evaluation's calibration
    bool overflow = false;           // the report's '*'
    bool notTerminated = false;      // the report's 'x'
    bool conflict = false;           // differs from a row stored earlier
    std::string sourceFile;
    std::string dumpHash;

    std::int64_t startUtc() const { return startLocal - utcOffset; }
    std::int64_t endUtc() const { return endLocal - utcOffset; }
};

// What went wrong, in words for the user (what happened and what to do).
enum class Status {
    Ok,
    Damaged,    // not a history, or SQLite finds it broken: left untouched
    Locked,     // another program held it longer than the bounded wait
    Full,       // no space left: the import was taken back whole
    NoAccess,   // the file or its folder cannot be read or written
    Unreadable, // an input file could not be read or evaluated
    Failed,     // any other SQLite or file error
};
struct Problem {
    Status status = Status::Ok;
    std::string text;
    explicit operator bool() const { return status != Status::Ok; }
};

struct ImportSummary {
    std::size_t added = 0;       // new intervals
    std::size_t known = 0;       // already stored with the same values
    std::size_t completed = 0;   // not terminated before, complete now
    std::size_t conflicts = 0;   // stored beside a differing earlier row
};

struct ImportResult {
    ImportSummary summary;
    Problem problem;             // on a problem nothing of the import was stored
};

// What one evaluation produced: rows 1..state.IntervalCount of its table.
struct EvaluationImport {
    const evaluation::EvaluationState& state;
    std::string detector;        // the identity as the listing gives it (state.deviceIdentity)
    std::string sourceFile;      // the listing's file name
    std::string dumpHash;        // dumpHash() of the listing's bytes
};

// A hash of a listing's bytes: 16 lower-case hexadecimal digits.
std::string dumpHash(std::string_view bytes);

// One record of Quirnwatch's live feed.
struct LiveRecord {
    std::string detector;        // empty when the service does not know it
    std::chrono::system_clock::time_point end;
    std::int64_t seconds = 0;    // the time the pulses were counted over
    std::uint32_t pulses = 0;
};

// A range of UTC instants (seconds since 1970), both ends included; a
// missing end is open.
struct Range {
    std::optional<std::int64_t> fromUtc;
    std::optional<std::int64_t> toUtc;
    std::optional<std::string> detector;
};

enum class ExportFormat { Csv, JsonLines };
enum class Value { Rate, Counts, Dose };

// One pixel column of a chart: the intervals whose start falls in
// [fromUtc, toUtc), conflict rows left out.
struct Column {
    std::int64_t fromUtc = 0;
    std::int64_t toUtc = 0;
    std::size_t intervals = 0;   // 0: nothing in this column (min/mean/max 0)
    double min = 0.0;
    double mean = 0.0;
    double max = 0.0;
};

struct DetectorStats {
    std::string detector;
    std::int64_t firstUtc = 0;       // the first start
    std::int64_t lastUtc = 0;        // the last end
    std::size_t intervals = 0;
    std::size_t conflicts = 0;
    std::size_t gapsOverDay = 0;     // pauses of more than a day between intervals
    double maxUsvh = 0.0;
    std::int64_t maxUsvhAtUtc = 0;   // the start of that interval
};

class HistoryStore;
struct OpenResult {
    std::unique_ptr<HistoryStore> store;   // null on a problem
    Problem problem;
};

enum class Access {
    ReadWrite,   // creates the file and its folder when missing
    ReadOnly,    // never writes, never creates
};

class HistoryStore {
public:
    static OpenResult open(const std::filesystem::path& file, Access access = Access::ReadWrite);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& file() const;

    ImportResult importEvaluation(const EvaluationImport& evaluated);
    // A listing or dated dump: evaluated in a folder of its own (nothing is
    // written beside the file), then imported as above.
    ImportResult importFile(const std::filesystem::path& listing);
    // Rows as they are (the benchmarks and tests build them); merged by the
    // same rules.
    ImportResult importIntervals(std::span<const Interval> intervals);
    ImportResult addLiveRecords(std::span<const LiveRecord> records);

    // Rows of the range in time order: CSV with one header row, or one JSON
    // object per line; times ISO 8601 UTC.
    Problem exportRange(const Range& range, ExportFormat format, std::ostream& out);
    // The range cut into `n` equal columns, each aggregated in the database.
    // An open end takes the first or last stored interval's time.
    Problem columns(const Range& range, Value value, int n, std::vector<Column>& result);
    Problem stats(std::vector<DetectorStats>& result);

    // All rows of the range, in time order (conflict rows too).
    Problem intervals(const Range& range, std::vector<Interval>& result);

private:
    struct Impl;
    explicit HistoryStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The UTC offset (seconds east) for a local time of the detector, by the
// machine's zone as it stands at import: the zone's offset at that local
// time; in the hour a change to standard time repeats, its first pass. An
// interval that would then start before `notBeforeUtc` (the end of the
// interval before it in the same dump) takes the repeated hour's second
// pass, or else `previousOffset` (that interval's): a detector clock that
// was put back, or not put forward, with the machine's. So within one dump
// the intervals never run backwards in UTC at a change of daylight-saving
// time, and none collide. A local time the change skipped takes the offset
// before the change.
std::int32_t utcOffsetFor(std::int64_t local, std::optional<std::int64_t> notBeforeUtc = std::nullopt,
                          std::optional<std::int32_t> previousOffset = std::nullopt);

// "2026-03-29T01:00:00Z"; and back (also "yyyy-mm-dd" and
// "yyyy-mm-ddThh:mm[:ss]" with Z or a +hh:mm offset; without either, UTC).
std::string isoUtc(std::int64_t utc);
std::optional<std::int64_t> parseTime(std::string_view text);

} // namespace tavrix::history
