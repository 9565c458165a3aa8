// What the online window does, without its widgets: the two-state switch,
// the two-second tick that reads one online record and adds its protocol
// line, the interval and interim commands, and saving the protocol once,
// automatically on every tick, or as "ONLINE.TXT" for the text viewer.
//
// The window (desk/online/ui) forwards its handlers here and shows what the
// OnlineView is told; tests drive the session with a recording view, the
// simulated detector on an in-process port and a virtual clock.
//
// Every port operation goes through the serial library on the main window's
// port (gComPort), every time stamp through its clock, every message through
// the Host. The protocol is kept here, line by line, together with its file
// text (Windows-1252, CR LF), so an auto-save after every tick writes what is
// already encoded.
#pragma once

#include "device/program_state.h"
#include "platform/files.h"
#include "platform/host.h"
#include "device/online_stream.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrix::online {

inline constexpr const char* kPrintFileName = "ONLINE.TXT";
inline constexpr int kTickMs = 2000;

// The status lamp below the switch.
enum class Lamp { White, Red, Green };

// The controls that follow the switch.
struct SwitchLook {
    std::string button2Caption;   // "&ON/OFF", "&SWITCH ON" or "SWITCH OF&F"
    bool deleteAndSave = false;    // Button3 (Delete), Button4 (Store - Save)
    bool quit = true;              // Button1
    bool commands = false;         // Button5 to Button8
    Lamp lamp = Lamp::White;
    bool operator==(const SwitchLook&) const = default;
};

// What the online window shows; the window implements it, tests record it.
class OnlineView {
public:
    virtual ~OnlineView() = default;
    // Timer1 on or off.
    virtual void setTimer(bool on) = 0;
    // The window gets out of the way: minimized, the main window shown.
    virtual void minimizeToMain() = 0;
    virtual void showSwitch(const SwitchLook& look) = 0;
    // The protocol memo: emptied, or one line added at its end.
    virtual void protocolCleared() = 0;
    virtual void lineAdded(const std::string& line) = 0;
    // The auto-save check mark.
    virtual void setAutoSaveChecked(bool checked) = 0;
    // Repaints the window at once.
    virtual void repaintWindow() = 0;
};

struct OnlineContext {
    serial::SerialPorts& ports;
    platform::Host& host;
    // The main window's program state: gComPort, gIsUSB, gUSBReady and the
    // port hold of its conversations are read here, never written.
    const device::ProgramState& state;
    // The working folder of "ONLINE.TXT".
    std::function<std::filesystem::path()> workDir;
    // Opens a text file in the desktop's viewer; false when the viewer
    // could not be started.
    std::function<bool(const std::filesystem::path&)> openInViewer;
};

// The box texts of the window.
namespace texts {
inline constexpr const char* kRs232Caption = "RS-232 VERSION IS NOT -ONLINE USB- !";
inline constexpr const char* kRs232Text = "Only the ONLINE-USB model can be used for this functionallity ! ";
inline constexpr const char* kNothingCaption = "Nothing connected ?";
inline constexpr const char* kNothingText =
    "The ONLINE-functionallity needs an USB-connected Tavrix device 'ONLINE-Model' to any USB-port !";
inline constexpr const char* kHowToCaption = "How-To ...";
inline constexpr const char* kHowToText =
    "Please connect your Tavrix first to the displayed port.\n\nThen activate the ONLINE-Function by twice pressing "
    "the 'PC'transfer-button.\nThe display shows now 'ON'.\nNow activate the ONLINE-function\nvia pressing the "
    "'left-arrow' button (return-)-button.\nIf the display shows 'OFF' the,\nONLINE-Function is already activated.";
inline constexpr const char* kLogFileCaption = "Log-File";
inline constexpr const char* kLogFileText =
    "Please tell within the next appearing\ndialog where you want to save the .LOG-file !";
inline constexpr const char* kSaveFailedCaption = "Error";
// "&Print via Notepad" when the viewer cannot be started, in the words and
// the box of the CD launcher's failed document starts.
inline constexpr const char* kViewerCaption = "Info";
inline std::string viewerFailedText(const std::string& folder)
{
    return "Could not open the ONLINE protocol.\nPlease navigate within your file manager to the directory '" + folder
         + "'\nand open '" + kPrintFileName + "' manually.";
}
} // namespace texts

class OnlineSession {
public:
    OnlineSession(OnlineContext context, OnlineView& view);

    // --- handlers of the window ---
    void FormActivate();
    void FormShow();
    // The two-state switch "&ON/OFF".
    void Button2Click();
    // One tick of Timer1.
    void Timer1Timer();
    // "&Delete".
    void Button3Click();
    // "&Store - Save": the save dialog, then the protocol to the chosen file.
    void Button4Click();
    // "Auto-Save ON/OFF".
    void CheckBox1Click();
    // "&Intermediate aquired value".
    void Button5Click();
    // "Intervall &10 sec.", "&30", "&60".
    void Button6Click() { sendInterval(device::OnlineCommand::Interval10s, 10); }
    void Button7Click() { sendInterval(device::OnlineCommand::Interval30s, 30); }
    void Button8Click() { sendInterval(device::OnlineCommand::Interval60s, 60); }
    // "&Print via Notepad": "ONLINE.TXT" in the working folder, then the viewer.
    void Button9Click();

    bool online() const { return online_; }
    bool autoSave() const { return autoSave_; }
    // The last time stamp text, "yyyy-mm-dd hh:nn:ss".
    const std::string& timeStamp() const { return stamp_; }
    // The protocol, one entry per memo line, and as its file bytes (the
    // session keeps only these).
    std::vector<std::string> protocol() const;
    const std::string& fileText() const { return fileText_; }
    std::size_t lineCount() const { return lineStarts_.size(); }
    // Line `index` (0 the heading), without its line end.
    std::string line(std::size_t index) const;
    // SaveDialog1's file name: empty until a file was chosen.
    const std::string& saveFileName() const { return saveFileName_; }
    // Whether a box or dialog of a tick is showing; ticks meanwhile do nothing.
    bool prompting() const { return prompting_; }
    // Whether the last auto-save failed and the user has been told.
    bool autoSaveFailing() const { return autoSaveFailing_; }

    static SwitchLook lookOf(bool on, bool everSwitchedOff);

private:
    void clearProtocol();
    void addLine(const std::string& line);
    void renewStamp();
    void sendInterval(device::OnlineCommand command, int seconds);
    void autoSaveTick();
    // Writes the whole protocol to `file`.
    platform::FileResult save(const std::filesystem::path& file) const;
    std::filesystem::path resolve(const std::string& name) const;
    std::optional<std::string> askSaveFile();
    void saveFailedBox(const std::string& name, const platform::FileResult& result);

    OnlineContext context_;
    OnlineView& view_;
    bool online_ = false;
    bool autoSave_ = false;
    bool everSwitchedOff_ = false;
    bool prompting_ = false;
    bool autoSaveFailing_ = false;
    std::string stamp_;
    std::string saveFileName_;
    // Where each line starts in fileText_.
    std::vector<std::size_t> lineStarts_;
    std::string fileText_;
};

} // namespace tavrix::online
