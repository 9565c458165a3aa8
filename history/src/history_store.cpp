// The history store: opening with its checks, the schema, and the imports
// with their merging rules.
#include "store_impl.h"

#include "history_time.h"

#include "evaluation/calibration.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace tavrix::history {

using detail::exec;
using detail::Statement;

// sqlite3_close_v2 defers the close until every statement is finalized, and does nothing for a
// null handle.
HistoryStore::Impl::~Impl()
{
    sqlite3_close_v2(db);
}

namespace detail {

Problem problemOf(int rc, const std::filesystem::path& file, const char* doing)
{
    // Extended result codes, switched on by open, carry the primary code in their low byte, so
    // SQLITE_BUSY_SNAPSHOT reduces to SQLITE_BUSY.
    const int primary = rc & 0xff;
    const std::string name = file.string();
    switch (primary) {
    // Success, a finished statement and a stepping statement all mean no problem, so callers can
    // pass a step's result straight in.
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return {};
    case SQLITE_FULL:
        return {Status::Full, "The history " + name + " could not be written while " + doing
                                  + ": the disk is full. Nothing of it was stored; free some space and try again."};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {Status::Locked, "The history " + name + " stayed locked by another program while " + doing
                                    + ". Nothing was changed; try again in a moment."};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {Status::Damaged, "The history " + name
                                     + " is damaged and was left as it is. Move it aside (or put back a copy "
                                       "from a backup); a new history is started at the next import, and the "
                                       "dumps can be imported again with \"quirn history import\"."};
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return {Status::NoAccess, "The history " + name + " cannot be written while " + doing
                                      + ": " + sqlite3_errstr(rc) + ". Check the permissions of the file and its folder."};
    default:
        return {Status::Failed,
                "The history " + name + " failed while " + doing + ": " + sqlite3_errstr(rc) + "."};
    }
}

void bindRange(Statement& st, const Range& range)
{
    // An open end becomes the extreme int64 value so the inclusive bounds let every start through,
    // and a NULL ?3 makes the detector test always true.
    st.bind(1, range.fromUtc.value_or(INT64_MIN));
    st.bind(2, range.toUtc.value_or(INT64_MAX));
    if (range.detector)
        st.bind(3, std::string_view(*range.detector));
    else
        st.bindNull(3);
}

} // namespace detail

