// Where Quirndesk works when it is started from the desktop menu.
//
// Quirndesk keeps "QUIRN.DAT", the dated copies and the reports in its
// current folder, as scripts started from a terminal expect. A start from the
// menu would put them in the home folder; the menu's desktop entry therefore
// passes kDesktopStartOption, and the program then works in a folder of its
// own below the user's documents folder ("~/Documents/Tavrix", or the
// documents folder the desktop names in ~/.config/user-dirs.dirs).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace tavrix::platform {

inline constexpr const char* kDesktopStartOption = "--desktop";
inline constexpr const char* kDesktopWorkFolderName = "Tavrix";

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process's own environment.
EnvironmentLookup processEnvironment();

// The user's documents folder as xdg-user-dir DOCUMENTS gives it:
// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when
// unset), "$HOME/..." expanded; ~/Documents when the file or the entry is
// missing or unusable. Empty when there is no home folder at all.
std::filesystem::path userDocumentsFolder(const EnvironmentLookup& env);

struct WorkFolder {
    std::filesystem::path path;
    std::error_code error;   // set when the folder could not be made
};

// The desktop start's working folder, <documents>/Tavrix, created with its
// parents when missing (mode 0700 for the new ones, as user-dirs does).
WorkFolder prepareDesktopWorkFolder(const EnvironmentLookup& env);

} // namespace tavrix::platform
