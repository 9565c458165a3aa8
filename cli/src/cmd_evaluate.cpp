// quirn evaluate: the Calculate command on a listing file, in the working folder.
//
//   quirn evaluate [--debug] [--linewise] [--no-history] [--] FILE
//
// After "--" every argument is a file name, so that a name that begins with a
// dash can be given; before it, such an argument is an option.
// FILE is copied to "QUIRN.DAT" here and evaluated; "Quirn.txt", "Quirn.dmp",
// the spreadsheet file and with --debug the traces stay in the folder.
// Standard output: the calculation log. Standard error: boxes, status texts
// and notes. Exit status 0 without, 1 with a reported error (a file that
// could not be written whole among them), 2 when FILE could not be read.
// A finished evaluation is added to the history unless --no-history; a
// history that cannot take it is a warning on standard error, never a
// failure of the evaluation.
#include "cli_host/cli_host.h"
#include "cli/quirn.h"

#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <fstream>

namespace tavrix::cli {
namespace {

constexpr const char* kUsage = "usage: quirn evaluate [--debug] [--linewise] [--no-history] [--] FILE "
                               "(-- before a FILE whose name begins with a dash)";

// Copies the listing to the working listing: 0, or the exit status after a
// note (FILE unreadable) or the window's error box (the copy not written).
int copyToWorkingListing(CliHost& host, const std::string& file, const std::filesystem::path& folder,
                         platform::FileBatch& batch)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) {
        host.note("cannot read " + file);
        return 2;
    }
    if (const std::error_code copied = evaluation::copyToWorkingListing(file, folder, &batch)) {
        host.message("Error",
                     "Unable to copy the raw-data to 'QUIRN.DAT' !\nThe calculation is not possible.\n"
                         + copied.message(),
                     platform::MsgIcon::Error);
        return 1;
    }
    return 0;
}

} // namespace

int cmdEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CliHost host(err);
    bool debug = false;
    bool linewise = false;
    bool history = true;
    std::string file;
    bool usageError = false;
    bool options = true;
    for (const auto& a : args) {
        if (options && a == "--")
            options = false;
        else if (options && a == "--debug")
            debug = true;
        else if (options && a == "--linewise")
            linewise = true;
        else if (options && a == "--no-history")
            history = false;
        else if ((options && a.starts_with("-")) || !file.empty())
            usageError = true;
        else
            file = a;
    }
    if (usageError || file.empty()) {
        host.note(kUsage);
        return 2;
    }

    // Dates and the spreadsheet's decimal separator follow the user's locale.
    std::setlocale(LC_ALL, "");
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec)
        return 2;
    // The working listing and the evaluation's files: their folder is synced
    // once, before the evaluation says that all data was saved.
    platform::FileBatch batch;
    if (const int status = copyToWorkingListing(host, file, folder, batch))
        return status;

    evaluation::EvaluationState state;
    state.gDebug = debug;
    state.gLinewise = linewise;
    const evaluation::EvaluationEnv env{host,   platform::SystemClock::instance(),
                                        folder, "File : " + evaluation::IsolateFileName(file),
                                        evaluation::kVersionText, {},
                                        &batch};
    const int status = calculateAndPrintLog(state, env, out);
    if (status == 0 && history)
        addToHistory(state, file, evaluation::IsolateFileName(file), "quirn evaluate", err);
    return status;
}

int calculateAndPrintLog(evaluation::EvaluationState& state, const evaluation::EvaluationEnv& env, std::ostream& out)
{
    const evaluation::CalculateResult result = evaluation::calculate(state, env);
    errno = 0;
    for (const auto& line : state.calculationLog)
        out << line << '\n';
    out.flush();
    if (!out) {
        const platform::FileResult failed{errno ? errno : EIO};
        env.host.message("Error", "Could not write the calculation log to standard output\n" + failed.message(),
                         platform::MsgIcon::Error);
        return 1;
    }
    return result == evaluation::CalculateResult::ReportReady ? 0 : 1;
}

} // namespace tavrix::cli
