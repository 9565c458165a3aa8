// Reading the history: rows of a range, their export, the per-column
// aggregates of a chart and the per-detector figures.
#include "store_impl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tavrix::history {

using detail::bindRange;
using detail::Statement;

namespace {

// The activity named in every problem message of these reads, as in "failed while reading it".
constexpr const char* kDoing = "reading it";

// The file names and hashes of the sources, read once.
struct SourceNames {
    // Maps a source id to its file name and dump hash; a row whose id is missing here is given
    // empty names.
    std::map<std::int64_t, std::pair<std::string, std::string>> byId;
    // A failing step returns its code, with byId holding the rows read so far.
    int load(sqlite3* db)
    {
        Statement st(db, "SELECT id, file, hash FROM sources");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW)
            byId[st.integer(0)] = {st.text(1), st.text(2)};
        // A finished statement ends with SQLITE_DONE, which is mapped to SQLITE_OK so callers test
        // a single code.
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
};

// The rows of a range one by one, without their source's name.
template <typename Each>
int forEachRow(sqlite3* db, const Range& range, Each each)
{
    // Rows come in start, then detector, then revision order, so each conflict follows its
    // revision 0. ?1 and ?2 are inclusive bounds on the start, and a NULL ?3 lets every detector
    // through.
    Statement st(db,
                 "SELECT detector, start_utc, revision, end_utc, utc_offset, kind, pulses, cps, cpm, usvh, marks, "
                 "source FROM intervals WHERE start_utc >= ?1 AND start_utc <= ?2 AND (?3 IS NULL OR detector = ?3) "
                 "ORDER BY start_utc, detector, revision");
    bindRange(st, range);
    int rc;
    // One Interval is reused for every row; sourceFile and dumpHash are never set here, and each
    // is handed the row's source id instead.
    Interval in;
    while ((rc = st.step()) == SQLITE_ROW) {
        in.detector = st.text(0);
        in.utcOffset = static_cast<std::int32_t>(st.integer(4));
        // Stored times are UTC, and the local start and end add the row's own offset: start 1000
        // with offset 7200 gives local 8200.
        in.startLocal = st.integer(1) + in.utcOffset;
        // Any revision above 0 is a differing copy kept beside the first one, and it is reported
        // as a conflict.
        in.conflict = st.integer(2) > 0;
        in.endLocal = st.integer(3) + in.utcOffset;
        in.kind = static_cast<Kind>(st.integer(5));
        in.pulses = static_cast<std::uint32_t>(st.integer(6));
        in.cps = st.real(7);
        in.cpm = st.real(8);
        in.usvh = st.real(9);
        // marks packs the two flags as bits, the same ones marksOf sets on import.
        const auto marks = st.integer(10);
        in.overflow = (marks & kMarkOverflow) != 0;
        in.notTerminated = (marks & kMarkNotTerminated) != 0;
        each(in, st.integer(11));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends a number with a fixed count of decimals, always with a point.
void appendFixed(std::string& out, double value, int decimals)
{
    char buffer[64];
    // to_chars ignores the locale, so CSV and JSON always get a point: 0.5 with 4 decimals gives
    // 0.5000.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator; r.ptr marks the end of the digits, so only those are
    // appended.
    out.append(buffer, r.ptr);
}

void appendInt(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// "2026-03-29T02:30:00" of a local time, without zone.
std::string localText(std::int64_t local)
{
    // The shifted seconds are formatted by isoUtc as if they were UTC, and dropping the last
    // character of its text leaves a bare local time.
    std::string text = isoUtc(local);
    text.pop_back();
    return text;
}

// "+02:00".
std::string offsetText(std::int32_t offset)
{
    // Sign and size are taken apart so hours and minutes print unsigned: -19800 gives "-05:30" and
    // 7200 gives "+02:00". Any seconds of the offset are dropped.
    const char sign = offset < 0 ? '-' : '+';
    const int a = std::abs(offset);
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d:%02d", sign, a / 3600 % 100, a / 60 % 60);
    return text;
}

// A field holding a comma, quote, CR or LF is wrapped in quotes with its inner quotes doubled, so
// a"b becomes "a""b". Any other field goes out unchanged.
void appendCsvField(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (char ch : text) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += static_cast<char>(ch);
        }
    }
    out += '"';
}

// The column order here must match the order in which appendCsvRow writes its fields.
constexpr const char* kCsvHeader =
    "detector,start_utc,end_utc,local_start,utc_offset,kind,pulses,cps,cpm,usvh,overflow,not_terminated,conflict,"
    "source,dump_hash\n";

// Writes one CSV line of 15 fields; each time goes out both as UTC and as local text with its
// offset.
void appendCsvRow(std::string& out, const Interval& in, const std::pair<std::string, std::string>& source)
{
    appendCsvField(out, in.detector);
    out += ',';
    out += isoUtc(in.startUtc());
    out += ',';
    out += isoUtc(in.endUtc());
    out += ',';
    out += localText(in.startLocal);
    out += ',';
    out += offsetText(in.utcOffset);
    out += ',';
    out += kindText(in.kind);
    out += ',';
    appendInt(out, in.pulses);
    out += ',';
    appendFixed(out, in.cps, 4);
    out += ',';
    appendFixed(out, in.cpm, 2);
    out += ',';
    appendFixed(out, in.usvh, 4);
    out += in.overflow ? ",1" : ",0";
    out += in.notTerminated ? ",1" : ",0";
    // The trailing comma here is the separator before the source field.
    out += in.conflict ? ",1," : ",0,";
    appendCsvField(out, source.first);
    out += ',';
    appendCsvField(out, source.second);
    out += '\n';
}

// Writes one JSON object per line rather than an array, with the same fields and number formats as
// the CSV row; start and end are named without _utc.
void appendJsonRow(std::string& out, const Interval& in, const std::pair<std::string, std::string>& source)
{
    out += "{\"detector\":";
    appendJsonString(out, in.detector);
    out += ",\"start\":\"" + isoUtc(in.startUtc()) + "\",\"end\":\"" + isoUtc(in.endUtc());
    out += "\",\"local_start\":\"" + localText(in.startLocal) + "\",\"utc_offset\":\"" + offsetText(in.utcOffset);
    out += "\",\"kind\":\"";
    out += kindText(in.kind);
    out += "\",\"pulses\":";
    appendInt(out, in.pulses);
    out += ",\"cps\":";
    appendFixed(out, in.cps, 4);
    out += ",\"cpm\":";
    appendFixed(out, in.cpm, 2);
    out += ",\"usvh\":";
    appendFixed(out, in.usvh, 4);
    out += in.overflow ? ",\"overflow\":true" : ",\"overflow\":false";
    out += in.notTerminated ? ",\"not_terminated\":true" : ",\"not_terminated\":false";
    out += in.conflict ? ",\"conflict\":true" : ",\"conflict\":false";
    out += ",\"source\":";
    appendJsonString(out, source.first);
    out += ",\"dump_hash\":";
    appendJsonString(out, source.second);
    out += "}\n";
}

} // namespace

// Streams the rows of a range as CSV with a header, or as JSON lines, each row carrying its
// source's file name and dump hash.
Problem HistoryStore::exportRange(const Range& range, ExportFormat format, std::ostream& out)
{
    sqlite3* db = impl_->db;
    // One read transaction: a writer beside us does not tear the export.
    int rc = detail::exec(db, "BEGIN");
    // The source names are loaded inside the same transaction, so they come from the same snapshot
    // as the rows that name them.
    SourceNames sources;
    if (rc == SQLITE_OK)
        rc = sources.load(db);
    std::string buffer;
    if (format == ExportFormat::Csv)
        buffer = kCsvHeader;
    // Empty names, used for a row whose source id has no sources row.
    const std::pair<std::string, std::string> none;
    if (rc == SQLITE_OK) {
        rc = forEachRow(db, range, [&](const Interval& in, std::int64_t source) {
            const auto it = sources.byId.find(source);
            const auto& names = it == sources.byId.end() ? none : it->second;
            if (format == ExportFormat::Csv)
                appendCsvRow(buffer, in, names);
            else
                appendJsonRow(buffer, in, names);
            // Output goes to the stream in chunks of at least 65536 bytes (1 << 16), which bounds
            // memory for long ranges; the remainder is written after the loop.
            if (buffer.size() >= (1u << 16)) {
                out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                buffer.clear();
            }
        });
    }
    // COMMIT ends the read transaction whether or not the reads succeeded, and its own result is
    // not checked.
    detail::exec(db, "COMMIT");
    // A read error returns here before the remainder is written, though earlier chunks may already
    // be in the stream.
    if (rc != SQLITE_OK)
        return detail::problemOf(rc, impl_->file, kDoing);
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.flush();
    // The stream's state covers every chunk written, so one check after flush catches a failure in
    // any of them.
    if (!out)
        return {Status::Failed, "The export could not be written whole."};
    return {};
}

// Appends the rows of a range to result, which is not cleared first, and fills in their source's
// file name and dump hash. Unlike exportRange, it runs without an explicit transaction.
Problem HistoryStore::intervals(const Range& range, std::vector<Interval>& result)
{
    SourceNames sources;
    int rc = sources.load(impl_->db);
    if (rc == SQLITE_OK)
        rc = forEachRow(impl_->db, range, [&](Interval in, std::int64_t source) {
            if (const auto it = sources.byId.find(source); it != sources.byId.end()) {
                in.sourceFile = it->second.first;
                in.dumpHash = it->second.second;
            }
            result.push_back(std::move(in));
        });
    // problemOf gives an empty Problem for SQLITE_OK.
    return detail::problemOf(rc, impl_->file, kDoing);
}

namespace {

// Counts, Dose and Rate pick pulses, usvh and cps, and any other value falls through to cps. The
// name is also the prefix of the hours columns, as in cps_min.
const char* valueColumn(Value value)
{
    switch (value) {
    case Value::Counts: return "pulses";
    case Value::Dose: return "usvh";
    case Value::Rate: break;
    }
    return "cps";
}

// Sums of a column while it is being gathered.
struct Partial {
    // n counts the rows behind the column; min and max mean nothing while n is 0.
    std::size_t n = 0;
    double min = 0.0, sum = 0.0, max = 0.0;
    // Merges a group of count rows with their lowest, summed and highest values. An empty group is
    // ignored so it cannot pull min down to 0. For example, add(2, 1, 3, 2) then add(1, 5, 5, 5)
    // gives n 3, min 1, sum 8, max 5.
    void add(std::size_t count, double lo, double total, double hi)
    {
        if (count == 0)
            return;
        // The first group sets min and max outright, since their starting value of 0 is not a
        // sample.
        min = n == 0 ? lo : std::min(min, lo);
        max = n == 0 ? hi : std::max(max, hi);
        sum += total;
        n += count;
    }
};

// Adds the raw rows whose start lies in [from, to] to the columns of the
// whole range [base, base + span).
int addRaw(sqlite3* db, const std::string& v, std::int64_t from, std::int64_t to, std::int64_t base,
           std::int64_t span, int n, const std::optional<std::string>& detector, std::vector<Partial>& parts)
{
    if (from > to)
        return SQLITE_OK;
    // Integer division in SQL maps a start s to column (s - base) * n / span. With base 0, span 10
    // and n 3, starts 0-3 go to column 0, 4-6 to 1 and 7-9 to 2. Only revision 0 rows count,
    // matching the hours table.
    const std::string sql = "SELECT (start_utc - ?4) * ?5 / ?6 AS c, count(*), min(" + v + "), sum(" + v + "), max("
                          + v + ") FROM intervals WHERE revision = 0 AND start_utc >= ?1 AND start_utc <= ?2 "
                            "AND (?3 IS NULL OR detector = ?3) GROUP BY c";
    // v is one of valueColumn's fixed names and is the only text joined into the SQL.
    Statement st(db, sql.c_str());
    // ?1 to ?3 bound this part alone, while ?4 to ?6 keep the whole range's base and span, so the
    // columns line up with those of the other parts.
    bindRange(st, Range{from, to, detector});
    st.bind(4, base);
    st.bind(5, static_cast<std::int64_t>(n));
    st.bind(6, span);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // Clamping keeps the index inside parts even if a group's start lies outside [base, base +
        // span).
        const auto c = std::clamp<std::int64_t>(st.integer(0), 0, n - 1);
        parts[static_cast<std::size_t>(c)].add(static_cast<std::size_t>(st.integer(1)), st.real(2), st.real(3),
                                               st.real(4));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Adds whole hours [firstHour, lastHour] from the hourly aggregates, each
// to the column its start falls in.
int addHours(sqlite3* db, const std::string& v, std::int64_t firstHour, std::int64_t lastHour, std::int64_t base,
             std::int64_t span, int n, const std::optional<std::string>& detector, std::vector<Partial>& parts)
{
    // Each hour is placed by its first second, hour * 3600. Because sum(n) and the sums of sums
    // are carried, a column's mean is taken over all underlying rows, not over hourly means.
    const std::string sql = "SELECT (hour * 3600 - ?4) * ?5 / ?6 AS c, sum(n), min(" + v + "_min), sum(" + v
                          + "_sum), max(" + v + "_max) FROM hours WHERE hour >= ?1 AND hour <= ?2 "
                            "AND (?3 IS NULL OR detector = ?3) GROUP BY c";
    Statement st(db, sql.c_str());
    // Here ?1 and ?2 bound hour numbers, not seconds.
    bindRange(st, Range{firstHour, lastHour, detector});
    st.bind(4, base);
    st.bind(5, static_cast<std::int64_t>(n));
    st.bind(6, span);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const auto c = std::clamp<std::int64_t>(st.integer(0), 0, n - 1);
        parts[static_cast<std::size_t>(c)].add(static_cast<std::size_t>(st.integer(1)), st.real(2), st.real(3),
                                               st.real(4));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The first and last start of the stored rows (of a detector). Without a
// detector the ends of the table's key; with one, the table read from each
// end until a row of it (an OR in the clause would make SQLite read it all).
int storedSpan(sqlite3* db, const std::optional<std::string>& detector, std::optional<std::int64_t>& first,
               std::optional<std::int64_t>& last)
{
    const char* const any[] = {"SELECT start_utc FROM intervals ORDER BY start_utc LIMIT 1",
                               "SELECT start_utc FROM intervals ORDER BY start_utc DESC LIMIT 1"};
    const char* const one[] = {"SELECT start_utc FROM intervals WHERE detector = ?1 ORDER BY start_utc LIMIT 1",
                               "SELECT start_utc FROM intervals WHERE detector = ?1 ORDER BY start_utc DESC LIMIT 1"};
    // The ascending query runs first and the descending one second; an empty table or detector
    // leaves first or last unset.
    for (int end = 0; end < 2; ++end) {
        Statement st(db, detector ? one[end] : any[end]);
        if (detector)
            st.bind(1, std::string_view(*detector));
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            (end == 0 ? first : last) = st.integer(0);
        else if (rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

// Splits a range into n columns of nearly equal width and gives each the count, min, mean and max
// of the chosen value; an n below 1 gives no columns.
Problem HistoryStore::columns(const Range& range, Value value, int n, std::vector<Column>& result)
{
    result.clear();
    if (n < 1)
        return {};
    sqlite3* db = impl_->db;
    // One read transaction keeps the span lookup and all the part queries on one snapshot.
    int rc = detail::exec(db, "BEGIN");
    std::optional<std::int64_t> from = range.fromUtc, to = range.toUtc;
    // An open end takes the first or last stored start, of the detector or of all detectors.
    if (rc == SQLITE_OK && (!from || !to)) {
        std::optional<std::int64_t> first, last;
        rc = storedSpan(db, range.detector, first, last);
        from = from ? from : first;
        to = to ? to : last;
    }
    // With no rows stored, or a reversed range, the result stays empty; problemOf returns an empty
    // Problem when rc is SQLITE_OK.
    if (rc != SQLITE_OK || !from || !to || *from > *to) {
        detail::exec(db, "COMMIT");
        return detail::problemOf(rc, impl_->file, kDoing);
    }
    // Both ends are inclusive, so 0 to 9 is a span of 10 seconds.
    const std::int64_t span = *to - *from + 1;
    const std::string v = valueColumn(value);
    std::vector<Partial> parts(static_cast<std::size_t>(n));
    // A column of a day or more is drawn from the hourly aggregates; the
    // hours cut by the range's ends from the rows themselves.
    if (span / n >= 86400) {
        // firstHour is the first hour starting at or after from, and lastHour the last hour ending
        // at or before to. From 5000 to 100000 this gives hours 2 to 26, seconds 7200 to 97199,
        // and the raw rows cover 5000-7199 and 97200-100000.
        const std::int64_t firstHour = (*from + 3599) / 3600;
        const std::int64_t lastHour = (*to + 1) / 3600 - 1;
        rc = addHours(db, v, firstHour, lastHour, *from, span, n, range.detector, parts);
        if (rc == SQLITE_OK)
            rc = addRaw(db, v, *from, firstHour * 3600 - 1, *from, span, n, range.detector, parts);
        if (rc == SQLITE_OK)
            rc = addRaw(db, v, (lastHour + 1) * 3600, *to, *from, span, n, range.detector, parts);
    } else {
        rc = addRaw(db, v, *from, *to, *from, span, n, range.detector, parts);
    }
    detail::exec(db, "COMMIT");
    if (rc != SQLITE_OK)
        return detail::problemOf(rc, impl_->file, kDoing);
    result.reserve(parts.size());
    for (int c = 0; c < n; ++c) {
        const Partial& p = parts[static_cast<std::size_t>(c)];
        Column column;
        // The first instant whose column is c: ceil(c * span / n).
        column.fromUtc = *from + (static_cast<std::int64_t>(c) * span + n - 1) / n;
        // toUtc is the first instant of the next column, so it is exclusive. From 0 with span 10
        // and n 3 gives [0,4), [4,7) and [7,10), matching the SQL mapping.
        column.toUtc = *from + (static_cast<std::int64_t>(c + 1) * span + n - 1) / n;
        column.intervals = p.n;
        // An empty column keeps Column's default min, mean and max.
        if (p.n) {
            column.min = p.min;
            column.mean = p.sum / static_cast<double>(p.n);
            column.max = p.max;
        }
        result.push_back(column);
    }
    return {};
}

// Gathers figures per detector in one read transaction: first start, last end, and counts of
// revision 0 rows and of conflicts, then the gaps and peak dose.
Problem HistoryStore::stats(std::vector<DetectorStats>& result)
{
    result.clear();
    sqlite3* db = impl_->db;
    int rc = detail::exec(db, "BEGIN");
    if (rc == SQLITE_OK) {
        // sum(revision = 0) counts rows because a comparison yields 1 or 0. The zero fields are
        // left for the loop below.
        Statement st(db, "SELECT detector, min(start_utc), max(end_utc), sum(revision = 0), sum(revision > 0) "
                         "FROM intervals GROUP BY detector ORDER BY detector");
        while ((rc = st.step()) == SQLITE_ROW)
            result.push_back({st.text(0), st.integer(1), st.integer(2), static_cast<std::size_t>(st.integer(3)),
                              static_cast<std::size_t>(st.integer(4)), 0, 0.0, 0});
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    // Gaps: a start more than a day after every earlier interval's end.
    Statement gaps(db, "SELECT count(*) FROM (SELECT start_utc - max(end_utc) OVER (ORDER BY start_utc ROWS "
                       "BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS gap FROM intervals "
                       "WHERE detector = ?1 AND revision = 0) WHERE gap > 86400");
    // The peak dose among revision 0 rows, with the earliest start winning ties; a detector
    // without such rows keeps zero.
    Statement peak(db, "SELECT start_utc, usvh FROM intervals WHERE detector = ?1 AND revision = 0 "
                       "ORDER BY usvh DESC, start_utc LIMIT 1");
    // The gap window takes the largest end of all earlier rows, so a long interval spanning later
    // short ones hides no gap. The first row has no earlier end, gives NULL and is never counted.
    for (DetectorStats& s : result) {
        if (rc != SQLITE_OK)
            break;
        // Both statements are prepared once, then reset and rebound for each detector.
        gaps.reset();
        gaps.bind(1, std::string_view(s.detector));
        // count(*) always yields a row, so any other code is an error and ends the loop.
        if ((rc = gaps.step()) != SQLITE_ROW)
            break;
        s.gapsOverDay = static_cast<std::size_t>(gaps.integer(0));
        peak.reset();
        peak.bind(1, std::string_view(s.detector));
        rc = peak.step();
        if (rc == SQLITE_ROW) {
            s.maxUsvhAtUtc = peak.integer(0);
            s.maxUsvh = peak.real(1);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    if (rc == SQLITE_ROW)
        rc = SQLITE_OK;
    detail::exec(db, "COMMIT");
    return detail::problemOf(rc, impl_->file, kDoing);
}

} // namespace tavrix::history
