// quirn history: the history of every measurement (history/), and the feed
// of `quirn evaluate` and `quirn download` into it.
//
//   quirn history import FILE...
//   quirn history export [--from T] [--to T] [--detector ID] [--format csv|json]
//   quirn history chart [--from T] [--to T] [--detector ID] [--value rate|counts|dose] [--size WxH] OUT
//   quirn history stats
//
// T is ISO 8601: "2025-03-01", "2025-03-01T12:00", with Z or +hh:mm; a time
// without zone is UTC. A --to without a time of day means the end of that
// day. The chart is drawn by quirn-chart, which quirn runs in its place.
// Exit status: 0 done; 1 the history could not be read or written, or a
// FILE could not be imported; 2 bad arguments.
#include "cli/quirn.h"

#include "cli_host/cli_host.h"

#include "history/history_store.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace tavrix::cli {
namespace {

constexpr const char* kImportUsage = "usage: quirn history import FILE...";
constexpr const char* kExportUsage =
    "usage: quirn history export [--from T] [--to T] [--detector ID] [--format csv|json]";
constexpr const char* kChartUsage = "usage: quirn history chart [--from T] [--to T] [--detector ID] "
                                    "[--value rate|counts|dose] [--size WxH] OUT";
constexpr const char* kStatsUsage = "usage: quirn history stats";
// Appended to the help of export and chart, the two commands that take a range.
constexpr const char* kTimeHelp =
    "  T is ISO 8601 (2025-03-01, 2025-03-01T12:00, 2025-03-01T12:00:00+01:00); without a zone, UTC.\n"
    "  --to with a date alone means the end of that day.\n";

// The options shared by export and chart; the rest of the arguments stay in `rest`.
struct RangeOptions {
    // Filled by --from, --to and --detector; whatever is not given stays as RangeOptions was
    // built.
    history::Range range;
    // Keyed by the option as written; when an option is repeated, its last value wins.
    std::map<std::string, std::string> named;   // --format, --value, --size
    // Positional arguments in the order given; a lone "-" lands here as well.
    std::vector<std::string> rest;
};

// Walks the arguments once and returns nullopt after one line on `err`. `more` lists the extra
// options that take a value. An option with no value left after it falls through to the usage
// branch, so `export --from` alone is a usage error rather than an open range.
std::optional<RangeOptions> parseRange(const std::vector<std::string>& args, std::initializer_list<const char*> more,
                                       std::ostream& err, const char* usage)
{
    RangeOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool known = false;
        // Whether `a` is one of the caller's extra options.
        for (const char* name : more)
            known = known || a == name;
        if ((a == "--from" || a == "--to") && hasValue) {
            const std::string& text = args[++i];
            auto t = history::parseTime(text);
            if (!t) {
                err << "quirn history: not a time: '" << text << "' (ISO 8601, such as 2025-03-01T12:00Z)\n";
                return std::nullopt;
            }
            // A 10-character text is a bare date such as 2025-03-01. Adding 86399, one second
            // short of a day, moves it from that day's 00:00:00 to 23:59:59, so --to takes in the
            // whole day.
            if (a == "--to" && text.size() == 10)
                *t += 86399;
            (a == "--from" ? o.range.fromUtc : o.range.toUtc) = t;
        } else if (a == "--detector" && hasValue) {
            o.range.detector = args[++i];
        } else if (known && hasValue) {
            o.named[a] = args[++i];
        } else if (a.starts_with("-") && a != "-") {
            err << usage << '\n';
            return std::nullopt;
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

bool wantsHelp(const std::vector<std::string>& args)
{
    // Help is given only when the flag stands alone. A "--help" among other arguments is parsed
    // like any other and ends in the usage line.
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

// Opens the history; nullptr after a line on `err`.
std::unique_ptr<history::HistoryStore> openHistory(history::Access access, std::ostream& err)
{
    auto opened = history::HistoryStore::open(history::defaultHistoryPath(), access);
    // The problem is written before the store is handed back, so a caller that gets nullptr only
    // has to return.
    if (opened.problem)
        err << "quirn history: " << opened.problem.text << '\n';
    return std::move(opened.store);
}

std::string summaryText(const history::ImportSummary& s)
{
    // With 3 added, 5 known, 0 completed and 1 conflict, this gives "3 new, 5 known, 1 conflict".
    // The completed part appears only when it is not zero.
    std::string text = std::to_string(s.added) + " new, " + std::to_string(s.known) + " known";
    if (s.completed)
        text += ", " + std::to_string(s.completed) + " completed";
    return text + ", " + std::to_string(s.conflicts) + (s.conflicts == 1 ? " conflict" : " conflicts");
}

int historyImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (wantsHelp(args)) {
        out << kImportUsage << "\n  Adds listings and dated dumps to the history; one line per FILE: "
                               "new, known and conflicting intervals.\n";
        return 0;
    }
    std::vector<std::string> files;
    // Until "--" is seen, any dash argument is an option, and import takes none. After "--", names
    // beginning with "-" are taken as files.
    bool named = true;
    for (const auto& a : args) {
        if (named && a == "--") {
            named = false;
        } else if (named && a.starts_with("-")) {
            err << kImportUsage << '\n';
            return 2;
        } else {
            files.push_back(a);
        }
    }
    // Checked before the history is opened, so a call without files never touches it.
    if (files.empty()) {
        err << kImportUsage << '\n';
        return 2;
    }
    auto store = openHistory(history::Access::ReadWrite, err);
    if (!store)
        return 1;
    // Set to 1 by any failed file, but the files before it keep their imports and their summary
    // lines.
    int status = 0;
    for (const auto& file : files) {
        const history::ImportResult r = store->importFile(file);
        if (r.problem) {
            err << "quirn history import: " << r.problem.text << '\n';
            status = 1;
            // A history that cannot be written takes no further file either.
            if (r.problem.status != history::Status::Unreadable)
                break;
            continue;
        }
        // Only a file that imported without a problem gets a summary line on `out`.
        out << file << ": " << summaryText(r.summary) << '\n';
    }
    return status;
}

int historyExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (wantsHelp(args)) {
        out << kExportUsage
            << "\n  The intervals of the range in time order on standard output: CSV with one header row, or\n"
               "  JSON lines (--format json). Times ISO 8601 UTC; count rate in cps and CPM, dose rate in uSv/h.\n"
            << kTimeHelp;
        return 0;
    }
    // Only --format takes a value here; export takes no positional argument, hence the check on
    // `rest` below.
    auto o = parseRange(args, {"--format"}, err, kExportUsage);
    if (!o)
        return 2;
    if (!o->rest.empty()) {
        err << kExportUsage << '\n';
        return 2;
    }
    // CSV unless --format says otherwise; any value other than csv or json is a usage error.
    const std::string format = o->named.count("--format") ? o->named["--format"] : "csv";
    if (format != "csv" && format != "json") {
        err << kExportUsage << '\n';
        return 2;
    }
    // Export only reads, so the history is opened read-only.
    auto store = openHistory(history::Access::ReadOnly, err);
    if (!store)
        return 1;
    const auto problem = store->exportRange(
        o->range, format == "csv" ? history::ExportFormat::Csv : history::ExportFormat::JsonLines, out);
    if (problem) {
        err << "quirn history export: " << problem.text << '\n';
        return 1;
    }
    return 0;
}

int historyChart(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (wantsHelp(args)) {
        out << kChartUsage
            << "\n  The range drawn to a picture (OUT ends in .png, .svg, .bmp or .wmf): for each pixel column\n"
               "  the minimum, mean and maximum of the intervals in it, aggregated in the history.\n"
            << kTimeHelp;
        return 0;
    }
    // Checked here, so that a wrong call says so without starting the drawing program.
    auto o = parseRange(args, {"--value", "--size"}, err, kChartUsage);
    if (!o)
        return 2;
    // The single positional argument is OUT.
    if (o->rest.size() != 1) {
        err << kChartUsage << '\n';
        return 2;
    }
    // "--history" goes first, then the unmodified arguments. The chart program therefore parses
    // --from, --to and the rest on its own.
    std::vector<std::string> chartArgs{"--history"};
    chartArgs.insert(chartArgs.end(), args.begin(), args.end());
    return runChartProgram(chartArgs, out, err, "quirn history chart");
}

int historyStats(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (wantsHelp(args)) {
        out << kStatsUsage
            << "\n  Per detector: first and last time, intervals, gaps over a day, conflicts, the largest\n"
               "  dose rate and when.\n";
        return 0;
    }
    if (!args.empty()) {
        err << kStatsUsage << '\n';
        return 2;
    }
    auto store = openHistory(history::Access::ReadOnly, err);
    if (!store)
        return 1;
    std::vector<history::DetectorStats> stats;
    if (const auto problem = store->stats(stats)) {
        err << "quirn history stats: " << problem.text << '\n';
        return 1;
    }
    // One row has to fit in 256 bytes; snprintf cuts a longer row short instead of overrunning the
    // buffer.
    char line[256];
    std::snprintf(line, sizeof line, "%-8s %-20s %-20s %9s %6s %9s %10s %s\n", "detector", "first (UTC)",
                  "last (UTC)", "intervals", "gaps", "conflicts", "max uSv/h", "at (UTC)");
    out << line;
    for (const auto& s : stats) {
        char dose[32];
        // %.4f follows the C locale's decimal separator. Under a locale that uses a comma,
        // "0,1234" is turned back into "0.1234" so the column reads the same everywhere. There is
        // at most one separator in this output.
        std::snprintf(dose, sizeof dose, "%.4f", s.maxUsvh);
        std::string doseText = dose;
        if (const auto comma = doseText.find(','); comma != std::string::npos)
            doseText[comma] = '.';
        std::snprintf(line, sizeof line, "%-8s %-20s %-20s %9zu %6zu %9zu %10s %s\n",
                      s.detector.empty() ? "-" : s.detector.c_str(), history::isoUtc(s.firstUtc).c_str(),
                      history::isoUtc(s.lastUtc).c_str(), s.intervals, s.gapsOverDay, s.conflicts, doseText.c_str(),
                      history::isoUtc(s.maxUsvhAtUtc).c_str());
        out << line;
    }
    return 0;
}

constexpr const char* kUsage = "usage: quirn history import FILE... | export [--from T] [--to T] [--detector ID] "
                               "[--format csv|json] | chart [OPTIONS] OUT | stats";

} // namespace

int cmdHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    using Sub = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
    // Built once, on the first call; the subcommand is looked up by its exact name.
    static const std::map<std::string, Sub> subs = {
        {"import", historyImport}, {"export", historyExport}, {"chart", historyChart}, {"stats", historyStats}};
    if (wantsHelp(args)) {
        out << kUsage << "\n  The history of every download, evaluation and live record: "
            << history::defaultHistoryPath().string() << "\n  quirn history COMMAND --help says more.\n";
        return 0;
    }
    // No arguments at all count as an unknown subcommand and give the usage line with status 2.
    const auto it = args.empty() ? subs.end() : subs.find(args[0]);
    if (it == subs.end()) {
        err << kUsage << '\n';
        return 2;
    }
    // The subcommand sees its arguments without its own name.
    return it->second(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
}

// Called after an evaluation or download to add its intervals to the history. It never fails the
// caller: every outcome becomes exactly one line on `err`, either a warning or a note.
void addToHistory(const evaluation::EvaluationState& state, const std::filesystem::path& listing,
                  const std::string& sourceName, const std::string& command, std::ostream& err)
{
    std::ifstream in(listing, std::ios::binary);
    // The listing is read back whole so that dumpHash can identify the dump it came from.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto opened = history::HistoryStore::open(history::defaultHistoryPath());
    history::ImportResult r;
    // The import runs only when the re-read worked and the store opened. Otherwise `r` keeps its
    // default state.
    if (!in.bad() && opened.store)
        r = opened.store->importEvaluation({state, state.deviceIdentity, sourceName, history::dumpHash(bytes)});
    // A problem opening the store takes precedence over one from the import.
    const history::Problem& problem = opened.problem ? opened.problem : r.problem;
    // A failed re-read is reported first, since then neither the store nor the import result means
    // anything.
    if (in.bad())
        err << command << ": warning: the history was not fed: " << listing.string() << " could not be read again\n";
    else if (problem)
        err << command << ": warning: the history was not fed: " << problem.text << '\n';
    else if (r.summary.conflicts)
        err << command << ": warning: history: " << summaryText(r.summary)
            << ": the differing values are kept beside the earlier ones (quirn history export shows them)\n";
    else
        err << "note: history: " << summaryText(r.summary) << '\n';
}

} // namespace tavrix::cli
