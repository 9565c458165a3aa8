/*
 * Runs the history reads and exports that the history window posts as jobs, and turns every
 * result, thrown exceptions included, into a value the window can show. queryColumns and
 * exportHistory wrap readColumns and writeExport in a catch of std::exception. Both inner
 * functions first check that the history file exists, so a missing file gives the guidance text of
 * missingHistoryText rather than an open error; then they open the store read-only. An export
 * writes through a ReplacementBuffer into a platform::FileReplacement, which is committed only
 * after the whole range has been written.
 */
#include "desk_history/history_queries.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <streambuf>
#include <system_error>

namespace tavrix::desk_history {

std::string missingHistoryText(const std::filesystem::path& file)
{
    return "There is no history yet (" + file.string()
           + ").\nEvery Calculate in the main window adds its intervals to it; older downloads can be added "
             "with 'quirn history import FILE...'.";
}

// The extension is compared case-insensitively: "out.JSONL" becomes ".jsonl" and gives JsonLines.
// Any other extension, or none, gives Csv.
history::ExportFormat exportFormatFor(const std::filesystem::path& target)
{
    std::string extension = target.extension().string();
    // tolower takes an unsigned char value; passing a negative char such as a byte above 0x7F
    // would be undefined.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jsonl" || extension == ".json" ? history::ExportFormat::JsonLines
                                                         : history::ExportFormat::Csv;
}

namespace {

// An output stream's bytes handed to a file being replaced; the
// replacement collects them and reports the first failed write at commit.
class ReplacementBuffer : public std::streambuf {
public:
    explicit ReplacementBuffer(platform::FileReplacement& file) : file_(file) {}

protected:
    // Called for single characters when the stream has no put area. EOF writes nothing, and
    // not_eof reports success in every case.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            file_.write(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }
    // Always reports all n bytes as taken, so the ostream never turns bad here; the outcome of the
    // writes is left to the replacement.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        file_.write(std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }

private:
    platform::FileReplacement& file_;
};

bool fileExists(const std::filesystem::path& file)
{
    // The error_code overload does not throw: a path whose status cannot be read counts as not
    // existing.
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

ChartAnswer readColumns(const std::filesystem::path& historyFile, const history::Range& range,
                        history::Value value, int columns)
{
    ChartAnswer answer;
    if (!fileExists(historyFile)) {
        answer.state = ChartAnswer::State::Missing;
        answer.text = missingHistoryText(historyFile);
        return answer;
    }
    history::OpenResult opened = history::HistoryStore::open(historyFile, history::Access::ReadOnly);
    history::Problem problem = opened.problem;
    if (opened.store)
        problem = opened.store->columns(range, value, std::max(columns, 1), answer.columns);
    // A store that failed to open and a failed column query both end as Problem with the columns
    // cleared, so the window never draws part of an answer.
    if (problem || !opened.store) {
        answer.state = ChartAnswer::State::Problem;
        answer.text = problem.text;
        answer.columns.clear();
    }
    return answer;
}

ExportOutcome writeExport(const std::filesystem::path& historyFile, const history::Range& range,
                          history::ExportFormat format, const std::filesystem::path& target)
{
    if (!fileExists(historyFile))
        return ExportOutcome{missingHistoryText(historyFile)};
    history::OpenResult opened = history::HistoryStore::open(historyFile, history::Access::ReadOnly);
    if (!opened.store)
        return ExportOutcome{opened.problem.text};

    // The target is not touched until commit; creating the replacement can fail before anything is
    // written.
    platform::FileReplacement file(target);
    if (const platform::FileResult created = file.created(); !created)
        return ExportOutcome{created.message()};
    ReplacementBuffer buffer(file);
    std::ostream out(&buffer);
    // Uncommitted, the replacement removes its temporary: nothing is left.
    if (const history::Problem problem = opened.store->exportRange(range, format, out))
        return ExportOutcome{problem.text};
    // Only a successful commit puts the exported file in place of the target.
    if (const platform::FileResult committed = file.commit(); !committed)
        return ExportOutcome{committed.message()};
    return ExportOutcome{};
}

} // namespace

ChartAnswer queryColumns(const std::filesystem::path& historyFile, const history::Range& range,
                         history::Value value, int columns)
{
    // Exceptions from the store or the file system become a Problem answer, so the posted job
    // always returns a value.
    try {
        return readColumns(historyFile, range, value, columns);
    } catch (const std::exception& e) {
        return ChartAnswer{ChartAnswer::State::Problem, "The history could not be read: " + std::string(e.what()), {}};
    }
}

ExportOutcome exportHistory(const std::filesystem::path& historyFile, const history::Range& range,
                            history::ExportFormat format, const std::filesystem::path& target)
{
    try {
        return writeExport(historyFile, range, format, target);
    } catch (const std::exception& e) {
        // The exception's text becomes the outcome's error, which the window shows in its message
        // box.
        return ExportOutcome{e.what()};
    }
}

} // namespace tavrix::desk_history
