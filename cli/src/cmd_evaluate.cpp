// quirn evaluate: the Calculate command on a listing file, in the working folder.
//
//   quirn evaluate [--debug] [--linewise] [--] FILE
//
// After "--" every argument is a file name, so that a name that begins with a
// dash can be given; before it, such an argument is an option.
// FILE is copied to "QUIRN.DAT" here and evaluated; "Quirn.txt", "Quirn.dmp",
// the spreadsheet file and with --debug the traces stay in the folder.
// Standard output: the calculation log. Standard error: boxes, status texts
// and notes. Exit status 0 without, 1 with a reported error, 2 when FILE
// could not be read or copied.
#include "cli/cli_host.h"
#include "cli/quirn.h"

#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "platform/clock.h"

#include <clocale>
#include <filesystem>
#include <fstream>

namespace tavrix::cli {
namespace {

constexpr const char* kUsage = "usage: quirn evaluate [--debug] [--linewise] [--] FILE "
                               "(-- before a FILE whose name begins with a dash)";

// Copies the listing to the working listing; false with a note when it cannot.
bool copyToWorkingListing(CliHost& host, const std::string& file, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) {
        host.note("cannot read " + file);
        return false;
    }
    if (const std::error_code copied = evaluation::copyToWorkingListing(file, folder)) {
        host.note("cannot copy " + file + " to " + evaluation::caselessPath(folder, "QUIRN.DAT").string() + ": "
                  + copied.message());
        return false;
    }
    return true;
}

} // namespace

int cmdEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CliHost host(err);
    bool debug = false;
    bool linewise = false;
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
    if (ec || !copyToWorkingListing(host, file, folder))
        return 2;

    evaluation::EvaluationState state;
    state.gDebug = debug;
    state.gLinewise = linewise;
    const evaluation::EvaluationEnv env{host, platform::SystemClock::instance(), folder,
                                        "File : " + evaluation::IsolateFileName(file), evaluation::kVersionText, {}};
    return calculateAndPrintLog(state, env, out);
}

int calculateAndPrintLog(evaluation::EvaluationState& state, const evaluation::EvaluationEnv& env, std::ostream& out)
{
    const evaluation::CalculateResult result = evaluation::calculate(state, env);
    for (const auto& line : state.calculationLog)
        out << line << '\n';
    out.flush();
    return result == evaluation::CalculateResult::ReportReady ? 0 : 1;
}

} // namespace tavrix::cli
