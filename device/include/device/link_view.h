// What the device conversations change in the main window besides message
// boxes and the status line (those go through the Host). The Qt main window
// implements it with its controls; the command-line tool and the tests use
// the do-nothing defaults or record what they need.
#pragma once

#include <string>

namespace tavrix::device {

class LinkView {
public:
    virtual ~LinkView() = default;

    // ProgressBar1
    virtual void setProgressRange(int maximum) { (void)maximum; }
    virtual void setProgressPosition(int position) { (void)position; }
    // Edit1 and Edit2: previous and current count of waiting bytes
    virtual void showTransferCounts(int previous, int current) { (void)previous; (void)current; }
    // Edit1, Edit2, Label1, Label2 and ProgressBar1 together
    virtual void showProgressControls(bool visible) { (void)visible; }
    // Timer1 (transfer progress) and Timer2 (USB port watch)
    virtual void setTransferTimer(bool on) { (void)on; }
    virtual void setPortWatch(bool on) { (void)on; }
    // Button2 (read), Button3 (save raw data), Button4 (calculate)
    virtual void setReadButtonEnabled(bool enabled) { (void)enabled; }
    virtual void setSaveButtonEnabled(bool enabled) { (void)enabled; }
    virtual void setCalculateButtonEnabled(bool enabled) { (void)enabled; }
    // GroupBox3 (raw data) and GroupBox4 (calculated data)
    virtual void showRawDataGroup(bool visible) { (void)visible; }
    virtual void showResultGroup(bool visible) { (void)visible; }
    // Label6 (port state line) and Label8 (file name)
    virtual void setPortStateLine(const std::string& text) { (void)text; }
    virtual void setFileLabel(const std::string& text) { (void)text; }
    // Memo1, the received dump line by line
    virtual void clearRawLines() {}
    virtual void addRawLine(const std::string& line) { (void)line; }

    // GroupBox1's state lines: Label5 and Label6 the port, Label7 and Label10
    // the USB search (Label6 is setPortStateLine above)
    virtual void setPortLine(const std::string& text) { (void)text; }
    virtual void setUsbSearchLines(const std::string& label7, const std::string& label10)
    {
        (void)label7;
        (void)label10;
    }
    // Menu items SyncMitPC, Setasdesired1 and RohDatenLaden1
    virtual void setSyncItemEnabled(bool enabled) { (void)enabled; }
    virtual void setAdjustItemEnabled(bool enabled) { (void)enabled; }
    virtual void setLoadRawItemEnabled(bool enabled) { (void)enabled; }
    // Menu items COMPort1 .. COMPort4 (item 1 to 4)
    virtual void setComItemChecked(int item, bool checked) { (void)item; (void)checked; }
    virtual void setComItemEnabled(int item, bool enabled) { (void)item; (void)enabled; }
    // Repaints the main window after a port-watch tick.
    virtual void repaintWindow() {}

    // The calculation, as if "&Calculate" had been pressed.
    virtual void calculate() {}
    // The orderly end of the program.
    virtual void endProgram() {}
    // The settings in the store: read them into the program state, write them back.
    virtual void readSettings() {}
    virtual void writeSettings() {}
};

// Stops the USB port watch for one conversation, which talks on the port
// itself, and starts it again when the conversation ends, whichever way.
class PortWatchPause {
public:
    explicit PortWatchPause(LinkView& view) : view_(view) { view_.setPortWatch(false); }
    ~PortWatchPause() { view_.setPortWatch(true); }
    PortWatchPause(const PortWatchPause&) = delete;
    PortWatchPause& operator=(const PortWatchPause&) = delete;

private:
    LinkView& view_;
};

} // namespace tavrix::device
