/*
 * Stands in for the dialogs on a text stream: message boxes, status texts and notes each become
 * one line on err_ through escapeForOneLine, flushed at once, and a box returns the request's
 * default answer.
 */
#include "cli_host/cli_host.h"

namespace tavrix::cli {

platform::MsgAnswer CliHost::messageBox(const platform::MessageBoxRequest& request)
{
    err_ << platform::escapeForOneLine(request.caption) << ": " << platform::escapeForOneLine(request.text) << '\n';
    err_.flush();
    return platform::defaultAnswerOf(request);
}

void CliHost::setStatus(const std::string& text)
{
    err_ << "status: " << platform::escapeForOneLine(text) << '\n';
    err_.flush();
}

std::optional<std::string> CliHost::askFileName(const platform::FileDialogRequest& request)
{
    note("no file dialog here; \"" + request.title + "\" cancelled");
    // No file name can be asked for here, so every file dialog ends as cancelled, after a note
    // naming its title.
    return std::nullopt;
}

void CliHost::note(const std::string& text)
{
    err_ << "note: " << platform::escapeForOneLine(text) << '\n';
    err_.flush();
}

} // namespace tavrix::cli
