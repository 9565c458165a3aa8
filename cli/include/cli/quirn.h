// The `quirn` command-line tool: each subcommand runs the same core code the
// windows use, with the CliHost in place of the dialogs.
#pragma once

#include "cli/session.h"

#include "evaluation/evaluation.h"
#include "platform/service_manager.h"

#include <filesystem>
#include <functional>
#include <memory>

#include <ostream>
#include <string>
#include <vector>

namespace tavrix::cli {

// args excludes the program name. Returns the exit status: 0 done, 1 the
// device or the evaluation failed (or the settings store is damaged), 2 bad
// arguments.
int runQuirn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with the device commands talking through `sessions`.
int runQuirn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const SessionMaker& sessions);

// The Calculate command on the working listing of `env.folder`: the log on
// `out`, one line per line. 0 when the report is ready, else 1.
int calculateAndPrintLog(evaluation::EvaluationState& state, const evaluation::EvaluationEnv& env, std::ostream& out);

// Subcommands, one file each.
int cmdReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The chart of a listing as a picture file: runs the drawing program
// quirn-chart in this process's place (quirn itself loads no Qt). Returns only
// when it cannot be found or started: 1, with one line on `err`.
int cmdChart(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Runs quirn-chart with `args` in this process's place; returns only when it
// cannot be found or started: 1, with a line on `err` that begins with `command`.
int runChartProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::string& command);
// The history: import, export, chart, stats (cmd_history.cpp).
int cmdHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Adds what an evaluation produced to the history; one note on `err` with
// the new, known and conflicting intervals, or a warning when the history
// cannot take them. Never changes the command's outcome.
void addToHistory(const evaluation::EvaluationState& state, const std::filesystem::path& listing,
                  const std::string& sourceName, const std::string& command, std::ostream& err);
// Why no detector is found, and what mends it; exit 0 when a usable port was found.
int cmdDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const SessionMaker& sessions);
int cmdClear(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const SessionMaker& sessions);
int cmdSetclock(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const SessionMaker& sessions);
int cmdOnline(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const SessionMaker& sessions);

// What `quirn service` calls on: the system's service manager, or a test's.
struct ServiceCalls {
    std::function<std::unique_ptr<platform::ServiceControl>()> open;
    std::function<platform::ServiceResult(std::string& error)> install;
    std::function<platform::ServiceResult(std::string& error)> uninstall;
    // The lines the running service noted about its publishing; may be empty.
    std::function<std::vector<std::string>()> note;
    // The service's latest message (RES_SERVICE_MESSAGE, UTF-8); may be empty.
    std::function<std::string()> message;
    // Why the service ended, in its own words (UTF-8); empty when it said nothing.
    std::function<std::string()> endReason;
    // What the confirmation of a start waits on; the system's clock when null.
    platform::Clock* clock = nullptr;
};
// The service's own word on why it ended: the damaged-store text when the
// settings store `storeFile` cannot be read, else its message in the exchange
// key (RES_SERVICE_MESSAGE under \SOFTWARE\TAVRIX\ONLINE, Windows-1252 there),
// else its note lines joined by "; ". Empty when there is none.
std::string serviceEndReason(const std::string& storeFile, const std::vector<std::string>& note);
// Quirnwatch as a service: install, uninstall, start, stop, pause, continue,
// status. 0 done, 1 the service manager refused or failed (or a started
// service ended at once, or did not report running within five seconds),
// 2 bad arguments.
int cmdService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const ServiceCalls& calls);

} // namespace tavrix::cli
