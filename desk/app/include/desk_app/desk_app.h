// Quirndesk's start-up: the single-instance check, the application title,
// and the seven windows, created once in their fixed order.
#pragma once

#include "desk_log/frm_log.h"
#include "desk_main/frm_main.h"
#include "desk_main/qt_host.h"
#include "online_ui/frm_online.h"
#include "platform/desktop_folder.h"
#include "platform/host.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "windows/frm_about.h"
#include "desk_chart/frm_chart.h"
#include "desk_history/frm_history.h"
#include "windows/frm_date_time.h"
#include "windows/frm_info.h"

#include <QPrinter>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::desk_app {

inline constexpr const char* kMutexName = "TavrixToolbox_Mutex";
inline constexpr const char* kApplicationTitle = "Tavrix Toolbox";

// Takes the named mutex. When another copy holds it, shows the "Caution !"
// box and returns the exit code (0); otherwise keeps the mutex in `mutex`
// and returns nullopt.
std::optional<int> checkSingleInstance(platform::Host& host, std::unique_ptr<platform::NamedMutex>& mutex);

// A damaged settings store stops the program before any window: the store
// names the serial ports, and without it the program would talk to the wrong
// one. Shows the "Error" box with the file and what to do and returns the
// exit code (1); nullopt for a store that can be used, or is absent.
std::optional<int> checkSettingsStore(platform::Host& host, const platform::Store& store);

// What `quirndesk --help` and `--version` say.
const platform::ProgramInfo& programInfo();

// Moves the program into its working folder. Started with
// platform::kDesktopStartOption (the desktop menu's entry does so) that is
// the documents folder's "Tavrix", made on the first start; otherwise the
// current folder stays, as scripts started from a terminal expect. A folder
// that cannot be made is told in an "Error" box, and the program goes on
// where it is. Returns the folder it works in.
std::filesystem::path enterWorkFolder(platform::Host& host, const std::vector<std::string>& args,
                                      const platform::EnvironmentLookup& env);

// Gives the application its title and keeps it running when its last window
// is hidden: the program ends only through its own ways. The windows' captions
// stay their own (the title is not appended to them).
void initialiseApplication();

// The windows of the program. frmInfo is created first and is the one shown
// at start; frmMain is created hidden. Closing a window hides it.
class DeskWindows {
public:
    explicit DeskWindows(desk_main::DeskContext context);
    ~DeskWindows();

    // Shows the connection-type window.
    void show();

    std::unique_ptr<windows::TfrmInfo> frmInfo;
    std::unique_ptr<desk_main::TfrmMain> frmMain;
    std::unique_ptr<windows::TfrmAbout> frmAbout;
    std::unique_ptr<desk_chart::TfrmChart> frmChart;
    std::unique_ptr<desk_log::TfrmLog> frmLog;
    std::unique_ptr<windows::TfrmDateTime> frmDateTime;
    std::unique_ptr<online_ui::TfrmOnline> frmOnline;
    // Reached from the main window's menu; reads the context's history.
    std::unique_ptr<desk_history::TfrmHistory> frmHistory;
    // The program's printer, shared by the main window and the log window.
    std::unique_ptr<QPrinter> printer;
};

// The whole program in the running QApplication, on the settings store, the
// serial ports of this computer and the USB driver stand-in: the
// single-instance check, the windows, the connection-type window shown,
// then the event loop until the program ends. Returns the exit code.
// `started`, when given, gets the windows once they exist, before the first is
// shown.
int runQuirndesk(desk_main::QtHost& host, const std::function<void(DeskWindows&)>& started = {});

} // namespace tavrix::desk_app
