// The Host of Quirnsetup's window: every box is the application's message
// box with one OK button and no icon.
#pragma once

#include "platform/host.h"

#include <QMessageBox>

#include <functional>
#include <optional>

namespace tavrix::setup_ui {

class LauncherHost : public platform::Host {
public:
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override;
    void setStatus(const std::string&) override {}
    void beep() override;
    void processEvents() override;
    void waitBlocked(platform::Clock& clock, platform::Clock::Duration d) override;
    std::optional<std::string> askFileName(const platform::FileDialogRequest&) override { return std::nullopt; }

    // Called with every box, fully built, before it is shown; when it
    // returns true the box counts as answered and is not shown (the probe).
    std::function<bool(QMessageBox&)> beforeShow;

    // The box for a request, as messageBox shows it.
    static void build(QMessageBox& box, const platform::MessageBoxRequest& request);
};

} // namespace tavrix::setup_ui
