// The information window frmAbout: version line, the last device's identity
// and the operating-system description, as the settings keep them.
#pragma once

#include "device/program_state.h"
#include "platform/host.h"

#include <QDialog>

#include <functional>
#include <string>

namespace tavrix::windows {

// Keeps only A-Z, a-z, 0-9, full stops and blanks, at most 63 of them (the
// first 63); everything else, line ends and accented letters included, is dropped.
std::string filterIdentity(const std::string& text);

class TfrmAbout : public QDialog {
public:
    // `getReg` reloads the settings into the program state (frmMain's GetReg);
    // `gSerNr` is the device serial number the settings hold.
    TfrmAbout(device::ProgramState& state, const std::string& gSerNr, platform::Host& host,
              std::function<void()> getReg, QWidget* parent = nullptr);

    // Prints an image of the window; by default through the printer set-up
    // dialog, whose answer does not matter. True when the page was produced.
    // Tests put their own in place.
    std::function<bool(QWidget&)> printWindow;

    void FormShow();
    void Button2Click();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    device::ProgramState& state_;
    const std::string& gSerNr_;
    platform::Host& host_;
    std::function<void()> getReg_;
};

} // namespace tavrix::windows
