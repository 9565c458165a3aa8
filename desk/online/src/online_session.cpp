/*
 * Keeps the online protocol and drives the online window through its OnlineView. Each timer tick
 * reads one record from the detector's port, stamps it with the wall clock and appends it as a
 * protocol line, then runs auto-save. Lines are stored once, as one CP-1252 text with CRLF endings
 * plus the offset where each line starts, so saving writes that text unchanged and a line is cut
 * out again on request. The prompting_ flag, held by Prompt while a box or dialog opened from a
 * tick is showing, makes later ticks return at once. The switch state alone picks the buttons'
 * look and the lamp colour.
 */
#include "online/online_session.h"

#include "device/protocol_lines.h"
#include "platform/text.h"

namespace tavrix::online {

using device::interimRequestedLine;
using device::intervalSetLine;
using device::kFaultyFirstByte;
using device::kProtocolHeading;
using device::timeStampText;

using platform::MsgIcon;

namespace {

// Clears a flag when the prompt that set it is over, however it ends.
class Prompt {
public:
    explicit Prompt(bool& flag) : flag_(flag) { flag_ = true; }
    ~Prompt() { flag_ = false; }
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

private:
    bool& flag_;
};

} // namespace

OnlineSession::OnlineSession(OnlineContext context, OnlineView& view) : context_(std::move(context)), view_(view)
{
}

// Three looks: on gives the green lamp, off before any switch-off gives the white start look with
// caption "&ON/OFF", and off after having been on gives the red lamp.
SwitchLook OnlineSession::lookOf(bool on, bool everSwitchedOff)
{
    if (on)
        return SwitchLook{"SWITCH OF&F", false, false, true, Lamp::Green};
    if (!everSwitchedOff)
        return SwitchLook{"&ON/OFF", false, true, false, Lamp::White};
    return SwitchLook{"&SWITCH ON", true, true, false, Lamp::Red};
}

// Runs on every activation of the window. In RS-232 mode the timer is stopped before the box. When
// USB is not ready, the box is shown but the timer is left as it was.
void OnlineSession::FormActivate()
{
    const device::ProgramState& s = context_.state;
    if (!s.gIsUSB) {
        view_.setTimer(false);
        context_.host.message(texts::kRs232Caption, texts::kRs232Text);
        view_.minimizeToMain();
    } else if (s.gUSBReady) {
        view_.setTimer(true);
    } else {
        context_.host.message(texts::kNothingCaption, texts::kNothingText);
        view_.minimizeToMain();
    }
}

// Each show that comes from the program starts a fresh protocol holding only the heading. The port
// is cleared only when no conversation of the main window holds it.
void OnlineSession::FormShow()
{
    clearProtocol();
    if (!context_.state.portHeld())
        context_.ports.SerialClear(context_.state.gComPort, 0);
}

void OnlineSession::Button2Click()
{
    online_ = !online_;
    // Nothing in this file clears everSwitchedOff_ again, so after the first switch-off the off
    // look stays red.
    if (!online_)
        everSwitchedOff_ = true;
    view_.showSwitch(lookOf(online_, everSwitchedOff_));
    view_.repaintWindow();
    if (online_)
        context_.host.message(texts::kHowToCaption, texts::kHowToText);
}

void OnlineSession::Timer1Timer()
{
    // A box or dialog of an earlier tick is still showing, or one of the main
    // window's conversations talks on the port: this tick does nothing.
    if (prompting_ || context_.state.portHeld())
        return;
    if (online_) {
        const serial::Port port = context_.state.gComPort;
        const device::OnlineRead read = device::ReadOnlineRecord(context_.ports, port);
        // An empty read returns before autoSaveTick. While online, the protocol is therefore saved
        // only on ticks that add a line; while off, every tick tries.
        if (read.result == device::OnlineRead::Result::Nothing)
            return;
        if (read.result == device::OnlineRead::Result::Discarded) {
            // Holding prompting_ while the box is open makes ticks that arrive meanwhile return at
            // once, so boxes do not pile up.
            const Prompt prompt(prompting_);
            context_.host.message("Error", kFaultyFirstByte);
            return;
        }
        // The same instant gives both the stamp and the time used to decode the record.
        const auto now = context_.ports.clock().wallNow();
        stamp_ = timeStampText(now);
        addLine(recordLine(stamp_, device::DecodeOnlineRecord(read.text, now)));
    }
    autoSaveTick();
}

void OnlineSession::autoSaveTick()
{
    if (!autoSave_)
        return;
    if (saveFileName_.empty()) {
        // A dialog the user cancelled is not asked again every two seconds:
        // switching auto-save on again, or "&Store - Save", chooses a file.
        if (autoSaveFailing_)
            return;
        const Prompt prompt(prompting_);
        context_.host.message(texts::kLogFileCaption, texts::kLogFileText);
        askSaveFile();
        if (saveFileName_.empty()) {
            autoSaveFailing_ = true;
            context_.host.setStatus("Auto-Save is waiting: no file was chosen for the protocol");
            return;
        }
    }
    // A relative name is resolved against the work folder on every save, not once when it is
    // chosen.
    const std::filesystem::path file = resolve(saveFileName_);
    const platform::FileResult result = save(file);
    if (result) {
        // Only a success that follows a failure changes the status line.
        if (autoSaveFailing_)
            context_.host.setStatus("Auto-Save works again: " + file.string());
        autoSaveFailing_ = false;
        return;
    }
    // Told once; the status line keeps saying so, every tick tries again.
    context_.host.setStatus("Auto-Save failed: " + file.string() + ": " + result.message());
    if (autoSaveFailing_)
        return;
    autoSaveFailing_ = true;
    const Prompt prompt(prompting_);
    // The box appears only on the first failure of a run. Later failures update just the status
    // line until a save succeeds or auto-save is switched on again.
    saveFailedBox(file.string(), result);
}

void OnlineSession::Button3Click()
{
    clearProtocol();
}

void OnlineSession::Button4Click()
{
    // The dialog opens at the last chosen name. Cancelling, or choosing an empty name, keeps that
    // name and saves nothing.
    if (!askSaveFile())
        return;
    const std::filesystem::path file = resolve(saveFileName_);
    const platform::FileResult result = save(file);
    if (!result) {
        saveFailedBox(file.string(), result);
        return;
    }
    // Clearing the flag lets a later auto-save failure show its box again.
    autoSaveFailing_ = false;
}

void OnlineSession::CheckBox1Click()
{
    // Toggles the session's own flag rather than reading the box's state, then sets the check mark
    // to match.
    autoSave_ = !autoSave_;
    if (autoSave_)
        autoSaveFailing_ = false;
    view_.setAutoSaveChecked(autoSave_);
}

void OnlineSession::Button5Click()
{
    device::SendOnlineCommand(context_.ports, context_.state.gComPort, device::OnlineCommand::Interim);
    renewStamp();
    addLine(interimRequestedLine(stamp_));
}

// The seconds only go into the protocol line; the command alone selects the interval sent.
void OnlineSession::sendInterval(device::OnlineCommand command, int seconds)
{
    device::SendOnlineCommand(context_.ports, context_.state.gComPort, command);
    renewStamp();
    addLine(intervalSetLine(stamp_, seconds));
}

void OnlineSession::Button9Click()
{
    // Without a work-folder callback, the print file goes to the current directory. Any earlier
    // print file there is replaced.
    const std::filesystem::path folder = context_.workDir ? context_.workDir() : std::filesystem::path(".");
    const std::filesystem::path file = folder / kPrintFileName;
    const platform::FileResult result = save(file);
    if (!result) {
        saveFailedBox(file.string(), result);
        return;
    }
    if (context_.openInViewer && !context_.openInViewer(file))
        context_.host.message(texts::kViewerCaption, texts::viewerFailedText(folder.string()));
}

void OnlineSession::clearProtocol()
{
    lineStarts_.clear();
    // shrink_to_fit gives back the memory of a long protocol rather than keeping its capacity.
    lineStarts_.shrink_to_fit();
    fileText_.clear();
    fileText_.shrink_to_fit();
    view_.protocolCleared();
    addLine(kProtocolHeading);
}

void OnlineSession::addLine(const std::string& line)
{
    // The start offset is taken before appending. Example: an empty text plus a 5-byte line gives
    // start 0 and size 7; the next line starts at 7.
    lineStarts_.push_back(fileText_.size());
    fileText_ += platform::utf8ToCp1252(line);
    fileText_ += "\r\n";
    // The view gets the UTF-8 line; only the stored text is CP-1252.
    view_.lineAdded(line);
}

std::string OnlineSession::line(std::size_t index) const
{
    if (index >= lineStarts_.size())
        return {};
    const std::size_t start = lineStarts_[index];
    const std::size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : fileText_.size();
    return platform::cp1252ToUtf8(std::string_view(fileText_).substr(start, end - start - 2));
}

std::vector<std::string> OnlineSession::protocol() const
{
    std::vector<std::string> lines;
    lines.reserve(lineStarts_.size());
    for (std::size_t i = 0; i < lineStarts_.size(); ++i)
        lines.push_back(line(i));
    return lines;
}

void OnlineSession::renewStamp()
{
    stamp_ = timeStampText(context_.ports.clock().wallNow());
}

platform::FileResult OnlineSession::save(const std::filesystem::path& file) const
{
    // Writes the stored bytes as they are: CP-1252 with CRLF line ends.
    return platform::replaceFile(file, fileText_);
}

std::filesystem::path OnlineSession::resolve(const std::string& name) const
{
    const std::filesystem::path path(name);
    if (path.is_absolute() || !context_.workDir)
        return path;
    return context_.workDir() / path;
}

// Returns the chosen name, or nothing on cancel or an empty name. In both of those cases
// saveFileName_ is unchanged.
std::optional<std::string> OnlineSession::askSaveFile()
{
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Save;
    request.title = "Save";
    request.filter = "*.txt|*.txt";
    request.defaultExtension = "txt";
    request.initialName = saveFileName_;
    auto chosen = context_.host.askFileName(request);
    if (chosen && !chosen->empty())
        saveFileName_ = *chosen;
    else
        chosen.reset();
    return chosen;
}

void OnlineSession::saveFailedBox(const std::string& name, const platform::FileResult& result)
{
    context_.host.message(texts::kSaveFailedCaption, "Could not write the file \n" + name + "\n" + result.message(),
                          MsgIcon::Error);
}

} // namespace tavrix::online
