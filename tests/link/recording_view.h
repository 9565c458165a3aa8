// A LinkView that remembers what the conversations did to the window.
#pragma once

#include "link/link_view.h"

#include <vector>

namespace tavrix::test {

// Each setter keeps the last value for the test to read; setPortWatch also appends every change,
// so a test can check the sequence of switches and not only the end state.
class RecordingView : public link::LinkView {
public:
    void setPortWatch(bool on) override { portWatch = on; portWatchChanges.push_back(on); }
    void setReadButtonEnabled(bool e) override { readEnabled = e; }
    void setSaveButtonEnabled(bool e) override { saveEnabled = e; }
    void setCalculateButtonEnabled(bool e) override { calculateEnabled = e; }
    void showRawDataGroup(bool v) override { rawGroup = v; }
    void setFileLabel(const std::string& t) override { fileLabel = t; }
    void setTransferTimer(bool on) override { transferTimer = on; }
    void clearRawLines() override { rawLines.clear(); }
    void addRawLine(const std::string& l) override { rawLines.push_back(l); }
    void calculate() override { ++calculations; }
    void endProgram() override { ended = true; }
    void readSettings() override { ++settingsRead; }
    void writeSettings() override { ++settingsWritten; }

    // Starts true, and fileLabel starts as "unchanged", so a test can tell whether any call
    // touched them at all.
    bool portWatch = true;
    std::vector<bool> portWatchChanges;
    bool readEnabled = false, saveEnabled = false, calculateEnabled = false, rawGroup = false;
    bool transferTimer = false, ended = false;
    std::string fileLabel = "unchanged";
    std::vector<std::string> rawLines;
    // Counters of calls, each starting at 0.
    int calculations = 0, settingsRead = 0, settingsWritten = 0;
};

} // namespace tavrix::test
