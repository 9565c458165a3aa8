// A LinkView that keeps what port selection and the port watch show.
#pragma once

#include "link/link_view.h"
#include "serial/inprocess_backend.h"

#include <array>
#include <string>

namespace tavrix::test {

class DeskView : public link::LinkView {
public:
    void setPortWatch(bool on) override { portWatch = on; }
    void setReadButtonEnabled(bool e) override { readEnabled = e; }
    void setPortStateLine(const std::string& t) override { label6 = t; }
    void setPortLine(const std::string& t) override { label5 = t; }
    void setUsbSearchLines(const std::string& a, const std::string& b) override { label7 = a; label10 = b; }
    void setSyncItemEnabled(bool e) override { syncEnabled = e; }
    void setAdjustItemEnabled(bool e) override { adjustEnabled = e; }
    void setLoadRawItemEnabled(bool e) override { loadRawEnabled = e; }
    // The item number runs from 1 to 4 and maps to array index 0 to 3, so a call with any other
    // number lands outside the two arrays.
    void setComItemChecked(int item, bool c) override { comChecked[item - 1] = c; }
    void setComItemEnabled(int item, bool e) override { comEnabled[item - 1] = e; }
    // Only the number of repaint requests is recorded, so a test can compare counts before and
    // after an action.
    void repaintWindow() override { ++repaints; }
    void endProgram() override { ended = true; }

    // These starting values are what a test reads before the link code has called any setter: all
    // four COM items enabled, none checked, loading raw data enabled.
    bool portWatch = true;
    bool readEnabled = false, syncEnabled = false, adjustEnabled = false, loadRawEnabled = true;
    std::string label5 = "Initialisation ....", label6 = "... runs ....", label7 = "...", label10 = "...";
    std::array<bool, 4> comChecked{};
    std::array<bool, 4> comEnabled{true, true, true, true};
    int repaints = 0;
    bool ended = false;
};

// A far end that is plugged in and says nothing: enough for a port test to pass.
class QuietDevice : public serial::SerialFarEnd {
public:
    // Every byte sent to this far end is dropped and nothing is ever added to the receive queue,
    // so a request gets no reply, yet the port still counts as present.
    void receive(std::uint8_t, TimePoint) override {}
    void deliver(TimePoint, std::deque<std::uint8_t>&, std::size_t) override {}
};

} // namespace tavrix::test
