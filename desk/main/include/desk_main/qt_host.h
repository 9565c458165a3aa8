// The Host of the Qt windows: modal message boxes, the main window's status
// line, the system beep, the window events during long receive loops, the
// repainting during the conversations' blocking waits, and the file dialogs.
#pragma once

#include "platform/host.h"

#include <QMessageBox>

#include <functional>
#include <optional>

namespace tavrix::desk_main {

class QtHost : public platform::Host {
public:
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override;
    void setStatus(const std::string& text) override;
    void beep() override;
    void processEvents() override;
    void waitForEvent(platform::Clock& clock, platform::Clock::TimePoint latest) override;
    void waitBlocked(platform::Clock& clock, platform::Clock::Duration d) override;
    std::optional<std::string> askFileName(const platform::FileDialogRequest& request) override;

    // Where status texts go (the main window's status line).
    std::function<void(const std::string&)> statusSink;
    // Called with every box, fully built, before it is shown. An answer
    // returned here is taken instead of showing the box (tests, screenshots).
    std::function<std::optional<QMessageBox::StandardButton>(QMessageBox&)> beforeShow;

    // The box for a request, as messageBox shows it.
    static void build(QMessageBox& box, const platform::MessageBoxRequest& request);
    static platform::MsgAnswer answerOf(QMessageBox::StandardButton button);
    // A Windows filter "Text (*.TXT)|*.TXT|All (*.*)|*.*" as Qt writes it.
    static QString qtFilter(const std::string& windowsFilter);
};

} // namespace tavrix::desk_main
