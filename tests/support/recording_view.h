// A LinkView that remembers what the conversations, the port selection and
// the port watch did to the window; and a far end that is plugged in and
// says nothing.
#pragma once

#include "device/link_view.h"
#include "serial/inprocess_backend.h"

#include <array>
#include <string>
#include <vector>

namespace tavrix::test {

class RecordingView : public device::LinkView {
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
    void setPortStateLine(const std::string& t) override { label6 = t; }
    void setPortLine(const std::string& t) override { label5 = t; }
    void setUsbSearchLines(const std::string& a, const std::string& b) override { label7 = a; label10 = b; }
    void setSyncItemEnabled(bool e) override { syncEnabled = e; }
    void setAdjustItemEnabled(bool e) override { adjustEnabled = e; }
    void setLoadRawItemEnabled(bool e) override { loadRawEnabled = e; }
    void setComItemChecked(int item, bool c) override { comChecked[item - 1] = c; }
    void setComItemEnabled(int item, bool e) override { comEnabled[item - 1] = e; }
    void repaintWindow() override { ++repaints; }

    bool portWatch = true;
    std::vector<bool> portWatchChanges;
    bool readEnabled = false, saveEnabled = false, calculateEnabled = false, rawGroup = false;
    bool transferTimer = false, ended = false;
    std::string fileLabel = "unchanged";
    std::vector<std::string> rawLines;
    int calculations = 0, settingsRead = 0, settingsWritten = 0;
    // The port and connection state, as the window starts with it.
    bool syncEnabled = false, adjustEnabled = false, loadRawEnabled = true;
    std::string label5 = "Initialisation ....", label6 = "... runs ....", label7 = "...", label10 = "...";
    std::array<bool, 4> comChecked{};
    std::array<bool, 4> comEnabled{true, true, true, true};
    int repaints = 0;
};

// A far end that is plugged in and says nothing: enough for a port test to pass.
class QuietDevice : public serial::SerialFarEnd {
public:
    void receive(std::uint8_t, TimePoint) override {}
    void deliver(TimePoint, std::deque<std::uint8_t>&, std::size_t) override {}
};

} // namespace tavrix::test
