// One evaluation of the working listing, and the Calculate command around it.
//
// g_decode reads "Quirn.dat" from the working folder into the state's buffer,
// writes "Quirn.dmp", walks the record area, fills the interval table and
// writes "Quirn.txt", the spreadsheet file and the calculation log (and with
// gDebug the traces "QX.txt" and "QXall.txt"). Every box and status text goes
// through the host.
#pragma once

#include "evaluation/evaluation_state.h"
#include "evaluation/outputs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tavrix::evaluation {

struct EvaluationEnv {
    platform::Host& host;
    // For the log's time stamp.
    const platform::Clock& clock;
    // Where the fixed-name files live (the program's working directory).
    std::filesystem::path folder;
    // The caption of the raw-data file label: "File : " or "Datei : " and the
    // listing's file name.
    std::string rawFileLabel;
    // The caption of the information window's version label.
    std::string versionText = kVersionText;
    // With gDebug, called for "QX.TXT" and then "QXALL.TXT" after the walk to
    // show them in the text editor; none: nothing is started.
    std::function<void(const std::string& fileName)> openInEditor;
    // The command's batch of files (the working listing written before, for
    // one); none: the evaluation keeps its own. Either way the evaluation's
    // files are the targets only when it commits the batch, at its end and
    // before it says that all data was saved.
    platform::FileBatch* batch = nullptr;
};

// Runs one evaluation; true when it failed or reported any data error.
bool g_decode(EvaluationState& state, const EvaluationEnv& env);

enum class CalculateResult {
    Failed,       // g_decode reported an error; nothing is to be shown
    ReportReady,  // "Quirn.txt" is there to be shown
    NoReport,     // the evaluation ended, but "Quirn.txt" is missing
};

// The Calculate command without its windows: status and beep, the
// evaluation, and the error boxes. The caller shows the report and stores
// the settings on ReportReady.
CalculateResult calculate(EvaluationState& state, const EvaluationEnv& env);

} // namespace tavrix::evaluation