namespace {

// How long a connection waits for another's lock before SQLITE_BUSY, which problemOf reports as
// Locked.
constexpr int kBusyTimeoutMs = 5000;

// IF NOT EXISTS lets the schema run on a file that already has it. Sources are unique by file and
// hash, so a dump imported again reuses its id.
constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS sources("
    "  id INTEGER PRIMARY KEY,"
    "  file TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  imported_utc INTEGER NOT NULL,"
    "  UNIQUE(file, hash));"
    // revision 0 is the interval as first stored; 1, 2, ... differing values
    // for the same detector and start, kept as conflicts.
    "CREATE TABLE IF NOT EXISTS intervals("
    "  detector TEXT NOT NULL,"
    "  start_utc INTEGER NOT NULL,"
    "  revision INTEGER NOT NULL,"
    "  end_utc INTEGER NOT NULL,"
    "  utc_offset INTEGER NOT NULL,"
    "  kind INTEGER NOT NULL,"
    "  pulses INTEGER NOT NULL,"
    "  cps REAL NOT NULL,"
    "  cpm REAL NOT NULL,"
    "  usvh REAL NOT NULL,"
    "  marks INTEGER NOT NULL,"
    "  source INTEGER NOT NULL,"
    // Kept in time order: ranges are read straight off the table, and a
    // download appends at its end.
    "  PRIMARY KEY(start_utc, detector, revision)) WITHOUT ROWID;"
    // Per detector and UTC hour, the aggregates of the rows of revision 0:
    // long ranges are charted from these.
    "CREATE TABLE IF NOT EXISTS hours("
    "  detector TEXT NOT NULL,"
    "  hour INTEGER NOT NULL,"
    "  n INTEGER NOT NULL,"
    "  cps_min REAL, cps_sum REAL, cps_max REAL,"
    "  pulses_min REAL, pulses_sum REAL, pulses_max REAL,"
    "  usvh_min REAL, usvh_sum REAL, usvh_max REAL,"
    "  PRIMARY KEY(hour, detector)) WITHOUT ROWID;";

// Whether `file` exists as something other than a regular file.
bool namesNoFile(const std::filesystem::path& file)
{
    // A failing stat, as for a missing file, gives false, so only an existing directory or other
    // non-regular entry is refused.
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The log and index files beside a database, and whether they were there.
struct CompanionFiles {
    std::filesystem::path wal, shm;
    // Recorded before the open, so removeMade deletes only what this opening made.
    bool hadWal, hadShm;
    explicit CompanionFiles(const std::filesystem::path& file)
        : wal(file.string() + "-wal"), shm(file.string() + "-shm"), hadWal(exists(wal)), hadShm(exists(shm))
    {
    }
    static bool exists(const std::filesystem::path& p)
    {
        std::error_code ec;
        return std::filesystem::exists(p, ec);
    }
    // Removes the ones this opening made, when the log holds nothing.
    void removeMade() const
    {
        std::error_code ec;
        // An earlier log, or a log that now holds data, is left alone; the index goes only when
        // it, too, was made by this opening.
        if (hadWal || (exists(wal) && std::filesystem::file_size(wal, ec) != 0))
            return;
        // Removal errors are swallowed through ec.
        std::filesystem::remove(wal, ec);
        if (!hadShm)
            std::filesystem::remove(shm, ec);
    }
};

// Returns SQLITE_OK with value set when the statement yields a row, and otherwise the step's code,
// so a statement without a row returns SQLITE_DONE and counts as an error.
int pragmaInt(sqlite3* db, const char* sql, int& value)
{
    Statement st(db, sql);
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        value = static_cast<int>(st.integer(0));
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Checks an opened file without writing to it: SQLITE_OK when it is a
// history or has no tables yet (`empty`), SQLITE_NOTADB when it is another
// database, SQLite's error otherwise.
int checkFile(sqlite3* db, bool& empty, int& version)
{
    int tables = 0, appId = 0;
    // Each helper returns 0 on success, so any non-zero code leaves at once.
    if (int rc = pragmaInt(db, "SELECT count(*) FROM sqlite_master", tables))
        return rc;
    if (int rc = pragmaInt(db, "PRAGMA application_id", appId))
        return rc;
    if (int rc = pragmaInt(db, "PRAGMA user_version", version))
        return rc;
    // A freshly made file has no tables, so its application_id is not checked.
    empty = tables == 0;
    // Any other file with tables must carry kApplicationId, or it is treated as not a history.
    if (!empty && appId != kApplicationId)
        return SQLITE_NOTADB;
    return SQLITE_OK;
}

int createSchema(sqlite3* db)
{
    // BEGIN IMMEDIATE takes the write lock at once. The tables and the application_id and
    // user_version marks land in one transaction, so a failure leaves none of them.
    int rc = exec(db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK)
        rc = exec(db, kCreateSchema);
    if (rc == SQLITE_OK) {
        const std::string marks = "PRAGMA application_id=" + std::to_string(kApplicationId)
                                + ";PRAGMA user_version=" + std::to_string(kSchemaVersion);
        rc = exec(db, marks.c_str());
    }
    if (rc == SQLITE_OK)
        rc = exec(db, "COMMIT");
    // ROLLBACK is tried even when BEGIN itself failed, and its result is ignored.
    if (rc != SQLITE_OK)
        exec(db, "ROLLBACK");
    return rc;
}

} // namespace

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HistoryStore::~HistoryStore() = default;

const std::filesystem::path& HistoryStore::file() const
{
    return impl_->file;
}

// Opens or creates the store, refusing anything that is not a history before writing to it. On
// failure, the OpenResult holds no store and a problem.
OpenResult HistoryStore::open(const std::filesystem::path& file, Access access)
{
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->readOnly = access == Access::ReadOnly;
    // A directory or device at the path is reported as not a history, just like a foreign
    // database.
    if (namesNoFile(file))
        return {nullptr, detail::problemOf(SQLITE_NOTADB, file, "opening it")};
    std::error_code ec;
    // Read-only access never creates a file, so a missing one is reported here instead of by
    // SQLite.
    if (impl->readOnly && !std::filesystem::exists(file, ec))
        return {nullptr, {Status::NoAccess, "There is no history yet at " + file.string()
                                                + ": it is made by the first download, evaluation or import."}};
    // Errors in creating the folder are ignored; a failing open reports them.
    if (!impl->readOnly && file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);

    // Reading a file in WAL mode makes its log and index files; they are
    // taken away again when the file turns out to be no history.
    const CompanionFiles companions(file);
    const int flags = impl->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX opens in multi-thread mode, so the connection must not be used from two threads at
    // once.
    int rc = sqlite3_open_v2(file.c_str(), &impl->db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(impl->db, 1);
        sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
        // A read-write open can still end up read-only, for example on a write-protected file, and
        // is then refused as SQLITE_READONLY.
        if (!impl->readOnly && sqlite3_db_readonly(impl->db, "main") == 1)
            rc = SQLITE_READONLY;
    }
    // Nothing is written before the file is known to be a history.
    bool empty = false;
    int version = 0;
    if (rc == SQLITE_OK)
        rc = checkFile(impl->db, empty, version);
    // A newer schema version is refused for reading and writing alike.
    if (rc == SQLITE_OK && version > kSchemaVersion)
        return {nullptr, {Status::Failed, "The history " + file.string()
                                              + " was written by a newer version of the suite; this one leaves "
                                                "it as it is."}};
    if (rc == SQLITE_OK && empty && impl->readOnly)
        return {nullptr, {Status::NoAccess, "The history " + file.string() + " is empty."}};
    if (rc == SQLITE_OK && !impl->readOnly) {
        // Only writers switch to WAL with NORMAL sync, and only after the file passed checkFile.
        // The negative cache_size below asks for 32768 KiB of page cache.
        rc = exec(impl->db, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK)
            rc = exec(impl->db, "PRAGMA synchronous=NORMAL");
        // A month of minutes touches some thousand pages: they stay in memory
        // until the commit instead of spilling to the log half-way.
        if (rc == SQLITE_OK)
            rc = exec(impl->db, "PRAGMA cache_size=-32768");
        if (rc == SQLITE_OK && empty)
            rc = createSchema(impl->db);
        // A file that had no tables and has just been given its schema is narrowed to owner read
        // and write; a chmod failure is ignored.
        if (rc == SQLITE_OK && empty)
            ::chmod(file.c_str(), 0600);
    }
    if (rc != SQLITE_OK) {
        // The connection is closed first, so the companion files are no longer held open when
        // removeMade checks them.
        impl.reset();
        // Companions are removed only when the file proved to be no history, or damaged.
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
            companions.removeMade();
        return {nullptr, detail::problemOf(rc, file, "opening it")};
    }
    return {std::unique_ptr<HistoryStore>(new HistoryStore(std::move(impl))), {}};
}

namespace {

bool closeEnough(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

// The stored values that sameValues compares, read by Merger::stored in select_'s column order.
struct StoredRow {
    std::int64_t revision = 0;
    std::int64_t endUtc = 0;
    int kind = 0;
    std::int64_t pulses = 0;
    double cps = 0.0, usvh = 0.0;
    int marks = 0;
};

// Packs the two flags into the bits of the marks column, which forEachRow unpacks.
int marksOf(const Interval& in)
{
    return (in.overflow ? kMarkOverflow : 0) | (in.notTerminated ? kMarkNotTerminated : 0);
}

// End, kind, pulses and flags must match exactly, and rate and dose within closeEnough; cpm and
// the UTC offset are not compared.
bool sameValues(const StoredRow& row, const Interval& in)
{
    return row.endUtc == in.endUtc() && row.kind == static_cast<int>(in.kind)
        && row.pulses == static_cast<std::int64_t>(in.pulses) && row.marks == marksOf(in)
        && closeEnough(row.cps, in.cps) && closeEnough(row.usvh, in.usvh);
}

// One import's statements and its merging, inside the caller's transaction.
class Merger {
public:
    // Prepares the three statements once per source; errors surface only through prepared(), which
    // must be checked before merge.
    Merger(sqlite3* db, std::int64_t source)
        : db_(db), source_(source),
          insert_(db, "INSERT INTO intervals(detector, start_utc, revision, end_utc, utc_offset, kind, pulses, cps, "
                      "cpm, usvh, marks, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                      "ON CONFLICT DO NOTHING"),
          select_(db, "SELECT revision, end_utc, kind, pulses, cps, usvh, marks FROM intervals "
                      "WHERE detector = ?1 AND start_utc = ?2 ORDER BY revision"),
          update_(db, "UPDATE intervals SET end_utc = ?4, utc_offset = ?5, kind = ?6, pulses = ?7, cps = ?8, "
                      "cpm = ?9, usvh = ?10, marks = ?11, source = ?12 "
                      "WHERE detector = ?1 AND start_utc = ?2 AND revision = ?3")
    {
    }

    // Returns the first preparation error among the three statements.
    int prepared() const
    {
        for (const Statement* st : {&insert_, &select_, &update_})
            if (st->prepared() != SQLITE_OK)
                return st->prepared();
        return SQLITE_OK;
    }

    // Decides how a row joins the stored rows of its detector and start, and counts the outcome in
    // summary: new, already known, completing an open interval, or a conflict.
    int merge(const Interval& in, ImportSummary& summary)
    {
        // Revision 0 is tried first; ON CONFLICT DO NOTHING makes sqlite3_changes 1 only when no
        // row had this detector and start.
        int rc = write(insert_, in, 0);
        if (rc != SQLITE_OK)
            return rc;
        if (sqlite3_changes(db_) == 1) {
            ++summary.added;
            touch(in);
            return SQLITE_OK;
        }
        std::vector<StoredRow> rows;
        // A conflicting insert with no stored row would contradict the key, so stored reports that
        // case as SQLITE_CORRUPT.
        if ((rc = stored(in, rows)) != SQLITE_OK)
            return rc;
        const StoredRow& first = rows.front();
        // Matching any stored revision, not only the first, counts as known, so importing a
        // conflict again adds nothing.
        if (std::any_of(rows.begin(), rows.end(), [&](const StoredRow& r) { return sameValues(r, in); })) {
            ++summary.known;
            return SQLITE_OK;
        }
        // A revision 0 marked as not terminated was stored while it was still running.
        const bool firstOpen = (first.marks & kMarkNotTerminated) != 0;
        if (firstOpen && (!in.notTerminated || in.endUtc() > first.endUtc)) {
            // The interval was still running at the earlier download.
            ++summary.completed;
            // The update rewrites revision 0 in place, and its hour is queued because the hours
            // table sums revision 0.
            touch(in);
            return write(update_, in, 0);
        }
        if (in.notTerminated && !firstOpen) {
            ++summary.known;   // the complete interval is stored already
            return SQLITE_OK;
        }
        // Anything else, including two open versions where the new one ends no later, becomes the
        // next revision after the highest stored. Conflicts are not touched, since the hours leave
        // them out.
        ++summary.conflicts;
        return write(insert_, in, rows.back().revision + 1);
    }

    // Recomputes the hourly aggregates of the hours the import touched.
    int refreshHours()
    {
        // For each detector, every hour from the first to the last touched one is cleared and
        // rebuilt, including untouched hours between them; an hour left without revision 0 rows
        // gets no row.
        Statement clear(db_, "DELETE FROM hours WHERE detector = ?1 AND hour BETWEEN ?2 AND ?3");
        // start_utc / 3600 gives the hour number, so 7300 gives 2, the same hour that touch
        // records.
        Statement fill(db_,
                       "INSERT INTO hours SELECT detector, start_utc / 3600, count(*), "
                       "min(cps), sum(cps), max(cps), min(pulses), sum(pulses), max(pulses), "
                       "min(usvh), sum(usvh), max(usvh) FROM intervals "
                       "WHERE detector = ?1 AND revision = 0 AND start_utc >= ?2 * 3600 AND start_utc < (?3 + 1) * 3600 "
                       "GROUP BY start_utc / 3600");
        for (const auto& [detector, span] : touched_) {
            for (Statement* st : {&clear, &fill}) {
                st->reset();
                st->bind(1, std::string_view(detector));
                st->bind(2, span.first);
                st->bind(3, span.second);
                // Both statements change rows and yield none, so anything other than SQLITE_DONE
                // is an error.
                if (const int rc = st->step(); rc != SQLITE_DONE)
                    return rc;
            }
        }
        return SQLITE_OK;
    }

private:
    // Binds all twelve values by number, so one routine serves insert_ and update_: ?1 to ?3 pick
    // the key and ?4 to ?12 carry the values.
    int write(Statement& st, const Interval& in, std::int64_t revision)
    {
        st.reset();
        st.bind(1, std::string_view(in.detector));
        st.bind(2, in.startUtc());
        st.bind(3, revision);
        st.bind(4, in.endUtc());
        st.bind(5, static_cast<std::int64_t>(in.utcOffset));
        st.bind(6, static_cast<std::int64_t>(in.kind));
        st.bind(7, static_cast<std::int64_t>(in.pulses));
        st.bind(8, in.cps);
        st.bind(9, in.cpm);
        st.bind(10, in.usvh);
        st.bind(11, static_cast<std::int64_t>(marksOf(in)));
        st.bind(12, source_);
        const int rc = st.step();
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Appends every revision of the row's detector and start in ascending order, so front is
    // revision 0 and back is the highest.
    int stored(const Interval& in, std::vector<StoredRow>& rows)
    {
        select_.reset();
        select_.bind(1, std::string_view(in.detector));
        select_.bind(2, in.startUtc());
        int rc;
        while ((rc = select_.step()) == SQLITE_ROW)
            rows.push_back({select_.integer(0), select_.integer(1), static_cast<int>(select_.integer(2)),
                            select_.integer(3), select_.real(4), select_.real(5), static_cast<int>(select_.integer(6))});
        if (rc != SQLITE_DONE)
            return rc;
        return rows.empty() ? SQLITE_CORRUPT : SQLITE_OK;
    }

    // Widens the detector's hour span to include the row's start hour, so hours 5 then 3 give [3,
    // 5].
    void touch(const Interval& in)
    {
        const std::int64_t hour = in.startUtc() / 3600;
        // Rows come in runs of one detector: the last one's span first.
        if (last_ == touched_.end() || last_->first != in.detector)
            last_ = touched_.try_emplace(in.detector, hour, hour).first;
        last_->second.first = std::min(last_->second.first, hour);
        last_->second.second = std::max(last_->second.second, hour);
    }

    sqlite3* db_;
    std::int64_t source_;
    Statement insert_, select_, update_;
    using Spans = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;
    // Hour spans per detector for refreshHours, kept per Merger and so per source.
    Spans touched_;
    // Declared after touched_, so it is initialized from a map that already exists.
    Spans::iterator last_ = touched_.end();
};

// The source row of an import; its id in `id`.
int sourceId(sqlite3* db, std::string_view file, std::string_view hash, std::int64_t& id)
{
    // Insert-or-ignore keeps the first import time of a known file and hash, and the select then
    // finds the id either way.
    Statement insert(db, "INSERT INTO sources(file, hash, imported_utc) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING");
    insert.bind(1, file);
    insert.bind(2, hash);
    insert.bind(3, static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count()));
    if (const int rc = insert.step(); rc != SQLITE_DONE)
        return rc;
    Statement select(db, "SELECT id FROM sources WHERE file = ?1 AND hash = ?2");
    select.bind(1, file);
    select.bind(2, hash);
    const int rc = select.step();
    // A missing row right after the insert counts as damage.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    id = select.integer(0);
    return SQLITE_OK;
}

} // namespace

// Merges all intervals in one write transaction. On any error everything is rolled back and the
// summary zeroed, so an import is all or nothing.
ImportResult HistoryStore::importIntervals(std::span<const Interval> intervals)
{
    ImportResult result;
    // A read-only store answers as if SQLite had refused the write, without touching the file.
    if (impl_->readOnly) {
        result.problem = detail::problemOf(SQLITE_READONLY, impl_->file, "importing");
        return result;
    }
    sqlite3* db = impl_->db;
    // BEGIN IMMEDIATE takes the write lock before any read, so another writer makes it wait up to
    // the busy timeout rather than fail partway through.
    int rc = exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
        result.problem = detail::problemOf(rc, impl_->file, "importing");
        return result;
    }
    // Each source once; rows name theirs by number.
    std::map<std::pair<std::string, std::string>, std::int64_t> sources;
    std::unique_ptr<Merger> merger;
    // -1 matches no id that sourceId inserts, so the first row always builds a Merger.
    std::int64_t currentSource = -1;
    const Interval* previous = nullptr;
    for (const Interval& in : intervals) {
        // Rows come in runs of one source: only a change is looked up.
        if (!previous || previous->sourceFile != in.sourceFile || previous->dumpHash != in.dumpHash) {
            // A pair seen before keeps its id; only a new pair goes to the database.
            auto [it, fresh] = sources.try_emplace({in.sourceFile, in.dumpHash}, 0);
            if (fresh && (rc = sourceId(db, in.sourceFile, in.dumpHash, it->second)) != SQLITE_OK)
                break;
            // A new source first refreshes the hour aggregates of the old Merger before replacing
            // it, because each Merger keeps its own touched hours.
            if (it->second != currentSource) {
                if (merger && (rc = merger->refreshHours()) != SQLITE_OK)
                    break;
                currentSource = it->second;
                merger = std::make_unique<Merger>(db, currentSource);
                if ((rc = merger->prepared()) != SQLITE_OK)
                    break;
            }
        }
        // Points into the span, which outlives the loop.
        previous = &in;
        if ((rc = merger->merge(in, result.summary)) != SQLITE_OK)
            break;
    }
    // An empty span leaves merger null and commits an empty transaction.
    if (rc == SQLITE_OK && merger)
        rc = merger->refreshHours();
    // The Merger and its statements are released before the transaction ends.
    merger.reset();
    if (rc == SQLITE_OK)
        rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
        exec(db, "ROLLBACK");
        // Zeroed because none of the counted rows remain.
        result.summary = {};
        result.problem = detail::problemOf(rc, impl_->file, "importing");
    }
    return result;
}

namespace {

// Seconds since 1970 of a date-time value (days since 30 December 1899).
std::int64_t secondsOfDays(double days)
{
    // 25569 is the day count from 30 December 1899 to 1 January 1970, so 25569.5 gives 43200, noon
    // of that day; llround picks the nearest second.
    return static_cast<std::int64_t>(std::llround((days - 25569.0) * 86400.0));
}

} // namespace

// Turns an evaluation's interval table into rows for importIntervals, working out each row's UTC
// offset from its local times.
ImportResult HistoryStore::importEvaluation(const EvaluationImport& evaluated)
{
    std::vector<Interval> rows;
    const auto& table = evaluated.state.IntervalTable;
    // Entries are read from index 1 to count, bounded by both IntervalCount and the table's last
    // index; index 0 is never read.
    const int count = std::min<int>(evaluated.state.IntervalCount, static_cast<int>(table.size()) - 1);
    rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // rules, the previous end and the previous offset carry from row to row, so offsetFor sees the
    // row before each one.
    detail::OffsetRules rules;
    std::optional<std::int64_t> previousEnd;
    std::optional<std::int32_t> previousOffset;
    for (int i = 1; i <= count; ++i) {
        const evaluation::IntervalRecord& r = table[static_cast<std::size_t>(i)];
        // A row the walk did not fill, or one before any time record.
        if (r.Range < 0 || r.Range > evaluation::kKindBroken || r.From < 1.0 || r.To < r.From)
            continue;
        Interval in;
        in.detector = evaluated.detector;
        in.startLocal = secondsOfDays(r.From);
        in.endLocal = secondsOfDays(r.To);
        in.utcOffset = rules.offsetFor(in.startLocal, previousEnd, previousOffset);
        // Range holds the kind, checked above to lie between 0 and kKindBroken.
        in.kind = static_cast<Kind>(r.Range);
        in.pulses = r.Pulses;
        in.cps = r.Rate;
        // cpm is derived from the rate, not read from the record.
        in.cpm = static_cast<double>(r.Rate) * 60.0;
        in.usvh = r.Dose;
        // The flag '*' marks an overflow and 'x' an unterminated interval; any other flag leaves
        // both false.
        in.overflow = r.Flag == '*';
        in.notTerminated = r.Flag == 'x';
        in.sourceFile = evaluated.sourceFile;
        in.dumpHash = evaluated.dumpHash;
        previousEnd = in.endUtc();
        previousOffset = in.utcOffset;
        rows.push_back(std::move(in));
    }
    return importIntervals(rows);
}

// Turns live measurements, each given by its end and duration, into rows of kind Live from the
// source "live".
ImportResult HistoryStore::addLiveRecords(std::span<const LiveRecord> records)
{
    std::vector<Interval> rows;
    rows.reserve(records.size());
    for (const LiveRecord& record : records) {
        // A record without a duration is dropped, which also keeps the rate below from dividing by
        // zero.
        if (record.seconds <= 0)
            continue;
        Interval in;
        in.detector = record.detector;
        const std::int64_t end =
            std::chrono::duration_cast<std::chrono::seconds>(record.end.time_since_epoch()).count();
        // The offset is taken at the end instant, and the start is counted back from the local
        // end: end 3600 with offset 7200 and 60 s gives local end 10800 and start 10740.
        const std::int32_t offset = detail::OffsetRules::offsetAt(end);
        in.utcOffset = offset;
        in.endLocal = end + offset;
        in.startLocal = in.endLocal - record.seconds;
        in.kind = Kind::Live;
        in.pulses = record.pulses;
        // 30 pulses over 60 s give 0.5 cps, and so 30 cpm.
        in.cps = static_cast<double>(record.pulses) / static_cast<double>(record.seconds);
        in.cpm = in.cps * 60.0;
        const float factor = evaluation::factorForCountsPerMinute(static_cast<float>(in.cpm));
        // The dose is cpm divided by the calibration factor for that cpm, or 0 when the factor is
        // not positive.
        in.usvh = factor > 0.0f ? in.cpm / factor : 0.0;
        // Every live record shares this file name and leaves dumpHash unset, so importIntervals
        // gives them all one source row.
        in.sourceFile = "live";
        rows.push_back(std::move(in));
    }
    return importIntervals(rows);
}

} // namespace tavrix::history
