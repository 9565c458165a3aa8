/*
 * Helpers for message-box requests. They give the answers each button set offers, in order, and
 * the answer taken by default. They also name answers, icons and button sets, and escape text so
 * that it stays on one line.
 */
#include "platform/host.h"

namespace tavrix::platform {

std::vector<MsgAnswer> buttonsOf(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return {MsgAnswer::Ok};
    case MsgButtons::OkCancel: return {MsgAnswer::Ok, MsgAnswer::Cancel};
    case MsgButtons::YesNo: return {MsgAnswer::Yes, MsgAnswer::No};
    case MsgButtons::YesNoCancel: return {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel};
    case MsgButtons::RetryCancel: return {MsgAnswer::Retry, MsgAnswer::Cancel};
    case MsgButtons::AbortRetryIgnore: return {MsgAnswer::Abort, MsgAnswer::Retry, MsgAnswer::Ignore};
    }
    // A value outside the enum falls back to a single Ok button.
    return {MsgAnswer::Ok};
}

MsgAnswer defaultAnswerOf(const MessageBoxRequest& request)
{
    if (request.defaultAnswer)
        return *request.defaultAnswer;
    // Without an explicit default, the first button applies: Yes for YesNoCancel, Abort for
    // AbortRetryIgnore.
    return buttonsOf(request.buttons).front();
}

const char* toString(MsgAnswer answer)
{
    switch (answer) {
    case MsgAnswer::Ok: return "Ok";
    case MsgAnswer::Cancel: return "Cancel";
    case MsgAnswer::Yes: return "Yes";
    case MsgAnswer::No: return "No";
    case MsgAnswer::Retry: return "Retry";
    case MsgAnswer::Abort: return "Abort";
    case MsgAnswer::Ignore: return "Ignore";
    }
    // A value outside the enum gives "?" rather than a null pointer.
    return "?";
}

const char* toString(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return "none";
    case MsgIcon::Information: return "information";
    case MsgIcon::Warning: return "warning";
    case MsgIcon::Error: return "error";
    case MsgIcon::Question: return "question";
    }
    return "?";
}

const char* toString(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return "Ok";
    case MsgButtons::OkCancel: return "OkCancel";
    case MsgButtons::YesNo: return "YesNo";
    case MsgButtons::YesNoCancel: return "YesNoCancel";
    case MsgButtons::RetryCancel: return "RetryCancel";
    case MsgButtons::AbortRetryIgnore: return "AbortRetryIgnore";
    }
    return "?";
}

std::string escapeForOneLine(const std::string& text)
{
    std::string out;
    // The 8 spare bytes leave room for a few escapes before the string has to grow.
    out.reserve(text.size() + 8);
    // Only newline, tab and carriage return become two-character escapes, so "a\nb" comes out as
    // a, backslash, n, b; backslashes are copied unchanged.
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace tavrix::platform
