// The one way core code speaks to the user.
//
// Everything the device conversations and the evaluation want to show or ask
// goes through a Host: the Qt windows implement it with real dialogs, the
// command-line tool prints to standard error, and tests script the answers
// and record what was shown.
//
// Texts are UTF-8 inside the program; files that Windows users exchange are
// converted to Windows-1252 where they are written (see text.h).
#pragma once

#include "platform/clock.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrix::platform {

enum class MsgIcon { None, Information, Warning, Error, Question };

// The button sets of a Windows message box.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class MsgAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    // The button a plain Enter presses; when unset, the first button of the set.
    std::optional<MsgAnswer> defaultAnswer;
};

// The buttons of a set, left to right.
std::vector<MsgAnswer> buttonsOf(MsgButtons buttons);
// The answer of a box whose user just presses Enter.
MsgAnswer defaultAnswerOf(const MessageBoxRequest& request);
const char* toString(MsgAnswer answer);
const char* toString(MsgIcon icon);
const char* toString(MsgButtons buttons);

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::string title;
    // Windows filter text, e.g. "Raw data (*.DAT)|*.DAT|All files (*.*)|*.*".
    std::string filter;
    std::string defaultExtension;
    std::string initialName;
};

class Host {
public:
    virtual ~Host() = default;

    // Shows a modal message box and returns the button pressed.
    virtual MsgAnswer messageBox(const MessageBoxRequest& request) = 0;
    // Replaces the one-line status text.
    virtual void setStatus(const std::string& text) = 0;
    virtual void beep() = 0;
    // Lets the windows repaint and handle input during a long receive loop.
    virtual void processEvents() = 0;
    // Waits for the next window event, at the latest until `latest`, then
    // processes it and all other pending events. Without windows nothing
    // arrives, so the wait lasts until `latest`.
    virtual void waitForEvent(Clock& clock, Clock::TimePoint latest)
    {
        clock.sleep(latest - clock.now());
        processEvents();
    }
    // A wait that blocks the window: it keeps repainting (a status text set
    // just before shows at once, a closed box leaves no stale picture), but
    // clicks, keys and timer ticks wait until it is over. Lasts `d` on the
    // clock. Without windows it is a plain sleep.
    virtual void waitBlocked(Clock& clock, Clock::Duration d) { clock.sleep(d); }
    // Asks for a file name; nullopt when the user cancels.
    virtual std::optional<std::string> askFileName(const FileDialogRequest& request) = 0;

    // Shorthand for the common one-button box.
    MsgAnswer message(const std::string& caption, const std::string& text,
                      MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok)
    {
        return messageBox(MessageBoxRequest{caption, text, icon, buttons, std::nullopt});
    }
};

// Writes control characters as the two-character escapes \n, \t and \r, so
// that a message fits on one line of a log or a terminal.
std::string escapeForOneLine(const std::string& text);

} // namespace tavrix::platform
