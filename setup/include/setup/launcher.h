// Quirnsetup's launcher without windows: the table of its start buttons, the
// CD folder it runs from, the reader check at activation, and the start of a
// row's document or installer through a ProcessStarter.
//
// Texts are UTF-8 inside the program (the umlauts and the accented i of the
// German and Spanish messages included); the windows show them as they are.
#pragma once

#include "platform/host.h"
#include "platform/registry.h"
#include "setup/process_starter.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrix::setup {

inline constexpr const char* kMutexName = "Quirnsetup_Mutex";
inline constexpr const char* kWindowCaption = "Tavrix-Quirnsetup   01' 2010 - V.2.0";
inline constexpr const char* kSecondCopyCaption = "Tavrix-Quirnsetup";
inline constexpr const char* kSecondCopyText =
    "Das Installer-Programm sollte nur einmal gestartet werden!\n\n"
    "The Installer-software should run only once at a time !";
inline constexpr const char* kInfoCaption = "Info";
extern const char* const kUsbInfoText;
extern const char* const kReaderMissingText;

// The reader's keys in the store (below HKEY_LOCAL_MACHINE).
inline constexpr const char* kReaderKey = "\\Software\\Adobe\\Acrobat Reader\\9.0";
inline constexpr const char* kReaderInstallPathKey = "\\Software\\Adobe\\Acrobat Reader\\9.0\\InstallPath";
inline constexpr const char* kReaderProgram = "\\AcroRd32 ";

// What the desktop is asked for the application that opens PDF files, and
// what opens a document or an installer in the application the desktop
// chooses for its type.
inline constexpr const char* kReaderQuery[] = {"xdg-mime", "query", "default", "application/pdf"};
inline constexpr const char* kOpener = "xdg-open";

enum class RowKind { Installer, Notes, Manual };

// One start button: its handler and control, its caption, the CD folder and
// file it opens, and the text of the "Info" box when that fails.
struct LauncherRow {
    const char* handler;   // "Button2Click"
    const char* button;    // "Button2"
    const char* caption;
    const char* folder;    // as the launcher writes it: "APP", "Adobe", "TXT", "PDF"
    const char* file;
    RowKind kind;
    const char* failure;
};

// What an installer's row says on Linux instead of starting it: the file is
// a Windows program, and what to use here.
std::string windowsInstallerText(const LauncherRow& row);

// The fifteen start buttons, in the order of the window's table.
std::span<const LauncherRow> launcherRows();
// The row of a handler ("Button5Click") or a button ("Button5"); nullptr for none.
const LauncherRow* findRow(std::string_view handlerOrButton);

// The folder part of a program path, ending in its separator ("/media/cdrom/"
// for "/media/cdrom/quirnsetup"); empty for a bare name.
std::string folderOf(std::string_view programPath);
// This program's own file: /proc/self/exe on Linux. Empty when it cannot be read.
std::string ownProgramPath();

enum class EntryKind { Folder, File };
// The entry `name` of `folder` compared without regard to case (ASCII
// letters), as the CD's file system does: an exact match first, else the
// first match in name order. A Folder must be a directory, a File anything
// else that exists. nullopt when there is none.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& folder, std::string_view name,
                                                EntryKind kind);

// How activation finds the PDF reader: the reader's keys in the store (as on
// Windows), or the desktop's application for PDF files (Linux).
enum class ReaderCheck { Store, Desktop };

// True when the key exists in the store (opened without creating it).
bool ReadReg(platform::Registry* store, std::string_view key);

class Launcher {
public:
    // `store` may be null (no store: no reader keys).
    Launcher(platform::Host& host, ProcessStarter& starter, ReaderCheck check, platform::Registry* store = nullptr);

    // The CD folder (the folder of the launcher's own program file, ending in
    // its separator), and the start of every manual's command line once the
    // store names the reader. Refreshed at every activation.
    std::string gLauncherFolder;
    std::string gReaderCommand;

    // Activation: takes gLauncherFolder from `programPath` and looks for the
    // reader (in the store at every activation; on the desktop at the first).
    // Without one, the first activation shows the "Info" box that asks for
    // it; later activations (after any box of the launcher closes, or on
    // coming back from another program) only refresh.
    void FormActivate(const std::string& programPath);
    // Whether the last activation found the reader.
    bool readerFound() const { return readerFound_; }

    // What a row starts: the full path of its file given to the opener, in
    // the row's CD folder. nullopt when the folder or the file is not there.
    std::optional<StartRequest> startOf(const LauncherRow& row) const;
    // Starts a row; on any failure (folder or file missing, the start
    // refused) shows the row's "Info" box before it returns. True when started.
    // On Linux an installer's row starts nothing: its "Info" box says it is
    // for Windows (windowsInstallerText).
    bool start(const LauncherRow& row);
    // The "Info" box about the USB drivers.
    void Button1Click();

private:
    bool readerInStore();
    bool readerOnDesktop();

    platform::Host& host_;
    ProcessStarter& starter_;
    ReaderCheck check_;
    platform::Registry* store_;
    bool activated_ = false;
    bool readerFound_ = false;
};

} // namespace tavrix::setup
