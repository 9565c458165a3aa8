// The `quirn` command-line tool: each subcommand runs the same core code the
// windows use, with the CliHost in place of the dialogs.
#pragma once

#include "evaluation/evaluation.h"

#include <ostream>
#include <string>
#include <vector>

namespace tavrix::cli {

// args excludes the program name. Returns the exit status.
int runQuirn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The Calculate command on the working listing of `env.folder`: the log on
// `out`, one line per line. 0 when the report is ready, else 1.
int calculateAndPrintLog(evaluation::EvaluationState& state, const evaluation::EvaluationEnv& env, std::ostream& out);

// Subcommands, one file each.
int cmdReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdClear(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdSetclock(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdOnline(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tavrix::cli
