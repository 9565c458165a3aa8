// The connection-type window frmInfo: the first window of Quirndesk, where
// the user says whether the detector has an RS-232 or a USB connector.
#pragma once

#include "device/program_state.h"

#include <QWidget>

class QPushButton;

namespace tavrix::windows {

class TfrmInfo : public QWidget {
public:
    explicit TfrmInfo(QWidget* parent = nullptr);

    // The main window, created after this one: it is shown after the choice,
    // and its program state takes the choice.
    void setMainWindow(QWidget* frmMain, device::ProgramState& state)
    {
        frmMain_ = frmMain;
        state_ = &state;
    }

    void ButtonRS232Click();
    void ButtonUSBClick();

protected:
    // The window has no title-bar buttons: only its two buttons lead on.
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(bool usb);

    device::ProgramState* state_ = nullptr;
    QWidget* frmMain_ = nullptr;
};

} // namespace tavrix::windows
