// The Host of the command-line tool: no windows, one line per message.
//
//   message box -> "caption: text" on standard error (line breaks written as
//                  \n, tabs as \t), answered with the box's default button
//   status text -> "status: text" on standard error
//   file dialog -> cancelled (the commands take file names as arguments)
#pragma once

#include "platform/host.h"

#include <ostream>

namespace tavrix::cli {

class CliHost final : public platform::Host {
public:
    explicit CliHost(std::ostream& err) : err_(err) {}

    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override;
    void setStatus(const std::string& text) override;
    void beep() override {}
    void processEvents() override {}
    std::optional<std::string> askFileName(const platform::FileDialogRequest& request) override;

    // Anything that is neither a box nor a status: "note: text".
    void note(const std::string& text);

private:
    std::ostream& err_;
};

} // namespace tavrix::cli
